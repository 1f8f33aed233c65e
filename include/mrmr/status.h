// How a call of the library ended.
#pragma once

#include <string>

namespace mrmr {

struct Status {
  enum class Code {
    ok,
    bad_input,      // a file or an array that cannot be ranked; message says why
    out_of_memory,  // message: the programs' second allocation-failure line
    stopped,        // the pick handler asked to stop (rank_while), or a read was
                    // stopped by its StopFlag
  };
  Code code = Code::ok;
  std::string message;  // one line, without a newline; empty when ok
  // The errno behind a file that could not be opened, read or written (the
  // message then ends with the system's reason); 0 otherwise.
  int system_error = 0;

  bool ok() const { return code == Code::ok; }
};

}  // namespace mrmr
