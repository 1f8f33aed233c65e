// Micro-benchmark of every AND-popcount variant this CPU can run, over row
// lengths from a short row to N = 100000 samples (1563 words). Bytes
// processed count both rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "estimate/arithmetic_kernels.h"
#include "estimate/dataset.h"

using namespace mrmr::detail;

namespace {

constexpr int64_t kRowWords[] = {16, 32, 313, 1563};

struct Rows {
  std::unique_ptr<uint64_t[], FreeDeleter> a;
  std::unique_ptr<uint64_t[], FreeDeleter> b;
};

// The row depends only on `words` and `seed`, so each variant counts the same bits at a given
// length. The caller owns the memory.
uint64_t* random_row(int64_t words, uint64_t seed) {
  // aligned_alloc needs a size that is a multiple of the alignment, so the bytes round up: 313
  // words are 2504 bytes and become 2560.
  const auto bytes = static_cast<std::size_t>((words * 8 + 63) / 64 * 64);
  auto* row = static_cast<uint64_t*>(std::aligned_alloc(64, bytes));
  if (row == nullptr) return nullptr;
  uint64_t state = seed;
  for (int64_t i = 0; i < words; ++i) {  // splitmix64
    state += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    row[i] = z ^ (z >> 31);
  }
  return row;
}

void run_variant(benchmark::State& state, AndPopcountFunction function) {
  const int64_t words = state.range(0);
  // Frees both rows on every return, including when only one allocation succeeded.
  Rows rows;
  rows.a.reset(random_row(words, 1));
  rows.b.reset(random_row(words, 2));
  if (!rows.a || !rows.b) {
    state.SkipWithError("cannot allocate the rows");
    return;
  }
  const uint64_t* a = rows.a.get();
  const uint64_t* b = rows.b.get();
  for (auto _ : state) {
    // Makes the compiler treat the pointers as possibly changed, so it cannot compute the count
    // once and reuse it across iterations.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    int64_t count = function(a, b, words);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * words * 16);
  // Counts 64 bits per pair of words, not both rows: 16 words add 1024 bits but 256 bytes per
  // iteration. kIsRate divides by the elapsed time.
  state.counters["bits_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(words) * 64.0,
      benchmark::Counter::kIsRate);
}

void register_variant(const char* name, AndPopcountFunction function) {
  if (function == nullptr) return;
  // The lambda holds `function` by value because it runs only in RunSpecifiedBenchmarks, after
  // this call has returned.
  auto* bench = benchmark::RegisterBenchmark(
      (std::string("and_popcount/") + name).c_str(),
      [function](benchmark::State& state) { run_variant(state, function); });
  for (const int64_t words : kRowWords) bench->Arg(words);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Registration must come before RunSpecifiedBenchmarks; sets with null kernels are passed over.
  for (const InstructionSet set : kInstructionSets) {
    if (const ArithmeticKernels* kernels = arithmetic_kernels(set)) {
      register_variant(instruction_set_name(set), kernels->and_popcount);
    }
  }
  benchmark::AddCustomContext("best_set", instruction_set_name(best_instruction_set()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
