// The library interface: labels as class codes, and ranking a dataset that
// is only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "estimate/label_codes.h"
#include "estimate/ranking_threads.h"
#include "mrmr/mrmr.h"
#include "output/checked_output.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

// Both ways of coding (a table over a small span, a sorted search over a
// wide one) give the codes of the sorted distinct values.
TEST(LabelCodes, CodesAreRanksInSortedOrder) {
  const std::vector<std::vector<int64_t>> cases = {
      {5, -3, 5, 7, -3},
      {int64_t{1} << 40, -(int64_t{1} << 50), 0, int64_t{1} << 40},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0},
      {42},
  };
  for (const std::vector<int64_t>& labels : cases) {
    std::vector<int16_t> codes(labels.size(), -1);
    std::vector<int64_t> classes;
    int64_t distinct = 0;
    ASSERT_TRUE(code_labels(labels, 1600, codes.data(), classes, distinct));
    EXPECT_EQ(distinct, static_cast<int64_t>(classes.size()));
    EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end()));
    EXPECT_EQ(std::adjacent_find(classes.begin(), classes.end()), classes.end());
    for (std::size_t s = 0; s < labels.size(); ++s) {
      EXPECT_EQ(classes[static_cast<std::size_t>(codes[s])], labels[s]);
    }
  }
}

TEST(LabelCodes, MoreClassesThanAllowedAreCounted) {
  for (int64_t step : {int64_t{1}, int64_t{1} << 30}) {  // table, then search
    std::vector<int64_t> labels;
    for (int64_t i = 0; i < 1601; ++i) labels.push_back(i * step);
    std::vector<int16_t> codes(labels.size());
    std::vector<int64_t> classes;
    int64_t distinct = 0;
    EXPECT_FALSE(code_labels(labels, 1600, codes.data(), classes, distinct));
    EXPECT_EQ(distinct, 1601);
  }
}

TEST(LabelCodes, SixteenBitLabelsInPlace) {
  std::vector<int16_t> labels = {32767, -32768, 0, 32767, 9};
  std::vector<int64_t> classes;
  code_labels(labels.data(), static_cast<int64_t>(labels.size()), classes);
  EXPECT_EQ(labels, (std::vector<int16_t>{3, 0, 1, 3, 2}));
  EXPECT_EQ(classes, (std::vector<int64_t>{-32768, 0, 9, 32767}));
}

// The library runs a small table on the calling thread alone, whatever the
// worker count; these tests rank small tables on the workers they name, as
// the engine is asked to.
class WorkersAsAsked : public ::testing::Environment {
 public:
  void SetUp() override { set_thread_sizing(ThreadSizing::as_asked); }
  void TearDown() override { set_thread_sizing(ThreadSizing::by_work); }
};
const auto* const workers_as_asked = ::testing::AddGlobalTestEnvironment(new WorkersAsAsked);

mrmr::Dataset random_dataset(int64_t n, int64_t m, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> x(static_cast<std::size_t>(n * m));
  for (uint8_t& v : x) v = static_cast<uint8_t>(random() & 1);
  std::vector<int64_t> y(static_cast<std::size_t>(n));
  for (int64_t& label : y) label = static_cast<int64_t>(random() % 5) * 100000;
  mrmr::Dataset dataset;
  EXPECT_TRUE(mrmr::make_dataset({x.data(), mrmr::ValueType::u8, n, m}, y, dataset).ok());
  return dataset;
}

TEST(LibraryRank, RanksAgainAndAgainFromTheSameDataset) {
  const mrmr::Dataset dataset = random_dataset(300, 40, 3);
  const std::vector<int16_t> codes(dataset.label_codes().begin(), dataset.label_codes().end());
  for (mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
    mrmr::Ranking whole;
    ASSERT_TRUE(mrmr::rank(dataset, {criterion, 0, 3}, whole).ok());
    ASSERT_EQ(whole.features.size(), 40u);
    ASSERT_EQ(whole.relevance.size(), 40u);
    EXPECT_EQ(whole.scores[0], whole.relevance[static_cast<std::size_t>(whole.features[0])]);
    for (int64_t count : {1, 7, 40}) {
      mrmr::Ranking first;
      ASSERT_TRUE(mrmr::rank(dataset, {criterion, count, 2}, first).ok());
      EXPECT_EQ(first.features,
                std::vector<int64_t>(whole.features.begin(), whole.features.begin() + count));
      EXPECT_EQ(first.scores,
                std::vector<float>(whole.scores.begin(), whole.scores.begin() + count));
      EXPECT_EQ(first.relevance, whole.relevance);
    }
  }
  EXPECT_EQ(std::vector<int16_t>(dataset.label_codes().begin(), dataset.label_codes().end()), codes);
}

// Every strategy gives the picks and the score bits of the full sweep.
TEST(LibraryRank, EveryStrategyGivesTheSameRanking) {
  const mrmr::Dataset dataset = random_dataset(500, 120, 6);
  for (mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
    mrmr::Ranking whole;
    ASSERT_TRUE(mrmr::rank(dataset, {criterion, 0, 4, mrmr::Strategy::full}, whole).ok());
    for (int64_t count : {1, 6, 50, 120}) {
      for (mrmr::Strategy strategy :
           {mrmr::Strategy::automatic, mrmr::Strategy::lazy, mrmr::Strategy::full}) {
        mrmr::Ranking first;
        ASSERT_TRUE(mrmr::rank(dataset, {criterion, count, 3, strategy}, first).ok());
        EXPECT_EQ(first.features,
                  std::vector<int64_t>(whole.features.begin(), whole.features.begin() + count));
        EXPECT_EQ(first.scores,
                  std::vector<float>(whole.scores.begin(), whole.scores.begin() + count));
        EXPECT_EQ(first.relevance, whole.relevance);
      }
    }
  }
}

TEST(LibraryRank, AutomaticStrategyIsLazyForFewPicksOnly) {
  using mrmr::Strategy;
  const struct {
    int64_t count, m;
    Strategy chosen;
  } cases[] = {
      {1, 20, Strategy::lazy},          {2, 20, Strategy::full},
      {1000, 1000000, Strategy::lazy},  {50000, 1000000, Strategy::lazy},
      {50001, 1000000, Strategy::full}, {1000000, 1000000, Strategy::full},
      {1, 19, Strategy::full},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mrmr::chosen_strategy(Strategy::automatic, c.count, c.m), c.chosen)
        << c.count << " of " << c.m;
    EXPECT_EQ(mrmr::chosen_strategy(Strategy::full, c.count, c.m), Strategy::full);
    EXPECT_EQ(mrmr::chosen_strategy(Strategy::lazy, c.count, c.m), Strategy::lazy);
  }
}

TEST(LibraryRank, RefusesWhatCannotBeRanked) {
  const mrmr::Dataset dataset = random_dataset(10, 3, 4);
  mrmr::Ranking ranking;
  for (int64_t count : {-1, 4}) {
    const mrmr::Status status = mrmr::rank(dataset, {mrmr::Criterion::mid, count, 1}, ranking);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
    EXPECT_EQ(status.message, "the pick count " + std::to_string(count) + " is outside 1 to 3");
  }
  EXPECT_EQ(mrmr::rank(mrmr::Dataset(), {}, ranking).message, "the dataset is empty");
  mrmr::DatasetReader reader;
  mrmr::Dataset out;
  EXPECT_EQ(reader.read_text(out).code, mrmr::Status::Code::bad_input);
}

// A file that cannot be opened comes back with the errno of the failed
// call; a file that can be opened but not read as a dataset has none.
TEST(LibraryFiles, FailedFileCallsGiveTheirErrno) {
  mrmr::Dataset out;
  const mrmr::Status missing = mrmr::load_dataset("no such folder/data.txt", "", out);
  EXPECT_EQ(missing.code, mrmr::Status::Code::bad_input);
  EXPECT_EQ(missing.system_error, ENOENT);
  EXPECT_EQ(missing.message, "no such folder/data.txt: cannot be opened: No such file or directory");
  const std::vector<uint8_t> x = {0, 1, 1, 0};
  const std::vector<int64_t> y = {0, 1};
  mrmr::Dataset small;
  ASSERT_TRUE(mrmr::make_dataset({x.data(), mrmr::ValueType::u8, 2, 2}, y, small).ok());
  const mrmr::Status unwritable = mrmr::write_dataset(small, "no such folder/out.txt", "");
  EXPECT_EQ(unwritable.message,
            "no such folder/out.txt: cannot be opened for writing: No such file or directory");
  EXPECT_EQ(unwritable.system_error, ENOENT);
  const mrmr::Status not_a_dataset = mrmr::load_dataset("/dev/null", "", out);
  EXPECT_EQ(not_a_dataset.code, mrmr::Status::Code::bad_input);
  EXPECT_EQ(not_a_dataset.system_error, 0);
  // The errno of one call does not stay for the next.
  EXPECT_EQ(mrmr::load_dataset("/dev/null", "", out).system_error, 0);
}

// A reader that holds one block of the features: the block's rows of the
// whole read, in both file forms, with the labels and classes of the whole;
// a fault in the file is reported by a block that reaches it, with the
// message of the whole read, and not by one that ends before it.
TEST(LibraryFiles, ABlockHoldsTheRowsOfTheWholeRead) {
  const test_support::TempDir dir;
  const std::string text = (dir.path() / "d.txt").string();
  const std::string head = (dir.path() / "h.txt").string();
  const std::string packed = (dir.path() / "d.bin").string();
  constexpr int64_t kSamples = 67;
  constexpr int64_t kFeatures = 13;
  std::mt19937 random(8);
  std::vector<uint8_t> x(static_cast<std::size_t>(kSamples * kFeatures));
  for (uint8_t& v : x) v = static_cast<uint8_t>(random() & 1);
  std::vector<int64_t> y(static_cast<std::size_t>(kSamples));
  for (int64_t& label : y) label = static_cast<int64_t>(random() % 4) - 1;
  mrmr::Dataset whole;
  ASSERT_TRUE(mrmr::make_dataset({x.data(), mrmr::ValueType::u8, kSamples, kFeatures}, y, whole).ok());
  ASSERT_TRUE(mrmr::write_dataset(whole, text, "").ok());
  ASSERT_TRUE(mrmr::write_dataset(whole, head, packed).ok());
  const mrmr::FeatureBlock blocks[] = {{0, kFeatures}, {0, 1}, {4, 6}, {kFeatures - 1, 1},
                                       {5, 0}};
  for (const auto& [text_path, packed_path] :
       {std::pair{text, std::string()}, std::pair{head, packed}}) {
    for (const mrmr::FeatureBlock block : blocks) {
      SCOPED_TRACE(packed_path + " from " + std::to_string(block.first) + ", " +
                   std::to_string(block.count));
      int64_t told = 0;
      mrmr::Dataset held;
      const mrmr::Status status = mrmr::load_dataset(
          text_path, packed_path,
          [&](int64_t features) {
            told = features;
            return block;
          },
          held);
      ASSERT_TRUE(status.ok()) << status.message;
      EXPECT_EQ(told, kFeatures);
      ASSERT_EQ(held.feature_count(), block.count);
      EXPECT_TRUE(std::equal(held.classes().begin(), held.classes().end(),
                             whole.classes().begin(), whole.classes().end()));
      EXPECT_TRUE(std::equal(held.label_codes().begin(), held.label_codes().end(),
                             whole.label_codes().begin(), whole.label_codes().end()));
      for (int64_t f = 0; f < block.count; ++f) {
        for (int64_t s = 0; s < kSamples; ++s) {
          ASSERT_EQ(held.value(f, s), whole.value(block.first + f, s)) << f << ", " << s;
        }
      }
    }
  }
  // Feature 9's first value made 2 (its line is 9 + 3: the header and the
  // labels first).
  std::istringstream lines(test_support::read_file(text));
  std::string bad;
  for (std::string line; std::getline(lines, line);) {
    if (std::count(bad.begin(), bad.end(), '\n') == 11) line[0] = '2';
    bad += line + "\n";
  }
  test_support::write_file(text, bad);
  mrmr::Dataset out;
  const std::string message = mrmr::load_dataset(text, "", out).message;
  ASSERT_NE(message, "");
  const auto read_block = [&](mrmr::FeatureBlock block) {
    return mrmr::load_dataset(text, "", [&](int64_t) { return block; }, out).message;
  };
  EXPECT_EQ(read_block({8, 5}), message);
  EXPECT_EQ(read_block({12, 1}), message);
  EXPECT_EQ(read_block({0, 9}), "");
}

// A handler that says no stops the ranking at once: no pick after it, on
// any number of workers, and the dataset ranks in full again afterwards.
TEST(LibraryRank, HandlerStopsTheRanking) {
  const mrmr::Dataset dataset = random_dataset(200, 300, 5);
  for (int32_t workers : {1, 4}) {
    for (int64_t stop_after : {1, 2, 150, 300}) {
      std::vector<int64_t> picks;
      const mrmr::Status status = mrmr::rank_while(
          dataset, {mrmr::Criterion::mid, 0, workers}, [&](int64_t feature, float) {
            picks.push_back(feature);
            return static_cast<int64_t>(picks.size()) < stop_after;
          });
      EXPECT_EQ(status.code, mrmr::Status::Code::stopped) << stop_after;
      EXPECT_EQ(static_cast<int64_t>(picks.size()), stop_after);
    }
  }
  mrmr::Ranking ranking;
  EXPECT_TRUE(mrmr::rank(dataset, {mrmr::Criterion::mid, 0, 4}, ranking).ok());
  EXPECT_EQ(ranking.features.size(), 300u);
}

// The steps and the relevance pass of a small table are too little work to
// share: the calling thread ranks it alone, and a large one (or one of many
// classes) gets every usable CPU, at most as many as asked for. Either way
// the ranking is that of any number of workers.
TEST(LibraryRank, SmallTablesRankOnOneThreadAndAsOnMany) {
  struct Restore {
    ~Restore() { set_thread_sizing(ThreadSizing::as_asked); }
  } restore;
  set_thread_sizing(ThreadSizing::by_work);
  const int32_t cpus = mrmr::hardware_workers();
  EXPECT_EQ(ranking_threads(569, 30, 2, 30, 0), 1);
  EXPECT_EQ(ranking_threads(500, 200, 2, 200, 8), 1);
  EXPECT_EQ(ranking_threads(3000, 200, 1, 200, 0), 1);
  EXPECT_EQ(ranking_threads(2000, 2000, 4, 2000, 0), cpus);
  EXPECT_EQ(ranking_threads(2000, 2000, 4, 2000, 2), std::min(2, cpus));
  EXPECT_EQ(ranking_threads(2000, 2000, 4, 2000, 100000), cpus);
  EXPECT_EQ(ranking_threads(20000, 1000, 4, 10, 0), cpus);
  // Many classes make the relevance pass worth sharing.
  EXPECT_EQ(ranking_threads(4000, 300, 1600, 300, 0), cpus);
  const struct {
    int64_t n, m;
  } shapes[] = {{569, 30}, {500, 200}, {64, 7}, {1, 3}, {130, 1}};
  for (const auto& shape : shapes) {
    const mrmr::Dataset dataset = random_dataset(shape.n, shape.m, 21);
    for (mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
      set_thread_sizing(ThreadSizing::by_work);
      mrmr::Ranking alone;
      ASSERT_TRUE(mrmr::rank(dataset, {criterion, 0, 0}, alone).ok());
      set_thread_sizing(ThreadSizing::as_asked);
      for (int32_t workers : {2, 3, 8, 16}) {
        mrmr::Ranking many;
        ASSERT_TRUE(mrmr::rank(dataset, {criterion, 0, workers}, many).ok());
        EXPECT_EQ(many.features, alone.features) << shape.n << " x " << shape.m << ", " << workers;
        EXPECT_EQ(std::memcmp(many.scores.data(), alone.scores.data(),
                              alone.scores.size() * sizeof(float)),
                  0)
            << shape.n << " x " << shape.m << ", " << workers;
      }
    }
  }
}

// What a callback throws comes out of rank once the ranking has stopped;
// a failed allocation in it becomes the out-of-memory status.
TEST(LibraryRank, CallbackExceptionLeavesRank) {
  const mrmr::Dataset dataset = random_dataset(100, 50, 6);
  int calls = 0;
  EXPECT_THROW(mrmr::rank(dataset, {mrmr::Criterion::miq, 0, 3},
                          [&](int64_t, float) {
                            if (++calls == 3) throw std::runtime_error("stop");
                          }),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
  const mrmr::Status status =
      mrmr::rank(dataset, {mrmr::Criterion::miq, 0, 3}, [](int64_t, float) {
        throw std::bad_alloc();
      });
  EXPECT_EQ(status.code, mrmr::Status::Code::out_of_memory);
  EXPECT_EQ(status.message, "Memory could not be allocated. Do you have enough memory available?");
}

// The programs print scores without a stream; the text must be the stream's.
TEST(RankingLine, ScoreTextIsTheStreamsDefaultFloatFormat) {
  std::vector<float> scores = {0.0f, -0.0f, 1.0f, -0.25f, 0.990099f, 1e-7f, 123456.7f, 1234567.0f,
                               3.4028235e38f, 1.4e-45f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(random());
    float score = 0;
    std::memcpy(&score, &bits, sizeof score);
    scores.push_back(score);
  }
  for (const float score : scores) {
    std::ostringstream stream;
    stream << score;
    char text[32];
    const std::size_t length = format_score_text(score, text);
    ASSERT_EQ(std::string(text, length), stream.str()) << "bits of " << stream.str();
  }
}

}  // namespace
