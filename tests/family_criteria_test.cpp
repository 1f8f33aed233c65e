// The family criteria against their plain reference: the same picks and the
// same score bits for every criterion, on binary features and on features
// of several levels, for every kernel set, 1 to 17 workers, the lazy steps
// and the full sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "estimate/label_codes.h"
#include "reference/engine_picks.h"
#include "reference/family_reference.h"
#include "select/scoring_dispatch.h"
#include "select/selection_driver.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

// The first test ranks every generated table by each of these; mifs alone is run a second time
// with beta 0.5.
constexpr Criterion kFamily[] = {Criterion::mim,  Criterion::mifs,  Criterion::jmi,
                                 Criterion::disr, Criterion::jmim,  Criterion::njmim,
                                 Criterion::cmim, Criterion::cife,  Criterion::icap};

struct Values {
  int64_t n = 0;
  int64_t m = 0;
  std::vector<int16_t> codes;  // codes[f * n + s]
  // An exclusive upper bound on the codes of each feature. In a binary table it stays 2 even for a
  // feature with one value.
  std::vector<uint16_t> levels;
  std::vector<int16_t> labels;  // class codes
};

// How a feature of a generated table is made.
enum class Kind { noise, follows, duplicate, complement, constant, balanced };

// Features of at most `most_levels` levels (2: a binary table), `classes`
// classes; `kinds` weighs the kinds of features.
Values generate(int64_t n, int64_t m, int classes, int most_levels, std::vector<int> kinds,
                uint32_t seed) {
  // Every draw comes from this one generator in a fixed order, so adding or removing a draw
  // changes all later values of the table. `most_levels` must be at least 2 and `classes` at least
  // 1, or a modulo below divides by zero.
  std::mt19937 random(seed);
  Values v;
  v.n = n;
  v.m = m;
  v.codes.assign(static_cast<std::size_t>(n * m), 0);
  v.levels.assign(static_cast<std::size_t>(m), 2);
  v.labels.resize(static_cast<std::size_t>(n));
  for (int64_t s = 0; s < n; ++s) {
    // The first `classes` samples take one class each, so no class is empty as long as n >=
    // classes, which every caller here keeps.
    v.labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(
        s < classes ? s : static_cast<int64_t>(random() % static_cast<uint32_t>(classes)));
  }
  std::shuffle(v.labels.begin(), v.labels.end(), random);
  // The weights are read by position and the drawn index is cast to Kind, so they must follow the
  // order of the enum. With {3, 3, 2, 1, 1, 2} a feature is noise with chance 3 in 12.
  std::discrete_distribution<int> kind_of(kinds.begin(), kinds.end());
  const auto at = [&](int64_t f, int64_t s) -> int16_t& {
    return v.codes[static_cast<std::size_t>(f * n + s)];
  };
  for (int64_t f = 0; f < m; ++f) {
    auto kind = static_cast<Kind>(kind_of(random));
    // Feature 0 has no earlier feature to copy; `earlier` would be 0, and it would read its own
    // column, still all zeros.
    if (f == 0 && (kind == Kind::duplicate || kind == Kind::complement)) kind = Kind::noise;
    const int64_t earlier = f > 0 ? static_cast<int64_t>(random() % static_cast<uint32_t>(f)) : 0;
    // For most_levels 5 this draws 2 to 5 levels; for 2 the remainder is 0, so the result is
    // always 2.
    int levels = 2 + static_cast<int>(random() % static_cast<uint32_t>(most_levels - 1));
    // The complement maps a code v to levels - 1 - v, so it needs the level count of its source:
    // with 3 levels the codes 0, 1, 2 become 2, 1, 0. Any other count could give negative codes.
    if (kind == Kind::duplicate || kind == Kind::complement) {
      levels = v.levels[static_cast<std::size_t>(earlier)];
    }
    // With one level the constant drawn below can only be 0. In a binary table it may be 0 or 1,
    // and the count stays 2.
    if (kind == Kind::constant && most_levels > 2) levels = 1;
    const auto flip = static_cast<uint32_t>(random() % 400);  // in 1000
    const auto constant = static_cast<int16_t>(random() % static_cast<uint32_t>(levels));
    for (int64_t s = 0; s < n; ++s) {
      int16_t value = 0;
      switch (kind) {
        case Kind::noise:
        case Kind::balanced:
          value = static_cast<int16_t>(random() % static_cast<uint32_t>(levels));
          break;
        case Kind::follows:
          // Classes fold onto the levels by remainder: with 4 classes and 2 levels, classes 0 and
          // 2 give 0, classes 1 and 3 give 1. The redraw below may hit the same value again, so at
          // 2 levels a `flip` of 300 changes about 15 % of the samples.
          value = static_cast<int16_t>(v.labels[static_cast<std::size_t>(s)] % levels);
          if (random() % 1000 < flip) {
            value = static_cast<int16_t>(random() % static_cast<uint32_t>(levels));
          }
          break;
        case Kind::duplicate:
          value = at(earlier, s);
          break;
        case Kind::complement:
          value = static_cast<int16_t>(levels - 1 - at(earlier, s));
          break;
        case Kind::constant:
          value = constant;
          break;
      }
      at(f, s) = value;
    }
    if (most_levels > 2) {
      // The level count is what the values use, as a reader would count it.
      int16_t largest = 0;
      // Small tables may miss the top levels: codes 0, 0, 1 drawn from 3 levels are recorded as 2.
      // A gap still counts, so codes 0 and 2 give 3. Later duplicates and complements read this
      // corrected count.
      for (int64_t s = 0; s < n; ++s) largest = std::max(largest, at(f, s));
      levels = largest + 1;
    }
    v.levels[static_cast<std::size_t>(f)] = static_cast<uint16_t>(levels);
  }
  return v;
}

Dataset pack(const Values& v) {
  Dataset dataset;
  // Allocation comes first because the labels are copied into the dataset's own buffer. EXPECT is
  // used since ASSERT needs a function returning void.
  EXPECT_TRUE(allocate_leveled_dataset(dataset, v.n, v.levels));
  std::copy(v.labels.begin(), v.labels.end(), dataset.labels.get());
  std::vector<uint8_t> codes(static_cast<std::size_t>(v.n));
  for (int64_t f = 0; f < v.m; ++f) {
    for (int64_t s = 0; s < v.n; ++s) {
      // The narrowing to a byte loses nothing: the tables here have at most 16 levels.
      codes[static_cast<std::size_t>(s)] = static_cast<uint8_t>(v.codes[static_cast<std::size_t>(f * v.n + s)]);
    }
    store_feature_codes(dataset, f, codes.data());
  }
  return dataset;
}

std::vector<reference::Pick> engine_ranking(const Dataset& dataset, Criterion criterion,
                                            int32_t count, int32_t workers, Strategy strategy,
                                            float beta, int64_t* estimates = nullptr,
                                            const KernelChoice& kernels = {}) {
  SelectionRequest request;
  request.kernels = kernels;
  request.criterion = criterion;
  request.count = count;
  request.workers = workers;
  request.strategy = strategy;
  request.beta = beta;
  // When not null, the caller's counter is written through this pointer during the ranking.
  request.pair_estimates = estimates;
  bool complete = false;
  std::vector<reference::Pick> picks = reference::engine_picks(dataset, request, complete);
  EXPECT_TRUE(complete);
  return picks;
}

TEST(FamilyCriteria, EqualThePlainReferenceOnAdversarialTables) {
  struct Case {
    const char* name;
    int64_t n, m;
    int classes, most_levels;
    std::vector<int> kinds;  // noise, follows, duplicate, complement, constant, balanced
  };
  const Case cases[] = {
      {"mixed", 300, 30, 4, 2, {3, 3, 2, 1, 1, 2}},
      {"exact ties: duplicates", 200, 24, 3, 2, {1, 1, 12, 0, 0, 0}},
      {"complements", 150, 24, 2, 2, {1, 2, 0, 8, 0, 0}},
      {"constants", 100, 20, 3, 2, {2, 1, 0, 0, 6, 0}},
      {"one class", 120, 20, 1, 2, {4, 0, 2, 1, 1, 2}},
      {"1600 classes", 3200, 10, 1600, 2, {2, 3, 1, 1, 0, 1}},
      {"three samples", 3, 12, 2, 2, {3, 1, 2, 2, 1, 0}},
      {"two samples", 2, 10, 2, 2, {3, 1, 2, 2, 1, 0}},
      {"one sample", 1, 8, 1, 2, {1, 0, 1, 1, 1, 0}},
      {"a word and a bit", 65, 30, 5, 2, {3, 3, 2, 1, 1, 2}},
      {"levels", 250, 24, 3, 5, {3, 3, 2, 1, 1, 1}},
      {"levels: duplicates and constants", 90, 20, 4, 4, {1, 1, 6, 2, 3, 0}},
      {"up to 16 levels", 400, 16, 6, 16, {2, 3, 1, 1, 1, 0}},
      {"levels, 1600 classes", 3200, 8, 1600, 3, {2, 3, 1, 1, 1, 0}},
      // More cells than a worker keeps between the passes over the pick's values.
      {"many levels, 1600 classes", 3200, 6, 1600, 12, {2, 3, 1, 1, 0, 0}},
      {"levels, three samples", 3, 10, 2, 3, {3, 1, 2, 2, 1, 0}},
  };
  // The worker loop below takes entry 0 to be the default choice, so the order of this list
  // matters.
  const std::vector<KernelChoice> choices = reference::every_kernel_choice();
  uint32_t seed = 7;
  for (const Case& c : cases) {
    // Each case uses the next seed, so inserting or moving a case changes the tables of the cases
    // after it.
    const Values values = generate(c.n, c.m, c.classes, c.most_levels, c.kinds, seed++);
    const Dataset dataset = pack(values);
    const auto m = static_cast<int32_t>(c.m);
    for (Criterion criterion : kFamily) {
      for (float beta : {1.0f, 0.5f}) {
        if (beta != 1.0f && criterion != Criterion::mifs) continue;
        // The reference ranks all m features once per criterion and beta. Shorter requests are
        // held against the head of that ranking, since a greedy selection of fewer picks must be a
        // prefix of a longer one.
        const std::vector<reference::Pick> expected = reference::rank_family(
            values.codes, values.labels, c.n, c.m, criterion, m, beta);
        for (std::size_t k = 0; k < choices.size(); ++k) {
          for (int32_t workers : {1, 2, 3, 8, 17}) {
            // The default choice with every worker count; the forced ones
            // with one worker and with many.
            if (k != 0 && workers != 1 && workers != 17) continue;
            for (Strategy strategy : {Strategy::full, Strategy::lazy}) {
              // The smallest table has 6 features, so none of these counts exceeds m and the head
              // below stays inside the expected ranking.
              for (int32_t count : {1, 2, m / 2, m}) {
                const std::vector<reference::Pick> got =
                    engine_ranking(dataset, criterion, count, workers, strategy, beta, nullptr,
                                   choices[k]);
                const std::vector<reference::Pick> head(expected.begin(), expected.begin() + count);
                ASSERT_EQ(reference::first_difference(got, head), "")
                    << c.name << ", " << mrmr::criterion_name(criterion) << " beta " << beta
                    << ", " << reference::kernel_name(choices[k], c.n) << ", " << workers
                    << " workers, "
                    << (strategy == Strategy::full ? "full" : "lazy") << ", " << count << " picks";
              }
            }
          }
        }
      }
    }
  }
}

// The lazy steps of the criteria whose score never rises make far fewer
// estimates than the full sweep on marker-like data, with the same picks.
TEST(FamilyCriteria, LazyStepsMakeFewerEstimates) {
  // The weights sum to 35, so about 30 in 35 of the 1500 features are noise and only a few follow
  // the labels.
  const Values values = generate(400, 1500, 2, 2, {30, 2, 3, 0, 0, 0}, 5);
  const Dataset dataset = pack(values);
  for (Criterion criterion : {Criterion::cmim, Criterion::jmim, Criterion::njmim}) {
    int64_t full = 0;
    int64_t lazy = 0;
    const auto full_picks = engine_ranking(dataset, criterion, 30, 4, Strategy::full, 1.0f, &full);
    const auto lazy_picks = engine_ranking(dataset, criterion, 30, 4, Strategy::lazy, 1.0f, &lazy);
    EXPECT_EQ(reference::first_difference(lazy_picks, full_picks), "")
        << mrmr::criterion_name(criterion);
    // The first pick needs no pair estimate. After pick j the full sweep estimates the 1500 - j
    // features left, for j = 1 to 29: 43500 - 435 = 43065.
    EXPECT_EQ(full, 29 * 1500 - 29 * 30 / 2);
    // The lazy steps must stay below a fifth of that, so at most 8612 estimates pass.
    EXPECT_LT(lazy * 5, full) << mrmr::criterion_name(criterion) << ": " << lazy << " of " << full;
  }
}

}  // namespace
