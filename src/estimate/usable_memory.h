// How much memory this process may really use: a request beyond it cannot
// be met, however the system's allocator and overcommit are set up, or is
// met only until the pages are touched and the process is killed.
#pragma once

#include <cstdint>
#include <string>

namespace mrmr::detail {

// The smallest of: physical memory plus swap; the memory limit of the
// process's control group, version 2 or 1, where one is set; and the room
// left under its address-space and data-size limits (RLIMIT_AS,
// RLIMIT_DATA). In bytes; INT64_MAX when nothing can be told.
int64_t usable_memory_bytes();

// Physical memory plus swap, in bytes; INT64_MAX when it cannot be told.
int64_t installed_memory_bytes();

// The memory limit, in bytes, of the control group that `proc_cgroup` (the
// text of /proc/self/cgroup) names, looked up in the hierarchy mounted at
// `cgroup_root` (normally /sys/fs/cgroup): version 2's memory.max (plus
// memory.swap.max, counted up to `swap_bytes`), or version 1's
// memory.memsw.limit_in_bytes or else memory.limit_in_bytes; in either
// version the smallest along the path up to the root, as a parent's limit
// binds its children. A control group namespace may show the group's
// own files at the root of the mount: those count too. INT64_MAX when no
// limit is set.
int64_t cgroup_memory_limit(const std::string& proc_cgroup, const std::string& cgroup_root,
                            int64_t swap_bytes);

}  // namespace mrmr::detail
