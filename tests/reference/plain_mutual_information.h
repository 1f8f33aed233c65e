// Mutual information in bits between two discrete columns, estimated from
// counts in fixed per-worker scratch slots.
#pragma once

#include <cstdint>

namespace reference {

inline constexpr int kWorkerCount = 8;
inline constexpr int kFirstTableSize = 1600;
inline constexpr int kSecondTableSize = 256;
inline constexpr int kJointTableSize = kFirstTableSize * kSecondTableSize;

// The tables of one slot sit behind each other in each array; every slot
// starts on a cache line of its own so that workers never share a line.
inline constexpr int kFirstSlotStride = kFirstTableSize;    // 6400 bytes
inline constexpr int kSecondSlotStride = kSecondTableSize;  // 1024 bytes
inline constexpr int kJointSlotStride = kJointTableSize;    // 1638400 bytes

struct ScratchSlots {
  int32_t* first_counts = nullptr;
  int32_t* second_counts = nullptr;
  int32_t* joint_counts = nullptr;
  float* first_probs = nullptr;
  float* second_probs = nullptr;
  float* joint_probs = nullptr;
};

// Process-wide scratch tables, all zero whenever no estimate runs in a slot.
extern ScratchSlots scratch;

struct ProbabilityTables {
  const float* joint;
  int32_t cell_count;
  const float* first_marginal;
  int32_t first_size;
  const float* second_marginal;
  int32_t second_size;
};

// Allocates the six scratch arrays zero-filled; later calls do nothing.
// Returns false when the memory cannot be had.
bool allocate_scratch();

// Largest of the n values plus one (n >= 1).
int32_t table_size(const int16_t* column, int32_t n);

// Counts both columns into the slot, turns the counts into probabilities and
// clears the counts again. first holds 0..1599, second 0..255, n >= 1.
ProbabilityTables build_tables(const int16_t* first, const int16_t* second, int32_t n,
                               int32_t slot);

// Sum over the joint cells of p * log(p / px / py), in bits; leaves the slot zero.
float mutual_information(const int16_t* first, const int16_t* second, int32_t n,
                         int32_t slot);

}  // namespace reference
