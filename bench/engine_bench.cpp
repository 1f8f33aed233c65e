// Times the engine apart from the programs around it.
//
//   engine_bench peak [THREADS] [--words W]
//     The AND-popcount peak of this machine: the AND-popcount of the widest
//     kernel set this CPU runs alone on
//     rows that stay in cache (8 rows of W words each, default 1024, so
//     64 KiB), over every pair of them, on one thread and then on THREADS
//     threads at once (default: every hardware thread this process may use).
//     Prints, in bits (pair-samples) per second,
//       peak_1 VALUE
//       peak_all VALUE threads T variant SET
//
//   engine_bench rank TEXT [PACKED] [--workers W] [--criterion NAME]
//                    [--loop automatic|portable|avx2|avx512]
//                    [--chains automatic|always|never]
//     Loads the dataset through the library as the programs do (one-file
//     form, or labels from TEXT and features from PACKED), then ranks every
//     feature with W workers (default: every hardware thread), keeping the
//     picks in memory only, with the widest kernel set this CPU runs or the
//     one forced by --loop (avx2: without the vector population count; a set
//     this CPU cannot run is an error), the steps in chains where the
//     workers spin, or as --chains says.
//     Prints "key value" lines: load_seconds, rank_seconds, pair_samples
//     (candidates scored over all steps, times N), pairs_per_second, and a
//     few facts about the run.
//
// Errors print their message and exit with status 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "estimate/arithmetic_kernels.h"
#include "estimate/dataset.h"
#include "mrmr/mrmr.h"
#include "library/engine_choices.h"
#include "select/scoring_dispatch.h"
#include "select/selection_driver.h"
#include "select/worker_pool.h"
#include "threads/hardware_threads.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

using bench::Clock;
using bench::fail;
using bench::parse_count;
using bench::seconds_since;

int usage() {
  return fail(
      "usage: engine_bench peak [THREADS] [--words W]\n"
      "       engine_bench rank TEXT [PACKED] [--workers W] [--criterion NAME]\n"
      "                        [--loop automatic|portable|avx2|avx512]\n"
      "                        [--chains automatic|always|never]");
}

// The value that `text` names among `names`; false when it names none.
template <typename Value>
bool parse_name(const std::string& text,
                std::initializer_list<std::pair<const char*, Value>> names, Value& value) {
  for (const auto& [name, named] : names) {
    if (text == name) {
      value = named;
      return true;
    }
  }
  return false;
}

// ---- peak ----

constexpr int kPeakRows = 8;

struct PeakRows {
  std::unique_ptr<uint64_t[], FreeDeleter> words;
  int64_t words_per_row = 0;
  AndPopcountFunction and_popcount = arithmetic_kernels(best_instruction_set())->and_popcount;
};

bool make_peak_rows(PeakRows& rows, int64_t words_per_row, uint64_t seed) {
  const auto bytes = static_cast<std::size_t>((kPeakRows * words_per_row * 8 + 63) / 64 * 64);
  rows.words.reset(static_cast<uint64_t*>(std::aligned_alloc(64, bytes)));
  if (!rows.words) return false;
  rows.words_per_row = words_per_row;
  uint64_t state = seed;
  for (int64_t i = 0; i < kPeakRows * words_per_row; ++i) {  // splitmix64
    state += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    rows.words[static_cast<std::size_t>(i)] = z ^ (z >> 31);
  }
  return true;
}

// One round: every pair of distinct rows once. Returns the sum of the
// counts, so that no call can be left out.
int64_t peak_round(const PeakRows& rows) {
  int64_t sum = 0;
  const uint64_t* base = rows.words.get();
  for (int i = 0; i < kPeakRows; ++i) {
    for (int j = i + 1; j < kPeakRows; ++j) {
      sum += rows.and_popcount(base + i * rows.words_per_row, base + j * rows.words_per_row,
                               rows.words_per_row);
    }
  }
  return sum;
}

constexpr int64_t kPairsPerRound = kPeakRows * (kPeakRows - 1) / 2;
constexpr double kPeakSeconds = 0.4;
constexpr int kPeakRepeats = 3;

struct alignas(64) PeakWorker {
  PeakRows rows;
  int64_t rounds = 0;
  int64_t checksum = 0;
};

// Runs `threads` threads on their own rows for kPeakSeconds from a common
// start; returns the bits counted per second by all of them together.
double peak_once(std::vector<PeakWorker>& workers, int32_t threads) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<int32_t> ready{0};
  auto work = [&](PeakWorker& w) {
    ready.fetch_add(1);
    while (!go.load(std::memory_order_acquire)) {
    }
    int64_t rounds = 0;
    int64_t sum = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      sum += peak_round(w.rows);
      ++rounds;
    }
    w.rounds = rounds;
    w.checksum += sum;
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int32_t t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(workers[static_cast<std::size_t>(t)]));
  while (ready.load() < threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(kPeakSeconds));
  stop.store(true, std::memory_order_relaxed);
  for (std::thread& thread : pool) thread.join();
  const double elapsed = seconds_since(start);
  int64_t rounds = 0;
  for (int32_t t = 0; t < threads; ++t) rounds += workers[static_cast<std::size_t>(t)].rounds;
  const double bits =
      static_cast<double>(rounds) * kPairsPerRound * static_cast<double>(workers[0].rows.words_per_row) * 64.0;
  return bits / elapsed;
}

// The best of a few runs: on a shared machine the peak is what the kernel
// reaches when nothing else is in the way.
double peak(std::vector<PeakWorker>& workers, int32_t threads) {
  double best = 0.0;
  for (int r = 0; r < kPeakRepeats; ++r) best = std::max(best, peak_once(workers, threads));
  return best;
}

int run_peak(int argc, char** argv) {
  int64_t threads = available_hardware_threads();
  int64_t words = 1024;
  bool threads_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--words" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, int64_t{1} << 24, words)) return fail("bad --words value");
    } else if (!threads_given) {
      if (!parse_count(argv[i], 1, 4096, threads)) return fail("bad thread count: " + arg);
      threads_given = true;
    } else {
      return usage();
    }
  }
  std::vector<PeakWorker> workers(static_cast<std::size_t>(threads));
  for (std::size_t t = 0; t < workers.size(); ++t) {
    if (!make_peak_rows(workers[t].rows, words, 0x5eedULL + t)) return fail("cannot allocate the rows");
  }
  const double one = peak(workers, 1);
  const double all = peak(workers, static_cast<int32_t>(threads));
  int64_t checksum = 0;
  for (const PeakWorker& w : workers) checksum += w.checksum;
  std::printf("peak_1 %.6g\n", one);
  std::printf("peak_all %.6g threads %lld variant %s\n", all, static_cast<long long>(threads),
              instruction_set_name(best_instruction_set()));
  std::printf("row_words %lld\n", static_cast<long long>(words));
  // Printed so that the counting cannot be optimised away.
  std::printf("checksum %lld\n", static_cast<long long>(checksum));
  return 0;
}

// ---- rank ----

int run_rank(int argc, char** argv) {
  std::vector<std::string> paths;
  int64_t workers = available_hardware_threads();
  mrmr::Criterion criterion = mrmr::Criterion::mid;
  EngineChoices choices;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--workers" && i + 1 < argc) {
      if (!parse_count(argv[++i], 1, 4096, workers)) return fail("bad --workers value");
    } else if (arg == "--criterion" && i + 1 < argc) {
      const std::optional<Criterion> named = mrmr::criterion_named(argv[++i]);
      if (!named) return fail("bad --criterion value: " + std::string(argv[i]));
      criterion = *named;
    } else if (arg == "--loop" && i + 1 < argc) {
      const std::string loop = argv[++i];
      if (loop != "automatic") {
        std::optional<InstructionSet> named;
        for (const InstructionSet set : kInstructionSets) {
          if (loop == instruction_set_name(set)) named = set;
        }
        if (!named) return fail("bad --loop value: " + loop);
        const std::optional<KernelChoice> forced = KernelChoice::forced(*named);
        if (!forced) return fail("this CPU cannot run the " + loop + " kernel set");
        choices.kernels = *forced;
      }
    } else if (arg == "--chains" && i + 1 < argc) {
      if (!parse_name(argv[++i],
                      {{"automatic", StepChaining::automatic},
                       {"always", StepChaining::always},
                       {"never", StepChaining::never}},
                      choices.chaining)) {
        return fail("bad --chains value: " + std::string(argv[i]));
      }
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty() || paths.size() > 2) return usage();

  mrmr::Dataset dataset;
  const Clock::time_point load_start = Clock::now();
  mrmr::Status status =
      mrmr::load_dataset(paths[0], paths.size() == 2 ? paths[1] : std::string(), dataset);
  const double load_seconds = seconds_since(load_start);
  if (!status.ok()) return fail(status.message);

  const int64_t m = dataset.feature_count();
  const int64_t n = dataset.sample_count();
  mrmr::Ranking picks;
  const Clock::time_point rank_start = Clock::now();
  status =
      rank_with_choices(dataset, {criterion, m, static_cast<int32_t>(workers)}, choices, picks);
  const double rank_seconds = seconds_since(rank_start);
  if (!status.ok()) return fail(status.message);
  if (picks.features.size() != static_cast<std::size_t>(m)) return fail("the ranking is incomplete");

  // Step h (1 to M - 1) scores the M - h features not yet picked.
  const double pair_samples = static_cast<double>(m - 1) * static_cast<double>(m) / 2.0 *
                              static_cast<double>(n);
  std::printf("samples %lld\n", static_cast<long long>(n));
  std::printf("features %lld\n", static_cast<long long>(m));
  std::printf("workers %lld\n", static_cast<long long>(std::min(workers, m)));
  std::printf("variant %s\n", choose_scoring_kernel(n, choices.kernels).name);
  std::printf("load_seconds %.6f\n", load_seconds);
  std::printf("rank_seconds %.6f\n", rank_seconds);
  std::printf("pair_samples %.0f\n", pair_samples);
  std::printf("pairs_per_second %.6g\n", rank_seconds > 0.0 ? pair_samples / rank_seconds : 0.0);
  std::printf("first_pick %lld\n", static_cast<long long>(picks.features.front() + 1));
  std::printf("last_pick %lld\n", static_cast<long long>(picks.features.back() + 1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "peak") return run_peak(argc, argv);
  if (command == "rank") return run_rank(argc, argv);
  return usage();
}
