// The table logarithm against the process's logf, and the run-time check
// that decides whether the estimator may use it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "estimate/arithmetic_kernels.h"
#include "estimate/table_log.h"

using namespace mrmr::detail;

namespace {

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// The variants this CPU and build can run, with their names.
struct Variant {
  const char* name;
  LogLanesFunction lanes;
};

std::vector<Variant> variants() {
  std::vector<Variant> all = {{"portable", table_log_lanes_portable}};
  if (const ArithmeticKernels* avx2 = arithmetic_kernels(InstructionSet::avx2)) {
    all.push_back({"avx2", avx2->table_log});
  }
  if (const ArithmeticKernels* avx512 = arithmetic_kernels(InstructionSet::avx512)) {
    all.push_back({"avx512", avx512->table_log});
  }
  return all;
}

// Runs lanes over any number of inputs, eight at a time.
std::vector<float> logs_of(LogLanesFunction lanes, const std::vector<float>& inputs) {
  std::vector<float> out(inputs.size());
  alignas(32) float in[kLogLanes];
  alignas(32) float result[kLogLanes];
  for (std::size_t at = 0; at < inputs.size(); at += kLogLanes) {
    for (std::size_t lane = 0; lane < kLogLanes; ++lane) {
      in[lane] = at + lane < inputs.size() ? inputs[at + lane] : 1.0f;
    }
    lanes(in, result);
    for (std::size_t lane = 0; lane < kLogLanes && at + lane < inputs.size(); ++lane) {
      out[at + lane] = result[lane];
    }
  }
  return out;
}

// Inputs the table method does not handle, mixed with ones it does in the
// same batch: each lane must still be the platform's value (NaN for NaN).
TEST(TableLog, InputsOutsideTheNormalPositiveRangeGoToThePlatformLogf) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> inputs = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     0x1.fffffcp-127f,  // the largest subnormal
                                     std::numeric_limits<float>::min(),
                                     inf,
                                     -inf,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::max(),
                                     0.3f,
                                     -2.5f,
                                     7.0f,
                                     0x1.6p-140f,
                                     1e-30f};
  for (const Variant& variant : variants()) {
    const std::vector<float> got = logs_of(variant.lanes, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const float expected = ::logf(inputs[i]);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got[i])) << variant.name << " at " << inputs[i];
      } else {
        EXPECT_EQ(bits(got[i]), bits(expected)) << variant.name << " at " << inputs[i];
      }
    }
    // The scalar form too.
    for (const float x : inputs) {
      if (!std::isnan(::logf(x))) {
        EXPECT_EQ(bits(table_log(x)), bits(::logf(x))) << x;
      }
    }
  }
}

// Every lane position carries its own input: a lane mix-up shows.
TEST(TableLog, EachLaneGetsItsOwnInput) {
  std::vector<float> inputs;
  for (int i = 1; i <= 64; ++i) inputs.push_back(static_cast<float>(i) / 7.0f);
  for (const Variant& variant : variants()) {
    const std::vector<float> got = logs_of(variant.lanes, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(bits(got[i]), bits(::logf(inputs[i]))) << variant.name << " lane " << i % 8;
    }
  }
}

TEST(LogLanesAgree, AcceptsTheTableMethodAndThePlatformLogf) {
  for (const int64_t n : {int64_t{1}, int64_t{2}, int64_t{1000}, int64_t{2147483647}}) {
    EXPECT_TRUE(log_lanes_agree(platform_log_lanes, n)) << n;
    for (const Variant& variant : variants()) {
      EXPECT_TRUE(log_lanes_agree(variant.lanes, n)) << variant.name << ", N " << n;
    }
  }
}

// A logarithm that is one bit off at a single input: the check must find it
// when the input lies where the estimator can reach at that N.
float off_at;
void one_bit_off(const float* in, float* out) {
  platform_log_lanes(in, out);
  for (int lane = 0; lane < kLogLanes; ++lane) {
    if (in[lane] == off_at) out[lane] = std::bit_cast<float>(bits(out[lane]) ^ 1u);
  }
}

TEST(LogLanesAgree, FindsOneWrongBitAtTheEndOfAnyTableRow) {
  struct Case {
    uint32_t input;  // a bit pattern
    int64_t n;
  };
  // Rows start where the bit pattern minus 0x3f330000 is a multiple of 2^19.
  const std::vector<Case> cases = {
      {0x3f330000, 10},              // the start of the row of 1
      {0x3f32ffff, 10},              // the end of the row below it
      {0x3f800000, 1},               // 1 itself
      {0x3fb2ffff, 2},               // a row end in the binade of 1 .. 2
      {0x3f330000 - (5u << 19), 3},  // a row start below 1
      {0x30000000, 1000000},         // 2^-31, a binade end near 1 / N^2
      {0x4e7fffff, 2147483647},      // just below 2^30
  };
  for (const Case& c : cases) {
    off_at = std::bit_cast<float>(c.input);
    EXPECT_FALSE(log_lanes_agree(one_bit_off, c.n)) << std::hex << c.input << std::dec << " at N "
                                                    << c.n;
  }
  // A fault far outside the range that N can reach is not the estimator's
  // concern.
  off_at = 0x1p100f;
  EXPECT_TRUE(log_lanes_agree(one_bit_off, 1000));
  off_at = 0x1p-100f;
  EXPECT_TRUE(log_lanes_agree(one_bit_off, 1000));
}

}  // namespace
