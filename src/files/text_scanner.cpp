#include "files/text_scanner.h"

#include <unistd.h>

#if defined(MRMR_X86_VECTOR)
#include <emmintrin.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "estimate/bit_rows.h"
#include "files/stoppable_read.h"

namespace mrmr::detail {

namespace {

constexpr int64_t kLookahead = kScannerLookahead;

inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves the unread bytes to the front and reads more behind them. Returns
// false when nothing was added: at the end of the file, or after a read
// error, which ends the data too and is kept in read_error.
bool refill(TextScanner& s) {
  if (s.at_end) return false;
  const int64_t unread = s.end - s.begin;
  if (s.begin > 0) {
    std::memmove(s.buffer.get(), s.buffer.get() + s.begin, static_cast<std::size_t>(unread));
    s.begin = 0;
    s.end = unread;
  }
  bool added = false;
  while (s.end < s.capacity) {
    const ssize_t got = read_unless_stopped(s.fd.get(), s.buffer.get() + s.end,
                                            static_cast<std::size_t>(s.capacity - s.end), -1,
                                            s.stop);
    if (got <= 0) {
      if (got < 0) s.read_error = errno;
      s.at_end = true;
      break;
    }
    s.end += got;
    added = true;
    if (s.end - s.begin >= kLookahead * 1024) break;  // enough to go on with
  }
  s.buffer[static_cast<std::size_t>(s.end)] = '\0';  // sentinel: neither space nor digit
  return added;
}

// The next byte, refilling as needed; -1 at the end of the file.
inline int peek(TextScanner& s) {
  if (s.begin == s.end && !refill(s)) return -1;
  return static_cast<unsigned char>(s.buffer[static_cast<std::size_t>(s.begin)]);
}

std::array<uint8_t, 256> make_bit_reversal() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
    table[static_cast<std::size_t>(v)] = static_cast<uint8_t>(r);
  }
  return table;
}

const std::array<uint8_t, 256> kReversed = make_bit_reversal();

// Accumulates one row's bits, most significant first, into its words.
struct RowWriter {
  uint64_t* word;
  uint64_t pending = 0;
  int filled = 0;  // bits in pending

  void put(uint64_t bit) {
    pending |= placed_bit(bit, filled);
    if (++filled == 64) flush_word();
  }
  // Eight bits at once, the first value in the highest bit; filled is a
  // multiple of 8 here.
  void put8(uint64_t byte) {
    pending |= byte << (56 - filled);
    filled += 8;
    if (filled == 64) flush_word();
  }
  void flush_word() {
    *word++ = pending;
    pending = 0;
    filled = 0;
  }
};

// Eight values "d d d d d d d d " from 16 bytes where every digit is 0 or 1
// and each is followed by a single space or newline. Returns -1 otherwise, or
// the eight bits with the first value in bit 0.
#if defined(MRMR_X86_VECTOR)
inline int eight_simple_values(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_cmpeq_epi8(v, _mm_set1_epi8('0'));
  const __m128i one = _mm_cmpeq_epi8(v, _mm_set1_epi8('1'));
  const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  const int digits = _mm_movemask_epi8(_mm_or_si128(zero, one));
  const int spaces = _mm_movemask_epi8(space);
  if (digits != 0x5555 || spaces != 0xAAAA) return -1;
  unsigned x = static_cast<unsigned>(_mm_movemask_epi8(one)) & 0x5555u;
  x = (x | (x >> 1)) & 0x3333u;
  x = (x | (x >> 2)) & 0x0F0Fu;
  x = (x | (x >> 4)) & 0x00FFu;
  return static_cast<int>(x);
}
#else
inline int eight_simple_values(const char* p) {
  int x = 0;
  for (int i = 0; i < 8; ++i) {
    const char digit = p[2 * i];
    const char space = p[2 * i + 1];
    if ((digit != '0' && digit != '1') || (space != ' ' && space != '\n')) return -1;
    x |= (digit - '0') << i;
  }
  return x;
}
#endif

}  // namespace

void open_scanner(TextScanner& scanner, FileDescriptor fd) {
  scanner.fd = std::move(fd);
  scanner.capacity = kScannerBlockBytes;
  scanner.buffer.reset(new char[static_cast<std::size_t>(kScannerBlockBytes + kLookahead + 1)]);
  scanner.begin = scanner.end = 0;
  scanner.at_end = false;
  scanner.read_error = 0;
  scanner.buffer[0] = '\0';
}

void close_scanner(TextScanner& scanner) {
  scanner.fd.reset();
  scanner.buffer.reset();
}

NumberStatus scan_number(TextScanner& s, int64_t lowest, int64_t highest, int64_t& value) {
  int c = peek(s);
  while (c >= 0 && is_space(static_cast<char>(c))) {
    ++s.begin;
    c = peek(s);
  }
  if (c < 0) return NumberStatus::missing;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++s.begin;
    c = peek(s);
  }
  if (c < 0 || !is_digit(static_cast<char>(c))) return NumberStatus::not_integer;
  // Accumulate the magnitude; past 2^63 the number fits no signed 64-bit value.
  uint64_t magnitude = 0;
  bool overflow = false;
  while (c >= 0 && is_digit(static_cast<char>(c))) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (uint64_t{1} << 63) / 10 ||
        magnitude * 10 + digit > (uint64_t{1} << 63)) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
    ++s.begin;
    c = peek(s);
  }
  if (overflow || (!negative && magnitude > static_cast<uint64_t>(INT64_MAX))) {
    return NumberStatus::out_of_range;
  }
  const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (v < lowest || v > highest) return NumberStatus::out_of_range;
  value = v;
  return NumberStatus::ok;
}

BinaryScanResult scan_binary_rows(TextScanner& s, const BinaryRowsTarget& target) {
  BinaryScanResult result;
  const int64_t length = target.row_length;
  const int64_t used_words = words_for_bits(length);
  for (int64_t r = 0; r < target.row_count; ++r) {
    uint64_t* const row = target.rows + r * target.words_per_row;
    RowWriter writer{row};
    int64_t done = 0;
    while (done < length) {
      if (!s.at_end && s.end - s.begin < 2 * kLookahead) {
        refill(s);
        continue;
      }
      // Fast path over the bytes that need no end-of-data check: values that
      // are 0 or 1 followed by whitespace, eight at a time where they are
      // single-spaced, else one at a time.
      const char* p = s.buffer.get() + s.begin;
      const char* const safe = s.buffer.get() + s.end - (s.at_end ? 0 : kLookahead);
      for (;;) {
        if ((writer.filled & 7) == 0 && done + 8 <= length && p + 16 <= safe) {
          const int bits = eight_simple_values(p);
          if (bits >= 0) {
            writer.put8(kReversed[static_cast<std::size_t>(bits)]);
            p += 16;
            done += 8;
            continue;
          }
        }
        if (done == length) break;
        while (p < safe && is_space(*p)) ++p;
        if (p + 2 > safe || (*p != '0' && *p != '1') || !is_space(p[1])) break;
        writer.put(static_cast<uint64_t>(*p - '0'));
        p += 2;
        ++done;
      }
      s.begin = p - s.buffer.get();
      if (done == length) break;
      if (!s.at_end && s.end - s.begin < 2 * kLookahead) continue;
      // Anything else: one number the general way.
      int64_t value = 0;
      const NumberStatus status = scan_number(s, INT16_MIN, INT16_MAX, value);
      if (status != NumberStatus::ok || (value != 0 && value != 1)) {
        result.status = status;
        result.index = r * length + done;
        result.value = value;
        result.not_binary = status == NumberStatus::ok;
        return result;
      }
      writer.put(static_cast<uint64_t>(value));
      ++done;
    }
    if (writer.filled > 0) writer.flush_word();
    for (int64_t w = used_words; w < target.words_per_row; ++w) row[w] = 0;
  }
  return result;
}

}  // namespace mrmr::detail
