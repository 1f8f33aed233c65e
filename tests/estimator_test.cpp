// Mutual-information estimator: values, the cell order of the sum, and the
// isolation of the scratch slots.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "estimate/label_codes.h"
#include "reference/plain_mutual_information.h"

using namespace mrmr::detail;
using namespace reference;

namespace {

using Column = std::vector<int16_t>;

// Sample count in the type the estimator takes. The cast does not check the range; the largest
// column in these tests has 20000 entries.
int32_t size_of(const Column& column) { return static_cast<int32_t>(column.size()); }

// The six scratch arrays with their per-slot strides.
struct ArrayView {
  const char* name;
  // Untyped because the arrays hold either int32_t or float; the helpers below work on bytes and
  // need only element_size.
  void* base;
  std::size_t element_size;
  // Distance between two slots in elements, not bytes, so it has to be multiplied by element_size
  // before it is added to a byte pointer.
  int stride;
};

// Reads the base pointers from scratch on each call, so it must not be used before
// allocate_scratch() has succeeded; the fixture takes care of that.
std::vector<ArrayView> scratch_arrays() {
  return {
      {"first_counts", scratch.first_counts, sizeof(int32_t), kFirstSlotStride},
      {"second_counts", scratch.second_counts, sizeof(int32_t), kSecondSlotStride},
      {"joint_counts", scratch.joint_counts, sizeof(int32_t), kJointSlotStride},
      {"first_probs", scratch.first_probs, sizeof(float), kFirstSlotStride},
      {"second_probs", scratch.second_probs, sizeof(float), kSecondSlotStride},
      {"joint_probs", scratch.joint_probs, sizeof(float), kJointSlotStride},
  };
}

// Checks every entry of the slot's stretch of all six arrays, padding included.
void expect_slot_zero(int slot) {
  for (const ArrayView& array : scratch_arrays()) {
    // Slot s starts s strides into the array. With a stride of 16 floats, slot 2 would start at
    // byte 4 * 16 * 2 = 128.
    const auto* bytes = static_cast<const unsigned char*>(array.base) +
                        array.element_size * static_cast<std::size_t>(array.stride * slot);
    const std::size_t length = array.element_size * static_cast<std::size_t>(array.stride);
    std::size_t nonzero = 0;
    // Looking at bytes is stricter than comparing values: a float of -0.0 equals 0 but has its
    // sign bit set and is counted here. Counting first gives one report per array instead of one
    // per byte.
    for (std::size_t i = 0; i < length; ++i) nonzero += bytes[i] != 0 ? 1U : 0U;
    EXPECT_EQ(nonzero, 0U) << array.name << " of slot " << slot;
  }
}

// Sets the slot's whole stretch of the six arrays, padding included, to one byte value. A non-zero
// byte marks slots that must stay untouched, and 0 brings them back to the empty state.
void fill_slot(int slot, unsigned char byte) {
  for (const ArrayView& array : scratch_arrays()) {
    auto* bytes = static_cast<unsigned char*>(array.base) +
                  array.element_size * static_cast<std::size_t>(array.stride * slot);
    std::memset(bytes, byte, array.element_size * static_cast<std::size_t>(array.stride));
  }
}

// Counterpart of fill_slot(): a write into this slot by an estimate running in another one shows
// up as changed bytes.
void expect_slot_filled(int slot, unsigned char byte) {
  for (const ArrayView& array : scratch_arrays()) {
    const auto* bytes = static_cast<const unsigned char*>(array.base) +
                        array.element_size * static_cast<std::size_t>(array.stride * slot);
    const std::size_t length = array.element_size * static_cast<std::size_t>(array.stride);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < length; ++i) changed += bytes[i] != byte ? 1U : 0U;
    EXPECT_EQ(changed, 0U) << array.name << " of slot " << slot;
  }
}

// The caller of build_tables clears the probabilities it leaves behind.
void clear_probabilities(int slot) {
  // Clears the table size, not the whole stride, so a stray write into the padding survives and is
  // caught by expect_slot_zero(). The counts are left alone for the same reason: build_tables must
  // already have zeroed them.
  std::memset(scratch.first_probs + kFirstSlotStride * slot, 0, sizeof(float) * kFirstTableSize);
  std::memset(scratch.second_probs + kSecondSlotStride * slot, 0,
              sizeof(float) * kSecondTableSize);
  std::memset(scratch.joint_probs + kJointSlotStride * slot, 0, sizeof(float) * kJointTableSize);
}

float log_two() {
  // The volatile read keeps the compiler from replacing the logarithm by a constant of its own, so
  // the value comes from the run-time function in single precision.
  volatile float two = 2.0f;
  return std::log(two);
}

// Plain estimate from counts: cells c = b * first_size + a in ascending c,
// every step in single precision.
float reference_mutual_information(const Column& first, const Column& second) {
  int first_size = 0;
  int second_size = 0;
  // The table size is the largest value plus one, not the number of distinct values, so values
  // that never occur get empty entries. Values must not be negative, as they serve as indexes
  // below.
  for (int16_t v : first) first_size = std::max(first_size, v + 1);
  for (int16_t v : second) second_size = std::max(second_size, v + 1);
  std::vector<int> first_count(static_cast<std::size_t>(first_size));
  std::vector<int> second_count(static_cast<std::size_t>(second_size));
  std::vector<int> joint_count(static_cast<std::size_t>(first_size * second_size));
  for (std::size_t j = 0; j < first.size(); ++j) {
    ++first_count[static_cast<std::size_t>(first[j])];
    ++second_count[static_cast<std::size_t>(second[j])];
    // Same cell numbering as in the estimator's joint table: with first_size 3, the pair first =
    // 2, second = 1 falls into cell 1 * 3 + 2 = 5.
    ++joint_count[static_cast<std::size_t>(second[j] * first_size + first[j])];
  }
  const float nf = static_cast<float>(first.size());
  float sum = 0.0f;
  for (int b = 0; b < second_size; ++b) {
    for (int a = 0; a < first_size; ++a) {
      const float p =
          static_cast<float>(joint_count[static_cast<std::size_t>(b * first_size + a)]) / nf;
      const float px = static_cast<float>(first_count[static_cast<std::size_t>(a)]) / nf;
      const float py = static_cast<float>(second_count[static_cast<std::size_t>(b)]) / nf;
      // Empty cells add nothing and must be skipped: the logarithm of 0 is minus infinity, and
      // multiplied by 0 it would turn the sum into NaN.
      if (p > 0.0f && px > 0.0f && py > 0.0f) {
        // Two divisions in this order, not one by px * py: the rounding would differ, and the
        // tests compare bits. For two identical half/half columns each of the two used cells gives
        // log((0.5 / 0.5) / 0.5) * 0.5, half of log 2.
        const float term = std::log((p / px) / py) * p;
        sum = sum + term;
      }
    }
  }
  // Converts natural units to bits once, after the sum. Dividing each term would round
  // differently.
  return sum / log_two();
}

// Draws from 0 to values - 1, so values must be at least 1. Not each value need occur in a short
// column. The library may shape the sequence its own way, which is harmless because expected
// results are computed from the same column.
Column random_column(std::mt19937& random, std::size_t n, int values) {
  std::uniform_int_distribution<int> pick(0, values - 1);
  Column column(n);
  for (int16_t& v : column) v = static_cast<int16_t>(pick(random));
  return column;
}

// The second column follows the first for some samples, so that the pairs
// are dependent and the sum has terms of both signs.
Column related_binary_column(std::mt19937& random, const Column& first) {
  std::bernoulli_distribution follow(0.6);
  std::bernoulli_distribution coin(0.5);
  Column column(first.size());
  for (std::size_t j = 0; j < first.size(); ++j) {
    // A sample copies the rule "first is divisible by 3" with probability 0.6 and is a fair coin
    // otherwise. The bit is therefore 1 with probability 0.6 + 0.4 * 0.5 = 0.8 where the rule
    // holds and 0.2 where it does not.
    const bool bit = follow(random) ? (first[j] % 3 == 0) : coin(random);
    column[j] = static_cast<int16_t>(bit ? 1 : 0);
  }
  return column;
}

class EstimatorTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test touches the scratch
  // arrays without memory behind them.
  void SetUp() override { ASSERT_TRUE(allocate_scratch()); }
};

// The expected values are exact, so plain equality is enough. A constant column makes p equal to
// the other column's marginal, each logarithm is then log 1 = 0, and the sum stays 0.
TEST_F(EstimatorTest, KnownValuesAndSlotLeftZero) {
  struct Case {
    const char* what;
    Column first;
    Column second;
    float expected;
  };
  const std::vector<Case> cases = {
      {"identical half/half columns", {0, 1, 1, 0, 1, 0}, {0, 1, 1, 0, 1, 0}, 1.0f},
      {"constant first column", {3, 3, 3, 3}, {0, 1, 1, 0}, 0.0f},
      {"constant second column", {0, 1, 2, 1}, {0, 0, 0, 0}, 0.0f},
      {"second column all 1", {0, 1, 0, 2}, {1, 1, 1, 1}, 0.0f},
      {"single sample", {5}, {1}, 0.0f},
  };
  for (const Case& c : cases) {
    for (int slot = 0; slot < kWorkerCount; ++slot) {
      EXPECT_EQ(mutual_information(c.first.data(), c.second.data(), size_of(c.first), slot),
                c.expected)
          << c.what << ", slot " << slot;
      // An estimate counts on top of what its slot holds, so anything left behind here would spoil
      // the next one in the same slot.
      expect_slot_zero(slot);
    }
  }
}

TEST_F(EstimatorTest, SecondColumnOfOnesHasAnEmptyValueZero) {
  const Column first = {0, 1, 0, 2};
  const Column second = {1, 1, 1, 1};
  // The second size is 2 although the value 0 never occurs. Cells 0 to 2 belong to that empty
  // value; cells 3 to 5 hold 2, 1 and 1 of the four samples, hence 0.5, 0.25 and 0.25.
  const ProbabilityTables t = build_tables(first.data(), second.data(), 4, 2);
  EXPECT_EQ(t.first_size, 3);
  EXPECT_EQ(t.second_size, 2);
  EXPECT_EQ(t.cell_count, 6);
  EXPECT_EQ(t.second_marginal[0], 0.0f);
  EXPECT_EQ(t.second_marginal[1], 1.0f);
  const float expected_joint[6] = {0, 0, 0, 0.5f, 0.25f, 0.25f};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(t.joint[c], expected_joint[c]) << "cell " << c;
  clear_probabilities(2);
  expect_slot_zero(2);
}

TEST_F(EstimatorTest, ReCodedLabelsGiveOneFirstEntryPerDistinctLabel) {
  Column labels = {-5, 100, 7, 100, -5, 7, 7};
  std::vector<int64_t> classes;
  // Rewrites the labels in place as small codes. Used raw, -5 would index before the table and 100
  // would force at least 101 entries, where three distinct labels now need 3 and give 3 * 2 = 6
  // cells.
  code_labels(labels.data(), static_cast<int64_t>(labels.size()), classes);
  const Column feature = {0, 1, 1, 0, 0, 1, 0};
  const ProbabilityTables t = build_tables(labels.data(), feature.data(), size_of(labels), 0);
  EXPECT_EQ(t.first_size, 3);
  EXPECT_EQ(t.cell_count, 6);
  clear_probabilities(0);
}

// Largest first value 1599, largest second value 1: all 3200 joint cells are
// in use, and no entry of another slot changes.
TEST_F(EstimatorTest, FullTablesStayInsideTheirSlot) {
  Column first;
  Column second;
  // The first 3200 samples visit each pair once: j % 1600 runs through the first values, and j /
  // 1600 is 0 for the first half and 1 for the second.
  for (int j = 0; j < 3200; ++j) {
    first.push_back(static_cast<int16_t>(j % 1600));
    second.push_back(static_cast<int16_t>(j / 1600));
  }
  // Extra samples make the two columns depend on each other.
  for (int j = 0; j < 1600; ++j) {
    first.push_back(static_cast<int16_t>(j));
    second.push_back(static_cast<int16_t>(j < 400 ? 1 : 0));
  }
  const int32_t n = size_of(first);
  const int slot = 3;
  for (int other = 0; other < kWorkerCount; ++other) {
    // The slot under test is left out because an estimate needs its slot to start at zero.
    if (other != slot) fill_slot(other, 0xA5);
  }

  const ProbabilityTables t = build_tables(first.data(), second.data(), n, slot);
  EXPECT_EQ(t.first_size, 1600);
  EXPECT_EQ(t.second_size, 2);
  EXPECT_EQ(t.cell_count, 3200);
  int cells_used = 0;
  for (int c = 0; c < 3200; ++c) cells_used += t.joint[c] > 0.0f ? 1 : 0;
  EXPECT_EQ(cells_used, 3200);
  // Computed with the same single-precision division as a table entry, so exact equality is a fair
  // demand. n is 3200 + 1600 = 4800.
  const float two = 2.0f / static_cast<float>(n);
  const float one = 1.0f / static_cast<float>(n);
  // Cell b * 1600 + a. Value a was seen once with each b, and once more with
  // b = 1 when a < 400, with b = 0 otherwise.
  EXPECT_EQ(t.joint[0], one);      // (0, 0)
  EXPECT_EQ(t.joint[1599], two);   // (1599, 0)
  EXPECT_EQ(t.joint[1600], two);   // (0, 1)
  EXPECT_EQ(t.joint[3199], one);   // (1599, 1)
  EXPECT_EQ(t.first_marginal[0], 3.0f / static_cast<float>(n));
  // The value 1 was seen 1600 times in the first loop and 400 times in the second.
  EXPECT_EQ(t.second_marginal[1], 2000.0f / static_cast<float>(n));
  clear_probabilities(slot);

  const float value = mutual_information(first.data(), second.data(), n, slot);
  // Comparing bit patterns is stricter than comparing floats: it also tells 0.0 from -0.0.
  EXPECT_EQ(std::bit_cast<uint32_t>(value),
            std::bit_cast<uint32_t>(reference_mutual_information(first, second)));
  // Rules out that both estimates agree merely because each is 0.
  EXPECT_GT(value, 0.0f);
  expect_slot_zero(slot);
  for (int other = 0; other < kWorkerCount; ++other) {
    if (other == slot) continue;
    expect_slot_filled(other, 0xA5);
    // Back to zero after the check, so the marker bytes cannot be taken for counts by a later
    // estimate.
    fill_slot(other, 0);
  }
}

TEST_F(EstimatorTest, MatchesPlainEstimateBitForBit) {
  // A fixed seed gives the same columns on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  struct Shape {
    std::size_t n;
    int first_values;
  };
  // Runs from a single sample, where the result must be 0, to 1600 first values over 4000 samples,
  // where the joint table is thinly filled.
  const std::vector<Shape> shapes = {{1, 1},    {2, 2},    {37, 2},   {37, 5},   {500, 7},
                                     {1000, 40}, {4000, 3}, {4000, 1600}, {257, 13}};
  for (const Shape& shape : shapes) {
    const Column first = random_column(random, shape.n, shape.first_values);
    const Column second = related_binary_column(random, first);
    const float expected = reference_mutual_information(first, second);
    const float value = mutual_information(first.data(), second.data(), size_of(first), 0);
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected))
        << "n " << shape.n << ", " << shape.first_values << " first values: " << value
        << " against " << expected;
  }
}

TEST_F(EstimatorTest, RepeatedAndMovedEstimatesAreIdentical) {
  std::mt19937 random(7);
  const Column first = random_column(random, 999, 11);
  const Column second = related_binary_column(random, first);
  const float once = mutual_information(first.data(), second.data(), size_of(first), 0);
  // By the second round each slot has already been used, so leftovers from the first would change
  // the result.
  for (int round = 0; round < 2; ++round) {
    for (int slot = 0; slot < kWorkerCount; ++slot) {
      const float again = mutual_information(first.data(), second.data(), size_of(first), slot);
      EXPECT_EQ(std::bit_cast<uint32_t>(again), std::bit_cast<uint32_t>(once)) << "slot " << slot;
    }
  }
}

TEST_F(EstimatorTest, EightSlotsAtOnceEqualOneAfterAnother) {
  std::mt19937 random(99);
  std::vector<Column> firsts;
  std::vector<Column> seconds;
  for (int w = 0; w < kWorkerCount; ++w) {
    // Each slot gets its own number of first values, for example 2 + 200 * 3 = 602 for slot 3, so
    // a thread that strayed into another slot's tables would hardly produce the right value.
    firsts.push_back(random_column(random, 20000, 2 + 200 * w));
    seconds.push_back(related_binary_column(random, firsts.back()));
  }
  float sequential[kWorkerCount];
  for (int w = 0; w < kWorkerCount; ++w) {
    // The baseline is computed before any thread starts and in the same slot that the thread will
    // use.
    sequential[w] = mutual_information(firsts[static_cast<std::size_t>(w)].data(),
                                       seconds[static_cast<std::size_t>(w)].data(), 20000, w);
  }
  for (int round = 0; round < 5; ++round) {
    float parallel[kWorkerCount] = {};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkerCount; ++w) {
      // w is captured by value because the loop goes on changing it while the thread runs. The
      // columns are only read and each thread writes only its own element of parallel, so no lock
      // is needed.
      threads.emplace_back([&, w] {
        const auto k = static_cast<std::size_t>(w);
        // Several estimates per thread so that the threads overlap.
        float value = 0.0f;
        for (int repeat = 0; repeat < 20; ++repeat) {
          value = mutual_information(firsts[k].data(), seconds[k].data(), 20000, w);
        }
        parallel[w] = value;
      });
    }
    // Joining comes before the results and the slots are read: a running estimate has non-zero
    // tables, and destroying a thread that was not joined ends the program.
    for (std::thread& thread : threads) thread.join();
    for (int w = 0; w < kWorkerCount; ++w) {
      EXPECT_EQ(std::bit_cast<uint32_t>(parallel[w]), std::bit_cast<uint32_t>(sequential[w]))
          << "slot " << w;
      expect_slot_zero(w);
    }
  }
}

}  // namespace
