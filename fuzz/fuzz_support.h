// What the fuzz targets share: checks that end the run on a broken
// invariant, and in-memory files that the readers open by name like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "estimate/dataset.h"
#include "files/text_scanner.h"

// Prints what broke to standard error and aborts, which both a fuzzing
// engine and the corpus replay report as a failure.
[[noreturn]] void fuzz_failure(const char* check, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                       \
  do {                                                      \
    if (!(condition)) fuzz_failure(#condition, (detail));   \
  } while (false)

// An anonymous file in memory holding `bytes`; path() names it for open().
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Opens the file through the readers' own open and a scanner on it.
void open_text_scanner(const MemoryFile& file, mrmr::detail::TextScanner& scanner);
