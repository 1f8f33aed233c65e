#include "threads/parallel_parts.h"

#include <atomic>
#include <new>
#include <vector>

#include "threads/small_thread.h"

namespace mrmr::detail {

namespace {

struct PartThread {
  const std::function<void(int64_t)>* part;
  int64_t index;
  std::atomic<bool>* out_of_memory;
  pthread_t thread{};
};

// A part that runs out of memory ends its thread normally; the caller
// raises the failure once every part is over.
bool run_part(const std::function<void(int64_t)>& part, int64_t index) {
  try {
    part(index);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void* part_thread_main(void* context) {
  auto& started = *static_cast<PartThread*>(context);
  if (!run_part(*started.part, started.index)) started.out_of_memory->store(true);
  return nullptr;
}

}  // namespace

void run_parts(int64_t parts, const std::function<void(int64_t)>& part) {
  std::atomic<bool> out_of_memory{false};
  std::vector<PartThread> threads;
  if (parts > 1) {
    threads.reserve(static_cast<std::size_t>(parts - 1));  // may throw: nothing runs yet
  }
  int64_t next = 1;
  for (; next < parts; ++next) {
    threads.push_back({&part, next, &out_of_memory});
    if (!start_small_thread(threads.back().thread, part_thread_main, &threads.back())) {
      threads.pop_back();
      break;  // the calling thread does the rest
    }
  }
  bool ok = parts <= 0 || run_part(part, 0);
  for (; ok && next < parts; ++next) ok = run_part(part, next);
  for (PartThread& started : threads) pthread_join(started.thread, nullptr);
  if (!ok || out_of_memory.load()) throw std::bad_alloc();
}

}  // namespace mrmr::detail
