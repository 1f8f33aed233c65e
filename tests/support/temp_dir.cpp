/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with its
 * contents.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() /
                               ("mrmr_test_" + std::to_string(::getpid()) + "_" +
                                std::to_string(seed()));
    // False when the name already exists, so an existing folder is never taken over.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "no temporary directory";
}

TempDir::~TempDir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace test_support
