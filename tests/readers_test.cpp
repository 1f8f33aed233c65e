// The two dataset readers: numbers as formatted extraction reads them, and
// packed bits most significant first with the spare rows behind the matrix.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "front/dataset.h"

namespace {

namespace fs = std::filesystem;

constexpr int16_t kUntouched = -5;

// Arrays of the sizes the run driver allocates, filled with a marker.
struct Arrays {
  Arrays(int64_t n, int64_t m)
      : labels(static_cast<std::size_t>(n), kUntouched),
        features(static_cast<std::size_t>((m + kSpareRows) * n), kUntouched) {}
  std::vector<int16_t> labels;
  std::vector<int16_t> features;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path candidate = fs::temp_directory_path() /
                                 ("readers_test_" + std::to_string(::getpid()) + "_" +
                                  std::to_string(seed()));
      if (fs::create_directory(candidate)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty()) << "no temporary directory";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    sample_count = 0;
  }

  std::string write_bytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(ReaderTest, TextNumbersInAnyLayout) {
  struct Case {
    const char* what;
    const char* body;  // after the header "3 2"
    std::vector<int16_t> labels;
    std::vector<int16_t> features;
  };
  const std::vector<Case> cases = {
      {"one row per line", "0 1 1\n1 0 1\n0 0 1\n", {0, 1, 1}, {1, 0, 1, 0, 0, 1}},
      {"spread and followed by tokens", "0\n1 1 1\n\n  0\t1 0\r\n0 1 junk 2 -7", {0, 1, 1},
       {1, 0, 1, 0, 0, 1}},
      {"signs and leading zeros", "007 -2 +7 +1 00 -0 01 +0 1", {7, -2, 7}, {1, 0, 0, 1, 0, 1}},
      {"glued last number", "0 1 1 1 0 1 0 0 1x", {0, 1, 1}, {1, 0, 1, 0, 0, 1}},
      {"full 16-bit labels", "-32768 32767 0 1 0 1 0 0 1", {-32768, 32767, 0},
       {1, 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    sample_count = 3;
    Arrays a(3, 2);
    std::istringstream in(c.body);
    EXPECT_EQ(read_text_features(a.labels.data(), a.features.data(), 2, in, "d.txt"), "")
        << c.what;
    EXPECT_EQ(a.labels, c.labels) << c.what;
    EXPECT_EQ(std::vector<int16_t>(a.features.begin(), a.features.begin() + 6), c.features)
        << c.what;
    EXPECT_EQ(a.features[6], kUntouched) << c.what << ": the spare rows are not written";
  }
}

TEST_F(ReaderTest, TextProblemsNameTheNumber) {
  struct Case {
    const char* body;  // after the header "3 2"
    const char* message;
  };
  const std::vector<Case> cases = {
      {"0 1 1 1 0 1 0 2 1", "d.txt: feature 2 of 2, sample 2 of 3 is 2, not 0 or 1"},
      {"0 1 1 1 0 1 0 0", "d.txt: feature 2 of 2, sample 3 of 3 is missing (the file ends early)"},
      {"0 1", "d.txt: label 3 of 3 is missing (the file ends early)"},
      {"0 5x 1", "d.txt: label 3 of 3 is not an integer"},
      {"0 1 40000", "d.txt: label 3 of 3 does not fit in 16 bits"},
      {"-32769 1 1", "d.txt: label 1 of 3 does not fit in 16 bits"},
      {"0 1 1 1 - 1", "d.txt: feature 1 of 2, sample 2 of 3 is not an integer"},
  };
  for (const Case& c : cases) {
    sample_count = 3;
    Arrays a(3, 2);
    std::istringstream in(c.body);
    EXPECT_EQ(read_text_features(a.labels.data(), a.features.data(), 2, in, "d.txt"), c.message)
        << c.body;
  }
}

TEST_F(ReaderTest, PackedBitsMostSignificantFirst) {
  struct Case {
    int64_t n;
    int64_t m;
    std::vector<unsigned char> bytes;
    std::vector<int16_t> values;  // the matrix, then the values of the last byte beyond it
  };
  const std::vector<Case> cases = {
      {3, 2, {0xA4}, {1, 0, 1, 0, 0, 1, /* spare */ 0, 0}},
      {3, 2, {0xA7}, {1, 0, 1, 0, 0, 1, /* spare */ 1, 1}},
      {1, 3, {0xB3}, {1, 0, 1, /* spare */ 1, 0, 0, 1, 1}},
      {4, 2, {0x5C}, {0, 1, 0, 1, 1, 1, 0, 0}},
      {8, 3, {0x81, 0x7E, 0x0F},
       {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      // Longer than needed: the extra bytes are not used.
      {4, 3, {0x35, 0x30, 0xFF, 0xFF}, {0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, /* spare */ 0, 0, 0, 0}},
  };
  int file = 0;
  for (const Case& c : cases) {
    const std::string packed = write_bytes(std::to_string(file++) + "_packed.bin", c.bytes);
    sample_count = c.n;
    Arrays a(c.n, c.m);
    std::string label_text;
    for (int64_t s = 0; s < c.n; ++s) label_text += std::to_string(s % 2) + " ";
    std::istringstream in(label_text);
    const std::string where = "N " + std::to_string(c.n) + ", M " + std::to_string(c.m);
    ASSERT_EQ(read_packed_features(a.labels.data(), a.features.data(), c.m, in, "d.txt", packed),
              "")
        << where;
    for (std::size_t s = 0; s < a.labels.size(); ++s) {
      EXPECT_EQ(a.labels[s], static_cast<int16_t>(s % 2)) << where;
    }
    std::vector<int16_t> expected = c.values;
    expected.resize(a.features.size(), kUntouched);
    EXPECT_EQ(a.features, expected) << where;
  }
}

TEST_F(ReaderTest, PackedFileSpanningManyReads) {
  const int64_t n = 1000;
  const int64_t m = 601;  // 601000 bits: 75125 bytes
  std::mt19937 random(5);
  std::vector<unsigned char> bytes(75125);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
  const std::string packed = write_bytes("big.bin", bytes);
  sample_count = n;
  Arrays a(n, m);
  std::string label_text;
  for (int64_t s = 0; s < n; ++s) label_text += "3 ";
  std::istringstream labels_in(label_text);
  ASSERT_EQ(read_packed_features(a.labels.data(), a.features.data(), m, labels_in, "d.txt",
                                 packed),
            "");
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(m * n); ++k) {
    const int bit = (bytes[k / 8] >> (7 - k % 8)) & 1;
    wrong += a.features[k] != bit ? 1U : 0U;
  }
  EXPECT_EQ(wrong, 0U);
  EXPECT_EQ(a.features[static_cast<std::size_t>(m * n)], kUntouched);
}

TEST_F(ReaderTest, PackedFileTooShortOrMissing) {
  struct Case {
    int64_t n;
    int64_t m;
    std::vector<unsigned char> bytes;
    std::string tail;  // of the message, after the file name
  };
  const std::vector<Case> cases = {
      {3, 3, {0xFF}, ": too short: 3 features of 3 samples need 2 bytes, the file has 1"},
      {4, 2, {}, ": too short: 2 features of 4 samples need 1 bytes, the file has 0"},
      {4, 3, {0x35}, ": too short: 3 features of 4 samples need 2 bytes, the file has 1"},
  };
  int file = 0;
  for (const Case& c : cases) {
    const std::string packed = write_bytes(std::to_string(file++) + "_short.bin", c.bytes);
    sample_count = c.n;
    Arrays a(c.n, c.m);
    std::istringstream in("0 1 0 1");
    EXPECT_EQ(read_packed_features(a.labels.data(), a.features.data(), c.m, in, "d.txt", packed),
              packed + c.tail);
  }
  sample_count = 2;
  Arrays a(2, 1);
  std::istringstream in("0 1");
  const std::string missing = (dir_ / "missing.bin").string();
  EXPECT_EQ(read_packed_features(a.labels.data(), a.features.data(), 1, in, "d.txt", missing),
            missing + ": cannot be opened: " + std::strerror(ENOENT));
}

}  // namespace
