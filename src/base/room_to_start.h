// Whether a program has the memory to start at all. The C++ runtime sets
// aside a reserve at start-up for throwing exceptions when memory runs out
// (about 73 KiB in libstdc++); under a very tight address-space limit even
// that reserve could not be had, and the first failed allocation would end
// the process in std::terminate, as nothing could be thrown. A program asks
// this first and, when it says no, reports the lack of memory at once,
// without throwing.
#pragma once

namespace mrmr::detail {

// Whether a block larger than that reserve, with room for a reader's first
// allocations, can be had (and is freed again).
bool room_to_start();

}  // namespace mrmr::detail
