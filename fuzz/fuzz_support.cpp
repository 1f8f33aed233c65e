/*
 * Puts fuzz bytes into an anonymous memory file that the readers can open by path, and aborts the
 * run when a check or a system call here fails.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "files/dataset_files.h"

using namespace mrmr::detail;

void fuzz_failure(const char* check, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", check, detail.c_str());
  std::abort();
}

MemoryFile::MemoryFile(std::string_view bytes) {
  fd_ = ::memfd_create("fuzz_input", MFD_CLOEXEC);
  FUZZ_CHECK(fd_ >= 0, "memfd_create");
  // write may take fewer bytes than asked: if 4 of 10 go in, the next call offers the other 6.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(wrote > 0, "write to the memory file");
    done += static_cast<std::size_t>(wrote);
  }
  // Names the open descriptor, so the path works only while this object lives; opening it starts
  // at byte 0 despite the writes above.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

void open_text_scanner(const MemoryFile& file, TextScanner& scanner) {
  FileDescriptor fd;
  const std::string error = open_dataset_file(file.path(), fd);
  FUZZ_CHECK(error.empty(), error);
  open_scanner(scanner, std::move(fd));
}
