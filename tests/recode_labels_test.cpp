// Re-coding of labels into dense ranks, and the count of distinct labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "estimate/recode_labels.h"

using namespace mrmr::detail;

namespace {

using Labels = std::vector<int16_t>;

// Takes its argument by value, so the in-place re-coding works on a copy and the vectors of the
// case stay intact for the second check and the message.
Labels recoded(Labels labels) {
  EXPECT_TRUE(recode_labels(labels.data(), static_cast<int32_t>(labels.size())));
  return labels;
}

TEST(RecodeLabels, RanksInAscendingOrderOfValue) {
  struct Case {
    Labels before;
    Labels after;
  };
  // In the second case the distinct values in order are -3, 2 and 7 with ranks 0, 1 and 2, so -3,
  // 7, 2, 7 becomes 0, 2, 1, 2.
  const std::vector<Case> cases = {
      {{5, 5, 5}, {0, 0, 0}},
      {{-3, 7, 2, 7}, {0, 2, 1, 2}},
      {{0, 2}, {0, 1}},
      {{2, 0, 1, 1, 3}, {2, 0, 1, 1, 3}},
      {{-400}, {0}},
      {{-32768, -1}, {0, 1}},
      {{-1, -32768, -1}, {1, 0, 1}},
      {{32767, -32768}, {1, 0}},
      {{-32768, 0, 32767, 0}, {0, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recoded(c.before), c.after) << ::testing::PrintToString(c.before);
    EXPECT_EQ(recoded(c.after), c.after) << "re-coding again changes nothing";
  }
}

TEST(RecodeLabels, CountsDistinctValues) {
  EXPECT_EQ(count_distinct_labels(Labels{5, 5, 5}.data(), 3), 1);
  EXPECT_EQ(count_distinct_labels(Labels{-32768, 32767, 0, 0, -32768}.data(), 5), 3);
  Labels many;
  // The values run from -32000 to 1600 * 40 - 32000 = 32000, so all 1601 differ and fit int16_t.
  for (int v = 0; v < 1601; ++v) many.push_back(static_cast<int16_t>(v * 40 - 32000));
  many.push_back(many.front());
  EXPECT_EQ(count_distinct_labels(many.data(), static_cast<int64_t>(many.size())), 1601);
}

}  // namespace
