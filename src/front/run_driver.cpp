#include "front/run_driver.h"

#include <iostream>
#include <string>

#include "front/dataset.h"
#include "front/dataset_files.h"
#include "front/messages.h"
#include "front/text_scanner.h"
#include "select/selection_driver.h"
#include "select/worker_pool.h"

namespace {

int fail(const std::string& message) {
  print_line(message);
  return kExitFailure;
}

}  // namespace

int run_driver(int argc, const char* const* argv) {
  if (argc < 2) {
    print_usage();
    return kExitUsage;
  }
  const std::string text_path = argv[1];
  int text_fd = -1;
  std::string error = open_dataset_file(text_path, text_fd);
  if (!error.empty()) return fail(error);
  TextScanner text;
  open_scanner(text, text_fd);

  int64_t samples = 0;
  int64_t features = 0;
  error = read_header(text, text_path, samples, features);
  if (!error.empty()) return fail(error);

  Dataset dataset;
  if (!allocate_dataset(dataset, samples, features)) {
    print_allocation_failure();
    return kExitFailure;
  }
  if (argc > 3) {
    print_usage();
    return kExitUsage;
  }
  error = argc == 2 ? read_text_features(dataset, text, text_path)
                    : read_packed_features(dataset, text, text_path, argv[2],
                                         available_hardware_threads());
  close_scanner(text);
  if (!error.empty()) return fail(error);

  if (!run_selection(dataset, static_cast<int32_t>(dataset.feature_count),
                     available_hardware_threads(), std::cout)) {
    print_allocation_failure();
    return kExitFailure;
  }
  return 0;
}
