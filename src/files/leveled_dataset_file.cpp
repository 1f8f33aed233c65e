/*
 * Saves a dataset of bit planes to one binary file and loads it back, doubting every number it
 * loads. Loading goes from cheap to costly: the fixed header is checked first, then the exact file
 * size those counts imply, then the class values, labels and level counts, and last the planes,
 * which parts running at once read straight into their matrix rows. The later steps rely on the
 * earlier ones, since sizes, divisions and row positions come from counts already held in range.
 * Messages travel back as strings, empty for success, and the caller's dataset is replaced only at
 * the very end. Saving lays out the same sections in the same order, so both sides must change
 * together.
 */
#include "files/leveled_dataset_file.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/file_descriptor.h"
#include "estimate/bit_rows.h"
#include "estimate/feature_levels.h"
#include "files/dataset_files.h"
#include "files/messages.h"
#include "files/stoppable_read.h"
#include "mrmr/limits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

constexpr uint32_t kVersion = 1;
// Serves both as the offset where the class values begin and as the number stored at byte 12,
// which the reader compares with it.
constexpr int64_t kHeaderBytes = 64;

// u16 counts padded to whole 8-byte words.
int64_t padded_u16_bytes(int64_t count) { return (2 * count + 7) / 8 * 8; }

// A value of the file's byte order from the host's, or back.
template <typename T>
T little_endian(T value) {
  // Swapping bytes is its own inverse, so one function serves for reading and for writing. On a
  // little-endian host this branch is discarded and the value passes through unchanged.
  if constexpr (std::endian::native == std::endian::big) {
    using Bits = std::make_unsigned_t<T>;
    // The swap works on the unsigned type of the same width, so a negative value keeps its bit
    // pattern and no sign extension gets in.
    const auto bits = static_cast<Bits>(value);
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(bits));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(bits));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(bits));
  }
  return value;
}

// Copies through memcpy, so `at` needs no alignment for T. Callers name T explicitly because it
// fixes how many bytes of the file are written.
template <typename T>
void put(unsigned char* at, T value) {
  value = little_endian(value);
  std::memcpy(at, &value, sizeof value);
}

// The counterpart of put: the bytes are copied out first and only then brought to the host's
// order, again with no alignment needed. The caller must have at least sizeof(T) bytes at `at`.
template <typename T>
T get(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return little_endian(value);
}

// Reads size bytes at offset, whole. Empty, or the message.
std::string read_at(int fd, const std::string& path, unsigned char* out, int64_t size,
                    int64_t offset, const mrmr::StopFlag* stop) {
  // A few MB a read, so that a stop is seen soon.
  constexpr int64_t kPiece = int64_t{64} << 20;
  // A read may give fewer bytes than asked for, so buffer position and file offset both move on by
  // what came. A size of 0 reads nothing and succeeds.
  for (int64_t got = 0; got < size;) {
    const ssize_t r = read_unless_stopped(
        fd, out + got, static_cast<std::size_t>(std::min(kPiece, size - got)), offset + got, stop);
    if (r < 0) return cannot_read_message(path, errno);
    // Zero bytes before `size` is reached means the file ends here, for instance because it shrank
    // after its size was taken. Without this return the loop would never advance.
    if (r == 0) {
      return file_message(path,
                          "ended at byte " + std::to_string(offset + got) + " while it was read");
    }
    got += r;
  }
  return {};
}

// The order of the fields matters: write_leveled_dataset fills the struct by position.
struct Header {
  int64_t samples = 0, features = 0, planes = 0, classes = 0, words = 0;
};

// The file's size for the counts, or -1 when it does not fit.
int64_t file_bytes(const Header& h) {
  const int64_t most = std::numeric_limits<int64_t>::max() / 8;
  // Dividing instead of multiplying tests that 8 * planes * words fits in int64_t without
  // overflowing in the test itself. The max keeps the divisor from being 0.
  if (h.planes > most / std::max<int64_t>(1, h.words)) return -1;
  return kHeaderBytes + 8 * h.classes + padded_u16_bytes(h.samples) +
         padded_u16_bytes(h.features) + 8 * h.planes * h.words;
}

// Fills h as it goes, so h means nothing to the caller when a message is returned. The version is
// compared before the other fields are interpreted, and each count is put in range before a later
// check computes with it: features before the bound on planes, samples before the words per plane.
std::string check_header(const unsigned char* bytes, const std::string& path, Header& h) {
  if (!starts_leveled_dataset(bytes, kHeaderBytes)) {
    return file_message(path, "is not a dataset file of several levels (its first bytes are not "
                              "89 4d 52 4d 52 4c 56 0a)");
  }
  const auto version = get<uint32_t>(bytes + 8);
  if (version != kVersion) {
    return file_message(path, "is a dataset file of several levels of version " +
                                  std::to_string(version) + "; version " +
                                  std::to_string(kVersion) + " is read");
  }
  if (get<uint32_t>(bytes + 12) != kHeaderBytes || get<uint64_t>(bytes + 56) != 0) {
    return file_message(path, "has a damaged header (its size or reserved field)");
  }
  h.samples = get<int64_t>(bytes + 16);
  h.features = get<int64_t>(bytes + 24);
  h.planes = get<int64_t>(bytes + 32);
  h.classes = get<int64_t>(bytes + 40);
  h.words = get<int64_t>(bytes + 48);
  if (h.samples < 1 || h.samples > kMaxCount) {
    return count_outside_message(path, "sample count", h.samples);
  }
  if (h.features < 1 || h.features > kMaxCount) {
    return count_outside_message(path, "feature count", h.features);
  }
  if (h.classes < 1 || h.classes > mrmr::kMaxClasses) {
    return file_message(path, "the class count " + std::to_string(h.classes) +
                                  " is not from 1 to " + std::to_string(mrmr::kMaxClasses));
  }
  // A feature of one level still takes a plane, so there are at least as many planes as features.
  // With at most 256 levels, 3 features can have from 3 to 765 planes.
  if (h.planes < h.features || h.planes > h.features * (mrmr::kMaxFeatureLevels - 1)) {
    return file_message(path, "the plane count " + std::to_string(h.planes) +
                                  " cannot be that of " + std::to_string(h.features) +
                                  " features");
  }
  if (h.words != words_for_bits(h.samples)) {
    return file_message(path, "the words per plane " + std::to_string(h.words) +
                                  " are not those of " + std::to_string(h.samples) + " samples");
  }
  return {};
}

// The classes, labels and level counts after the header.
std::string check_counts(const unsigned char* bytes, const std::string& path, const Header& h,
                         std::vector<int64_t>& classes, std::vector<int16_t>& labels,
                         std::vector<uint16_t>& levels) {
  classes.resize(static_cast<std::size_t>(h.classes));
  for (int64_t c = 0; c < h.classes; ++c) {
    classes[static_cast<std::size_t>(c)] = get<int64_t>(bytes + 8 * c);
    // Equal neighbours fail too, so each class value occurs once and a code stands for exactly one
    // value.
    if (c > 0 && classes[static_cast<std::size_t>(c)] <= classes[static_cast<std::size_t>(c - 1)]) {
      return file_message(path, "its class values are not in ascending order");
    }
  }
  const unsigned char* at = bytes + 8 * h.classes;
  labels.resize(static_cast<std::size_t>(h.samples));
  for (int64_t s = 0; s < h.samples; ++s) {
    const auto code = get<uint16_t>(at + 2 * s);
    // The code is unsigned, so the upper bound is the only one to test. Codes count from 0: with 3
    // classes, 0, 1 and 2 pass and 3 is refused.
    if (code >= h.classes) {
      return file_message(path, "the class of sample " + std::to_string(s + 1) + " is " +
                                    std::to_string(code) + ", not below " +
                                    std::to_string(h.classes));
    }
    labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(code);
  }
  at += padded_u16_bytes(h.samples);
  levels.resize(static_cast<std::size_t>(h.features));
  int64_t planes = 0;
  for (int64_t f = 0; f < h.features; ++f) {
    const auto count = get<uint16_t>(at + 2 * f);
    if (count < 1 || count > mrmr::kMaxFeatureLevels) {
      return file_message(path, "feature " + std::to_string(f + 1) + " has " +
                                    std::to_string(count) + " levels, not 1 to " +
                                    std::to_string(mrmr::kMaxFeatureLevels));
    }
    levels[static_cast<std::size_t>(f)] = count;
    // Must follow the same rule as the layout: level counts of 1, 2 and 4 make 1 + 1 + 3 = 5
    // planes.
    planes += std::max(1, count - 1);
  }
  // The matrix is later allocated from the level counts, while the file size was checked against
  // the header's plane count. The two must agree, or the rows would not match the planes in the
  // file.
  if (planes != h.planes) {
    return file_message(path, "its level counts make " + std::to_string(planes) +
                                  " planes, its header says " + std::to_string(h.planes));
  }
  return {};
}

// The planes of features [first, end) are rows first_plane .. of the matrix.
int64_t first_plane(const Dataset& dataset, int64_t feature) {
  // Callers also ask for the feature after the last one to get an end, so plane_start needs one
  // entry more than there are features. Without leveled features, each feature is a single row
  // with its own number.
  return has_leveled_features(dataset) ? dataset.plane_start[static_cast<std::size_t>(feature)]
                                       : feature;
}

// Features [first, end), checked: no bit past the last sample, no sample in
// two planes of a feature. Empty, or the message.
std::string check_features(const Dataset& dataset, const std::string& path, int64_t first,
                           int64_t end, std::vector<uint64_t>& seen) {
  const int64_t n = dataset.sample_count;
  const int64_t words = words_for_bits(n);
  const uint64_t mask = last_word_mask(n);
  seen.resize(static_cast<std::size_t>(words));
  for (int64_t f = first; f < end; ++f) {
    // Cleared for each feature, because a sample may well be marked in planes of different
    // features.
    std::fill(seen.begin(), seen.end(), uint64_t{0});
    for (int64_t p = first_plane(dataset, f); p < first_plane(dataset, f + 1); ++p) {
      const uint64_t* row = dataset.features.row(p);
      uint64_t twice = 0;
      for (int64_t w = 0; w < words; ++w) {
        // The overlap has to be taken before this row is merged into `seen`, or every set bit
        // would count as its own duplicate. If an earlier plane holds 1010 and this one 0110,
        // `twice` gets 0010.
        twice |= seen[static_cast<std::size_t>(w)] & row[w];
        seen[static_cast<std::size_t>(w)] |= row[w];
      }
      // With 70 samples a plane has two words, and the second holds samples 64 to 69 in its top
      // six bits. The other 58 bits must be 0.
      if ((row[words - 1] & ~mask) != 0) {
        return file_message(path, "feature " + std::to_string(f + 1) +
                                      " has bits set past the last sample");
      }
      if (twice != 0) {
        return file_message(path, "feature " + std::to_string(f + 1) +
                                      " has a sample in two of its levels");
      }
    }
  }
  return {};
}

// Bytes of planes read at once by a part, and the least a part reads.
constexpr int64_t kWindowBytes = int64_t{1} << 20;
constexpr int64_t kLeastPartBytes = int64_t{8} << 20;
// Pieces of one read (within IOV_MAX).
constexpr int64_t kMostPieces = 1024;

// Planes [first, first + count) read from the file (planes from byte
// `offset`) straight into their rows, one read of many pieces.
std::string read_planes(int fd, const std::string& path, const mrmr::StopFlag* stop,
                        int64_t offset, int64_t first, int64_t count, FeatureMatrix& matrix,
                        int64_t words, std::vector<iovec>& pieces) {
  // The preadv below knows nothing of the stop flag, so it is looked at before each such read.
  if (stop_requested(stop)) return cannot_read_message(path, kStoppedError);
  const auto plane_bytes = static_cast<std::size_t>(8 * words);
  pieces.resize(static_cast<std::size_t>(count));
  for (int64_t p = 0; p < count; ++p) {
    // A row in memory can be longer than a plane in the file, so each plane gets a piece of its
    // own that covers just the words the file has.
    pieces[static_cast<std::size_t>(p)] = {matrix.row(first + p), plane_bytes};
  }
  const int64_t want = count * 8 * words;
  const int64_t at = offset + first * 8 * words;
  ssize_t got = 0;
  do {
    // The offset is passed with the call and the descriptor's own position is not used, so parts
    // running at once can share one descriptor.
    got = ::preadv(fd, pieces.data(), static_cast<int>(count), at);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return cannot_read_message(path, errno);
  // A short read: the rest a plane at a time.
  for (int64_t p = got / (8 * words); got < want && p < count; ++p) {
    // The bytes of plane p that have already arrived. With planes of 16 bytes and got = 20, p
    // starts at 1 and done is 4, so 12 bytes are still read for plane 1; later planes start with
    // done = 0.
    const int64_t done = got - p * 8 * words;
    std::string error =
        read_at(fd, path, reinterpret_cast<unsigned char*>(matrix.row(first + p)) + done,
                8 * words - done, at + got, stop);
    if (!error.empty()) return error;
    // read_at either fills the whole remainder or returns a message, so here the plane is
    // complete.
    got = (p + 1) * 8 * words;
  }
  return {};
}

// Features [first, end) read into their rows in windows of whole features,
// each window checked.
std::string read_features(int fd, const std::string& path, const mrmr::StopFlag* stop,
                          int64_t offset, int64_t first, int64_t end, Dataset& dataset) {
  FeatureMatrix& matrix = dataset.features;
  const int64_t words = words_for_bits(dataset.sample_count);
  const int64_t plane_bytes = 8 * words;
  std::vector<uint64_t> seen;
  std::vector<iovec> pieces;
  for (int64_t f = first; f < end;) {
    // Whole features, at least one, up to a window's bytes and pieces.
    const int64_t p0 = first_plane(dataset, f);
    // Starting at f + 1 takes the first feature whatever its size, so the loop always advances.
    // With 2097152 samples a plane is 256 KiB and a window holds 4: of features with 2, 1 and 3
    // planes, the first two go together and the third begins the next window.
    int64_t next = f + 1;
    while (next < end && (first_plane(dataset, next + 1) - p0) * plane_bytes <= kWindowBytes &&
           first_plane(dataset, next + 1) - p0 <= kMostPieces) {
      ++next;
    }
    const int64_t planes = first_plane(dataset, next) - p0;
    // A feature of more planes than one read takes: a read per piece.
    for (int64_t p = 0; p < planes; p += kMostPieces) {
      std::string error = read_planes(fd, path, stop, offset, p0 + p,
                                      std::min(kMostPieces, planes - p), matrix, words, pieces);
      if (!error.empty()) return error;
    }
    for (int64_t p = p0; p < p0 + planes; ++p) {
      uint64_t* row = matrix.row(p);
      // The conversion has to come before check_features, which tests the words as host integers.
      for (int64_t w = 0; w < words; ++w) row[w] = little_endian(row[w]);
      // The words of the row beyond the file's plane are not read from anywhere, so they are set
      // to 0 here.
      std::fill(row + words, row + matrix.words_per_row, uint64_t{0});
    }
    std::string error = check_features(dataset, path, f, next, seen);
    if (!error.empty()) return error;
    f = next;
  }
  return {};
}

}  // namespace

bool is_leveled_dataset_file(const std::string& path) {
  // Only a regular file is looked into: a pipe would lose what is read.
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  FileDescriptor fd;
  if (!open_dataset_file(path, fd).empty()) return false;
  unsigned char bytes[sizeof kLeveledMagic];
  ssize_t got = 0;
  do {
    got = ::pread(fd.get(), bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  // The test for got > 0 keeps a failed read, -1, from turning into a huge size. A file shorter
  // than the magic fails the size test inside starts_leveled_dataset.
  return got > 0 && starts_leveled_dataset(bytes, static_cast<std::size_t>(got));
}

// Expects dataset.labels to hold positions in `classes`, not the label values themselves; neither
// this nor the order of `classes` is checked here.
std::string write_leveled_dataset(ResultFile& out, const Dataset& dataset,
                                  std::span<const int64_t> classes) {
  const int64_t n = dataset.sample_count;
  const int64_t m = dataset.feature_count;
  const FeatureMatrix& matrix = dataset.features;
  const Header h{n, m, matrix.feature_count, static_cast<int64_t>(classes.size()),
                 words_for_bits(n)};
  // The vector starts out zeroed, which supplies the reserved field at byte 56 and the padding
  // after both u16 arrays; none of these is written explicitly.
  std::vector<unsigned char> head(static_cast<std::size_t>(
      kHeaderBytes + 8 * h.classes + padded_u16_bytes(n) + padded_u16_bytes(m)));
  unsigned char* at = head.data();
  std::memcpy(at, kLeveledMagic, sizeof kLeveledMagic);
  put<uint32_t>(at + 8, kVersion);
  put<uint32_t>(at + 12, static_cast<uint32_t>(kHeaderBytes));
  put<int64_t>(at + 16, h.samples);
  put<int64_t>(at + 24, h.features);
  put<int64_t>(at + 32, h.planes);
  put<int64_t>(at + 40, h.classes);
  put<int64_t>(at + 48, h.words);
  at += kHeaderBytes;
  for (const int64_t value : classes) {
    put<int64_t>(at, value);
    at += 8;
  }
  for (int64_t s = 0; s < n; ++s) {
    put<uint16_t>(at + 2 * s,
                  static_cast<uint16_t>(dataset.labels[static_cast<std::size_t>(s)]));
  }
  // Steps over the padding as well: 5 samples take 10 bytes, and the level counts start 16 bytes
  // on.
  at += padded_u16_bytes(n);
  for (int64_t f = 0; f < m; ++f) {
    put<uint16_t>(at + 2 * f, static_cast<uint16_t>(feature_levels(dataset, f)));
  }
  out.write({reinterpret_cast<const char*>(head.data()), head.size()});
  std::vector<uint64_t> plane(static_cast<std::size_t>(h.words));
  for (int64_t p = 0; p < h.planes && !out.failed(); ++p) {
    for (int64_t w = 0; w < h.words; ++w) {
      // Going through `plane` leaves the matrix untouched by the byte order change and drops the
      // words of a row beyond h.words, which the file does not hold.
      plane[static_cast<std::size_t>(w)] = little_endian(matrix.row(p)[w]);
    }
    out.write({reinterpret_cast<const char*>(plane.data()), plane.size() * sizeof(uint64_t)});
  }
  out.flush();
  return out.problem();
}

std::string read_leveled_dataset(const std::string& path, const mrmr::StopFlag* stop,
                                 int32_t threads, Dataset& dataset,
                                 std::vector<int64_t>& classes) {
  FileDescriptor fd;
  std::string error = open_dataset_file(path, fd, stop);
  if (!error.empty()) return error;
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0) return cannot_read_message(path, errno);
  if (!S_ISREG(facts.st_mode)) {
    return file_message(path, "a dataset file of several levels must be a regular file");
  }
  const auto size = static_cast<int64_t>(facts.st_size);
  unsigned char head[kHeaderBytes] = {};
  if (size < kHeaderBytes) {
    return file_message(path, "too short: " + std::to_string(size) +
                                  " bytes, less than the header of a dataset file of several "
                                  "levels");
  }
  error = read_at(fd.get(), path, head, kHeaderBytes, 0, stop);
  Header h;
  if (error.empty()) error = check_header(head, path, h);
  if (!error.empty()) return error;
  const int64_t needed = file_bytes(h);
  // Comparing sizes before anything is allocated from the counts means that a header claiming huge
  // counts in a small file ends here, not in a huge allocation.
  if (needed != size) {
    return file_message(path, std::string(needed < 0 || size < needed ? "too short" : "too long") +
                                  ": " + std::to_string(h.features) + " features of " +
                                  std::to_string(h.samples) + " samples in " +
                                  std::to_string(h.planes) + " planes need " +
                                  std::to_string(needed) + " bytes, the file has " +
                                  std::to_string(size));
  }
  const int64_t counts_bytes = 8 * h.classes + padded_u16_bytes(h.samples) +
                               padded_u16_bytes(h.features);
  std::vector<unsigned char> counts(static_cast<std::size_t>(counts_bytes));
  error = read_at(fd.get(), path, counts.data(), counts_bytes, kHeaderBytes, stop);
  std::vector<int64_t> values;
  std::vector<int16_t> labels;
  std::vector<uint16_t> levels;
  if (error.empty()) error = check_counts(counts.data(), path, h, values, labels, levels);
  if (!error.empty()) return error;

  // Everything is loaded into this local dataset, so an early return or an exception leaves the
  // caller's dataset and classes as they were.
  Dataset read;
  if (!allocate_leveled_dataset(read, h.samples, levels)) throw std::bad_alloc();
  // The planes in parts of whole features at once, each read in windows
  // into its rows and checked.
  const int64_t plane_bytes = 8 * h.words;
  // With 8 threads and 20 MiB of planes, 20 / 8 gives 2 parts. The lower bound of 1 covers small
  // files and a thread count of 0, and the upper one keeps a part from having no feature. The
  // clamp needs h.features to be at least 1, which check_header has made sure of.
  const int64_t parts = std::clamp<int64_t>(
      std::min<int64_t>(threads, h.planes * plane_bytes / kLeastPartBytes), 1, h.features);
  std::vector<std::string> errors(static_cast<std::size_t>(parts));
  // The bounds of neighbouring parts come from the same formula, so they meet without gap or
  // overlap: 10 features in 3 parts are 0 to 3, 3 to 6 and 6 to 10, ends excluded. Each part
  // writes its own rows and its own entry of `errors`, so no lock is needed for them.
  run_parts(parts, [&](int64_t part) {
    errors[static_cast<std::size_t>(part)] =
        read_features(fd.get(), path, stop, kHeaderBytes + counts_bytes, h.features * part / parts,
                      h.features * (part + 1) / parts, read);
  });
  // Parts follow the order of the features and each stops at its first problem, so the first
  // message found belongs to the earliest part that failed, whichever part finished first.
  for (const std::string& part_error : errors) {
    if (!part_error.empty()) return part_error;
  }
  std::copy(labels.begin(), labels.end(), read.labels.get());
  dataset = std::move(read);
  classes = std::move(values);
  return {};
}

}  // namespace mrmr::detail
