#include "estimate/usable_memory.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mrmr::detail {

namespace {

constexpr int64_t kUnknown = INT64_MAX;

// The number in a control group file: a byte count, or "max" (no limit).
// Version 1 writes no limit as the largest page-aligned signed 64-bit value,
// which is far beyond any memory.
int64_t limit_in_file(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return kUnknown;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(word.c_str(), &end, 10);
  if (errno != 0 || end == word.c_str() || value >= (1ULL << 62)) return kUnknown;
  return static_cast<int64_t>(value);
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kUnknown : sum;
}

// The tightest of `limit(DIR)` over the group's folder and each one above
// it up to `root`, the root itself included.
template <typename LimitOf>
int64_t tightest_along_path(const std::string& root, std::string group, const LimitOf& limit) {
  int64_t tightest = kUnknown;
  for (;;) {
    tightest = std::min(tightest, limit(root + group));
    if (group.empty() || group == "/") break;
    const std::size_t slash = group.find_last_of('/');
    group = slash == std::string::npos || slash == 0 ? std::string() : group.substr(0, slash);
  }
  return tightest;
}

// Version 2: memory.max plus swap, where memory.max is set.
int64_t unified_group_limit(const std::string& dir, int64_t swap_bytes) {
  const int64_t memory = limit_in_file(dir + "/memory.max");
  if (memory == kUnknown) return kUnknown;
  const int64_t swap = std::min(limit_in_file(dir + "/memory.swap.max"), swap_bytes);
  return saturating_add(memory, swap);
}

// Version 1: memory and swap together when that is limited, else memory.
int64_t memory_controller_limit(const std::string& dir) {
  const int64_t with_swap = limit_in_file(dir + "/memory.memsw.limit_in_bytes");
  return std::min(with_swap, limit_in_file(dir + "/memory.limit_in_bytes"));
}

// The bytes of this process's address space and of its data, from
// /proc/self/statm (pages).
bool mapped_bytes(int64_t& address_space, int64_t& data) {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0, shared = 0, text = 0, library = 0, data_pages = 0;
  if (!(in >> size >> resident >> shared >> text >> library >> data_pages)) return false;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  address_space = size * page;
  data = data_pages * page;
  return true;
}

// What is left under a resource limit with `used` bytes taken.
int64_t room_under(int resource, int64_t used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(kUnknown)) {
    return kUnknown;
  }
  return std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - used);
}

}  // namespace

int64_t installed_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return INT64_MAX;
  const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  uint64_t units = 0;
  uint64_t bytes = 0;
  if (__builtin_add_overflow(static_cast<uint64_t>(info.totalram),
                             static_cast<uint64_t>(info.totalswap), &units) ||
      __builtin_mul_overflow(units, unit, &bytes) || bytes > static_cast<uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return static_cast<int64_t>(bytes);
}

int64_t cgroup_memory_limit(const std::string& proc_cgroup, const std::string& cgroup_root,
                            int64_t swap_bytes) {
  int64_t tightest = kUnknown;
  std::istringstream lines(proc_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "ID:CONTROLLERS:PATH"; version 2 has ID 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      // Mounted at the root alone, or beside version 1 under unified/.
      const bool hybrid = !std::ifstream(cgroup_root + "/cgroup.controllers") &&
                          std::ifstream(cgroup_root + "/unified/cgroup.controllers");
      const std::string unified = cgroup_root + (hybrid ? "/unified" : "");
      tightest = std::min(tightest, tightest_along_path(unified, path, [&](const std::string& dir) {
                            return unified_group_limit(dir, swap_bytes);
                          }));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name != "memory") continue;
      const std::string mount = cgroup_root + "/memory";
      tightest = std::min(tightest, tightest_along_path(mount, path, memory_controller_limit));
    }
  }
  return tightest;
}

int64_t usable_memory_bytes() {
  struct sysinfo info {};
  const int64_t swap = ::sysinfo(&info) == 0
                           ? static_cast<int64_t>(info.totalswap) *
                                 static_cast<int64_t>(info.mem_unit == 0 ? 1 : info.mem_unit)
                           : kUnknown;
  int64_t usable = installed_memory_bytes();
  std::ifstream in("/proc/self/cgroup");
  std::stringstream text;
  text << in.rdbuf();
  usable = std::min(usable, cgroup_memory_limit(text.str(), "/sys/fs/cgroup", swap));
  int64_t address_space = 0;
  int64_t data = 0;
  if (mapped_bytes(address_space, data)) {
    usable = std::min({usable, room_under(RLIMIT_AS, address_space), room_under(RLIMIT_DATA, data)});
  }
  return usable;
}

}  // namespace mrmr::detail
