// Labels as class codes, the one coding pass of every read: the rank of each
// label among the distinct values, in ascending order of value.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "estimate/label_codes.h"

using namespace mrmr::detail;

namespace {

using Labels = std::vector<int16_t>;

TEST(LabelCodes, SixteenBitLabelsBecomeRanksInAscendingOrderOfValue) {
  struct Case {
    Labels before;
    Labels after;
    std::vector<int64_t> classes;
  };
  const std::vector<Case> cases = {
      {{5, 5, 5}, {0, 0, 0}, {5}},
      {{-3, 7, 2, 7}, {0, 2, 1, 2}, {-3, 2, 7}},
      {{0, 2}, {0, 1}, {0, 2}},
      {{2, 0, 1, 1, 3}, {2, 0, 1, 1, 3}, {0, 1, 2, 3}},
      {{-400}, {0}, {-400}},
      {{-32768, -1}, {0, 1}, {-32768, -1}},
      {{-1, -32768, -1}, {1, 0, 1}, {-32768, -1}},
      {{32767, -32768}, {1, 0}, {-32768, 32767}},
      {{-32768, 0, 32767, 0}, {0, 1, 2, 1}, {-32768, 0, 32767}},
  };
  for (const Case& c : cases) {
    Labels labels = c.before;
    std::vector<int64_t> classes = {99};  // replaced, not added to
    code_labels(labels.data(), static_cast<int64_t>(labels.size()), classes);
    EXPECT_EQ(labels, c.after) << ::testing::PrintToString(c.before);
    EXPECT_EQ(classes, c.classes) << ::testing::PrintToString(c.before);
  }
}

TEST(LabelCodes, EveryDistinctValueIsAClass) {
  Labels many;
  for (int v = 0; v < 1601; ++v) many.push_back(static_cast<int16_t>(v * 40 - 32000));
  many.push_back(many.front());
  std::vector<int64_t> classes;
  code_labels(many.data(), static_cast<int64_t>(many.size()), classes);
  EXPECT_EQ(classes.size(), 1601u);
  EXPECT_EQ(many.back(), 0);
  EXPECT_EQ(many[1600], 1600);
}

}  // namespace
