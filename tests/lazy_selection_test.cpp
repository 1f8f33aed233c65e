// The lazy steps against the full sweep: the same picks and the same score
// bits for every count of picks, both criteria and any number of workers,
// whether the lazy steps go on to the last pick or hand over to the full
// sweep on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/bit_rows.h"
#include "estimate/dataset.h"
#include "estimate/label_codes.h"
#include "reference/engine_picks.h"
#include "select/criteria.h"
#include "select/scoring_dispatch.h"
#include "select/selection_driver.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

struct Pick {
  int64_t feature;
  float score;
};

// Feature-major 0/1 values and labels, packed into the engine's rows.
struct Values {
  int64_t n = 0;
  int64_t m = 0;
  std::vector<uint8_t> bits;  // bits[f * n + s]
  std::vector<int16_t> labels;

  uint8_t& at(int64_t f, int64_t s) { return bits[static_cast<std::size_t>(f * n + s)]; }
};

Dataset pack(const Values& v) {
  Dataset dataset;
  EXPECT_TRUE(allocate_dataset(dataset, v.n, v.m));
  std::copy(v.labels.begin(), v.labels.end(), dataset.labels.get());
  std::vector<int64_t> classes;
  code_labels(dataset.labels.get(), v.n, classes);  // the engine ranks class codes
  FeatureMatrix& matrix = dataset.features;
  for (int64_t f = 0; f < v.m; ++f) {
    uint64_t* row = matrix.row(f);
    std::memset(row, 0, static_cast<std::size_t>(matrix.words_per_row) * sizeof(uint64_t));
    for (int64_t s = 0; s < v.n; ++s) {
      if (v.bits[static_cast<std::size_t>(f * v.n + s)] != 0) row[s / kBitsPerWord] |= sample_bit(s);
    }
  }
  return dataset;
}

std::vector<Pick> ranking(const Dataset& dataset, Criterion criterion, int32_t count,
                          int32_t workers, Strategy strategy, int64_t* estimates = nullptr,
                          const KernelChoice& kernels = {}) {
  std::vector<Pick> picks;
  SelectionRequest request;
  request.kernels = kernels;
  request.criterion = criterion;
  request.count = count;
  request.workers = workers;
  request.strategy = strategy;
  request.pair_estimates = estimates;
  EXPECT_EQ(rank_features(dataset, request,
                          [&picks](int64_t feature, float score) {
                            picks.push_back({feature, score});
                            return true;
                          }),
            RankEnd::complete);
  return picks;
}

// The first difference between the picks and the first picks of the full
// ranking, scores compared by their bits; empty when there is none.
std::string first_difference(const std::vector<Pick>& got, const std::vector<Pick>& full,
                             std::size_t count) {
  if (got.size() != count) return std::to_string(got.size()) + " picks";
  for (std::size_t i = 0; i < count; ++i) {
    if (got[i].feature != full[i].feature ||
        std::bit_cast<uint32_t>(got[i].score) != std::bit_cast<uint32_t>(full[i].score)) {
      std::ostringstream out;
      out.precision(9);
      out << "pick " << i << ": feature " << got[i].feature << " score " << got[i].score
          << ", full sweep feature " << full[i].feature << " score " << full[i].score;
      return out.str();
    }
  }
  return "";
}

// How a feature of a generated dataset is made.
enum class Kind {
  noise,       // random with a density of its own
  follows,     // a noisy copy of one bit of the label
  duplicate,   // an exact copy of an earlier feature
  complement,  // an earlier feature inverted
  constant,    // all 0 or all 1
  balanced,    // half ones, independent of the label: relevance near 0
};

struct Mix {
  int noise, follows, duplicate, complement, constant, balanced;
};

Kind draw_kind(const Mix& mix, std::mt19937& random) {
  const int total = mix.noise + mix.follows + mix.duplicate + mix.complement + mix.constant +
                    mix.balanced;
  int r = static_cast<int>(random() % static_cast<uint32_t>(total));
  for (const auto& [weight, kind] :
       {std::pair{mix.noise, Kind::noise}, {mix.follows, Kind::follows},
        {mix.duplicate, Kind::duplicate}, {mix.complement, Kind::complement},
        {mix.constant, Kind::constant}, {mix.balanced, Kind::balanced}}) {
    if (r < weight) return kind;
    r -= weight;
  }
  return Kind::noise;
}

Values generate(int64_t n, int64_t m, int classes, const Mix& mix, uint32_t seed) {
  std::mt19937 random(seed);
  Values v;
  v.n = n;
  v.m = m;
  v.bits.assign(static_cast<std::size_t>(n * m), 0);
  v.labels.resize(static_cast<std::size_t>(n));
  // Every class present when there are enough samples; labels spread apart.
  for (int64_t s = 0; s < n; ++s) {
    const auto c = s < classes ? static_cast<int>(s)
                               : static_cast<int>(random() % static_cast<uint32_t>(classes));
    v.labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(3 * c - 7);
  }
  std::shuffle(v.labels.begin(), v.labels.end(), random);
  for (int64_t f = 0; f < m; ++f) {
    Kind kind = draw_kind(mix, random);
    if (f == 0 && (kind == Kind::duplicate || kind == Kind::complement)) kind = Kind::noise;
    const int64_t earlier = f > 0 ? static_cast<int64_t>(random() % static_cast<uint32_t>(f)) : 0;
    const double density = static_cast<double>(random() % 1000) / 1000.0;
    const int label_bit = static_cast<int>(random() % 4);
    const double flip = static_cast<double>(random() % 300) / 1000.0;
    const uint8_t constant = static_cast<uint8_t>(random() % 2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int64_t s = 0; s < n; ++s) {
      uint8_t value = 0;
      switch (kind) {
        case Kind::noise:
          value = unit(random) < density ? 1 : 0;
          break;
        case Kind::follows:
          value = static_cast<uint8_t>((v.labels[static_cast<std::size_t>(s)] + 7) / 3 >> label_bit & 1);
          if (unit(random) < flip) value ^= 1;
          break;
        case Kind::duplicate:
          value = v.at(earlier, s);
          break;
        case Kind::complement:
          value = v.at(earlier, s) ^ 1;
          break;
        case Kind::constant:
          value = constant;
          break;
        case Kind::balanced:
          value = s % 2 == 0 ? 1 : 0;
          break;
      }
      v.at(f, s) = value;
    }
    if (kind == Kind::balanced) {
      // A random half of the samples, so that its estimate with the label
      // and with the other features is near zero and can round below it.
      std::vector<uint8_t> row(v.bits.begin() + f * n, v.bits.begin() + (f + 1) * n);
      std::shuffle(row.begin(), row.end(), random);
      std::copy(row.begin(), row.end(), v.bits.begin() + f * n);
    }
  }
  return v;
}

// Lazy rankings of `counts` picks against the full ranking of every feature,
// for both criteria and the given worker counts.
void expect_lazy_equals_full(const Values& values, const std::vector<int32_t>& counts,
                             const std::vector<int32_t>& worker_counts, const std::string& name,
                             const std::vector<Criterion>& criteria = {Criterion::mid,
                                                                       Criterion::miq},
                             const KernelChoice& kernels = {}) {
  const Dataset dataset = pack(values);
  const auto m = static_cast<int32_t>(values.m);
  for (Criterion criterion : criteria) {
    const std::vector<Pick> full =
        ranking(dataset, criterion, m, 4, Strategy::full, nullptr, kernels);
    ASSERT_EQ(full.size(), static_cast<std::size_t>(m)) << name;
    for (int32_t count : counts) {
      if (count < 1 || count > m) continue;
      for (int32_t workers : worker_counts) {
        for (Strategy strategy : {Strategy::lazy, Strategy::lazy_only}) {
          EXPECT_EQ(first_difference(ranking(dataset, criterion, count, workers, strategy,
                                             nullptr, kernels),
                                     full, static_cast<std::size_t>(count)),
                    "")
              << name << ", " << (criterion == Criterion::mid ? "MID" : "MIQ") << ", " << count
              << " picks, " << workers << " workers"
              << (strategy == Strategy::lazy ? "" : ", lazy to the end");
        }
      }
    }
  }
}

TEST(LazySteps, EqualTheFullSweepOnAdversarialData) {
  struct Case {
    const char* name;
    int64_t n, m;
    int classes;
    Mix mix;
  };
  const Case cases[] = {
      {"mixed", 300, 120, 4, {3, 3, 2, 1, 1, 2}},
      {"exact ties: duplicates only", 200, 60, 3, {1, 1, 12, 0, 0, 0}},
      {"complements", 150, 60, 2, {1, 2, 0, 8, 0, 0}},
      {"constant features", 100, 50, 3, {2, 1, 0, 0, 6, 0}},
      {"near-zero relevance", 1000, 150, 2, {0, 0, 1, 0, 0, 10}},
      {"one class", 200, 80, 1, {4, 0, 2, 1, 1, 2}},
      {"1600 classes", 3200, 40, 1600, {2, 3, 1, 1, 0, 1}},
      {"few samples", 3, 30, 2, {3, 1, 2, 2, 1, 0}},
      {"one sample", 1, 12, 1, {1, 0, 1, 1, 1, 0}},
      {"a word and a bit", 65, 100, 5, {3, 3, 2, 1, 1, 2}},
  };
  uint32_t seed = 11;
  for (const Case& c : cases) {
    const Values values = generate(c.n, c.m, c.classes, c.mix, seed++);
    const auto m = static_cast<int32_t>(c.m);
    expect_lazy_equals_full(values, {1, 2, 3, 5, 10, 25, m / 2, m - 1, m}, {1, 2, 3, 8, 17},
                            c.name);
  }
}

// The lazy steps bring candidates up to date through whichever scoring loop
// the run has chosen.
TEST(LazySteps, EqualTheFullSweepWithEveryScoringLoop) {
  const Values values = generate(700, 90, 3, {3, 3, 2, 1, 1, 2}, 31);
  for (const KernelChoice& choice : reference::every_kernel_choice()) {
    expect_lazy_equals_full(values, {1, 7, 30, 90}, {1, 4}, reference::kernel_name(choice, 700),
                            {Criterion::mid, Criterion::miq}, choice);
  }
}

// Marker-like data: a few informative features, noisy copies of them, and
// many near-independent ones. The lazy steps make far fewer estimates there;
// a bound that is too loose (or one that is never used) shows up as a count
// near the full sweep's.
TEST(LazySteps, MakeFewerEstimatesOnMarkerLikeData) {
  const Values values = generate(400, 1500, 2, {30, 2, 3, 0, 0, 0}, 5);
  const Dataset dataset = pack(values);
  for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
    int64_t full_estimates = 0;
    int64_t lazy_estimates = 0;
    const std::vector<Pick> full = ranking(dataset, criterion, 30, 1, Strategy::full, &full_estimates);
    const std::vector<Pick> lazy = ranking(dataset, criterion, 30, 1, Strategy::lazy, &lazy_estimates);
    EXPECT_EQ(first_difference(lazy, full, 30), "");
    EXPECT_EQ(full_estimates, 29 * 1500 - 29 * 30 / 2);
    EXPECT_LT(lazy_estimates * 5, full_estimates) << lazy_estimates << " of " << full_estimates;
  }
}

// Thousands of small random datasets, random pick counts, worker counts and
// criteria.
TEST(LazySteps, EqualTheFullSweepOnRandomSmallDatasets) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    const auto n = static_cast<int64_t>(1 + random() % 90);
    const auto m = static_cast<int64_t>(1 + random() % 40);
    const int classes = 1 + static_cast<int>(random() % 6);
    const Mix mix{static_cast<int>(random() % 4), static_cast<int>(random() % 4),
                  static_cast<int>(random() % 3), static_cast<int>(random() % 2),
                  static_cast<int>(random() % 2), 1 + static_cast<int>(random() % 3)};
    const Values values = generate(n, m, classes, mix, static_cast<uint32_t>(random()));
    const auto count = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(m));
    const auto workers = static_cast<int32_t>(1 + random() % 3);
    const Criterion criterion = random() % 2 == 0 ? Criterion::mid : Criterion::miq;
    expect_lazy_equals_full(values, {count}, {workers}, "trial " + std::to_string(trial),
                            {criterion});
    if (HasFailure()) return;
  }
}

}  // namespace
