#include "threads/parallel_parts.h"

#include <system_error>
#include <thread>
#include <vector>

namespace mrmr::detail {

void run_parts(int64_t parts, const std::function<void(int64_t)>& part) {
  std::vector<std::thread> threads;
  if (parts > 1) threads.reserve(static_cast<std::size_t>(parts - 1));
  int64_t next = 1;
  for (; next < parts; ++next) {
    try {
      threads.emplace_back(part, next);
    } catch (const std::system_error&) {
      break;  // the calling thread does the rest
    }
  }
  if (parts > 0) part(0);
  for (; next < parts; ++next) part(next);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace mrmr::detail
