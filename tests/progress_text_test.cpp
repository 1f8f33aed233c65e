// The text of mrmr's progress line: the counts, the rates and the time left,
// which weighs each pick by the candidates it compares.
#include <gtest/gtest.h>

#include "cli/progress_line.h"

namespace {

using mrmr_cli::ranking_text;
using mrmr_cli::reading_text;

TEST(ProgressText, RankingShowsPicksRateAndTimeLeft) {
  struct Case {
    int64_t done, picks, features;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 10, 10, 0.0, "ranking: 0 of 10 picks, 0:00"},
      {0, 10, 10, 3.4, "ranking: 0 of 10 picks, 0:03"},
      // Picks 1 to 5 compare 10, 9, 8, 7 and 6 features, 40 in all; picks 6
      // to 10 only 15 more: 5 s x 15 / 40 left, not another 5 s.
      {5, 10, 10, 5.0, "ranking: 5 of 10 picks, 1.00 picks/s, 0:02 left"},
      // The best 50 of a million features: each pick costs about the same.
      {10, 50, 1000000, 20.0, "ranking: 10 of 50 picks, 0.50 picks/s, 1:20 left"},
      {1000, 1000, 5000, 12.5, "ranking: 1000 of 1000 picks, 80.0 picks/s, 0:00 left"},
      {250, 8000, 8000, 0.5, "ranking: 250 of 8000 picks, 500 picks/s, 0:08 left"},
      // Hours, and a time too long to show.
      {1, 1000, 1000000, 20.0, "ranking: 1 of 1000 picks, 0.05 picks/s, 5:32:50 left"},
      {1, 100000, 1000000, 20.0, "ranking: 1 of 100000 picks, 0.05 picks/s, ? left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranking_text(c.done, c.picks, c.features, c.seconds), c.text);
  }
}

TEST(ProgressText, ReadingShowsShareRateAndTimeLeftOnceTheSizeIsKnown) {
  EXPECT_EQ(reading_text("data.txt", 0, 0, 2.2), "reading data.txt, 0:02");
  EXPECT_EQ(reading_text("data.csv", 0, 400000000, 0.3), "reading data.csv, 0:00");
  EXPECT_EQ(reading_text("study.bed", 250000000, 1000000000, 0.5),
            "reading study.bed: 25%, 250 of 1000 MB, 500 MB/s, 0:02 left");
  EXPECT_EQ(reading_text("x.csv", 30000000, 31000000, 3.0),
            "reading x.csv: 96%, 30 of 31 MB, 10.0 MB/s, 0:00 left");
  // A file name is shown as messages show it: no control character reaches
  // the terminal.
  EXPECT_EQ(reading_text("a\x1b[2J\rb.csv", 0, 0, 2.2), "reading a\\033[2J\\rb.csv, 0:02");
}

}  // namespace
