// What a reader of the files people have gives back: the dataset (labels as
// class codes 0 .. classes.size() - 1), the label value of each code and the
// feature names. A reader fills it only when the whole read succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/messages.h"
#include "mrmr/status.h"

namespace mrmr::detail {

struct ReadResult {
  Dataset dataset;
  std::vector<int64_t> classes;
  std::vector<std::string> feature_names;
};

// "PATH: line L: WHAT".
inline std::string line_message(const std::string& path, int64_t line, std::string_view what) {
  return file_message(path, "line " + std::to_string(line) + ": " + std::string(what));
}

inline mrmr::Status bad_input_status(std::string message) {
  return {mrmr::Status::Code::bad_input, std::move(message)};
}

inline mrmr::Status out_of_memory_status() {
  return {mrmr::Status::Code::out_of_memory, std::string(kOutOfMemoryMessage)};
}

}  // namespace mrmr::detail
