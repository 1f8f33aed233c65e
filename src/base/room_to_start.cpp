/*
 * Probes the heap with one trial block, freed again before success is reported.
 */
#include "base/room_to_start.h"

#include <cstddef>
#include <cstdlib>

namespace mrmr::detail {

namespace {

constexpr std::size_t kStartBytes = std::size_t{256} << 10;

}  // namespace

bool room_to_start() {
  // malloc signals failure with null, where plain new would throw.
  void* block = std::malloc(kStartBytes);
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

}  // namespace mrmr::detail
