#include "interruptible_rank.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "interruptible_call.h"

namespace py = pybind11;

namespace mrmr_python {

mrmr::Status rank_interruptibly(const mrmr::Dataset& dataset, const mrmr::RankOptions& options,
                                const py::object& on_pick, mrmr::Ranking& out) {
  const int64_t m = dataset.feature_count();
  const int64_t count = options.count == 0 ? m : std::clamp<int64_t>(options.count, 0, m);
  // The pick vectors are reserved up front and never grow past it, so that
  // the calling thread may read the first `made` entries while more are
  // appended.
  out.features.clear();
  out.scores.clear();
  out.features.reserve(static_cast<std::size_t>(count));
  out.scores.reserve(static_cast<std::size_t>(count));
  const int64_t* features = out.features.data();
  const float* scores = out.scores.data();
  std::atomic<std::size_t> made{0};
  const bool wake_on_picks = !on_pick.is_none();

  InterruptibleCall call;
  mrmr::Status status;
  std::size_t delivered = 0;
  call.run(
      [&] {
        // The engine hands over a pick while it scores the next step; the
        // answer to it is where a stop takes effect.
        status = mrmr::rank_while(
            dataset, options,
            [&](int64_t feature, float score) {
              // Never past the reserve: the calling thread reads the entries.
              if (static_cast<int64_t>(out.features.size()) == count) return false;
              out.features.push_back(feature);
              out.scores.push_back(score);
              made.store(out.features.size(), std::memory_order_release);
              if (wake_on_picks) call.wake();
              return !call.stop().load(std::memory_order_relaxed);
            },
            &out.relevance);
      },
      [&] {
        const std::size_t now = made.load(std::memory_order_acquire);
        if (!wake_on_picks) delivered = now;
        for (; delivered < now; ++delivered) {
          on_pick(delivered + 1, features[delivered], scores[delivered]);
        }
      });
  return status;
}

}  // namespace mrmr_python
