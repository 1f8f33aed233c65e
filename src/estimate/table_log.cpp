#include "estimate/table_log.h"

#include <algorithm>
#include <vector>

#include "estimate/table_log_avx2.h"
#include "estimate/table_log_avx512.h"

namespace mrmr::detail {

#if defined(MRMR_X86_VECTOR)
static_assert(kLogLanes == 16);

__attribute__((target("avx2"))) void table_log_lanes_avx2(const float* in, float* out) {
  for (int half = 0; half < kLogLanes; half += 8) {
    _mm256_store_ps(out + half, table_log_detail::table_log8_avx2(_mm256_load_ps(in + half)));
  }
}

__attribute__((target("avx2,avx512f,avx512vl"))) void table_log_lanes_avx512(const float* in,
                                                                            float* out) {
  _mm512_storeu_ps(out, table_log_detail::table_log16_avx512(_mm512_loadu_ps(in)));
}
#endif

namespace {

// Adds every input the check compares for the binade of 2^exponent.
void add_binade(std::vector<uint32_t>& inputs, int exponent) {
  using namespace table_log_detail;
  const uint32_t low = static_cast<uint32_t>(exponent + 127) << 23;
  const uint32_t high = low + (uint32_t{1} << 23);  // one past the binade
  inputs.push_back(low);
  inputs.push_back(low + 1);
  inputs.push_back(high - 1);
  // Both ends of every table row: the rows start where ix - kOffset is a
  // multiple of 2^kRowShift.
  constexpr uint32_t row = uint32_t{1} << kRowShift;
  uint32_t start = low + ((kOffset - low) % row);
  for (; start < high; start += row) {
    inputs.push_back(start);
    if (start > low) inputs.push_back(start - 1);
  }
}

}  // namespace

void table_log_lanes_portable(const float* in, float* out) {
  for (int lane = 0; lane < kLogLanes; ++lane) out[lane] = table_log(in[lane]);
}

void platform_log_lanes(const float* in, float* out) {
  for (int lane = 0; lane < kLogLanes; ++lane) out[lane] = ::logf(in[lane]);
}

bool log_lanes_agree(LogLanesFunction lanes, int64_t sample_count) {
  // Binades of 2^-top .. 2^top with 2^top >= sample_count^2, within the
  // normal floats.
  int bits = 1;  // 2^bits > sample_count
  while (bits < 62 && (int64_t{1} << bits) <= sample_count) ++bits;
  const int top = std::min(2 * bits + 1, 126);
  const int binades = 2 * top + 1;
  // A fixed pseudo-random spread over the whole range (a 32-bit LCG), 32
  // values a binade and 1024 to 4096 in all: a small run's check then costs
  // about a third of the widest one's (some 40 us, most of it in logf), a
  // large part of a small ranking.
  const int spread = std::clamp(32 * binades, 1024, 4096);
  std::vector<uint32_t> inputs;
  inputs.reserve(static_cast<std::size_t>(binades) * 40 + static_cast<std::size_t>(spread) + 8);
  for (int exponent = -top; exponent <= top; ++exponent) add_binade(inputs, exponent);
  inputs.push_back(0x3f800000);  // 1: the result is +0
  const uint32_t first = static_cast<uint32_t>(127 - top) << 23;
  const uint32_t span = static_cast<uint32_t>(binades) << 23;
  uint32_t state = 20260101u;
  for (int i = 0; i < spread; ++i) {
    state = state * 1664525u + 1013904223u;
    inputs.push_back(first + static_cast<uint32_t>((uint64_t{state} * span) >> 32));
  }
  alignas(32) float in[kLogLanes];
  alignas(32) float out[kLogLanes];
  for (std::size_t at = 0; at < inputs.size(); at += kLogLanes) {
    for (std::size_t lane = 0; lane < static_cast<std::size_t>(kLogLanes); ++lane) {
      in[lane] = std::bit_cast<float>(inputs[std::min(at + lane, inputs.size() - 1)]);
    }
    lanes(in, out);
    for (int lane = 0; lane < kLogLanes; ++lane) {
      if (std::bit_cast<uint32_t>(out[lane]) != std::bit_cast<uint32_t>(::logf(in[lane]))) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace mrmr::detail
