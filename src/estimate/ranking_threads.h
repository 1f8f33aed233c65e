// How many threads a ranking of a given shape runs on: no more than the
// work of a step can keep busy, nor than the CPUs this process may use.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// The threads for `picks` picks among `features` features of `samples`
// samples in `classes` classes, at most `asked` (0: no limit of its own):
// at most one per CPU this process may use, and one (the calling thread
// alone, no worker thread started) where both the relevance pass and a step are too little
// work for sharing them to pay: starting threads and handing each step over
// cost more than the work itself there.
int32_t ranking_threads(int64_t samples, int64_t features, int64_t classes, int64_t picks,
                        int32_t asked);

// Whether ranking_threads judges the work (the default) or gives `asked`
// as it is (for tests that run small inputs on many workers). Not to be
// changed while a ranking is being set up.
enum class ThreadSizing { by_work, as_asked };
void set_thread_sizing(ThreadSizing sizing);

}  // namespace mrmr::detail
