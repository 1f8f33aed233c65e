// The two dataset readers: numbers as formatted extraction reads them, and
// packed bits most significant first, every row re-aligned to its own words
// with its padding bits 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "estimate/bit_rows.h"
#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "files/text_scanner.h"
#include "reference/matrix_values.h"
#include "reference/plain_text_read.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

using namespace mrmr::detail;

namespace {

namespace fs = std::filesystem;

using reference::matrix_values;
using reference::rows_with_padding_set;
using Bytes = std::vector<unsigned char>;
using Values = std::vector<int16_t>;

Values labels_of(const Dataset& dataset) {
  return Values(dataset.labels.get(), dataset.labels.get() + dataset.sample_count);
}

// The arrays of the counts, filled with a pattern that no reader writes by
// chance, so that every word the reader leaves out shows.
void allocate_marked(Dataset& dataset, int64_t n, int64_t m) {
  ASSERT_TRUE(allocate_dataset(dataset, n, m));
  std::memset(dataset.features.words.get(), 0xA5,
              static_cast<std::size_t>(dataset.features.words_per_row * m) * sizeof(uint64_t));
  std::fill(dataset.labels.get(), dataset.labels.get() + n, int16_t{-5});
}

class ReaderTest : public ::testing::Test {
 protected:
  std::string write_file(const std::string& name, const void* data, std::size_t size) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
  }
  std::string write_bytes(const std::string& name, const Bytes& bytes) {
    return write_file(name, bytes.data(), bytes.size());
  }
  std::string write_text(const std::string& name, const std::string& text) {
    return write_file(name, text.data(), text.size());
  }

  // Opens a scanner on the file, or fails the test.
  void open_text(const std::string& path, TextScanner& scanner) {
    FileDescriptor fd;
    ASSERT_EQ(open_dataset_file(path, fd), "");
    open_scanner(scanner, std::move(fd));
  }

  // The one-file form: body is what follows the header of counts n and m.
  std::string read_text_body(const std::string& body, int64_t n, int64_t m, Dataset& dataset) {
    allocate_marked(dataset, n, m);
    TextScanner scanner;
    open_text(write_text("text_" + std::to_string(file_number_++) + ".txt", body), scanner);
    const std::string error = support::read_back(dataset, scanner, "d.txt");
    close_scanner(scanner);
    return error;
  }

  // The two-file form with the labels 0 1 0 1 ... for n samples.
  std::string read_packed(const std::string& packed_path, int64_t n, int64_t m,
                          Dataset& dataset, int32_t reading_threads = 1) {
    std::string labels;
    for (int64_t s = 0; s < n; ++s) labels += s % 2 == 0 ? "0 " : "1 ";
    allocate_marked(dataset, n, m);
    TextScanner scanner;
    open_text(write_text("labels_" + std::to_string(file_number_++) + ".txt", labels), scanner);
    const std::string error =
        support::read_back(dataset, scanner, "d.txt", packed_path, reading_threads);
    close_scanner(scanner);
    return error;
  }

  test_support::TempDir temp_;
  fs::path dir_ = temp_.path();
  int file_number_ = 0;
};

void expect_alternating_labels(const Dataset& dataset, const std::string& where) {
  for (int64_t s = 0; s < dataset.sample_count; ++s) {
    ASSERT_EQ(dataset.labels.get()[s], s % 2) << where << ", label " << s;
  }
}

// The values of a packed file, bit k of the stream being bit 7 - k % 8 of
// byte k / 8.
Values packed_values(const Bytes& bytes, int64_t count) {
  Values values(static_cast<std::size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    values[static_cast<std::size_t>(k)] =
        static_cast<int16_t>((bytes[static_cast<std::size_t>(k / 8)] >> (7 - k % 8)) & 1);
  }
  return values;
}

Bytes random_bytes(std::mt19937& random, std::size_t count) {
  Bytes bytes(count);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
  return bytes;
}

// Counts outside 1 .. 2147483647 or a dataset larger than the machine's
// memory and swap: refused before anything is allocated, the dataset left
// empty. (The largest counts need about 2^60 bytes; 2^31 samples of a
// million features still 2^48.)
TEST(AllocateDataset, RefusesBadCountsAndMoreThanTheMachineHas) {
  const int64_t cases[][2] = {{0, 1},           {1, 0}, {-1, 5}, {5, INT64_MIN},
                              {2147483647, 2147483647}, {2147483647, 1000000}};
  for (const auto& counts : cases) {
    Dataset dataset;
    EXPECT_FALSE(allocate_dataset(dataset, counts[0], counts[1])) << counts[0] << " " << counts[1];
    EXPECT_EQ(dataset.labels, nullptr);
    EXPECT_EQ(dataset.features.words, nullptr);
    EXPECT_EQ(dataset.sample_count, 0);
  }
}

TEST_F(ReaderTest, TextNumbersInAnyLayout) {
  struct Case {
    const char* what;
    const char* body;  // after the header "3 2"
    Values labels;
    Values features;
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
    Dataset dataset;
    EXPECT_EQ(read_text_body(c.body, 3, 2, dataset), "") << c.what;
    EXPECT_EQ(labels_of(dataset), c.labels) << c.what;
    EXPECT_EQ(matrix_values(dataset.features), c.features) << c.what;
    EXPECT_EQ(rows_with_padding_set(dataset.features), 0) << c.what;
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
    Dataset dataset;
    EXPECT_EQ(read_text_body(c.body, 3, 2, dataset), c.message) << c.body;
  }
}

TEST_F(ReaderTest, PackedBitsMostSignificantFirst) {
  struct Case {
    int64_t n;
    int64_t m;
    Bytes bytes;
    Values values;  // the matrix; the unused bits of the last byte are ignored
  };
  const std::vector<Case> cases = {
      {3, 2, {0xA4}, {1, 0, 1, 0, 0, 1}},
      {3, 2, {0xA7}, {1, 0, 1, 0, 0, 1}},
      {1, 3, {0xB3}, {1, 0, 1}},
      {4, 2, {0x5C}, {0, 1, 0, 1, 1, 1, 0, 0}},
      {8, 3, {0x81, 0x7E, 0x0F},
       {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      // Longer than needed: the extra bytes are not used.
      {4, 3, {0x35, 0x30, 0xFF, 0xFF}, {0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1}},
  };
  int file = 0;
  for (const Case& c : cases) {
    const std::string packed = write_bytes(std::to_string(file++) + "_packed.bin", c.bytes);
    const std::string where = "N " + std::to_string(c.n) + ", M " + std::to_string(c.m);
    Dataset dataset;
    ASSERT_EQ(read_packed(packed, c.n, c.m, dataset), "") << where;
    expect_alternating_labels(dataset, where);
    EXPECT_EQ(matrix_values(dataset.features), c.values) << where;
    EXPECT_EQ(rows_with_padding_set(dataset.features), 0) << where;
  }
}

TEST_F(ReaderTest, PackedFileSpanningManyReads) {
  const int64_t n = 1000;
  const int64_t m = 601;  // 601000 bits: 75125 bytes
  std::mt19937 random(5);
  const Bytes bytes = random_bytes(random, 75125);
  Dataset dataset;
  ASSERT_EQ(read_packed(write_bytes("big.bin", bytes), n, m, dataset), "");
  EXPECT_TRUE(matrix_values(dataset.features) == packed_values(bytes, n * m));
  EXPECT_EQ(rows_with_padding_set(dataset.features), 0);
}

// Every row length from 1 to 130 bits, so that rows start at every bit
// offset within a byte and end anywhere within a word.
TEST_F(ReaderTest, PackedRowsAtEveryBitOffset) {
  std::mt19937 random(77);
  for (int64_t n = 1; n <= 130; ++n) {
    const int64_t m = 8 + n % 5;
    const Bytes bytes = random_bytes(random, static_cast<std::size_t>(packed_byte_count(m, n)));
    const std::string where = "N " + std::to_string(n) + ", M " + std::to_string(m);
    Dataset dataset;
    ASSERT_EQ(read_packed(write_bytes("offsets_" + std::to_string(n) + ".bin", bytes), n, m,
                          dataset),
              "")
        << where;
    EXPECT_TRUE(matrix_values(dataset.features) == packed_values(bytes, n * m)) << where;
    EXPECT_EQ(rows_with_padding_set(dataset.features), 0) << where;
  }
}

// Whether the matrix holds exactly the bits of the packed stream.
int64_t values_unlike_packed(const FeatureMatrix& matrix, const Bytes& bytes) {
  const int64_t n = matrix.sample_count;
  int64_t wrong = 0;
  for (int64_t k = 0; k < n * matrix.feature_count; ++k) {
    const bool expected = ((bytes[static_cast<std::size_t>(k / 8)] >> (7 - k % 8)) & 1) != 0;
    wrong += sample_value(matrix.row(k / n), k % n) != expected ? 1 : 0;
  }
  return wrong;
}

// Reads a packed file (by `read`, with the given threads) once per thread
// count: no message, the alternating labels, exactly the file's bits, and
// every padding bit 0.
void expect_read_exactly(const std::function<std::string(Dataset&, int32_t)>& read,
                         const Bytes& bytes, std::initializer_list<int32_t> thread_counts) {
  for (const int32_t threads : thread_counts) {
    Dataset dataset;
    ASSERT_EQ(read(dataset, threads), "") << threads << " threads";
    expect_alternating_labels(dataset, std::to_string(threads) + " threads");
    EXPECT_EQ(values_unlike_packed(dataset.features, bytes), 0) << threads << " threads";
    EXPECT_EQ(rows_with_padding_set(dataset.features), 0) << threads << " threads";
  }
}

// 70 rows of 1000003 bits: a file of 8750027 bytes, more than the reader
// holds at once, whose rows start at every bit offset, read by one thread
// and in parts by several. One byte less is too short, and the message
// counts the bytes of every window.
TEST_F(ReaderTest, PackedFileLargerThanTheReadWindow) {
  const int64_t n = 1000003;
  const int64_t m = 70;
  const int64_t needed = packed_byte_count(m, n);
  ASSERT_EQ(needed, 8750027);
  std::mt19937 random(2024);
  const Bytes bytes = random_bytes(random, static_cast<std::size_t>(needed));
  const std::string packed = write_bytes("window.bin", bytes);
  expect_read_exactly(
      [&](Dataset& dataset, int32_t threads) { return read_packed(packed, n, m, dataset, threads); },
      bytes, {1, 3, 8});
  fs::resize_file(packed, static_cast<std::uintmax_t>(needed - 1));
  for (const int32_t threads : {1, 8}) {
    Dataset dataset;
    EXPECT_EQ(read_packed(packed, n, m, dataset, threads),
              packed + ": too short: 70 features of 1000003 samples need 8750027 bytes, the "
                       "file has 8750026")
        << threads << " threads";
  }
}

// Many short rows read in parts at once: every part starts and ends inside
// a byte, and the last part ends with the file.
TEST_F(ReaderTest, PackedFileOfManyRowsReadInParts) {
  const int64_t n = 1009;
  const int64_t m = 25013;
  const int64_t needed = packed_byte_count(m, n);
  std::mt19937 random(99);
  const Bytes bytes = random_bytes(random, static_cast<std::size_t>(needed));
  const std::string packed = write_bytes("rows.bin", bytes);
  expect_read_exactly(
      [&](Dataset& dataset, int32_t threads) { return read_packed(packed, n, m, dataset, threads); },
      bytes, {2, 3, 15});
}

TEST_F(ReaderTest, PackedFileTooShortOrMissing) {
  struct Case {
    int64_t n;
    int64_t m;
    Bytes bytes;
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
    Dataset dataset;
    EXPECT_EQ(read_packed(packed, c.n, c.m, dataset), packed + c.tail);
  }
  const std::string missing = (dir_ / "missing.bin").string();
  Dataset dataset;
  EXPECT_EQ(read_packed(missing, 2, 1, dataset),
            missing + ": cannot be opened: " + std::strerror(ENOENT));
}

void expect_same_as_plain(const std::string& error, const Dataset& dataset,
                          const std::string& body, const std::string& what) {
  const reference::PlainRead plain = reference::plain_read_body(
      body, dataset.sample_count, dataset.feature_count, true, "d.txt");
  ASSERT_EQ(error, plain.error) << what;
  if (!plain.error.empty()) return;
  EXPECT_TRUE(labels_of(dataset) == plain.labels) << what;
  EXPECT_TRUE(matrix_values(dataset.features) == plain.values) << what;
  EXPECT_EQ(rows_with_padding_set(dataset.features), 0) << what;
}

// n labels 0..2 and n x m values, each value followed by `separator`.
std::string uniform_body(std::mt19937& random, int64_t n, int64_t m,
                         const std::string& separator) {
  std::string body;
  for (int64_t s = 0; s < n; ++s) body += std::to_string(random() % 3) + separator;
  for (int64_t k = 0; k < n * m; ++k) body += (random() & 1) != 0 ? "1" + separator : "0" + separator;
  return body;
}

// The scanner takes runs of single-spaced 0s and 1s eight at a time, other
// 0s and 1s one at a time, and everything else the general way; at the end
// of the buffer and of the file it has to change between them.
TEST_F(ReaderTest, TextFastAndSlowPathsReadAsExtraction) {
  std::mt19937 random(31);
  struct Case {
    std::string what;
    int64_t n;
    int64_t m;
    std::string body;
  };
  std::vector<Case> cases;
  for (const char* separator : {" ", "\n", "\t", "\r\n", "   ", "\v", " \f"}) {
    cases.push_back({std::string("separator ") + ::testing::PrintToString(separator), 67, 30,
                     uniform_body(random, 67, 30, separator)});
  }
  // The last value at the very end of the file, without whitespace.
  std::string last = uniform_body(random, 64, 8, " ");
  last.pop_back();
  cases.push_back({"no whitespace after the last value", 64, 8, last});
  cases.push_back({"a single value, no whitespace", 1, 1, "3 1"});

  const std::string ones = uniform_body(random, 40, 10, " ");
  const auto with_value = [&](std::size_t value_index, const std::string& token) {
    // Replace the value at value_index (counted after the 40 labels).
    std::string body;
    std::istringstream in(ones);
    std::string word;
    std::size_t index = 0;
    while (in >> word) {
      body += index == 40 + value_index ? token : word;
      body += ' ';
      ++index;
    }
    return body;
  };
  cases.push_back({"0-1 glued", 40, 10, with_value(101, "0-1")});
  cases.push_back({"1+0 glued: two values", 40, 9, with_value(101, "1+0")});
  cases.push_back({"01 is 1", 40, 10, with_value(17, "01")});
  cases.push_back({"-0 and +1", 40, 10, with_value(8, "-0 +1")});
  cases.push_back({"long leading zeros", 40, 10, with_value(203, std::string(200000, '0') + "1")});
  cases.push_back({"long leading zeros to a 2", 40, 10, with_value(203, std::string(90000, '0') + "2")});
  cases.push_back({"huge number", 40, 10, with_value(5, "123456789012345678901234567890")});
  cases.push_back({"-1", 40, 10, with_value(399, "-1")});
  cases.push_back({"a sign alone", 40, 10, with_value(64, "-")});
  cases.push_back({"a NUL byte", 40, 10, with_value(64, std::string("1\0", 2) + "1")});
  cases.push_back({"1.5", 40, 10, with_value(7, "1.5")});
  cases.push_back({"1x in the middle", 40, 10, with_value(7, "1x")});
  cases.push_back({"ends inside the matrix", 40, 11, ones});
  cases.push_back({"ends inside an eight", 40, 10, ones.substr(0, 80 + 2 * 203)});
  for (const Case& c : cases) {
    Dataset dataset;
    const std::string error = read_text_body(c.body, c.n, c.m, dataset);
    expect_same_as_plain(error, dataset, c.body, c.what);
  }
}

// Random text: numbers in many spellings, separated by every kind of
// whitespace or glued by a sign, now and then a number that fails or an end
// of file in the middle.
class TokenSoup {
 public:
  explicit TokenSoup(uint32_t seed) : random_(seed) {}

  // tidy: the share of values written as a plain digit and a single space.
  std::string body(int64_t n, int64_t m, double tidy, bool with_fault) {
    std::string text;
    const int64_t total = n + n * m;
    const int64_t fault_at = with_fault ? static_cast<int64_t>(random_() % static_cast<uint32_t>(total + 1)) : -1;
    bool glued = false;  // no whitespace before this number: it starts with a sign
    for (int64_t k = 0; k < total; ++k) {
      if (k == fault_at) {
        if (chance(0.15)) return text;  // the file ends here
        text += fault();
        text += separator(0.5);
        glued = false;
        continue;
      }
      if (glued) {
        text += pick({"+1", "+0", "-0"});
      } else if (k < n) {
        text += label();
      } else {
        text += chance(tidy) ? ((random_() & 1) != 0 ? "1" : "0") : value();
      }
      glued = k + 1 < total && chance(0.02);
      if (!glued) text += chance(tidy) ? " " : separator(0.3);
    }
    if (chance(0.3)) text += "junk 9 x -";
    return text;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
  const char* pick(const std::vector<const char*>& options) {
    return options[random_() % options.size()];
  }
  std::string separator(double odd) {
    if (!chance(odd)) return " ";
    return pick({"\n", "\t", "\r\n", "  ", "     ", "\v", "\f", " \n\t "});
  }
  std::string label() { return pick({"0", "1", "2", "-3", "+4", "007", "-0", "32767", "-32768"}); }
  std::string value() {
    if (chance(0.01)) return std::string(1 + random_() % 300, '0') + ((random_() & 1) != 0 ? "1" : "");
    return pick({"0", "1", "00", "01", "+1", "+0", "-0", "0001", "1", "0"});
  }
  std::string fault() {
    return pick({"2", "-1", "7", "x", "-", "+", "1.5", "40000", "-40000", "99999999999999999999999",
                 "1x", "0-1", "--1", "+-0", ".", "1e1"});
  }

  std::mt19937 random_;
};

// The soup bodies of many shapes, read from files.
TEST_F(ReaderTest, TextMatchesExtractionOnTokenSoup) {
  TokenSoup soup(8128);
  std::mt19937 shapes(99);
  for (int round = 0; round < 400; ++round) {
    const int64_t n = 1 + static_cast<int64_t>(shapes() % 70);
    const int64_t m = 1 + static_cast<int64_t>(shapes() % 6);
    const double tidy = round % 2 == 0 ? 0.97 : 0.5;
    const std::string body = soup.body(n, m, tidy, round % 4 != 3);
    Dataset dataset;
    const std::string error = read_text_body(body, n, m, dataset);
    expect_same_as_plain(error, dataset, body, "round " + std::to_string(round));
  }
}

// A text file larger than the scanner's block, read whole.
TEST_F(ReaderTest, TextFileLargerThanOneBlock) {
  TokenSoup soup(4);
  const int64_t n = 1009;
  const int64_t m = 2400;
  const std::string body = soup.body(n, m, 0.99, false);
  ASSERT_GT(body.size(), static_cast<std::size_t>(kScannerBlockBytes));
  Dataset dataset;
  const std::string error = read_text_body(body, n, m, dataset);
  expect_same_as_plain(error, dataset, body, "large file");
}

// The same text through a pipe in pieces of random size: every read returns
// what happens to be there, so the scanner meets the end of its data at any
// byte of a number or of a run of values.
TEST_F(ReaderTest, TextThroughAPipeInRandomPieces) {
  TokenSoup soup(65537);
  std::mt19937 random(3);
  for (int round = 0; round < 12; ++round) {
    const int64_t n = 257 + round;
    const int64_t m = 150;
    const std::string body = soup.body(n, m, round % 3 == 0 ? 0.6 : 0.99, round % 2 == 1);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    std::vector<std::size_t> pieces;
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t piece = 1 + random() % (round % 2 == 0 ? 200 : 70000);
      pieces.push_back(std::min(piece, body.size() - at));
      at += pieces.back();
    }
    std::thread writer([&body, &pieces, fd = fds[1]] {
      std::size_t at = 0;
      for (std::size_t piece : pieces) {
        for (std::size_t done = 0; done < piece;) {
          const ssize_t wrote = ::write(fd, body.data() + at + done, piece - done);
          if (wrote <= 0) break;
          done += static_cast<std::size_t>(wrote);
        }
        at += piece;
      }
      ::close(fd);
    });
    Dataset dataset;
    allocate_marked(dataset, n, m);
    TextScanner scanner;
    open_scanner(scanner, FileDescriptor(fds[0]));
    const std::string error = support::read_back(dataset, scanner, "d.txt");
    // Take the rest so that the writer can finish.
    char sink[4096];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    writer.join();
    close_scanner(scanner);
    expect_same_as_plain(error, dataset, body, "pipe round " + std::to_string(round));
  }
}

}  // namespace
