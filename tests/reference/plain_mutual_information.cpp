/*
 * Estimates mutual information by counting: two columns are tallied into count tables, the counts
 * become probabilities, and one pass over the joint cells sums the terms. The tables live in
 * scratch, one slot per worker, so calls at the same time need different slots, and
 * allocate_scratch must have succeeded before. An estimate expects its slot to be zero:
 * build_tables clears the counts, but leaves the probabilities for its caller to read and then
 * clear, as mutual_information does.
 */
#include "reference/plain_mutual_information.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "estimate/log_of_two.h"

namespace reference {

using mrmr::detail::log_of_two;

ScratchSlots scratch;

namespace {

template <typename T>
T* allocate_zeroed_lines(int stride) {
  // aligned_alloc wants a size that is a multiple of the alignment; each stride is already a
  // multiple of 64 bytes, which also puts every slot on a 64-byte boundary.
  const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(stride) * kWorkerCount;
  void* memory = std::aligned_alloc(64, bytes);
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return static_cast<T*>(memory);
}

template <typename T>
T* slot_table(T* array, int stride, int32_t slot) {
  return array + static_cast<std::ptrdiff_t>(stride) * slot;
}

}  // namespace

bool allocate_scratch() {
  // scratch is set only once all six arrays exist, so one pointer speaks for them all. No lock is
  // taken, so the first call must end before workers start.
  if (scratch.first_counts != nullptr) return true;
  ScratchSlots s;
  s.first_counts = allocate_zeroed_lines<int32_t>(kFirstSlotStride);
  s.second_counts = allocate_zeroed_lines<int32_t>(kSecondSlotStride);
  s.joint_counts = allocate_zeroed_lines<int32_t>(kJointSlotStride);
  s.first_probs = allocate_zeroed_lines<float>(kFirstSlotStride);
  s.second_probs = allocate_zeroed_lines<float>(kSecondSlotStride);
  s.joint_probs = allocate_zeroed_lines<float>(kJointSlotStride);
  if (!s.first_counts || !s.second_counts || !s.joint_counts || !s.first_probs ||
      !s.second_probs || !s.joint_probs) {
    // free does nothing on null, so the arrays that failed need no test.
    std::free(s.first_counts);
    std::free(s.second_counts);
    std::free(s.joint_counts);
    std::free(s.first_probs);
    std::free(s.second_probs);
    std::free(s.joint_probs);
    return false;
  }
  scratch = s;
  return true;
}

int32_t table_size(const int16_t* column, int32_t n) {
  int16_t largest = column[0];
  for (int32_t j = 1; j < n; ++j) {
    if (column[j] > largest) largest = column[j];
  }
  return static_cast<int32_t>(largest) + 1;
}

ProbabilityTables build_tables(const int16_t* first, const int16_t* second, int32_t n,
                               int32_t slot) {
  int32_t* first_counts = slot_table(scratch.first_counts, kFirstSlotStride, slot);
  int32_t* second_counts = slot_table(scratch.second_counts, kSecondSlotStride, slot);
  int32_t* joint_counts = slot_table(scratch.joint_counts, kJointSlotStride, slot);
  float* first_probs = slot_table(scratch.first_probs, kFirstSlotStride, slot);
  float* second_probs = slot_table(scratch.second_probs, kSecondSlotStride, slot);
  float* joint_probs = slot_table(scratch.joint_probs, kJointSlotStride, slot);

  const int32_t first_size = table_size(first, n);
  const int32_t second_size = table_size(second, n);
  const int32_t cell_count = first_size * second_size;

  for (int32_t j = 0; j < n; ++j) {
    const int32_t a = first[j];
    const int32_t b = second[j];
    ++first_counts[a];
    ++second_counts[b];
    // Rows are as wide as the first column's table: with first_size 3, a = 2 and b = 1 fall in
    // cell 1 * 3 + 2 = 5.
    ++joint_counts[b * first_size + a];
  }

  const float nf = static_cast<float>(n);
  for (int32_t v = 0; v < first_size; ++v) {
    first_probs[v] = static_cast<float>(first_counts[v]) / nf;
  }
  for (int32_t v = 0; v < second_size; ++v) {
    second_probs[v] = static_cast<float>(second_counts[v]) / nf;
  }
  for (int32_t c = 0; c < cell_count; ++c) {
    joint_probs[c] = static_cast<float>(joint_counts[c]) / nf;
  }

  // Counts left here would add to the next estimate in this slot. Only the joint cells in use are
  // cleared: 4 for two binary columns, not the full 409600.
  std::memset(first_counts, 0, sizeof(int32_t) * kFirstTableSize);
  std::memset(second_counts, 0, sizeof(int32_t) * kSecondTableSize);
  std::memset(joint_counts, 0, sizeof(int32_t) * static_cast<std::size_t>(cell_count));

  return ProbabilityTables{joint_probs, cell_count, first_probs,
                           first_size,  second_probs, second_size};
}

float mutual_information(const int16_t* first, const int16_t* second, int32_t n,
                         int32_t slot) {
  const ProbabilityTables t = build_tables(first, second, n, slot);
  float sum = 0.0f;
  for (int32_t c = 0; c < t.cell_count; ++c) {
    const float p = t.joint[c];
    // An empty cell adds nothing, but its logarithm would be minus infinity and the product NaN.
    if (!(p > 0.0f)) continue;
    // Undoes the cell index: with first_size 3, cell 5 gives 5 % 3 = 2 here and 5 / 3 = 1 below.
    const float px = t.first_marginal[c % t.first_size];
    if (!(px > 0.0f)) continue;
    const float py = t.second_marginal[c / t.first_size];
    if (!(py > 0.0f)) continue;
    // For two equal columns, half 0 and half 1, cells 0 and 3 each give log(0.5 / 0.5 / 0.5) *
    // 0.5, together log 2, hence 1 bit.
    sum = sum + ::logf((p / px) / py) * p;
  }
  // This has to wait until the sum is done, since t points into these tables.
  std::memset(slot_table(scratch.first_probs, kFirstSlotStride, slot), 0,
              sizeof(float) * kFirstTableSize);
  std::memset(slot_table(scratch.second_probs, kSecondSlotStride, slot), 0,
              sizeof(float) * kSecondTableSize);
  std::memset(slot_table(scratch.joint_probs, kJointSlotStride, slot), 0,
              sizeof(float) * static_cast<std::size_t>(t.cell_count));
  return sum / log_of_two();
}

}  // namespace reference
