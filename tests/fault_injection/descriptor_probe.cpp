// One read of a dataset through the library, as a long-lived process (the
// Python module) makes it, with this process's open descriptors counted
// before and after. Status 0 when the read succeeded, 1 when it failed (an
// allocation refused by the failing allocator), 3 with both counts on
// standard output when it left a descriptor open.
//   descriptor_probe text TEXT | packed TEXT BIN | csv FILE | plink PREFIX
// The counting allocates nothing, so that a refused allocation cannot touch it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"

namespace {

// The entries of /proc/self/fd but the one the count itself opens; -1 when
// they cannot be read.
int open_descriptors() {
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  alignas(8) char buffer[4096];
  int count = 0;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got < 0) count = -1;
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (entry->d_name[0] != '.') ++count;
      at += entry->d_reclen;
    }
  }
  ::close(dir);
  return count < 0 ? -1 : count - 1;
}

bool read_once(int argc, char** argv) {
  const std::string kind = argv[1];
  mrmr::Dataset dataset;
  std::vector<std::string> names;
  if (kind == "text" && argc == 3) {
    return mrmr::load_dataset(argv[2], "", dataset).ok();
  } else if (kind == "packed" && argc == 4) {
    return mrmr::load_dataset(argv[2], argv[3], dataset).ok();
  } else if (kind == "csv" && argc == 3) {
    return mrmr::read_csv(argv[2], mrmr::CsvOptions{}, dataset, names).ok();
  } else if (kind == "plink" && argc == 3) {
    return mrmr::read_plink(argv[2], mrmr::PlinkOptions{}, dataset, names).ok();
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int before = open_descriptors();
  bool read = false;
  try {
    read = read_once(argc, argv);
  } catch (...) {
    // A refused allocation outside the library (the probe's own strings).
  }
  const int after = open_descriptors();
  if (before < 0 || after < 0) return 4;
  if (after == before) return read ? 0 : 1;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%d open before, %d after\n", before, after);
  if (::write(1, line, static_cast<std::size_t>(length)) != length) return 5;
  return 3;
}
