// The check that every process of a distributed run was given the same
// command line (the program's criterion and the number of file names) and
// read the same dataset. Each process reads the files under their names on
// its own host, and hosts may see different files under one name; a process
// that read other counts, or took another way through the arguments, would
// wait for peers that never come, one that read other labels would give a
// plausible but wrong ranking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mpi.h>

#include "mrmr/criterion.h"

namespace mrmr::detail {

// What a process was given and read, as far as the processes must agree on
// it.
struct ReadFingerprint {
  int32_t criterion = 0;
  int32_t file_names = 0;     // the command line's, the program's name not counted
  int64_t samples = 0;
  int64_t features = 0;
  int64_t packed_bytes = -1;  // the packed feature file's size; -1: none or not known
  uint64_t label_hash = 0;    // hash_labels of the labels; 0 before they are read
};

// What the command line says, before anything is opened.
ReadFingerprint command_fingerprint(Criterion criterion, int argc);

// Adds what the text file's header says, and the packed file's size.
void add_header(ReadFingerprint& fingerprint, int64_t samples, int64_t features,
                const char* packed_path);

// A 64-bit hash of the labels as read: the n class codes in order and the
// label value of each class.
uint64_t hash_labels(const int16_t* codes, int64_t n, const std::vector<int64_t>& classes);

// Collective over comm: compares every process's fingerprint with that of
// process 0, field by field in the order criterion, number of file names,
// sample count, feature count, packed file size, labels (a packed size that
// one of the two does not know is not compared). The same message on every
// process, naming the lowest-numbered process that differs and what differs;
// empty when all agree. The paths name the files in the messages on the
// dataset; before the header is read they are not used. Allocates only after
// the last collective, so a failed allocation (std::bad_alloc) leaves no
// process waiting.
std::string find_disagreement(MPI_Comm comm, const ReadFingerprint& mine,
                              const std::string& text_path, const std::string& packed_path);

}  // namespace mrmr::detail
