// The control group's memory limit, read from made-up hierarchies of both
// versions laid out as the kernel mounts them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "estimate/usable_memory.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrmr::detail::cgroup_memory_limit;

// What the function is expected to return when no group sets a limit.
constexpr int64_t kNoLimit = INT64_MAX;
constexpr int64_t kMiB = int64_t{1} << 20;

struct File {
  std::string path;  // below the mount root
  std::string text;
};

// One hierarchy to lay out, the group membership text and swap size passed in with it, and the
// limit expected in bytes.
struct LimitCase {
  const char* name;
  std::vector<File> files;
  std::string proc_cgroup;
  int64_t swap_bytes;
  int64_t limit;
};

TEST(CgroupMemoryLimit, TightestLimitOfTheGroupAndItsParents) {
  // 2^63 - 4096, the largest int64_t rounded down to a 4096-byte page: what v1 shows for a group
  // without a limit. The cases expect it to be read as no limit.
  const std::string v1_unlimited = "9223372036854771712\n";
  // Swap adds to a v2 memory limit, but no more than there is or the group allows: 100 MiB with 30
  // MiB of swap gives 130 MiB, and 110 MiB when memory.swap.max is 10 MiB. With parents, the
  // smallest limit wins: a at 100 MiB above an unlimited a/b gives 100 MiB. When the v1 group's
  // path does not exist under the mount, the limit at the mount root, 70 MiB, applies.
  const LimitCase cases[] = {
      {"v2, group limited", {{"cgroup.controllers", "memory\n"}, {"a/b/memory.max", "536870912\n"}},
       "0::/a/b\n", 0, 512 * kMiB},
      {"v2, parent tighter than the group",
       {{"cgroup.controllers", ""}, {"a/memory.max", "104857600\n"}, {"a/b/memory.max", "max\n"}},
       "0::/a/b\n", 0, 100 * kMiB},
      {"v2, swap counted up to what there is",
       {{"cgroup.controllers", ""}, {"g/memory.max", "104857600\n"},
        {"g/memory.swap.max", "max\n"}},
       "0::/g\n", 30 * kMiB, 130 * kMiB},
      {"v2, swap limited below what there is",
       {{"cgroup.controllers", ""}, {"g/memory.max", "104857600\n"},
        {"g/memory.swap.max", "10485760\n"}},
       "0::/g\n", 30 * kMiB, 110 * kMiB},
      {"v2, no limit anywhere", {{"cgroup.controllers", ""}, {"g/memory.max", "max\n"}},
       "0::/g\n", 0, kNoLimit},
      {"v2 beside v1, under unified/",
       {{"unified/cgroup.controllers", ""}, {"unified/g/memory.max", "209715200\n"}},
       "1:name=systemd:/\n0::/g\n", 0, 200 * kMiB},
      {"v1, memory and swap together",
       {{"memory/g/memory.limit_in_bytes", "104857600\n"},
        {"memory/g/memory.memsw.limit_in_bytes", "157286400\n"}},
       "4:memory:/g\n1:cpu:/\n", 0, 100 * kMiB},
      {"v1, the group's files at the mount root (a namespace)",
       {{"memory/memory.limit_in_bytes", "73400320\n"}}, "5:cpuacct,memory:/outer/name\n", 0,
       70 * kMiB},
      {"v1, a parent tighter than the group and the root",
       {{"memory/memory.limit_in_bytes", v1_unlimited},
        {"memory/a/memory.limit_in_bytes", "104857600\n"},
        {"memory/a/b/memory.limit_in_bytes", v1_unlimited},
        {"memory/a/b/c/memory.limit_in_bytes", v1_unlimited}},
       "4:memory:/a/b/c\n", 0, 100 * kMiB},
      {"v1, memory and swap of a parent",
       {{"memory/a/memory.limit_in_bytes", "209715200\n"},
        {"memory/a/memory.memsw.limit_in_bytes", "262144000\n"},
        {"memory/a/b/memory.limit_in_bytes", "314572800\n"}},
       "3:memory,cpu:/a/b\n", 0, 200 * kMiB},
      {"v1, unlimited", {{"memory/memory.limit_in_bytes", v1_unlimited}}, "4:memory:/\n", 0,
       kNoLimit},
      {"no control group file", {}, "", 0, kNoLimit},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so that files of one hierarchy are not found by the next.
    test_support::TempDir root;
    for (const File& file : c.files) {
      const fs::path path = root.path() / file.path;
      // An ofstream does not create folders, so the group's folders must exist first.
      fs::create_directories(path.parent_path());
      std::ofstream(path) << file.text;
    }
    EXPECT_EQ(cgroup_memory_limit(c.proc_cgroup, root.path().string(), c.swap_bytes), c.limit);
  }
}

// The address-space limit of this process is what is left of it.
TEST(UsableMemory, NoMoreThanInstalled) {
  // Zero would satisfy the upper bound below, so it is ruled out apart.
  EXPECT_GT(mrmr::detail::usable_memory_bytes(), 0);
  EXPECT_LE(mrmr::detail::usable_memory_bytes(), mrmr::detail::installed_memory_bytes());
}

}  // namespace
