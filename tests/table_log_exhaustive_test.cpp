// Every normal positive float through each table logarithm this CPU can run,
// against the process's logf, bit for bit, on every hardware thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "estimate/arithmetic_kernels.h"
#include "estimate/table_log.h"

using namespace mrmr::detail;

namespace {

// Positive floats order as their bit patterns do, so the normal ones are the integers from here up
// to, but not including, infinity: 0x7f000000 of them.
constexpr uint32_t kFirstNormal = 0x00800000;
constexpr uint32_t kInfinity = 0x7f800000;

// The first bit pattern in [first, last) where lanes and logf differ, or last.
uint32_t first_difference(LogLanesFunction lanes, uint32_t first, uint32_t last) {
  alignas(32) float in[kLogLanes];
  alignas(32) float out[kLogLanes];
  for (uint32_t ix = first; ix < last; ix += kLogLanes) {
    for (uint32_t lane = 0; lane < kLogLanes; ++lane) {
      // A last batch that runs past the range repeats last - 1 in its spare lanes, so no pattern
      // outside it is tested.
      in[lane] = std::bit_cast<float>(std::min(ix + lane, last - 1));
    }
    lanes(in, out);
    for (uint32_t lane = 0; lane < kLogLanes; ++lane) {
      if (std::bit_cast<uint32_t>(out[lane]) != std::bit_cast<uint32_t>(::logf(in[lane]))) {
        // Clamped as the input was, since a spare lane stands for last - 1.
        return std::min(ix + lane, last - 1);
      }
    }
  }
  return last;
}

void expect_every_normal_float_matches(const char* name, LogLanesFunction lanes) {
  const auto threads = static_cast<uint32_t>(std::max(1u, std::thread::hardware_concurrency()));
  // Many more pieces than threads, taken in turn, so that a slow thread
  // holds up little.
  constexpr uint32_t kPieces = 4096;
  // Rounded up so that the pieces cover the whole range; here it divides evenly, 2130706432 / 4096
  // = 520192.
  const uint32_t piece = (kInfinity - kFirstNormal + kPieces - 1) / kPieces;
  std::atomic<uint32_t> next{0};
  // kInfinity stands for no difference, being above every tested pattern.
  std::atomic<uint32_t> lowest_difference{kInfinity};
  std::vector<std::thread> pool;
  for (uint32_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // Each fetch of next hands a piece to one thread only; a number of kPieces or more ends the
      // thread.
      for (uint32_t p = next++; p < kPieces; p = next++) {
        const uint32_t first = kFirstNormal + p * piece;
        const uint32_t last = std::min(first + piece, kInfinity);
        if (first >= last) continue;
        const uint32_t found = first_difference(lanes, first, last);
        if (found == last) continue;
        uint32_t seen = lowest_difference.load();
        // A failed exchange reloads seen, so the loop ends once this thread's value is stored or
        // another has stored one as low.
        while (found < seen && !lowest_difference.compare_exchange_weak(seen, found)) {
        }
      }
    });
  }
  // The joins come before the load, so every piece has been reported by then.
  for (std::thread& thread : pool) thread.join();
  const uint32_t found = lowest_difference.load();
  EXPECT_EQ(found, kInfinity) << name << " differs from logf at bit pattern 0x" << std::hex
                              << found << " (" << std::bit_cast<float>(found) << ")";
}

TEST(TableLogExhaustive, PortableGivesLogfForEveryNormalPositiveFloat) {
  expect_every_normal_float_matches("portable", table_log_lanes_portable);
}

TEST(TableLogExhaustive, Avx2GivesLogfForEveryNormalPositiveFloat) {
  const ArithmeticKernels* avx2 = arithmetic_kernels(InstructionSet::avx2);
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this CPU or in this build";
  expect_every_normal_float_matches("avx2", avx2->table_log);
}

TEST(TableLogExhaustive, Avx512GivesLogfForEveryNormalPositiveFloat) {
  const ArithmeticKernels* avx512 = arithmetic_kernels(InstructionSet::avx512);
  if (avx512 == nullptr) GTEST_SKIP() << "no AVX-512 on this CPU or in this build";
  expect_every_normal_float_matches("avx512", avx512->table_log);
}

}  // namespace
