#include "select/scoring_dispatch.h"

#include <atomic>

#include "base/cpu_features.h"
#include "estimate/and_popcount.h"
#include "estimate/table_log.h"

namespace mrmr::detail {

namespace {

std::atomic<ScoringChoice> current_choice{ScoringChoice::automatic};

}  // namespace

ScoringKernel choose_scoring_kernel(int64_t sample_count, ScoringChoice choice) {
  const bool table_log = choice != ScoringChoice::platform_log &&
                         choice != ScoringChoice::portable_platform_log &&
                         choice != ScoringChoice::avx2_platform_log;
#if defined(MRMR_X86_VECTOR)
  const bool avx2 = cpu_has_avx2() && choice != ScoringChoice::portable &&
                    choice != ScoringChoice::portable_platform_log;
  if (avx2) {
    // The table logarithm only where it gives this process's logf bit for bit.
    const bool plain_avx2 =
        choice == ScoringChoice::avx2 || choice == ScoringChoice::avx2_platform_log;
    if (!plain_avx2 && cpu_has_vector_popcount()) {
      // This loop's logarithm is the 512-bit one (the CPU has AVX-512F and
      // VL with the vector population count).
      if (table_log && log_lanes_agree(table_log_lanes_avx512(), sample_count)) {
        return {score_candidates_vpopcnt_table_log, score_leveled_vpopcnt_table_log, table_log_lanes_avx512(), and_popcount_vpopcnt_function(), family_terms_vpopcnt_table_log,
                "avx2+vpopcnt"};
      }
      return {score_candidates_vpopcnt_platform_log, score_leveled_vpopcnt_platform_log, platform_log_lanes, and_popcount_vpopcnt_function(), family_terms_vpopcnt_platform_log,
              "avx2+vpopcnt+logf"};
    }
    if (table_log && log_lanes_agree(table_log_lanes_avx2(), sample_count)) {
      return {score_candidates_avx2_table_log, score_leveled_avx2_table_log, table_log_lanes_avx2(), and_popcount_avx2_function(), family_terms_avx2_table_log,
              "avx2"};
    }
    return {score_candidates_avx2_platform_log, score_leveled_avx2_platform_log, platform_log_lanes, and_popcount_avx2_function(), family_terms_avx2_platform_log,
            "avx2+logf"};
  }
#endif
  if (table_log && log_lanes_agree(table_log_lanes_portable, sample_count)) {
    return {score_candidates_portable_table_log, score_leveled_portable_table_log, table_log_lanes_portable,
            and_popcount_portable_function(), family_terms_portable_table_log, "portable"};
  }
  return {score_candidates_portable_platform_log, score_leveled_portable_platform_log, platform_log_lanes,
          and_popcount_portable_function(), family_terms_portable_platform_log, "portable+logf"};
}

ScoringChoice scoring_choice() { return current_choice.load(std::memory_order_relaxed); }

void set_scoring_choice(ScoringChoice choice) {
  current_choice.store(choice, std::memory_order_relaxed);
}

}  // namespace mrmr::detail
