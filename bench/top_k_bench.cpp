// The first K picks by the lazy steps against the full sweep, in one run.
//
//   top_k_bench N M [--k K1,K2,...] [--criterion NAME] [--workers W]
//               [--rounds R] [--seed S] [--lazy-only] [--processes P]
//
// Builds, in memory and straight into the engine's bit rows, a dataset shaped
// like genetic markers of a case-control study: two classes; one feature in
// a thousand follows the class with noise; two in a hundred are noisy copies
// of those; one in five is a noisy copy of a nearby marker (linkage); the
// rest are independent markers with frequencies between 5% and 50%. Each row
// is a pure function of the seed and the feature, made by several threads at
// once, so nothing beyond the N x M bits is held.
//
// Then for each K (default 10,100,1000,10000, those above M left out), R
// rounds (default 1) of the lazy and the full ranking of K picks, taken in
// turns, each checked to give the same picks and score bits. Prints one line
// per K:
//   K lazy_estimates full_estimates estimate_ratio lazy_s full_s time_ratio
// with the times the medians of the rounds (the relevance pass included).
// --lazy-only leaves the full sweep out (for profiling the lazy steps); its
// columns are then 0. --processes P ranks as P processes would, each
// holding an even block of the features and W / P workers (threads standing
// for the processes, joined in memory as the tests join them): the
// estimates are then those of every process.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "estimate/bit_rows.h"
#include "mrmr/limits.h"
#include "estimate/dataset.h"
#include "reference/block_ranking.h"
#include "select/selection_driver.h"
#include "threads/hardware_threads.h"
#include "threads/parallel_parts.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

uint64_t mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct Random {
  uint64_t state;
  uint64_t next() { return mix(state++ * 0x632be59bd9b4e019ull); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

enum class Kind { informative, copy_of_informative, linked, independent };

struct Shape {
  int64_t n;
  int64_t m;
  uint64_t seed;
  std::vector<uint64_t> label_row;  // class 1 samples

  Kind kind(int64_t f) const {
    const uint64_t r = mix(seed ^ (static_cast<uint64_t>(f) * 0x51ull)) % 1000;
    if (r < 1) return Kind::informative;
    if (r < 21) return Kind::copy_of_informative;
    if (r < 221 && f > 0) return Kind::linked;
    return Kind::independent;
  }
};

// Words of a row with each bit set with probability p.
void random_bits(Random& random, double p, int64_t n, uint64_t* row) {
  const auto threshold = static_cast<uint32_t>(p * 65536.0);
  for (int64_t w = 0; w < words_for_bits(n); ++w) {
    uint64_t word = 0;
    for (int part = 0; part < 64; part += 4) {
      const uint64_t r = random.next();
      for (int i = 0; i < 4; ++i) {
        const auto draw = static_cast<uint32_t>((r >> (16 * i)) & 0xffff);
        word = (word << 1) | (draw < threshold ? 1u : 0u);
      }
    }
    row[w] = word;
  }
  row[words_for_bits(n) - 1] &= last_word_mask(n);
}

// Flips each bit of the row with probability p.
void add_noise(Random& random, double p, int64_t n, uint64_t* row, uint64_t* scratch) {
  random_bits(random, p, n, scratch);
  for (int64_t w = 0; w < words_for_bits(n); ++w) row[w] ^= scratch[w];
}

void make_row(const Shape& shape, int64_t f, uint64_t* row, uint64_t* scratch) {
  const int64_t words = words_for_bits(shape.n);
  Random random{mix(shape.seed * 31 + static_cast<uint64_t>(f))};
  switch (shape.kind(f)) {
    case Kind::informative:
      std::copy(shape.label_row.begin(), shape.label_row.end(), row);
      add_noise(random, 0.1 + 0.25 * random.unit(), shape.n, row, scratch);
      return;
    case Kind::copy_of_informative: {
      // The nearest informative feature at or below f's thousand, made again.
      int64_t parent = f - f % 1000;
      while (parent < shape.m && shape.kind(parent) != Kind::informative) ++parent;
      if (parent >= shape.m || parent == f) break;
      make_row(shape, parent, row, scratch);
      add_noise(random, 0.02 + 0.15 * random.unit(), shape.n, row, scratch);
      return;
    }
    case Kind::linked: {
      // A noisy copy of an independent marker a few places before it.
      int64_t parent = f - 1 - static_cast<int64_t>(random.next() % 8);
      while (parent > 0 && shape.kind(parent) != Kind::independent) --parent;
      if (parent < 0 || shape.kind(parent) != Kind::independent) break;
      make_row(shape, parent, row, scratch);
      add_noise(random, 0.01 + 0.1 * random.unit(), shape.n, row, scratch);
      return;
    }
    case Kind::independent:
      break;
  }
  random_bits(random, 0.05 + 0.45 * random.unit(), shape.n, row);
  std::fill(row + words_for_bits(shape.n), row + words, 0);
}

bool build(Dataset& dataset, int64_t n, int64_t m, uint64_t seed) {
  if (!allocate_dataset(dataset, n, m)) return false;
  Shape shape{n, m, seed, std::vector<uint64_t>(static_cast<std::size_t>(words_for_bits(n)))};
  Random random{seed};
  for (int64_t s = 0; s < n; ++s) {
    const bool one = random.next() % 2 == 1;
    dataset.labels.get()[s] = one ? 1 : 0;
    if (one) shape.label_row[static_cast<std::size_t>(s / kBitsPerWord)] |= sample_bit(s);
  }
  const int64_t parts = available_hardware_threads();
  FeatureMatrix& matrix = dataset.features;
  run_parts(parts, [&](int64_t part) {
    std::vector<uint64_t> scratch(static_cast<std::size_t>(matrix.words_per_row));
    for (int64_t f = part * m / parts; f < (part + 1) * m / parts; ++f) {
      uint64_t* row = matrix.row(f);
      std::fill(row, row + matrix.words_per_row, 0);
      make_row(shape, f, row, scratch.data());
    }
  });
  return true;
}

struct Pick {
  int64_t feature;
  uint32_t score_bits;
};

struct Measure {
  std::vector<Pick> picks;
  int64_t estimates = 0;
  double seconds = 0;
};

// The blocks of the processes (none with one process).
struct Blocks {
  std::vector<Dataset> blocks;
  std::vector<int64_t> starts;
  int64_t feature_total = 0;
};

Measure measure(const Dataset& dataset, const Blocks& blocks, Criterion criterion, int32_t k,
                int32_t workers, Strategy strategy) {
  Measure out;
  out.picks.reserve(static_cast<std::size_t>(k));
  const auto start = std::chrono::steady_clock::now();
  SelectionRequest request;
  request.criterion = criterion;
  request.count = k;
  request.workers = workers;
  request.strategy = strategy;
  request.pair_estimates = &out.estimates;
  RankEnd end = RankEnd::complete;
  if (!blocks.blocks.empty()) {
    request.workers = std::max<int32_t>(1, workers / static_cast<int32_t>(blocks.blocks.size()));
    const reference::BlockRanking run =
        reference::rank_blocks(blocks.blocks, blocks.starts, blocks.feature_total, request);
    for (const reference::Pick& p : run.picks) {
      out.picks.push_back({p.feature, std::bit_cast<uint32_t>(p.score)});
    }
    out.estimates = run.pair_estimates;
    if (!run.complete || !run.fault.empty()) end = RankEnd::out_of_memory;
  } else {
    end = rank_features(dataset, request, [&out](int64_t feature, float score) {
      out.picks.push_back({feature, std::bit_cast<uint32_t>(score)});
      return true;
    });
  }
  if (end != RankEnd::complete) {
    std::printf("the ranking's memory could not be allocated\n");
    std::exit(1);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int usage() {
  std::printf(
      "usage: top_k_bench N M [--k K1,K2,...] [--criterion NAME] [--workers W] "
      "[--rounds R] [--seed S] [--lazy-only] [--processes P]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const int64_t n = std::atoll(argv[1]);
  const int64_t m = std::atoll(argv[2]);
  if (n < 1 || m < 1 || n > mrmr::kMaxCount || m > mrmr::kMaxCount) return usage();
  std::vector<int64_t> ks{10, 100, 1000, 10000};
  Criterion criterion = Criterion::mid;
  int32_t workers = available_hardware_threads();
  int rounds = 1;
  uint64_t seed = 1;
  bool lazy_only = false;
  int processes = 1;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--lazy-only") {
      lazy_only = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[i + 1];
    if (option == "--k") {
      ks.clear();
      for (const char* p = value; *p != '\0';) {
        char* end = nullptr;
        ks.push_back(std::strtoll(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') return usage();
      }
    } else if (option == "--criterion") {
      const std::optional<Criterion> named = mrmr::criterion_named(value);
      if (!named) return usage();
      criterion = *named;
    } else if (option == "--workers") {
      workers = static_cast<int32_t>(std::atoi(value));
    } else if (option == "--rounds") {
      rounds = std::max(1, std::atoi(value));
    } else if (option == "--processes") {
      processes = std::max(1, std::atoi(value));
    } else if (option == "--seed") {
      seed = std::strtoull(value, nullptr, 10);
    } else {
      return usage();
    }
  }
  Dataset dataset;
  const auto start = std::chrono::steady_clock::now();
  if (!build(dataset, n, m, seed)) {
    std::printf("the dataset's memory could not be allocated\n");
    return 1;
  }
  Blocks blocks;
  if (processes > 1) {
    blocks.feature_total = m;
    for (int p = 0; p <= processes; ++p) blocks.starts.push_back(m * p / processes);
    for (int p = 0; p < processes; ++p) {
      blocks.blocks.push_back(reference::dataset_block(dataset, blocks.starts[static_cast<std::size_t>(p)],
                                                       blocks.starts[static_cast<std::size_t>(p) + 1]));
    }
  }
  std::printf("N %lld M %lld built in %.2f s, %d workers, %d processes, %s\n",
              static_cast<long long>(n), static_cast<long long>(m),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              workers, processes, std::string(mrmr::criterion_name(criterion)).c_str());
  std::printf("K lazy_estimates full_estimates estimate_ratio lazy_s full_s time_ratio\n");
  for (const int64_t k : ks) {
    if (k < 1 || k > m) continue;
    const auto count = static_cast<int32_t>(k);
    std::vector<double> lazy_seconds;
    std::vector<double> full_seconds;
    int64_t lazy_estimates = 0;
    int64_t full_estimates = 0;
    for (int round = 0; round < rounds; ++round) {
      const Measure lazy = measure(dataset, blocks, criterion, count, workers, Strategy::lazy);
      if (lazy_only) {
        lazy_seconds.push_back(lazy.seconds);
        full_seconds.push_back(0.0);
        lazy_estimates = lazy.estimates;
        continue;
      }
      const Measure full = measure(dataset, blocks, criterion, count, workers, Strategy::full);
      if (lazy.picks.size() != full.picks.size() ||
          !std::equal(lazy.picks.begin(), lazy.picks.end(), full.picks.begin(),
                      [](const Pick& a, const Pick& b) {
                        return a.feature == b.feature && a.score_bits == b.score_bits;
                      })) {
        std::printf("K %lld: the lazy picks differ from the full sweep's\n",
                    static_cast<long long>(k));
        return 1;
      }
      lazy_seconds.push_back(lazy.seconds);
      full_seconds.push_back(full.seconds);
      lazy_estimates = lazy.estimates;
      full_estimates = full.estimates;
    }
    const double lazy_s = median(lazy_seconds);
    const double full_s = median(full_seconds);
    std::printf("%lld %lld %lld %.1f %.3f %.3f %.1f\n", static_cast<long long>(k),
                static_cast<long long>(lazy_estimates), static_cast<long long>(full_estimates),
                lazy_estimates > 0 ? static_cast<double>(full_estimates) /
                                         static_cast<double>(lazy_estimates)
                                   : 0.0,
                lazy_s, full_s, lazy_s > 0 ? full_s / lazy_s : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
