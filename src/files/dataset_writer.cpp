#include "files/dataset_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_descriptor.h"
#include "estimate/bit_rows.h"
#include "files/messages.h"
#include "output/checked_output.h"

namespace mrmr::detail {

namespace {

constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// Buffered output to a file; the first error is kept and ends all writing.
class FileOutput {
 public:
  explicit FileOutput(const std::string& path) : path_(path) {
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_.is_open()) {
      error_ = cannot_open_for_writing_message(path, errno);
    }
    buffer_.reserve(kWriteBlock + 256);
  }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  bool failed() const { return !error_.empty(); }

  void put(const char* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() >= kWriteBlock) flush();
  }
  void put(const std::string& text) { put(text.data(), text.size()); }

  // Flushes and closes; the message, or empty when all is written.
  std::string finish() {
    flush();
    const int close_error = fd_.close();
    if (close_error != 0 && error_.empty()) fail(close_error);
    return error_;
  }

 private:
  void flush() {
    if (fd_.is_open() && error_.empty()) {
      const int error_number = write_all(fd_.get(), buffer_.data(), buffer_.size());
      if (error_number != 0) fail(error_number);
    }
    buffer_.clear();
  }
  void fail(int error_number) {
    error_ = cannot_write_message(path_, error_number);
  }

  std::string path_;
  FileDescriptor fd_;
  std::string error_;
  std::vector<char> buffer_;
};

// "b b b b b b b b " for every byte value, the highest bit first.
struct ByteTexts {
  char text[256][16];
  ByteTexts() {
    for (int v = 0; v < 256; ++v) {
      for (int b = 0; b < 8; ++b) {
        text[v][2 * b] = static_cast<char>('0' + ((v >> (7 - b)) & 1));
        text[v][2 * b + 1] = ' ';
      }
    }
  }
};

}  // namespace

std::string write_text_dataset(const std::string& path, const LabelValues& labels,
                               const FeatureMatrix& features, bool with_features) {
  const int64_t n = features.sample_count;
  const int64_t m = features.feature_count;
  for (int64_t s = 0; s < n; ++s) {
    const int64_t label = labels.classes[static_cast<std::size_t>(labels.codes[s])];
    if (label < INT16_MIN || label > INT16_MAX) {
      return file_message(path, label_position(s, n) + " " +
                                    number_problem(NumberStatus::out_of_range, 16));
    }
  }
  FileOutput out(path);
  if (out.failed()) return out.finish();
  out.put(std::to_string(n) + " " + std::to_string(m) + "\n");
  std::string line;
  for (int64_t s = 0; s < n && !out.failed(); ++s) {
    line += std::to_string(labels.classes[static_cast<std::size_t>(labels.codes[s])]);
    line += s + 1 < n ? ' ' : '\n';
    if (line.size() >= 4096) {
      out.put(line);
      line.clear();
    }
  }
  out.put(line);
  if (with_features) {
    static const ByteTexts texts;
    for (int64_t f = 0; f < m && !out.failed(); ++f) {
      const auto* row = reinterpret_cast<const uint8_t*>(features.row(f));
      const int64_t whole_bytes = n / 8;
      for (int64_t g = 0; g < whole_bytes; ++g) {
        // Samples 8g..8g+7 sit in the byte of their word counted from the top.
        out.put(texts.text[row[g / 8 * 8 + 7 - g % 8]], 16);
      }
      std::string rest;
      for (int64_t s = whole_bytes * 8; s < n; ++s) {
        rest += sample_value(features.row(f), s) ? "1 " : "0 ";
      }
      out.put(rest);
      out.put("\n", 1);
    }
  }
  return out.finish();
}

std::string write_packed_features(const std::string& path, const FeatureMatrix& features) {
  FileOutput out(path);
  if (out.failed()) return out.finish();
  const int64_t n = features.sample_count;
  const int64_t used_words = words_for_bits(n);
  // The stream of bits is built a word at a time: pending holds its next
  // `filled` bits at the top.
  uint64_t pending = 0;
  int filled = 0;
  char bytes[8];
  auto emit = [&](uint64_t word, int count) {
    for (int b = 0; b < count; ++b) bytes[b] = static_cast<char>(word >> (56 - 8 * b));
    out.put(bytes, static_cast<std::size_t>(count));
  };
  for (int64_t f = 0; f < features.feature_count && !out.failed(); ++f) {
    const uint64_t* row = features.row(f);
    for (int64_t w = 0; w < used_words; ++w) {
      // The bits of this word in use; those past the last sample are 0.
      const int bits = w + 1 < used_words || n % kBitsPerWord == 0
                           ? 64
                           : static_cast<int>(n % kBitsPerWord);
      const uint64_t word = row[w];
      pending |= filled == 0 ? word : word >> filled;
      if (filled + bits >= 64) {
        emit(pending, 8);
        pending = filled == 0 ? 0 : word << (64 - filled);
        filled = filled + bits - 64;
      } else {
        filled += bits;
      }
    }
  }
  emit(pending, (filled + 7) / 8);
  return out.finish();
}

}  // namespace mrmr::detail
