// The readers of one block of the features, as each process of a
// distributed run uses them, against the whole-dataset readers: the same
// rows word for word and, for a faulty file, the same message from the block
// that holds the first fault and from every block after it. And the
// partition of the features into blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "distributed/feature_partition.h"
#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "files/feature_source.h"
#include "files/text_scanner.h"
#include "support/temp_dir.h"

using namespace mrmr::detail;

namespace {

namespace fs = std::filesystem;

struct PartitionCase {
  int64_t features;
  std::vector<int32_t> weights;
  std::vector<int64_t> starts;
};

void PrintTo(const PartitionCase& c, std::ostream* out) {
  *out << c.features << " features, " << c.weights.size() << " processes";
}

class PartitionTest : public ::testing::TestWithParam<PartitionCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionTest,
    ::testing::Values(PartitionCase{7, {1, 1, 1}, {0, 2, 4, 7}},
                      PartitionCase{8, {3, 1}, {0, 6, 8}},
                      PartitionCase{10, {4, 4, 4, 3}, {0, 2, 5, 8, 10}},
                      // More processes than features: some blocks are empty.
                      PartitionCase{2, {1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 2}},
                      PartitionCase{1, {1}, {0, 1}}));

TEST_P(PartitionTest, BlocksFollowTheWeightsAndEachFeatureHasItsOwner) {
  const PartitionCase& c = GetParam();
  const FeaturePartition partition = partition_features(c.features, c.weights);
  EXPECT_EQ(partition.starts, c.starts);
  for (int64_t f = 0; f < c.features; ++f) {
    const auto owner = static_cast<std::size_t>(feature_owner(partition, f));
    ASSERT_LT(owner, c.weights.size());
    EXPECT_LE(partition.starts[owner], f);
    EXPECT_LT(f, partition.starts[owner + 1]);
  }
}

class FeatureBlockTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // A random n x m dataset: text holds the one-file form, packed the bits.
  void make_dataset(int64_t n, int64_t m, unsigned seed) {
    std::mt19937 random(seed);
    n_ = n;
    m_ = m;
    text_ = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int64_t s = 0; s < n; ++s) text_ += std::to_string(random() % 3) + " ";
    text_ += "\n";
    packed_.assign(static_cast<std::size_t>(packed_byte_count(m, n)), '\0');
    for (int64_t k = 0; k < n * m; ++k) {
      const bool one = random() % 2 != 0;
      text_ += one ? "1 " : "0 ";
      if (one) packed_[static_cast<std::size_t>(k / 8)] |= static_cast<char>(0x80 >> (k % 8));
    }
  }

  // Opens the text file and reads its header.
  static void open_with_header(const std::string& text_path, TextScanner& text, int64_t& n,
                               int64_t& m) {
    EXPECT_EQ(open_text_dataset(text_path, text, n, m), "");
  }

  // The labels, then the rows of block from the text (packed_path empty) or
  // from the packed file.
  static std::string read_labels_and_block(TextScanner& text, const std::string& text_path,
                                           const std::string& packed_path, int64_t first,
                                           int64_t m, Dataset& block) {
    std::vector<int64_t> classes;
    std::string error = read_labels(block, text, text_path, classes);
    EXPECT_EQ(error, "");
    if (packed_path.empty()) return TextFeatures(text, text_path).fill(block.features, first, m);
    return PackedFeatures(packed_path, 1).fill(block.features, first, m);
  }

  // Reads features first .. first + count - 1 the way a process does: the
  // header and labels, then its block from the text (packed_path empty) or
  // from the packed file.
  std::string read_block(const std::string& text_path, const std::string& packed_path,
                         int64_t first, int64_t count, Dataset& block) {
    TextScanner text;
    int64_t n = 0;
    int64_t m = 0;
    open_with_header(text_path, text, n, m);
    EXPECT_TRUE(allocate_dataset(block, n, std::max<int64_t>(count, 1)));
    block.feature_count = block.features.feature_count = count;
    // Marked, so that a word the reader leaves out shows.
    std::memset(block.features.words.get(), 0xA5,
                static_cast<std::size_t>(block.features.words_per_row) * sizeof(uint64_t) *
                    static_cast<std::size_t>(std::max<int64_t>(count, 1)));
    const std::string error = read_labels_and_block(text, text_path, packed_path, first, m, block);
    close_scanner(text);
    return error;
  }

  // The whole dataset by the single-process reader.
  std::string read_whole(const std::string& text_path, const std::string& packed_path,
                         Dataset& whole) {
    TextScanner text;
    int64_t n = 0;
    int64_t m = 0;
    open_with_header(text_path, text, n, m);
    EXPECT_TRUE(allocate_dataset(whole, n, m));
    const std::string error = read_labels_and_block(text, text_path, packed_path, 0, m, whole);
    close_scanner(text);
    return error;
  }

  // Every block of every partition holds the whole reader's rows.
  void expect_blocks_match(const std::string& text_path, const std::string& packed_path,
                           const std::vector<int32_t>& process_counts) {
    Dataset whole;
    ASSERT_EQ(read_whole(text_path, packed_path, whole), "");
    const int64_t words = whole.features.words_per_row;
    for (const int32_t processes : process_counts) {
      const FeaturePartition partition =
          partition_features(m_, std::vector<int32_t>(static_cast<std::size_t>(processes), 1));
      for (int32_t r = 0; r < processes; ++r) {
        const int64_t first = partition.starts[static_cast<std::size_t>(r)];
        const int64_t count = partition.starts[static_cast<std::size_t>(r) + 1] - first;
        SCOPED_TRACE("block " + std::to_string(r) + " of " + std::to_string(processes));
        Dataset block;
        ASSERT_EQ(read_block(text_path, packed_path, first, count, block), "");
        for (int64_t row = 0; row < count; ++row) {
          ASSERT_EQ(std::memcmp(block.features.row(row), whole.features.row(first + row),
                                static_cast<std::size_t>(words) * sizeof(uint64_t)),
                    0)
              << "row " << row;
        }
      }
    }
  }

  test_support::TempDir temp_;
  fs::path dir_ = temp_.path();
  int64_t n_ = 0;
  int64_t m_ = 0;
  std::string text_;
  std::string packed_;
};

TEST_F(FeatureBlockTest, BlocksHoldTheRowsOfTheWholeDataset) {
  make_dataset(131, 23, 3);  // rows of 2 words and 3 bits, starting at any bit
  const std::string text_path = write("d.txt", text_);
  expect_blocks_match(text_path, "", {1, 2, 3, 5, 30});
  expect_blocks_match(text_path, write("d.bin", packed_), {1, 2, 3, 5, 30});
}

TEST_F(FeatureBlockTest, PackedBlocksSpanSeveralWindows) {
  make_dataset(70001, 300, 4);  // 2.6 MB: windows of 7 rows
  const std::string head = std::to_string(n_) + " " + std::to_string(m_) + "\n" +
                           text_.substr(text_.find('\n') + 1, 2 * 70001);
  expect_blocks_match(write("d.txt", head), write("d.bin", packed_), {1, 2, 7});
}

struct BlockFault {
  std::string name;
  bool packed;
  // The file: the one-file text with one bad value, or the packed file cut.
  int64_t bad_value_index;  // text: which value becomes "2"
  int64_t packed_bytes;     // packed: its length
};

void PrintTo(const BlockFault& fault, std::ostream* out) { *out << fault.name; }

class BlockFaultTest : public FeatureBlockTest, public ::testing::WithParamInterface<BlockFault> {};

// 64 samples (8 bytes a row), 12 features; the fault lies in feature 6
// (index 5). A packed block reads 16 bytes past its end where the file goes
// on, so the cut lies more than that behind the clean block.
INSTANTIATE_TEST_SUITE_P(Cases, BlockFaultTest,
                         ::testing::Values(BlockFault{"BadValue", false, 5 * 64 + 4, 0},
                                           BlockFault{"MissingValue", false, -1, 0},
                                           BlockFault{"PackedCut", true, 0, 5 * 8 + 3}),
                         [](const auto& fault_info) { return fault_info.param.name; });

TEST_P(BlockFaultTest, TheFirstFaultGivesTheWholeReadersMessage) {
  const BlockFault& fault = GetParam();
  make_dataset(64, 12, 5);
  std::string text = text_;
  const std::size_t values_from = text.find('\n') + 1 + 2 * 64 + 1;  // past the labels
  if (!fault.packed) {
    if (fault.bad_value_index >= 0) {
      text[values_from + 2 * static_cast<std::size_t>(fault.bad_value_index)] = '2';
    } else {
      text.resize(values_from + 2 * (5 * 64 + 4));  // ends inside feature 6
    }
  }
  const std::string text_path = write("d.txt", text);
  const std::string packed_path =
      fault.packed ? write("d.bin", packed_.substr(0, static_cast<std::size_t>(fault.packed_bytes)))
                   : "";
  Dataset whole;
  const std::string expected = read_whole(text_path, packed_path, whole);
  ASSERT_NE(expected, "");
  // Blocks before the fault read cleanly; the block that holds it and the
  // text blocks after it give its message.
  const struct {
    int64_t first;
    int64_t count;
    bool clean;
  } blocks[] = {{0, 3, true}, {3, 3, false}, {5, 1, false}};
  for (const auto& b : blocks) {
    SCOPED_TRACE("block from " + std::to_string(b.first));
    Dataset block;
    EXPECT_EQ(read_block(text_path, packed_path, b.first, b.count, block), b.clean ? "" : expected);
  }
  if (!fault.packed) {
    Dataset block;
    EXPECT_EQ(read_block(text_path, packed_path, 8, 4, block), expected);
  }
}

}  // namespace
