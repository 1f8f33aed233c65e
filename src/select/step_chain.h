// Selection steps run back to back by the workers of a pool, with no return
// to the calling thread between them: each worker learns a step's pick from
// the bests that the others post and starts the next step at once. One step
// then costs a single pass of cache lines between the cores where a step of
// the pool alone costs several (the caller seeing the end, merging the
// bests, posting the next step, the workers reading it).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/function_ref.h"
#include "select/claim_words.h"
#include "select/scored_candidate.h"
#include "select/worker_pool.h"

namespace mrmr::detail {

class StepChain {
 public:
  // Does chunk `chunk` of step `step` on worker `worker`, the step's last
  // pick being `previous`, and returns the chunk's best. Each chunk of a step
  // is done once, by any worker, after every chunk of the step before.
  using Link = FunctionRef<ScoredCandidate(int32_t worker, int64_t step,
                                           const ScoredCandidate& previous, int64_t chunk)>;
  // Takes picks on the calling thread, in order; false to stop.
  using Deliver = FunctionRef<bool(const ScoredCandidate& pick)>;
  // The longest chain: the picks of a chain are kept until it ends.
  static constexpr int64_t kMostSteps = 1024;

  struct Links {
    Link link;
    int64_t chunk_count = 1;  // of every step, 1 to WorkerPool::kMostChunks
    // The chain's steps: first_step .. first_step + steps - 1. Step numbers
    // are positive, below 2^31, and grow from chain to chain on a pool.
    int64_t first_step = 1;
    int64_t steps = 1;  // 1 to kMostSteps
    // The pick before the first step. Indices of picks are below 2^31.
    ScoredCandidate previous;
  };

  // Sets aside what a chain on a pool of `workers` needs; false when that
  // memory cannot be had.
  bool prepare(int32_t workers);

  // Runs the steps on the pool (of the size prepared for); hands
  // links.previous and then the pick of each step but the last to
  // `deliver`, in order. Returns false, the chain ended at once, when
  // `deliver` asked to stop. A worker that is not running holds up a step
  // only for the chunk it is on: the others take over its chunks, and it
  // catches up with the chain when it runs again.
  bool run(WorkerPool& pool, const Links& links, Deliver deliver);

  // The pick of step first_step + k of the last chain, run to its end.
  ScoredCandidate pick(int64_t k) const;

 private:
  // What a worker posts of a step, on a line that only it writes: the step
  // and how many of its chunks it has done (or kBusy while the line is being
  // written), the best of those chunks, and the pick the step started from.
  // Each worker has two, for even and odd steps: a worker that has gone on
  // to the next step does not overwrite what the others still read.
  struct alignas(64) Post {
    std::atomic<uint64_t> stamp{0};
    std::atomic<uint64_t> best{0};
    std::atomic<uint64_t> previous{0};
  };
  // How a worker's wait for the end of a step came out.
  enum class Wait { complete, behind, stopped };

  void take_part(int32_t worker);
  // Claims and does the chunks of `owner` left in `step`, `seen` being its
  // claim word as last read; false when a later step has begun.
  bool claim_chunks(int32_t worker, int32_t owner, int64_t step, const ScoredCandidate& previous,
                    uint64_t seen, ScoredCandidate& best, int64_t& done);
  void take_over_chunks(int32_t worker, int64_t step, const ScoredCandidate& previous,
                        ScoredCandidate& best, int64_t& done);
  Wait await_step(int32_t worker, int64_t step, const ScoredCandidate& previous,
                  ScoredCandidate& best, int64_t& done, ScoredCandidate& pick);
  // The latest step that any worker has posted, and the pick it started from.
  void catch_up(int64_t& step, ScoredCandidate& previous) const;
  // Hands the picks before `step` that the caller has not yet delivered,
  // `previous` being the last of them; false when asked to stop.
  bool deliver_through(int64_t step, const ScoredCandidate& previous);
  // The pick of `step`: links.previous before the first step.
  ScoredCandidate pick_of_step(int64_t step) const;
  void post(int32_t worker, int64_t step, int64_t done, const ScoredCandidate& best,
            const ScoredCandidate& previous);
  Post& post_of(int32_t worker, int64_t step) {
    return posts_[2 * static_cast<std::size_t>(worker) + static_cast<std::size_t>(step & 1)];
  }
  const Post& post_of(int32_t worker, int64_t step) const {
    return posts_[2 * static_cast<std::size_t>(worker) + static_cast<std::size_t>(step & 1)];
  }

  std::vector<Post> posts_;
  std::vector<ClaimWord> claims_;  // stamped with the step
  std::vector<std::atomic<uint64_t>> picks_;  // step first_step + k's, but the last
  ScoredCandidate last_;
  int32_t workers_ = 1;
  Links links_;
  Deliver deliver_;
  int64_t delivered_ = 0;  // the first step whose pick the caller has not delivered
  alignas(64) std::atomic<bool> stop_{false};
};

}  // namespace mrmr::detail
