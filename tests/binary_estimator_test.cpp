// Mutual information from counts: for binary features the value from the
// ones alone equals the general estimator on the same columns, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "estimate/binary_mutual_information.h"
#include "estimate/bit_rows.h"
#include "estimate/arithmetic_kernels.h"
#include "estimate/class_counts.h"
#include "reference/plain_mutual_information.h"
#include "estimate/dataset.h"

using namespace mrmr::detail;
using namespace reference;

namespace {

using Column = std::vector<int16_t>;

// Comparing bit patterns is stricter than comparing floats: it tells 0.0f from -0.0f, and a NaN
// matches only the same NaN.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

int64_t ones_of(const Column& column) { return std::count(column.begin(), column.end(), 1); }

// For 0011 and 0101 only the last sample is 1 in both, so the count is 1.
int64_t shared_ones(const Column& a, const Column& b) {
  int64_t both = 0;
  for (std::size_t j = 0; j < a.size(); ++j) both += a[j] == 1 && b[j] == 1 ? 1 : 0;
  return both;
}

// The length comes from the first column, so the second must have at least as many samples.
float general(const Column& first, const Column& second) {
  return mutual_information(first.data(), second.data(), static_cast<int32_t>(first.size()), 0);
}

// Both single-pair forms against the general estimator; returns the value.
float expect_pair_matches(const Column& first, const Column& second, const std::string& what) {
  const auto n = static_cast<int64_t>(first.size());
  const int64_t first_ones = ones_of(first);
  const int64_t second_ones = ones_of(second);
  const int64_t both = shared_ones(first, second);
  const float expected = general(first, second);
  EXPECT_EQ(bits(binary_mutual_information(n, first_ones, second_ones, both)), bits(expected))
      << what;
  // This overload is handed the marginals of both columns ready-made, as the batch is. It must
  // give the same bits as the overload above, which starts from the counts.
  EXPECT_EQ(bits(binary_mutual_information(n, first_ones, second_ones, both,
                                           binary_marginals(first_ones, n),
                                           binary_marginals(second_ones, n))),
            bits(expected))
      << what;
  return expected;
}

// One first column against up to eight second columns, as the batch takes them.
void expect_batch_matches(const Column& first, const std::vector<Column>& seconds,
                          const std::string& what) {
  const auto n = static_cast<int64_t>(first.size());
  const int64_t first_ones = ones_of(first);
  int64_t second_ones[kMutualInformationBatch];
  BinaryMarginals marginals[kMutualInformationBatch];
  int64_t both[kMutualInformationBatch];
  float expected[kMutualInformationBatch];
  for (int i = 0; i < kMutualInformationBatch; ++i) {
    // A short list wraps round to fill the lanes: with three seconds, lane 3 takes column 0 again
    // and lane 4 column 1. From a list longer than the batch only the first
    // kMutualInformationBatch columns are taken.
    const Column& second = seconds[static_cast<std::size_t>(i) % seconds.size()];
    second_ones[i] = ones_of(second);
    marginals[i] = binary_marginals(second_ones[i], n);
    both[i] = shared_ones(first, second);
    // A wrapped lane copies the value of lane i % size, which holds the same column and is already
    // filled, being the smaller index.
    expected[i] = i < static_cast<int>(seconds.size()) ? general(first, second)
                                                       : expected[static_cast<std::size_t>(i) % seconds.size()];
  }
  // Runs each batch size from 1 to the full width, so that partly filled batches are compared as
  // well.
  for (int count = 1; count <= kMutualInformationBatch; ++count) {
    float out[kMutualInformationBatch];
    binary_mutual_information_batch(n, first_ones, binary_marginals(first_ones, n), second_ones,
                                    marginals, both, count, out);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(bits(out[i]), bits(expected[i])) << what << ", batch of " << count << ", lane "
                                                  << i;
    }
  }
}

Column random_binary(std::mt19937& random, std::size_t n, double density) {
  std::bernoulli_distribution bit(density);
  Column column(n);
  for (int16_t& v : column) v = bit(random) ? 1 : 0;
  return column;
}

// Follows `of` for a share of the samples, random elsewhere.
Column related_binary(std::mt19937& random, const Column& of, double follow, double density) {
  std::bernoulli_distribution copy(follow);
  std::bernoulli_distribution bit(density);
  Column column(of.size());
  // With follow 1 the result equals `of`; with follow 0 it is drawn without regard to it. The
  // second draw happens only for samples that are not copied.
  for (std::size_t j = 0; j < of.size(); ++j) column[j] = copy(random) ? of[j] : (bit(random) ? 1 : 0);
  return column;
}

// Taken by value, so the caller's column stays as it was. The entries must be 0 or 1, the two
// values that 1 - v swaps.
Column complement(Column column) {
  for (int16_t& v : column) v = static_cast<int16_t>(1 - v);
  return column;
}

class BinaryEstimatorTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
  // without its scratch memory.
  void SetUp() override { ASSERT_TRUE(allocate_scratch()); }
};

// Columns whose counts sit at the edges: every pair of them, for lengths
// around the word size.
TEST_F(BinaryEstimatorTest, DegenerateColumnPairs) {
  std::mt19937 random(1);
  // At length 1 the columns with the first and the last bit set are the same. 4097 is one sample
  // past 64 full words of 64 bits.
  for (std::size_t n : {1U, 2U, 3U, 63U, 64U, 65U, 127U, 128U, 129U, 1000U, 4097U}) {
    std::vector<std::pair<std::string, Column>> columns;
    columns.push_back({"all 0", Column(n, 0)});
    columns.push_back({"all 1", Column(n, 1)});
    Column first_set(n, 0);
    first_set.front() = 1;
    columns.push_back({"first bit", first_set});
    Column last_set(n, 0);
    last_set.back() = 1;
    columns.push_back({"last bit", last_set});
    columns.push_back({"all but the first", complement(first_set)});
    const Column half = random_binary(random, n, 0.5);
    columns.push_back({"random half", half});
    columns.push_back({"its complement", complement(half)});
    columns.push_back({"density near 0", random_binary(random, n, 0.003)});
    columns.push_back({"density near 1", random_binary(random, n, 0.997)});
    Column alternating(n);
    for (std::size_t j = 0; j < n; ++j) alternating[j] = static_cast<int16_t>(j % 2);
    columns.push_back({"alternating", alternating});

    std::vector<Column> seconds;
    for (const auto& c : columns) seconds.push_back(c.second);
    for (const auto& [first_name, first] : columns) {
      for (const auto& [second_name, second] : columns) {
        expect_pair_matches(first, second,
                            "n " + std::to_string(n) + ": " + first_name + " with " + second_name);
      }
      expect_batch_matches(first, seconds, "n " + std::to_string(n) + ": " + first_name);
    }
    // Identical columns of half ones carry one bit.
    if (n % 2 == 0) {
      // For even n exactly half the samples are 1, and the entropy of an even split is 1 bit. With
      // n = 65 there are 32 ones to 33 zeros, which falls just short of 1, so odd lengths are left
      // out.
      EXPECT_EQ(expect_pair_matches(alternating, alternating, "alternating with itself"), 1.0f);
    }
  }
}

TEST_F(BinaryEstimatorTest, RandomColumnPairs) {
  std::mt19937 random(2718);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 600; ++round) {
    // Rounds 0, 10, 20 and so on draw lengths up to 70000, the others up to 700. Adding 1 keeps
    // the columns from being empty.
    const std::size_t n = 1 + random() % (round % 10 == 0 ? 70000 : 700);
    const Column first = random_binary(random, n, unit(random));
    std::vector<Column> seconds;
    for (int i = 0; i < kMutualInformationBatch; ++i) {
      seconds.push_back(related_binary(random, first, unit(random), unit(random)));
      expect_pair_matches(first, seconds.back(), "round " + std::to_string(round));
      // Mutual information is symmetric in theory, but swapping the columns swaps the counts that
      // go into the floating-point sums, so this order is held against the general estimator on
      // its own.
      expect_pair_matches(seconds.back(), first, "round " + std::to_string(round) + ", swapped");
    }
    if (round % 4 == 0) expect_batch_matches(first, seconds, "round " + std::to_string(round));
  }
}

// Past 2^24 samples a count no longer converts to float exactly.
TEST_F(BinaryEstimatorTest, CountsBeyondFloatPrecision) {
  // n is 16781315. Above 2^24 a float holds even numbers only, so this odd count is rounded when
  // it becomes a float.
  const std::size_t n = (std::size_t{1} << 24) + 4099;
  Column first(n, 0);
  Column second(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    first[j] = j % 3 == 0 ? 1 : 0;
    // Wherever first is 1, second is 1 too, so the shared count equals the ones of first and one
    // cell of the joint table is empty. Against the complement of second, used in the batch, the
    // shared count is 0.
    second[j] = j % 7 == 1 || j % 3 == 0 ? 1 : 0;
  }
  expect_pair_matches(first, second, "n beyond 2^24");
  expect_batch_matches(first, {second, complement(second), first}, "n beyond 2^24");
}

// The ones of a feature per class, and the relevance from them, against the
// general estimator with the labels as the first column; 64 and 65 classes
// fill a block of cells and spill one cell into the next.
TEST_F(BinaryEstimatorTest, ClassCountsGiveTheGeneralRelevance) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t k : {1, 2, 3, 64, 65, 1600}) {
    for (int64_t n : {int64_t{k}, int64_t{k} + 1, 3 * int64_t{k} + 7, int64_t{5000}}) {
      // Every class present, then random classes, in random order.
      Column labels(static_cast<std::size_t>(n));
      for (int64_t s = 0; s < n; ++s) {
        // The first k samples take the classes 0 to k - 1 in turn, so every class occurs as long
        // as n is at least k, which holds for all four lengths. At n = k each class has a single
        // sample.
        labels[static_cast<std::size_t>(s)] =
            static_cast<int16_t>(s < k ? s : static_cast<int64_t>(random() % static_cast<uint32_t>(k)));
      }
      std::shuffle(labels.begin(), labels.end(), random);
      const int64_t words = row_words(n);
      const ClassLayout layout = make_class_layout(labels.data(), n, k, words);

      std::vector<Column> features = {Column(static_cast<std::size_t>(n), 0),
                                      Column(static_cast<std::size_t>(n), 1)};
      Column by_class(static_cast<std::size_t>(n));
      for (int64_t s = 0; s < n; ++s) {
        const auto j = static_cast<std::size_t>(s);
        // The value depends on the label alone, so this feature and those derived from it can tell
        // something about the class. With k = 3 the labels 0 and 2 give 1, and label 1 gives 0,
        // since 1 * 3 is not below 3.
        by_class[j] = static_cast<int16_t>(labels[j] % 2 == 0 || labels[j] * 3 < k ? 1 : 0);
      }
      features.push_back(by_class);
      for (int i = 0; i < 8; ++i) {
        features.push_back(related_binary(random, by_class, unit(random), unit(random)));
      }
      for (const Column& feature : features) {
        const std::string what = std::to_string(k) + " classes, n " + std::to_string(n);
        std::vector<uint64_t> row(static_cast<std::size_t>(words), 0);
        std::vector<int64_t> plain_ones(static_cast<std::size_t>(k), 0);
        for (int64_t s = 0; s < n; ++s) {
          if (feature[static_cast<std::size_t>(s)] == 0) continue;
          // The column is packed into the bit row that count_class_ones reads, while plain_ones
          // counts the same ones per class directly.
          row[static_cast<std::size_t>(s / kBitsPerWord)] |= sample_bit(s);
          ++plain_ones[static_cast<std::size_t>(labels[static_cast<std::size_t>(s)])];
        }
        const int64_t ones = ones_of(feature);
        const float expected = general(labels, feature);
        // By each kernel set this CPU runs: its AND-popcount for the class
        // counts, and with the platform's logf (null) and the set's table
        // logarithm, a batch of cells at a time.
        for (const InstructionSet set : kInstructionSets) {
          const ArithmeticKernels* kernels = arithmetic_kernels(set);
          if (kernels == nullptr) continue;
          // No count can be -1, so a class that count_class_ones left unwritten would show up in
          // the comparison with plain_ones.
          std::vector<int64_t> class_ones(static_cast<std::size_t>(k), -1);
          count_class_ones(kernels->and_popcount, layout, row.data(), ones, class_ones.data());
          ASSERT_EQ(class_ones, plain_ones) << what;
          for (const LogLanesFunction lanes : {LogLanesFunction{nullptr}, kernels->table_log}) {
            const float relevance = class_mutual_information(
                n, k, layout.class_sizes.data(), class_ones.data(), ones, lanes);
            EXPECT_EQ(bits(relevance), bits(expected)) << what;
          }
        }
      }
    }
  }
}

}  // namespace
