// The AND-popcount kernel: the AND-popcount and popcount of every kernel set
// this CPU can run count exactly as a loop over single bits does, for any
// length and any start address.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "estimate/arithmetic_kernels.h"

using namespace mrmr::detail;

namespace {

int64_t bit_by_bit(const uint64_t* a, const uint64_t* b, int64_t words) {
  int64_t count = 0;
  for (int64_t w = 0; w < words; ++w) {
    for (int bit = 0; bit < 64; ++bit) count += static_cast<int64_t>(((a[w] & b[w]) >> bit) & 1);
  }
  return count;
}

struct Variant {
  const char* name;
  const ArithmeticKernels* set;
};

// The sets this CPU runs; the portable one always.
std::vector<Variant> variants() {
  std::vector<Variant> all;
  const Variant candidates[] = {{"portable", arithmetic_kernels(InstructionSet::portable)},
                                {"avx2", arithmetic_kernels(InstructionSet::avx2)},
                                {"avx512", arithmetic_kernels(InstructionSet::avx512)}};
  for (const Variant& v : candidates) {
    if (v.set != nullptr) all.push_back(v);
  }
  return all;
}

// Words with each bit set with probability density.
std::vector<uint64_t> random_words(std::mt19937_64& random, std::size_t count, double density) {
  std::vector<uint64_t> words(count);
  if (density >= 1.0) {
    for (uint64_t& w : words) w = ~uint64_t{0};
    return words;
  }
  std::bernoulli_distribution bit(density);
  for (uint64_t& w : words) {
    w = density == 0.5 ? random() : 0;
    if (density != 0.5) {
      for (int b = 0; b < 64; ++b) w |= static_cast<uint64_t>(bit(random)) << b;
    }
  }
  return words;
}

TEST(AndPopcount, EveryVariantCountsLikeABitLoop) {
  ASSERT_NE(arithmetic_kernels(InstructionSet::portable), nullptr);
  std::mt19937_64 random(123);
  constexpr int64_t kLongest = 300;
  constexpr int64_t kShift = 3;  // start offsets 0..3 words: every 8-byte alignment mod 32
  for (double density : {0.5, 0.02, 0.97, 1.0}) {
    const std::vector<uint64_t> a = random_words(random, kLongest + kShift, density);
    const std::vector<uint64_t> b = random_words(random, kLongest + kShift, 0.5);
    for (int64_t words = 0; words <= kLongest; ++words) {
      for (int64_t shift_a = 0; shift_a <= kShift; ++shift_a) {
        const int64_t shift_b = (shift_a * 3 + words) % (kShift + 1);
        const uint64_t* x = a.data() + shift_a;
        const uint64_t* y = b.data() + shift_b;
        const int64_t expected = bit_by_bit(x, y, words);
        const int64_t expected_self = bit_by_bit(x, x, words);
        for (const Variant& v : variants()) {
          ASSERT_EQ(v.set->and_popcount(x, y, words), expected)
              << v.name << ", " << words << " words, offsets " << shift_a << " " << shift_b
              << ", density " << density;
          ASSERT_EQ(v.set->and_popcount(x, x, words), expected_self) << v.name << ", " << words;
          ASSERT_EQ(v.set->popcount(x, words), expected_self) << v.name << ", " << words;
        }
      }
    }
  }
}

}  // namespace
