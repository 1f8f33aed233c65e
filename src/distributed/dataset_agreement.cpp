/*
 * Each process boils down what it was given and read into one fixed-size fingerprint, filled in
 * stages: command line, then header counts and packed size, then label hash. find_disagreement
 * broadcasts process 0's copy, and each process compares its own with it. A minimum over the ranks
 * picks one that differs, whose fingerprint is broadcast as well. Every process then builds the
 * same message from the same two fingerprints, with no further communication. Fields not yet
 * filled in hold equal defaults and so compare equal.
 */
#include "distributed/dataset_agreement.h"

#include <sys/stat.h>

#include <cstring>

#include "files/messages.h"

namespace mrmr::detail {

namespace {

enum class Difference : int32_t {
  none,
  criterion,
  file_names,
  samples,
  features,
  packed_bytes,
  labels
};

Difference difference(const ReadFingerprint& mine, const ReadFingerprint& first) {
  if (mine.criterion != first.criterion) return Difference::criterion;
  if (mine.file_names != first.file_names) return Difference::file_names;
  if (mine.samples != first.samples) return Difference::samples;
  if (mine.features != first.features) return Difference::features;
  if (mine.packed_bytes >= 0 && first.packed_bytes >= 0 &&
      mine.packed_bytes != first.packed_bytes) {
    return Difference::packed_bytes;
  }
  // Reached only with equal sample counts, so a different hash here comes from the codes or the
  // class values.
  if (mine.label_hash != first.label_hash) return Difference::labels;
  return Difference::none;
}

const char* criterion_name(int32_t criterion) {
  return criterion == static_cast<int32_t>(Criterion::mid) ? "MID" : "MIQ";
}

std::string file_name_count(int32_t count) {
  return std::to_string(count) + (count == 1 ? " file name" : " file names");
}

// The struct travels as raw bytes, so all hosts must share its layout and byte order.
void bcast_fingerprint(ReadFingerprint& fingerprint, int root, MPI_Comm comm) {
  MPI_Bcast(&fingerprint, static_cast<int>(sizeof fingerprint), MPI_BYTE, root, comm);
}

}  // namespace

ReadFingerprint command_fingerprint(Criterion criterion, int argc) {
  ReadFingerprint fingerprint;
  fingerprint.criterion = static_cast<int32_t>(criterion);
  fingerprint.file_names = argc > 0 ? argc - 1 : 0;
  return fingerprint;
}

void add_header(ReadFingerprint& fingerprint, int64_t samples, int64_t features,
                const char* packed_path) {
  fingerprint.samples = samples;
  fingerprint.features = features;
  struct stat info {};
  // If stat fails or the path is no regular file, packed_bytes stays -1 and difference skips it.
  if (packed_path != nullptr && ::stat(packed_path, &info) == 0 && S_ISREG(info.st_mode)) {
    fingerprint.packed_bytes = info.st_size;
  }
}

uint64_t hash_labels(const int16_t* codes, int64_t n, const std::vector<int64_t>& classes) {
  // Four codes to a word, each word mixed in with a multiply and a shift;
  // then the class values, and the counts last, so that trailing zeros
  // still count.
  const auto mix = [](uint64_t hash, uint64_t word) {
    // The multiply carries changes only towards higher bits; the shift below brings them back down
    // for the next word.
    hash = (hash ^ word) * 0xff51afd7ed558ccdu;
    return hash ^ (hash >> 32);
  };
  uint64_t hash = 0x9e3779b97f4a7c15u;
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t word = 0;
    std::memcpy(&word, codes + i, sizeof word);
    hash = mix(hash, word);
  }
  // The last one to three codes go in singly: with n = 10, two words take codes 0 to 7, then 8 and
  // 9 follow. The cast keeps a negative code from being sign-extended.
  for (; i < n; ++i) hash = mix(hash, static_cast<uint16_t>(codes[i]));
  for (const int64_t value : classes) hash = mix(hash, static_cast<uint64_t>(value));
  hash = mix(hash, static_cast<uint64_t>(n));
  return mix(hash, classes.size());
}

std::string find_disagreement(MPI_Comm comm, const ReadFingerprint& mine,
                              const std::string& text_path, const std::string& packed_path) {
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  ReadFingerprint first = mine;
  bcast_fingerprint(first, 0, comm);
  // A process that agrees offers size, which is above every rank, so the minimum is the lowest
  // differing rank, or size if there is none. With 4 processes of which 2 and 3 differ, the offers
  // 4, 4, 2, 3 give 2.
  const int candidate = difference(mine, first) == Difference::none ? size : rank;
  int differing = size;
  MPI_Allreduce(&candidate, &differing, 1, MPI_INT, MPI_MIN, comm);
  // All processes hold the same minimum, so either all return here or all join the second
  // broadcast.
  if (differing == size) return {};
  ReadFingerprint other = mine;
  bcast_fingerprint(other, differing, comm);

  const std::string process = "process " + std::to_string(differing);
  const auto read_count = [&](const char* name, int64_t theirs, int64_t ours) {
    return file_message(text_path, process + " read the " + name + " " + std::to_string(theirs) +
                                       ", process 0 read " + std::to_string(ours));
  };
  // Compared afresh from the two broadcast copies, so processes that themselves agree with process
  // 0 also reach the same case.
  switch (difference(other, first)) {
    case Difference::none:
      break;
    case Difference::criterion:
      return process + " ranks by " + criterion_name(other.criterion) + ", process 0 by " +
             criterion_name(first.criterion);
    case Difference::file_names:
      return process + " was given " + file_name_count(other.file_names) +
             ", process 0 was given " + file_name_count(first.file_names);
    case Difference::samples:
      return read_count("sample count", other.samples, first.samples);
    case Difference::features:
      return read_count("feature count", other.features, first.features);
    case Difference::packed_bytes:
      return file_message(packed_path, process + " found " + std::to_string(other.packed_bytes) +
                                           " bytes, process 0 found " +
                                           std::to_string(first.packed_bytes));
    case Difference::labels:
      return file_message(text_path, process + " read other labels than process 0");
  }
  return {};
}

}  // namespace mrmr::detail
