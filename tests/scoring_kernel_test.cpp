// Each candidate-scoring loop on any range of a candidate list, against the
// single-pair estimator and the criteria one candidate at a time.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "estimate/arithmetic_kernels.h"
#include "estimate/binary_mutual_information.h"
#include "estimate/log_of_two.h"
#include "estimate/bit_rows.h"
#include "reference/engine_picks.h"
#include "select/criteria.h"
#include "select/scored_candidate.h"
#include "select/scoring_dispatch.h"
#include "select/scoring_kernels.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

// Lets the tests demand identical floats: 0.0 and -0.0 compare equal as values but differ here.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// The expected counts, by the kernel set for any CPU.
const ArithmeticKernels& plain = *arithmetic_kernels(InstructionSet::portable);

// Random rows of every density, with constant rows and copies of the pick
// among them, so that empty cells and ties occur.
struct Fixture {
  int64_t n;
  int64_t words;
  std::vector<uint64_t> rows;  // features 0 .. m - 1, then the pick
  // In shuffled order, so a candidate's position says nothing about its row; its feature field
  // does.
  std::vector<CandidateState> candidates;

  const uint64_t* row(int64_t f) const { return rows.data() + f * words; }
};

// The generator is seeded by the caller and drives every random choice, so a failing case comes
// back with the same n, m and seed.
Fixture make_fixture(int64_t n, int64_t m, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Fixture fx{n, (n + 63) / 64, {}, {}};
  // Starting from zero keeps the bits past the last sample clear. With n = 65 a row has 2 words,
  // and 63 bits of the second stay 0, so popcounts over whole words count samples only.
  fx.rows.assign(static_cast<std::size_t>((m + 1) * fx.words), 0);
  for (int64_t f = 0; f <= m; ++f) {
    const auto kind = random() % 6;
    // About one row in six is all zeros and one in six all ones, since unit stays below 1.0; the
    // rest get a random density. The pick's row is drawn the same way and may be constant too.
    const double density = kind == 0 ? 0.0 : kind == 1 ? 1.0 : unit(random);
    uint64_t* row = fx.rows.data() + f * fx.words;
    for (int64_t s = 0; s < n; ++s) {
      if (unit(random) < density) row[s / kBitsPerWord] |= sample_bit(s);
    }
  }
  // Some candidates equal the pick.
  for (int64_t f = 2; f < m; f += 7) {
    // Features 2, 9, 16 and so on become copies of row m. This must follow the loop above, which
    // fills the pick's row last, and precede the popcounts below, which have to describe the final
    // rows.
    std::copy_n(fx.row(m), fx.words, fx.rows.data() + f * fx.words);
  }
  std::vector<int32_t> order(static_cast<std::size_t>(m));
  for (int32_t f = 0; f < m; ++f) order[static_cast<std::size_t>(f)] = f;
  std::shuffle(order.begin(), order.end(), random);
  for (const int32_t f : order) {
    const int64_t ones = plain.popcount(fx.row(f), fx.words);
    // Relevances that tie now and then.
    const float relevance = static_cast<float>(random() % 5u) / 8.0f;
    // A start that is rarely zero shows whether a kernel adds to the stored redundancy or merely
    // replaces it.
    const float redundancy = static_cast<float>(unit(random) * 2.0);
    fx.candidates.push_back({f, relevance, redundancy, 0, ones, binary_marginals(ones, n)});
  }
  return fx;
}

// Scores a copy of the candidates with each kernel, then works out every redundancy and the best
// candidate again from the untouched fixture with the portable popcounts and the single-pair
// estimator. All comparisons are by bits, so a kernel that rounds differently fails even if its
// result is close.
TEST(ScoringKernels, AnyRangeScoresAsOneCandidateAtATime) {
  const std::vector<KernelChoice> choices = reference::every_kernel_choice();
  uint32_t seed = 11;
  // Rows of 1, 2, 5, 8, 10, 16, 24 and 65 words: a row in one or two 512-bit
  // loads, with and without a masked rest, and rows of several loads.
  for (const int64_t n : {1, 2, 7, 64, 65, 300, 512, 600, 1000, 1536, 4097}) {
    const int64_t m = 300;  // ranges across several blocks of candidates
    const Fixture fx = make_fixture(n, m, seed++);
    const uint64_t* pick = fx.row(m);
    const int64_t pick_ones = plain.popcount(pick, fx.words);
    const BinaryMarginals pick_marginals = binary_marginals(pick_ones, n);
    for (const KernelChoice& choice : choices) {
      const ScoringKernel kernel = choose_scoring_kernel(n, choice);
      for (const Criterion criterion : {Criterion::mid, Criterion::miq}) {
        // The ranges cover no candidate, a single one, lengths just below, at and above 8 and 16,
        // starts away from 0, and an end at the last candidate. {10, 17}, {10, 18} and {10, 19},
        // for example, hold 7, 8 and 9 candidates.
        for (const auto& [first, last] : std::vector<std::pair<int64_t, int64_t>>{
                 {0, m}, {0, 0}, {3, 4}, {5, 21}, {m - 9, m}, {1, m - 1}, {10, 17}, {10, 18},
                 {10, 19}, {0, 15}, {0, 16}, {0, 17}, {0, 128}, {1, 256}, {2, 259}}) {
          // Scoring updates redundancies in place, so each run needs a fresh copy; otherwise terms
          // of earlier runs would pile up.
          std::vector<CandidateState> got = fx.candidates;
          // The count of 3.0f must match the one given to criterion_score below, or the expected
          // scores would belong to another step.
          const StepInput step{{fx.rows.data(), fx.words, n},
                               got.data(),
                               pick,
                               pick_ones,
                               pick_marginals,
                               3.0f,
                               criterion,
                               kernel.score,
                               log_of_two()};
          const ScoredCandidate best = score_candidates(step, first, last);
          // For the empty range nothing is offered, so this default is also what score_candidates
          // must return.
          ScoredCandidate expected_best;
          const std::string where = std::string(kernel.name) + ", N " + std::to_string(n) +
                                    ", range " + std::to_string(first) + ".." +
                                    std::to_string(last);
          // Runs over all candidates, not just the range: those outside it must keep their old
          // redundancy to the bit.
          for (int64_t c = 0; c < m; ++c) {
            const CandidateState& before = fx.candidates[static_cast<std::size_t>(c)];
            float redundancy = before.redundancy;
            if (c >= first && c < last) {
              const int64_t both = plain.and_popcount(pick, fx.row(before.feature), fx.words);
              redundancy = before.redundancy +
                           binary_mutual_information(n, pick_ones, before.ones, both,
                                                     pick_marginals, before.marginals);
              // Offered in candidate order with the feature as index, so tied scores, which the
              // copied rows and coarse relevances encourage, must be settled as offer settles
              // them.
              offer(expected_best, criterion_score(criterion, before.relevance, redundancy, 3.0f),
                    before.feature);
            }
            EXPECT_EQ(bits(got[static_cast<std::size_t>(c)].redundancy), bits(redundancy))
                << where << ", candidate " << c;
          }
          EXPECT_EQ(best.index, expected_best.index) << where;
          EXPECT_EQ(bits(best.score), bits(expected_best.score)) << where;
        }
      }
    }
  }
}

// Words that end where readable memory ends: the loops must read no word
// past the last row, nor past the pick's row.
class GuardedWords {
 public:
  // Places the words right before a page without access, so that reading even one word too many
  // stops the test with a fault. With 4096-byte pages, 74 words take 592 bytes: two pages are
  // mapped, the second is the guard, and the words start at offset 3504.
  explicit GuardedWords(int64_t words) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = static_cast<std::size_t>(words) * sizeof(uint64_t);
    // The size rounded up to whole pages, plus one page for the guard.
    size_ = (bytes + page - 1) / page * page + page;
    base_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base_, MAP_FAILED);
    char* guard = static_cast<char*>(base_) + size_ - page;
    EXPECT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // Both the page start and the byte count are multiples of 8, so the words are aligned for
    // uint64_t, though not necessarily for wider vector loads.
    words_ = reinterpret_cast<uint64_t*>(guard - bytes);
  }
  ~GuardedWords() { munmap(base_, size_); }
  // A copy would unmap the same memory a second time.
  GuardedWords(const GuardedWords&) = delete;
  GuardedWords& operator=(const GuardedWords&) = delete;

  uint64_t* words() const { return words_; }

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
  // Points into the mapping at base_ and is not released on its own.
  uint64_t* words_ = nullptr;
};

// An overread shows up as a fault; the redundancies are compared as well, so that a loop which
// avoids the guard by leaving out words fails too.
TEST(ScoringKernels, ReadNothingPastTheRows) {
  for (const int64_t n : {65, 300, 600, 1000, 4097}) {
    // 37 is no multiple of 8 or 16, so loops taking that many candidates at once are left with a
    // remainder.
    const int64_t m = 37;
    const Fixture fx = make_fixture(n, m, 7);
    // The candidates' rows alone, then the pick's row in its own memory.
    GuardedWords rows(m * fx.words);
    GuardedWords pick(fx.words);
    // Copies m rows and leaves out row m, the pick, so the last candidate's row ends at the guard.
    std::copy_n(fx.rows.data(), m * fx.words, rows.words());
    std::copy_n(fx.row(m), fx.words, pick.words());
    const int64_t pick_ones = plain.popcount(pick.words(), fx.words);
    const BinaryMarginals pick_marginals = binary_marginals(pick_ones, n);
    for (const KernelChoice& choice : reference::every_kernel_choice()) {
      const ScoringKernel kernel = choose_scoring_kernel(n, choice);
      std::vector<CandidateState> got = fx.candidates;
      const StepInput step{{rows.words(), fx.words, n}, got.data(), pick.words(), pick_ones,
                           pick_marginals, 1.0f, Criterion::mid, kernel.score, log_of_two()};
      // The returned best is not needed here; only the updated redundancies are checked.
      score_candidates(step, 0, m);
      for (int64_t c = 0; c < m; ++c) {
        const CandidateState& before = fx.candidates[static_cast<std::size_t>(c)];
        // The expected count reads candidate rows from the fixture's ordinary memory, so only the
        // pick's words come from guarded memory here.
        const int64_t both = plain.and_popcount(pick.words(), fx.row(before.feature), fx.words);
        const float redundancy =
            before.redundancy + binary_mutual_information(n, pick_ones, before.ones, both,
                                                           pick_marginals, before.marginals);
        EXPECT_EQ(bits(got[static_cast<std::size_t>(c)].redundancy), bits(redundancy))
            << kernel.name << ", N " << n << ", candidate " << c;
      }
    }
  }
}

// A forced set gives its own loops and arithmetic, with the logarithm asked
// for; a set this build or CPU cannot run cannot be chosen at all; the
// default is the widest set that runs here.
TEST(ScoringKernels, ForcedChoicesGiveTheirSets) {
  struct Case {
    InstructionSet set;
    const char* name;
  };
  // Ordered from narrowest to widest, because the loop keeps the name of the last set that runs as
  // the widest.
  const Case cases[] = {{InstructionSet::portable, "portable"},
                        {InstructionSet::avx2, "avx2"},
                        {InstructionSet::avx512, "avx2+vpopcnt"}};
  EXPECT_TRUE(cpu_runs(InstructionSet::portable));
  std::string widest;
  for (const Case& c : cases) {
    const std::optional<KernelChoice> table = KernelChoice::forced(c.set);
    const std::optional<KernelChoice> logf = KernelChoice::forced(c.set, Logarithm::platform);
    // These three checks tie both forced choices and the kernel lookup to cpu_runs. They come
    // before the skip, so sets that cannot run are tested for refusal as well.
    ASSERT_EQ(table.has_value(), cpu_runs(c.set)) << c.name;
    ASSERT_EQ(logf.has_value(), cpu_runs(c.set)) << c.name;
    ASSERT_EQ(arithmetic_kernels(c.set) != nullptr, cpu_runs(c.set)) << c.name;
    // Without a choice there is nothing to dereference below.
    if (!table) continue;
    widest = c.name;
    const ScoringKernel with_table = choose_scoring_kernel(1000, *table);
    const ScoringKernel with_logf = choose_scoring_kernel(1000, *logf);
    EXPECT_EQ(std::string(with_table.name), c.name);
    EXPECT_EQ(std::string(with_logf.name), std::string(c.name) + "+logf");
    const ArithmeticKernels& own = *arithmetic_kernels(c.set);
    // The choice of logarithm must not change the counting loops: both kernels use those of the
    // forced set.
    for (const ScoringKernel* kernel : {&with_table, &with_logf}) {
      EXPECT_EQ(kernel->and_popcount, own.and_popcount) << kernel->name;
      EXPECT_EQ(kernel->popcount, own.popcount) << kernel->name;
    }
    EXPECT_EQ(with_table.log_lanes, own.table_log) << c.name;
    EXPECT_EQ(with_logf.log_lanes, &platform_log_lanes) << c.name;
  }
  // The name carries no +logf, so the default must use the set's own table logarithm as well as
  // the widest set.
  EXPECT_EQ(std::string(choose_scoring_kernel(1000, KernelChoice()).name), widest);
  EXPECT_EQ(KernelChoice().set(), best_instruction_set());
}

}  // namespace
