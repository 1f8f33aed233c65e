// How a reader's result becomes the caller's dataset.
#pragma once

#include <string>
#include <vector>

#include "files/messages.h"
#include "files/stoppable_read.h"
#include "formats/read_result.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// A whole read becomes the caller's dataset; a failed one leaves it alone
// and comes with the errno of a failed file call, if one failed; one that
// failed after it was asked to stop was stopped.
inline Status deliver(Status status, const StopFlag* stop, ReadResult& result, mrmr::Dataset& out,
                      std::vector<std::string>& feature_names) {
  const int system_error = take_system_error();
  if (!status.ok()) {
    status.system_error = system_error;
    return stopped_if_asked(std::move(status), stop);
  }
  mrmr::Dataset read;
  auto& data = DatasetAccess::data(read);
  data.engine = std::move(result.dataset);
  data.classes = std::move(result.classes);
  out = std::move(read);
  feature_names = std::move(result.feature_names);
  return status;
}

}  // namespace mrmr::detail
