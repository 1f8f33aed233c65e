// Calls a progress function a few times a second at most, and once at the end.
#pragma once

#include <chrono>
#include <cstdint>

#include "mrmr/read_options.h"

namespace mrmr::detail {

class ProgressTicker {
 public:
  ProgressTicker(const mrmr::ReadProgress& progress, int64_t total)
      : progress_(progress), total_(total), last_(std::chrono::steady_clock::now()) {}

  // Cheap enough to call for every block read.
  void tick(int64_t done) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    last_ = now;
    progress_(done, total_);
  }
  void set_total(int64_t total) { total_ = total; }
  void finish() {
    if (progress_) progress_(total_, total_);
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{250};
  const mrmr::ReadProgress& progress_;
  int64_t total_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace mrmr::detail
