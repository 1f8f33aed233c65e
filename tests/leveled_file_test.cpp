// The file form of datasets whose features have more than two levels:
// written and read back value for value (level counts from 1 to 256,
// sample counts about a word's end), refused whole and by name when cut
// short or damaged, never half read; refused by select_mid and select_miq
// in one line, as any header that is not a count; written by mrmr convert for such features
// only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mrmr::detail::DatasetAccess;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A dataset of the level counts, random values and labels from a seed.
mrmr::Dataset leveled(int64_t samples, const std::vector<uint16_t>& levels, unsigned seed) {
  mrmr::Dataset dataset;
  auto& data = DatasetAccess::data(dataset);
  EXPECT_TRUE(mrmr::detail::allocate_leveled_dataset(data.engine, samples, levels));
  std::mt19937 draws(seed);
  std::vector<uint8_t> codes(static_cast<std::size_t>(samples));
  for (std::size_t f = 0; f < levels.size(); ++f) {
    for (uint8_t& code : codes) code = static_cast<uint8_t>(draws() % levels[f]);
    mrmr::detail::store_feature_codes(data.engine, static_cast<int64_t>(f), codes.data());
  }
  data.classes = {-7, 3, 120};
  for (int64_t s = 0; s < samples; ++s) {
    data.engine.labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(draws() % 3);
  }
  return dataset;
}

// Everything a reader hands on: classes, labels, level counts and values.
std::string contents(const mrmr::Dataset& dataset) {
  const mrmr::detail::Dataset& engine = DatasetAccess::data(dataset).engine;
  std::string text;
  for (int64_t value : dataset.classes()) text += std::to_string(value) + " ";
  text += "\n";
  for (int16_t code : dataset.label_codes()) text += std::to_string(code) + " ";
  for (int64_t f = 0; f < engine.feature_count; ++f) {
    text += '\n';
    text += std::to_string(mrmr::detail::feature_levels(engine, f));
    text += ':';
    for (int64_t s = 0; s < engine.sample_count; ++s) {
      text += ' ';
      text += std::to_string(mrmr::detail::feature_code(engine, f, s));
    }
  }
  return text;
}

TEST(LeveledFile, ReadsBackWhatWasWritten) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "d.lvl").string();
  const struct {
    int64_t samples;
    std::vector<uint16_t> levels;
  } rows[] = {
      {1, {3}},
      {63, {1, 2, 3, 4}},
      {64, {3, 2, 256, 1, 3}},
      {65, {5, 17, 2}},
      {1000, {3, 3, 4, 255, 2, 9}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.samples) + " samples");
    const mrmr::Dataset written = leveled(row.samples, row.levels, 5);
    const mrmr::Status wrote = mrmr::write_dataset(written, path, "");
    ASSERT_TRUE(wrote.ok()) << wrote.message;
    mrmr::Dataset read;
    const mrmr::Status status = mrmr::load_dataset(path, "", read);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(contents(read), contents(written));
    // Not with a packed file beside it.
    EXPECT_FALSE(mrmr::write_dataset(written, path, path + ".bin").ok());
  }
}

TEST(LeveledFile, RefusesADamagedFileWholeAndByName) {
  test_support::TempDir dir;
  const std::string good = (dir.path() / "good.lvl").string();
  // 70 samples, 3 features of 3, 2 and 4 levels: 6 planes of 2 words.
  ASSERT_TRUE(mrmr::write_dataset(leveled(70, {3, 2, 4}, 9), good, "").ok());
  const std::string bytes = read_file(good);
  const std::size_t classes_at = 64, labels_at = classes_at + 3 * 8;
  const std::size_t levels_at = labels_at + 144, planes_at = levels_at + 8;
  ASSERT_EQ(bytes.size(), planes_at + 6 * 16);
  const auto changed = [&](std::size_t at, const std::string& with) {
    std::string copy = bytes;
    copy.replace(at, with.size(), with);
    return copy;
  };
  const std::string u16_9 = std::string("\x09\x00", 2);
  const struct {
    const char* name;
    std::string bytes;
    std::string says;
  } rows[] = {
      {"cut in the header", bytes.substr(0, 40), "too short: 40 bytes"},
      {"cut in the labels", bytes.substr(0, labels_at + 10), "too short: 3 features of 70"},
      {"cut in the planes", bytes.substr(0, bytes.size() - 1), "need 336 bytes, the file has 335"},
      {"a byte too many", bytes + "x", "too long"},
      {"another version", changed(8, std::string("\x02\x00\x00\x00", 4)), "of version 2"},
      {"no samples", changed(16, std::string(8, '\0')), "sample count"},
      {"fewer planes than features", changed(32, std::string("\x02", 1)),
       "the plane count 2 cannot be that of 3 features"},
      {"planes beyond the file", changed(32, std::string("\x07", 1)),
       "too short: 3 features of 70 samples in 7 planes need 352 bytes, the file has 336"},
      {"words not of the samples", changed(48, std::string("\x03", 1)), "words per plane"},
      {"classes out of order", changed(classes_at + 8, std::string(8, '\xf0')), "ascending"},
      {"a label beyond the classes", changed(labels_at + 6, std::string("\x03", 1)),
       "the class of sample 4 is 3"},
      {"a level count of 0", changed(levels_at + 2, std::string(2, '\0')),
       "feature 2 has 0 levels"},
      {"level counts not of the planes", changed(levels_at, u16_9),
       "its level counts make 12 planes, its header says 6"},
      {"a sample in two levels", changed(planes_at + 16, std::string(1, '\xff')) ,
       "feature 1 has a sample in two of its levels"},
      {"bits past the last sample", changed(planes_at + 16 * 5 + 8, std::string(1, '\x01')),
       "feature 3 has bits set past the last sample"},
  };
  const std::string path = (dir.path() / "bad.lvl").string();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(path, row.bytes);
    mrmr::Dataset kept = leveled(5, {3}, 1);
    const std::string before = contents(kept);
    const mrmr::Status status = mrmr::load_dataset(path, "", kept);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
    EXPECT_EQ(status.message.rfind(path + ": ", 0), 0u) << status.message;
    EXPECT_NE(status.message.find(row.says), std::string::npos) << status.message;
    EXPECT_EQ(contents(kept), before);
  }
}

TEST(LeveledFile, TheProgramsRefuseItInOneLine) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "d.lvl").string();
  ASSERT_TRUE(mrmr::write_dataset(leveled(10, {3, 3}, 2), path, "").ok());
  for (const char* program : {SELECT_MID_PATH, SELECT_MIQ_PATH}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, std::vector<std::string>{path, path}}) {
      const test_support::ChildResult run = test_support::run_program(program, args);
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(run.err, "");
      // Not read as a text dataset: refused at its first byte, in the
      // programs' own words for a header that is not a count.
      EXPECT_EQ(run.out.rfind(path + ": the sample count", 0), 0u) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    }
  }
}

// mrmr convert writes the leveled form (and the names) for features of
// several levels, and the text and packed files, as before, for binary ones.
TEST(LeveledFile, ConvertWritesItForSeveralLevelsOnly) {
  test_support::TempDir dir;
  const std::string d = dir.path().string();
  write_file(d + "/d.txt", "4 2\n0 1 1 0\n0 1 1 1\n1 0 1 0\n");
  const test_support::ChildResult binary =
      test_support::run_program(MRMR_PATH, {"convert", d + "/d.txt", "-o", d + "/b"});
  ASSERT_EQ(binary.status, 0) << binary.err;
  EXPECT_TRUE(fs::exists(d + "/b.txt") && fs::exists(d + "/b.bin"));
  EXPECT_FALSE(fs::exists(d + "/b.lvl"));
  EXPECT_EQ(read_file(d + "/b.txt"), "4 2\n0 1 1 0\n");

  const std::string source = d + "/source.lvl";
  const mrmr::Dataset dataset = leveled(30, {3, 4, 2}, 3);
  ASSERT_TRUE(mrmr::write_dataset(dataset, source, "").ok());
  const test_support::ChildResult converted =
      test_support::run_program(MRMR_PATH, {"convert", source, "-o", d + "/l"});
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_FALSE(fs::exists(d + "/l.txt") || fs::exists(d + "/l.bin"));
  EXPECT_EQ(read_file(d + "/l.lvl"), read_file(source));
  EXPECT_EQ(read_file(d + "/l.names"), "1\n2\n3\n");
}

}  // namespace
