// The one place that chooses the AND-popcount variant for this CPU.
#include "estimate/and_popcount.h"

#include "base/cpu_features.h"
#include "estimate/and_popcount_scalar.h"

namespace mrmr::detail {

#if defined(MRMR_X86_VECTOR)
int64_t and_popcount_popcnt(const uint64_t* a, const uint64_t* b, int64_t words);
int64_t and_popcount_avx2(const uint64_t* a, const uint64_t* b, int64_t words);
int64_t and_popcount_vpopcnt(const uint64_t* a, const uint64_t* b, int64_t words);
#endif

namespace {

int64_t and_popcount_portable(const uint64_t* a, const uint64_t* b, int64_t words) {
  return and_popcount_detail::scalar_and_popcount(a, b, words);
}

struct Choice {
  AndPopcountFunction function;
  const char* name;
};

// Every variant counts exactly; the choice is about speed only. On CPUs with
// fast scalar popcnt (four per cycle) the scalar loop keeps up with the
// vector lookup, and it has no start-up cost on short rows.
Choice choose() {
#if defined(MRMR_X86_VECTOR)
  if (cpu_has_vector_popcount()) return {and_popcount_vpopcnt, "vpopcnt"};
  if (cpu_has_avx2()) return {and_popcount_avx2, "avx2"};
  if (cpu_has_popcnt()) return {and_popcount_popcnt, "popcnt"};
#endif
  return {and_popcount_portable, "portable"};
}

const Choice& chosen() {
  static const Choice choice = choose();
  return choice;
}

}  // namespace

int64_t and_popcount(const uint64_t* a, const uint64_t* b, int64_t words) {
  return chosen().function(a, b, words);
}

int64_t popcount_row(const uint64_t* a, int64_t words) { return chosen().function(a, a, words); }

const char* and_popcount_variant() { return chosen().name; }

AndPopcountFunction and_popcount_portable_function() { return and_popcount_portable; }

AndPopcountFunction and_popcount_popcnt_function() {
#if defined(MRMR_X86_VECTOR)
  return cpu_has_popcnt() ? and_popcount_popcnt : nullptr;
#else
  return nullptr;
#endif
}

AndPopcountFunction and_popcount_avx2_function() {
#if defined(MRMR_X86_VECTOR)
  return cpu_has_avx2() ? and_popcount_avx2 : nullptr;
#else
  return nullptr;
#endif
}

AndPopcountFunction and_popcount_vpopcnt_function() {
#if defined(MRMR_X86_VECTOR)
  return cpu_has_vector_popcount() ? and_popcount_vpopcnt : nullptr;
#else
  return nullptr;
#endif
}

bool cpu_has_vector_popcount() {
#if defined(MRMR_X86_VECTOR)
  return cpu_has_avx512_popcount();
#else
  return false;
#endif
}

}  // namespace mrmr::detail
