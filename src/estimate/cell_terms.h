// The sum that every estimate ends with: over the cells of a joint table of
// counts, in the table's order, the term p * log((p / px) / py) of each cell
// in use (count above 0), p = count / N and px, py the cell's marginal
// probabilities, all in single precision. The logarithms of a block of
// cells are taken together (kLogLanes at a time); the additions stay in
// cell order, one rounding each, so the sum has the bits of adding the
// terms one by one with logf when the logarithm gives logf's bits.
#pragma once

#include <cstdint>

#include "estimate/table_log.h"

namespace mrmr::detail {

// A count as a probability of n samples, nf = float(n).
inline float probability(int64_t count, float nf) {
  return static_cast<float>(static_cast<int32_t>(count)) / nf;
}

inline float sample_total(int64_t n) { return static_cast<float>(static_cast<int32_t>(n)); }

class CellTerms {
 public:
  CellTerms(int64_t n, LogLanesFunction log_lanes) : nf_(sample_total(n)), log_lanes_(log_lanes) {}

  // The next cell in order: its count and its two marginals.
  void add(int64_t count, float px, float py) {
    if (count <= 0) return;
    const float p = probability(count, nf_);
    p_[size_] = p;
    q_[size_] = (p / px) / py;
    if (++size_ == kBlock) flush();
  }

  // The sum of every cell added so far.
  float sum() {
    flush();
    return sum_;
  }

 private:
  static constexpr int kBlock = 8 * kLogLanes;

  void flush() {
    const int padded = (size_ + kLogLanes - 1) / kLogLanes * kLogLanes;
    for (int i = size_; i < padded; ++i) q_[i] = 1.0f;
    for (int i = 0; i < padded; i += kLogLanes) log_lanes_(q_ + i, log_q_ + i);
    for (int i = 0; i < size_; ++i) sum_ = sum_ + log_q_[i] * p_[i];
    size_ = 0;
  }

  float nf_;
  LogLanesFunction log_lanes_;
  float sum_ = 0.0f;
  int size_ = 0;
  alignas(32) float p_[kBlock];
  alignas(32) float q_[kBlock];
  alignas(32) float log_q_[kBlock];
};

}  // namespace mrmr::detail
