#include "front/run_driver.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "front/dataset.h"
#include "front/messages.h"
#include "front/text_numbers.h"
#include "select/selection_driver.h"

namespace {

constexpr int64_t kLargestCount = 2147483647;

std::string read_count(std::istream& in, const std::string& path, const char* name,
                       int64_t& count) {
  const NumberStatus status = extract_int64(in, count);
  if (status != NumberStatus::ok) {
    return file_message(path, std::string("the ") + name + " " + number_problem(status, 64));
  }
  if (count < 1 || count > kLargestCount) return count_outside_message(path, name, count);
  return {};
}

// Bytes of the 16-bit matrix with its spare rows, or 0 if the size does not
// fit in 64 bits.
std::size_t matrix_bytes(int64_t features, int64_t samples) {
  int64_t rows = 0;
  int64_t values = 0;
  int64_t bytes = 0;
  if (__builtin_add_overflow(features, kSpareRows, &rows) ||
      __builtin_mul_overflow(rows, samples, &values) ||
      __builtin_mul_overflow(values, static_cast<int64_t>(sizeof(int16_t)), &bytes)) {
    return 0;
  }
  return static_cast<std::size_t>(bytes);
}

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
  std::ifstream text_stream;
  std::string error = open_dataset_file(text_stream, text_path, std::ios::in);
  if (!error.empty()) return fail(error);

  int64_t samples = 0;
  int64_t features_in_file = 0;
  error = read_count(text_stream, text_path, "sample count", samples);
  if (error.empty()) error = read_count(text_stream, text_path, "feature count", features_in_file);
  if (!error.empty()) return fail(error);
  sample_count = samples;
  feature_count = features_in_file;

  // The dataset lives until the process ends.
  auto* labels = static_cast<int16_t*>(
      std::malloc(static_cast<std::size_t>(sample_count) * sizeof(int16_t)));
  const std::size_t bytes = matrix_bytes(feature_count, sample_count);
  auto* features = bytes == 0 ? nullptr : static_cast<int16_t*>(std::malloc(bytes));
  if (labels == nullptr || features == nullptr) {
    print_allocation_failure();
    return kExitFailure;
  }
  if (argc > 3) {
    print_usage();
    return kExitUsage;
  }

  if (argc == 2) {
    error = read_text_features(labels, features, feature_count, text_stream, text_path);
  } else {
    error = read_packed_features(labels, features, feature_count, text_stream, text_path,
                                 argv[2]);
  }
  if (!error.empty()) return fail(error);

  if (!run_selection(features, labels, static_cast<int32_t>(feature_count))) {
    print_allocation_failure();
    return kExitFailure;
  }
  return 0;
}
