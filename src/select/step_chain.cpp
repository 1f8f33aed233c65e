#include "select/step_chain.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <new>

#include "select/spin_wait.h"

namespace mrmr::detail {

namespace {

// A post's stamp while its owner writes the line.
constexpr uint64_t kBusy = ~uint64_t{0};

// A scored candidate in one word: the score's bits, then the index (-1 for
// none) as 32 bits.
uint64_t pack(const ScoredCandidate& candidate) {
  return (static_cast<uint64_t>(std::bit_cast<uint32_t>(candidate.score)) << 32) |
         static_cast<uint32_t>(static_cast<int32_t>(candidate.index));
}

ScoredCandidate unpack(uint64_t word) {
  return {std::bit_cast<float>(static_cast<uint32_t>(word >> 32)),
          static_cast<int32_t>(static_cast<uint32_t>(word))};
}

uint64_t stamp_of(int64_t step, int64_t count) {
  return (static_cast<uint64_t>(step) << 32) | static_cast<uint64_t>(count);
}

int64_t step_of(uint64_t stamp) { return static_cast<int64_t>(stamp >> 32); }
int64_t count_of(uint64_t stamp) { return static_cast<int64_t>(stamp & 0xffffffffu); }

}  // namespace

bool StepChain::prepare(int32_t workers) {
  try {
    posts_ = std::vector<Post>(2 * static_cast<std::size_t>(workers));
    claims_ = std::vector<ClaimWord>(static_cast<std::size_t>(workers));
    picks_ = std::vector<std::atomic<uint64_t>>(static_cast<std::size_t>(kMostSteps));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

ScoredCandidate StepChain::pick(int64_t k) const {
  if (k == links_.steps - 1) return last_;
  return unpack(picks_[static_cast<std::size_t>(k)].load(std::memory_order_relaxed));
}

bool StepChain::run(WorkerPool& pool, const Links& links, Deliver deliver) {
  links_ = links;
  deliver_ = deliver;
  workers_ = pool.size();
  delivered_ = links.first_step - 1;
  stop_.store(false, std::memory_order_relaxed);
  // Worker w takes part through chunk w of the pool's job; chunks taken over
  // from a worker that is not running are left alone, since a worker that
  // runs late catches up with the chain by itself.
  pool.run(
      [this](int32_t worker, int64_t chunk) {
        if (chunk == worker) take_part(worker);
      },
      workers_);
  if (stop_.load(std::memory_order_relaxed)) return false;
  // Every worker has returned: the posts of the end hold the last pick.
  const int64_t end = links.first_step + links.steps;
  for (int32_t w = 0; w < workers_; ++w) {
    const Post& mine = post_of(w, end);
    const uint64_t stamp = mine.stamp.load(std::memory_order_acquire);
    if (stamp != kBusy && step_of(stamp) == end) {
      last_ = unpack(mine.previous.load(std::memory_order_relaxed));
      break;
    }
  }
  return deliver_through(end - 1, pick_of_step(end - 2));
}

ScoredCandidate StepChain::pick_of_step(int64_t step) const {
  if (step < links_.first_step) return links_.previous;
  return pick(step - links_.first_step);
}

bool StepChain::deliver_through(int64_t step, const ScoredCandidate& previous) {
  for (; delivered_ < step; ++delivered_) {
    const ScoredCandidate next = delivered_ == step - 1 ? previous : pick_of_step(delivered_);
    if (!deliver_(next)) {
      stop_.store(true, std::memory_order_relaxed);
      return false;
    }
  }
  return true;
}

void StepChain::post(int32_t worker, int64_t step, int64_t done, const ScoredCandidate& best,
                     const ScoredCandidate& previous) {
  // Marked busy first: a reader that sees any of the new words then sees the
  // stamp changed, and reads the line again.
  Post& mine = post_of(worker, step);
  mine.stamp.store(kBusy, std::memory_order_relaxed);
  mine.best.store(pack(best), std::memory_order_release);
  mine.previous.store(pack(previous), std::memory_order_release);
  mine.stamp.store(stamp_of(step, done), std::memory_order_release);
}

namespace {

// Reads a post whole: false when its owner was writing it meanwhile.
bool read_post(const std::atomic<uint64_t>& stamp_word, const std::atomic<uint64_t>& word,
               uint64_t& stamp, uint64_t& value) {
  stamp = stamp_word.load(std::memory_order_acquire);
  if (stamp == kBusy) return false;
  value = word.load(std::memory_order_acquire);
  return stamp_word.load(std::memory_order_relaxed) == stamp;
}

}  // namespace

void StepChain::take_part(int32_t worker) {
  const int64_t end = links_.first_step + links_.steps;
  int64_t step = links_.first_step;
  ScoredCandidate previous = links_.previous;
  for (;;) {
    if (step >= end) {
      // Tells a worker that is behind, and the caller, the last pick.
      post(worker, end, 0, {}, previous);
      return;
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    ScoredCandidate best;
    int64_t done = 0;
    const auto own = static_cast<std::size_t>(worker);
    claim_chunks(worker, worker, step, previous, claims_[own].word.load(std::memory_order_acquire),
                 best, done);
    if (done > 0) post(worker, step, done, best, previous);
    if (worker == 0 && !deliver_through(step, previous)) return;
    ScoredCandidate found;
    switch (await_step(worker, step, previous, best, done, found)) {
      case Wait::complete:
        previous = found;
        ++step;
        break;
      case Wait::behind:
        catch_up(step, previous);
        break;
      case Wait::stopped:
        return;
    }
  }
}

bool StepChain::claim_chunks(int32_t worker, int32_t owner, int64_t step,
                             const ScoredCandidate& previous, uint64_t seen,
                             ScoredCandidate& best, int64_t& done) {
  const int64_t chunk_count = links_.chunk_count;
  // The owner's chunks are owner, owner + workers, owner + 2 workers ...
  const int64_t owned =
      chunk_count > owner ? (chunk_count - owner + workers_ - 1) / workers_ : 0;
  std::atomic<uint64_t>& claim = claims_[static_cast<std::size_t>(owner)].word;
  for (;;) {
    if (step_of(seen) > step) return false;
    const int64_t claimed = step_of(seen) == step ? count_of(seen) : 0;
    if (claimed >= owned) return true;
    if (!claim.compare_exchange_weak(seen, stamp_of(step, claimed + 1), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      continue;
    }
    const int64_t chunk = claimed * workers_ + owner;
    // The pick of the step before is kept by the worker that does chunk 0:
    // once the step has ended, every worker can read it there.
    if (chunk == 0 && step > links_.first_step) {
      picks_[static_cast<std::size_t>(step - 1 - links_.first_step)].store(
          pack(previous), std::memory_order_relaxed);
    }
    merge_best(best, links_.link(worker, step, previous, chunk));
    ++done;
    seen = claim.load(std::memory_order_acquire);
  }
}

void StepChain::take_over_chunks(int32_t worker, int64_t step, const ScoredCandidate& previous,
                                 ScoredCandidate& best, int64_t& done) {
  // A worker that has posted chunks of this step has none of its own left.
  // (A post of no chunks is that of the end of a chain.)
  const auto behind = [this, step](int32_t owner) {
    const uint64_t stamp = post_of(owner, step).stamp.load(std::memory_order_relaxed);
    return stamp == kBusy || step_of(stamp) != step || count_of(stamp) == 0;
  };
  claim_from_others(worker, claims_, workers_, behind, [&](int32_t owner, uint64_t seen) {
    return claim_chunks(worker, owner, step, previous, seen, best, done);
  });
}

StepChain::Wait StepChain::await_step(int32_t worker, int64_t step,
                                      const ScoredCandidate& previous, ScoredCandidate& best,
                                      int64_t& done, ScoredCandidate& pick) {
  const auto start = std::chrono::steady_clock::now();
  bool taken_over = false;
  for (int round = 1;; ++round) {
    int64_t total = 0;
    bool whole = true;
    ScoredCandidate merged;
    for (int32_t w = 0; w < workers_; ++w) {
      const Post& theirs = post_of(w, step);
      uint64_t stamp = 0;
      uint64_t value = 0;
      if (!read_post(theirs.stamp, theirs.best, stamp, value)) {
        whole = false;
        continue;
      }
      if (step_of(stamp) == step) {
        total += count_of(stamp);
        merge_best(merged, unpack(value));
      } else if (step_of(stamp) > step) {
        // Two steps on: what this step's posts held is gone.
        return Wait::behind;
      }
    }
    if (whole && total == links_.chunk_count) {
      pick = merged;
      return Wait::complete;
    }
    if (stop_.load(std::memory_order_relaxed)) return Wait::stopped;
    cpu_relax();
    if (round % 16 != 0) continue;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!taken_over && waited >= kTakeOverAfter) {
      taken_over = true;
      const int64_t before = done;
      take_over_chunks(worker, step, previous, best, done);
      if (done > before) post(worker, step, done, best, previous);
    } else if (waited >= kYieldAfter) {
      sched_yield();
    }
  }
}

void StepChain::catch_up(int64_t& step, ScoredCandidate& previous) const {
  for (const Post& theirs : posts_) {
    uint64_t stamp = 0;
    uint64_t value = 0;
    // A post being written is read again; its owner may have been
    // descheduled in the middle, and may need this processor to go on.
    for (int tries = 1; !read_post(theirs.stamp, theirs.previous, stamp, value); ++tries) {
      if (tries % 64 == 0) {
        sched_yield();
      } else {
        cpu_relax();
      }
    }
    if (step_of(stamp) > step) {
      step = step_of(stamp);
      previous = unpack(value);
    }
  }
}

}  // namespace mrmr::detail
