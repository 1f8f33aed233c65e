#include "files/dataset_writer.h"

#include <string_view>

#include "base/file_descriptor.h"
#include "estimate/bit_rows.h"
#include "files/messages.h"

namespace mrmr::detail {

namespace {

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

std::string write_text_dataset(ResultFile& out, const LabelValues& labels,
                               const FeatureMatrix& features, bool with_features) {
  const int64_t n = features.sample_count;
  const int64_t m = features.feature_count;
  for (int64_t s = 0; s < n; ++s) {
    const int64_t label = labels.classes[static_cast<std::size_t>(labels.codes[s])];
    if (label < INT16_MIN || label > INT16_MAX) {
      return file_message(out.target_path(), label_position(s, n) + " " +
                                    number_problem(NumberStatus::out_of_range, 16));
    }
  }
  out.write(std::to_string(n) + " " + std::to_string(m) + "\n");
  std::string line;
  for (int64_t s = 0; s < n && !out.failed(); ++s) {
    line += std::to_string(labels.classes[static_cast<std::size_t>(labels.codes[s])]);
    line += s + 1 < n ? ' ' : '\n';
    if (line.size() >= 4096) {
      out.write(line);
      line.clear();
    }
  }
  out.write(line);
  if (with_features) {
    static const ByteTexts texts;
    for (int64_t f = 0; f < m && !out.failed(); ++f) {
      const auto* row = reinterpret_cast<const uint8_t*>(features.row(f));
      const int64_t whole_bytes = n / 8;
      for (int64_t g = 0; g < whole_bytes; ++g) {
        // Samples 8g..8g+7 sit in the byte of their word counted from the top.
        out.write({texts.text[row[g / 8 * 8 + 7 - g % 8]], 16});
      }
      std::string rest;
      for (int64_t s = whole_bytes * 8; s < n; ++s) {
        rest += sample_value(features.row(f), s) ? "1 " : "0 ";
      }
      out.write(rest);
      out.write("\n");
    }
  }
  out.flush();
  return out.problem();
}

std::string write_packed_features(ResultFile& out, const FeatureMatrix& features) {
  const int64_t n = features.sample_count;
  const int64_t used_words = words_for_bits(n);
  // The stream of bits is built a word at a time: pending holds its next
  // `filled` bits at the top.
  uint64_t pending = 0;
  int filled = 0;
  char bytes[8];
  auto emit = [&](uint64_t word, int count) {
    for (int b = 0; b < count; ++b) bytes[b] = static_cast<char>(word >> (56 - 8 * b));
    out.write({bytes, static_cast<std::size_t>(count)});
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
  out.flush();
  return out.problem();
}

}  // namespace mrmr::detail
