#include "cli/input_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace mrmr_cli {

namespace {

mrmr::Status bad_input(std::string message) {
  return {mrmr::Status::Code::bad_input, std::move(message)};
}

// Names of a dataset-form input: one a line, as many as there are
// features; without a names file, the feature numbers.
mrmr::Status read_names(const std::string& path, int64_t feature_count,
                        std::vector<std::string>& names) {
  names.clear();
  if (path.empty()) {
    names.reserve(static_cast<std::size_t>(feature_count));
    for (int64_t f = 1; f <= feature_count; ++f) names.push_back(std::to_string(f));
    return {};
  }
  std::ifstream in(path);
  if (!in) return bad_input(path + ": cannot be opened: " + std::strerror(errno));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  if (in.bad()) return bad_input(path + ": cannot be read: " + std::strerror(errno));
  if (static_cast<int64_t>(names.size()) != feature_count) {
    return bad_input(path + ": " + std::to_string(names.size()) + " names for " +
                     std::to_string(feature_count) + " features");
  }
  return {};
}

mrmr::Status load_dataset_form(const Request& request, LoadedInput& out,
                               const ReadingProgress& progress) {
  const std::string& text = request.inputs[0];
  const std::string packed = request.inputs.size() > 1 ? request.inputs[1] : std::string();
  if (progress) progress(packed.empty() ? text : packed, 0, 0);
  mrmr::Status status = mrmr::load_dataset(text, packed, out.dataset);
  if (!status.ok()) return status;
  return read_names(request.names_path, out.dataset.feature_count(), out.names);
}

}  // namespace

mrmr::Status load_input(const Request& request, LoadedInput& out,
                        const ReadingProgress& progress) {
  switch (input_form(request)) {
    case InputForm::automatic:
    case InputForm::dataset:
      return load_dataset_form(request, out, progress);
    case InputForm::csv:
      return bad_input(request.inputs[0] + ": delimited text cannot be read yet");
    case InputForm::plink:
      break;
  }
  return bad_input((request.bfile.empty() ? request.inputs[0] : request.bfile) +
                   ": PLINK filesets cannot be read yet");
}

}  // namespace mrmr_cli
