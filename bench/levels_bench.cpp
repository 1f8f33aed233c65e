// Times the engine on features of more than two levels against their binary
// twins, both in one process, in turns.
//
//   levels_bench pairs N L1 L2 [--rounds R]
//     The cost of one pair estimate: the leveled scoring loop over candidates
//     of L2 levels against a pick of L1 levels, and the binary loop over
//     binary candidates, both at N samples on one thread, R rounds in turn
//     (default 7), the fastest of each. Enough candidates that their planes
//     (or rows) fill about 64 MiB, so they stream from memory as in a
//     ranking of many features. Prints "key value" lines: leveled_ns,
//     binary_ns (per pair), ratio, and ratio_per_plane_pair (the ratio over
//     (L1 - 1)(L2 - 1)).
//
//   levels_bench rank N M L [--count K] [--workers W] [--rounds R]
//                    [--strategy automatic|full|lazy]
//     Generated genotype-like data: M features of L levels (a tenth of them
//     following the label of two classes, the rest drawn at random), and
//     its binary twin (each code above 0 as 1, a dominant encoding), ranked
//     through the library (K picks, default all; W workers, default every
//     hardware thread) R times in turn (default 3). Prints leveled_seconds,
//     binary_seconds (the fastest of each), ratio, and the first picks.
//
// Errors print their message and exit with status 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "estimate/binary_mutual_information.h"
#include "estimate/dataset.h"
#include "estimate/feature_levels.h"
#include "estimate/leveled_mutual_information.h"
#include "estimate/log_of_two.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "select/leveled_scoring.h"
#include "select/scoring_dispatch.h"
#include "threads/hardware_threads.h"

using namespace mrmr::detail;

namespace {

using bench::Clock;
using bench::fail;
using bench::parse_count;
using bench::seconds_since;

int usage() {
  return fail(
      "usage: levels_bench pairs N L1 L2 [--rounds R]\n"
      "       levels_bench rank N M L [--count K] [--workers W] [--rounds R]\n"
      "                        [--strategy automatic|full|lazy]");
}

// Fills a dataset of features of the given level counts with codes from
// `code(feature, sample)`, labels from `label(sample)`.
template <typename Code, typename Label>
bool fill_dataset(Dataset& dataset, int64_t n, const std::vector<uint16_t>& levels, Code code,
                  Label label) {
  if (!allocate_leveled_dataset(dataset, n, levels)) return false;
  for (int64_t s = 0; s < n; ++s) dataset.labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(label(s));
  std::vector<uint8_t> codes(static_cast<std::size_t>(n));
  for (std::size_t f = 0; f < levels.size(); ++f) {
    for (int64_t s = 0; s < n; ++s) {
      codes[static_cast<std::size_t>(s)] = static_cast<uint8_t>(code(static_cast<int64_t>(f), s));
    }
    store_feature_codes(dataset, static_cast<int64_t>(f), codes.data());
  }
  return true;
}

// ---- pairs ----

struct Timed {
  double best = 1e300;
  void add(double seconds) { best = std::min(best, seconds); }
};

int run_pairs(int argc, char** argv) {
  int64_t n = 0;
  int64_t l1 = 0;
  int64_t l2 = 0;
  int64_t rounds = 7;
  if (argc < 5 || !parse_count(argv[2], 1, 100000000, n) ||
      !parse_count(argv[3], 2, mrmr::kMaxFeatureLevels, l1) ||
      !parse_count(argv[4], 2, mrmr::kMaxFeatureLevels, l2)) {
    return usage();
  }
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, 1000, rounds)) return fail("bad --rounds value");
    } else {
      return usage();
    }
  }
  const int64_t row_bytes = row_words(n) * 8;
  constexpr int64_t kBytes = int64_t{64} << 20;
  const int64_t leveled_candidates = std::max<int64_t>(64, kBytes / (row_bytes * (l2 - 1)));
  const int64_t binary_candidates = std::max<int64_t>(64, kBytes / row_bytes);
  std::mt19937_64 random(20260101);
  const auto draw = [&random](int64_t levels) {
    return static_cast<int>(random() % static_cast<uint64_t>(levels));
  };

  // The leveled loop's inputs, as a ranking sets them up.
  Dataset leveled;
  std::vector<uint16_t> levels(static_cast<std::size_t>(leveled_candidates + 1),
                               static_cast<uint16_t>(l2));
  levels[0] = static_cast<uint16_t>(l1);
  if (!fill_dataset(leveled, n, levels,
                    [&](int64_t f, int64_t) { return draw(levels[static_cast<std::size_t>(f)]); },
                    [](int64_t) { return 0; })) {
    return fail("cannot allocate the leveled dataset");
  }
  const ScoringKernel kernel = choose_scoring_kernel(n, KernelChoice());
  std::vector<int32_t> counts(static_cast<std::size_t>(level_entries(leveled)));
  std::vector<float> marginals(counts.size());
  JointTables tables;
  if (!tables.prepare(1, joint_table_room(std::max(l1, l2)))) return fail("no memory");
  LeveledRows rows_of_levels{leveled.level_counts.data(),
                             leveled.plane_start.data(),
                             leveled.feature_count,
                             counts.data(),
                             marginals.data(),
                             {n, leveled.features.words_per_row, kernel.and_popcount,
                              kernel.log_lanes, log_of_two()},
                             &tables};
  const FeatureRows leveled_rows{leveled.features.words.get(), leveled.features.words_per_row, n,
                                 &rows_of_levels};
  for (int64_t f = 0; f < leveled.feature_count; ++f) {
    const LevelColumn column = level_column(leveled_rows, f);
    const int64_t entry = leveled.plane_start[static_cast<std::size_t>(f)] + f;
    count_levels(rows_of_levels.estimator, column.planes, column.levels, counts.data() + entry,
                 marginals.data() + entry);
  }
  std::vector<CandidateState> leveled_list;
  for (int64_t f = 1; f <= leveled_candidates; ++f) {
    leveled_list.push_back({static_cast<int32_t>(f), 1.0f, 0.0f, 0, 0, {1.0f, 1.0f}});
  }
  const StepInput leveled_step{leveled_rows, leveled_list.data(), pick_row(leveled_rows, 0), 0,
                               {1.0f, 1.0f}, 1.0f, mrmr::Criterion::mid,
                               kernel.leveled, log_of_two()};

  // The binary loop's.
  Dataset binary;
  if (!fill_dataset(binary, n, std::vector<uint16_t>(static_cast<std::size_t>(binary_candidates + 1), 2),
                    [&](int64_t, int64_t) { return draw(2); }, [](int64_t) { return 0; })) {
    return fail("cannot allocate the binary dataset");
  }
  const FeatureRows binary_rows{binary.features.words.get(), binary.features.words_per_row, n};
  std::vector<CandidateState> binary_list;
  for (int64_t f = 1; f <= binary_candidates; ++f) {
    const int64_t ones = kernel.popcount(feature_row(binary_rows, f), binary_rows.words_per_row);
    binary_list.push_back(
        {static_cast<int32_t>(f), 1.0f, 0.0f, 0, ones, binary_marginals(ones, n)});
  }
  const int64_t pick_ones = kernel.popcount(feature_row(binary_rows, 0), binary_rows.words_per_row);
  const StepInput binary_step{binary_rows, binary_list.data(), feature_row(binary_rows, 0),
                              pick_ones, binary_marginals(pick_ones, n), 1.0f,
                              mrmr::Criterion::mid, kernel.score, log_of_two()};

  Timed leveled_time;
  Timed binary_time;
  int64_t checksum = 0;
  for (int64_t r = 0; r < rounds; ++r) {
    Clock::time_point start = Clock::now();
    checksum += kernel.leveled(leveled_step, 0, leveled_candidates).index;
    leveled_time.add(seconds_since(start) / static_cast<double>(leveled_candidates));
    start = Clock::now();
    checksum += kernel.score(binary_step, 0, binary_candidates).index;
    binary_time.add(seconds_since(start) / static_cast<double>(binary_candidates));
  }
  const double ratio = leveled_time.best / binary_time.best;
  std::printf("samples %lld\nlevels %lld x %lld\nkernel %s\n", static_cast<long long>(n),
              static_cast<long long>(l1), static_cast<long long>(l2), kernel.name);
  std::printf("leveled_ns %.4g\nbinary_ns %.4g\nratio %.4g\nratio_per_plane_pair %.4g\n",
              leveled_time.best * 1e9, binary_time.best * 1e9, ratio,
              ratio / static_cast<double>((l1 - 1) * (l2 - 1)));
  std::printf("checksum %lld\n", static_cast<long long>(checksum));
  return 0;
}

// ---- rank ----

int run_rank(int argc, char** argv) {
  int64_t n = 0;
  int64_t m = 0;
  int64_t l = 0;
  if (argc < 5 || !parse_count(argv[2], 1, 100000000, n) ||
      !parse_count(argv[3], 1, 100000000, m) || !parse_count(argv[4], 2, mrmr::kMaxFeatureLevels, l)) {
    return usage();
  }
  int64_t count = m;
  int64_t workers = 0;
  int64_t rounds = 3;
  mrmr::Strategy strategy = mrmr::Strategy::automatic;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, m, count)) return fail("bad --count value");
    } else if (arg == "--workers" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, 4096, workers)) return fail("bad --workers value");
    } else if (arg == "--rounds" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, 1000, rounds)) return fail("bad --rounds value");
    } else if (arg == "--strategy" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "full") {
        strategy = mrmr::Strategy::full;
      } else if (name == "lazy") {
        strategy = mrmr::Strategy::lazy;
      } else if (name != "automatic") {
        return fail("bad --strategy value: " + name);
      }
    } else {
      return usage();
    }
  }
  std::mt19937_64 random(20260102);
  std::vector<int16_t> labels(static_cast<std::size_t>(n));
  for (int16_t& label : labels) label = static_cast<int16_t>(random() % 2);
  // Codes drawn once per feature from a seed of its own, the twin's from
  // the same seed: code(f, s) is the same value for both.
  const auto code_of = [&](int64_t f, int64_t s) {
    uint64_t z = (static_cast<uint64_t>(f) << 32 | static_cast<uint64_t>(s)) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    const int drawn = static_cast<int>(z % static_cast<uint64_t>(l));
    if (f % 10 == 0 && (z >> 40) % 3 == 0) {
      return labels[static_cast<std::size_t>(s)] == 1 ? static_cast<int>(l - 1) : 0;
    }
    return drawn;
  };
  const auto label_of = [&](int64_t s) { return labels[static_cast<std::size_t>(s)]; };
  mrmr::Dataset leveled;
  mrmr::Dataset binary;
  for (mrmr::Dataset* d : {&leveled, &binary}) {
    auto& data = DatasetAccess::data(*d);
    const bool twin = d == &binary;
    const std::vector<uint16_t> levels(static_cast<std::size_t>(m),
                                       static_cast<uint16_t>(twin ? 2 : l));
    const bool filled =
        twin ? fill_dataset(data.engine, n, levels,
                            [&](int64_t f, int64_t s) { return code_of(f, s) != 0 ? 1 : 0; },
                            label_of)
             : fill_dataset(data.engine, n, levels, code_of, label_of);
    if (!filled) return fail("cannot allocate the datasets");
    data.classes = {0, 1};
  }
  mrmr::RankOptions options;
  options.count = count;
  options.workers = static_cast<int32_t>(workers);
  options.strategy = strategy;
  Timed leveled_time;
  Timed binary_time;
  mrmr::Ranking leveled_ranking;
  mrmr::Ranking binary_ranking;
  for (int64_t r = 0; r < rounds; ++r) {
    Clock::time_point start = Clock::now();
    mrmr::Status status = mrmr::rank(leveled, options, leveled_ranking);
    leveled_time.add(seconds_since(start));
    if (!status.ok()) return fail(status.message);
    start = Clock::now();
    status = mrmr::rank(binary, options, binary_ranking);
    binary_time.add(seconds_since(start));
    if (!status.ok()) return fail(status.message);
  }
  std::printf("samples %lld\nfeatures %lld\nlevels %lld\npicks %lld\nworkers %d\n",
              static_cast<long long>(n), static_cast<long long>(m), static_cast<long long>(l),
              static_cast<long long>(count),
              workers > 0 ? static_cast<int>(workers) : available_hardware_threads());
  std::printf("leveled_seconds %.4g\nbinary_seconds %.4g\nratio %.4g\n", leveled_time.best,
              binary_time.best, leveled_time.best / binary_time.best);
  std::printf("leveled_first_picks");
  for (std::size_t i = 0; i < std::min<std::size_t>(5, leveled_ranking.features.size()); ++i) {
    std::printf(" %lld", static_cast<long long>(leveled_ranking.features[i] + 1));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "pairs") return run_pairs(argc, argv);
  if (command == "rank") return run_rank(argc, argv);
  return usage();
}
