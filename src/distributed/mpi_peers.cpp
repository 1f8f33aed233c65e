#include "distributed/mpi_peers.h"

#include <algorithm>
#include <cstring>

#include "estimate/bit_rows.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {

namespace {

// What each process brings to the end of a step, ahead of its best's row.
struct StepVote {
  ScoredCandidate best;
  int32_t stop = 0;
};
static_assert(sizeof(StepVote) % sizeof(uint64_t) == 0, "the row after a vote is word-aligned");
constexpr std::size_t kVoteWords = sizeof(StepVote) / sizeof(uint64_t);

StepVote read_vote(const void* at) {
  StepVote vote;
  std::memcpy(&vote, at, sizeof vote);
  return vote;
}

// inout = the better of in and inout by merge_best, with the better one's
// row. The rule of beats is a strict order on (score, index) pairs, the
// indices being distinct, when no score is NaN (none is: relevance and mean
// redundancy are finite and MIQ divides by at least 0.01), so the fold is
// associative and commutative and gives the single-process pick, and the
// row of its owner, whatever order MPI combines the offers in. -0.0 and 0.0
// count as the same score, as in the single-process search. A stop asked
// for by any process travels with the step's best.
void merge_best_op(void* in, void* inout, int* length, MPI_Datatype* type) {
  int bytes = 0;
  MPI_Type_size(*type, &bytes);
  for (int i = 0; i < *length; ++i) {
    const auto* from = static_cast<const unsigned char*>(in) + static_cast<std::ptrdiff_t>(i) * bytes;
    auto* into = static_cast<unsigned char*>(inout) + static_cast<std::ptrdiff_t>(i) * bytes;
    const StepVote offered = read_vote(from);
    StepVote kept = read_vote(into);
    ScoredCandidate best = offered.best;
    merge_best(best, kept.best);
    if (best.index != kept.best.index) {
      std::memcpy(into + sizeof(StepVote), from + sizeof(StepVote),
                  static_cast<std::size_t>(bytes) - sizeof(StepVote));
    }
    kept.best = best;
    kept.stop |= offered.stop;
    std::memcpy(into, &kept, sizeof kept);
  }
}

}  // namespace

MpiPeers::MpiPeers(MPI_Comm comm, const FeaturePartition& partition, const FeatureMatrix& held,
                   int64_t sample_count)
    : comm_(comm),
      partition_(partition),
      held_(held),
      // N is below 2^31, so a row has fewer than 2^26 words.
      used_words_(static_cast<int>(words_for_bits(sample_count))),
      offer_(kVoteWords + static_cast<std::size_t>(held.words_per_row), 0),
      agreed_(offer_.size(), 0) {
  MPI_Comm_rank(comm, &rank_);
  first_ = partition.starts[static_cast<std::size_t>(rank_)];
  const auto vote_bytes = static_cast<int>((kVoteWords + static_cast<std::size_t>(used_words_)) *
                                           sizeof(uint64_t));
  MPI_Type_contiguous(vote_bytes, MPI_BYTE, &vote_type_);
  MPI_Type_commit(&vote_type_);
  MPI_Op_create(merge_best_op, 1, &best_op_);
}

MpiPeers::~MpiPeers() {
  if (best_op_ != MPI_OP_NULL) MPI_Op_free(&best_op_);
  if (vote_type_ != MPI_DATATYPE_NULL) MPI_Type_free(&vote_type_);
}

bool MpiPeers::all_ok(bool ok) {
  int mine = ok ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, comm_);
  return all != 0;
}

ScoredCandidate MpiPeers::best(ScoredCandidate local, bool& stop) {
  const StepVote mine{local, stop ? 1 : 0};
  std::memcpy(offer_.data(), &mine, sizeof mine);
  if (local.index >= 0) {
    const uint64_t* from = held_.row(local.index - first_);
    std::copy(from, from + used_words_, offer_.begin() + kVoteWords);
  }
  MPI_Allreduce(offer_.data(), agreed_.data(), 1, vote_type_, best_op_, comm_);
  const StepVote found = read_vote(agreed_.data());
  stop = found.stop != 0;
  return found.best;
}

const uint64_t* MpiPeers::row(int64_t feature, const uint64_t* local_row) {
  uint64_t* const into = agreed_.data() + kVoteWords;
  // Every process asks for the same feature: all take the same way.
  if (read_vote(agreed_.data()).best.index == feature) return into;
  const int owner = feature_owner(partition_, feature);
  // The owner sends a copy, so that its own rows are only read.
  if (owner == rank_) std::copy(local_row, local_row + used_words_, into);
  MPI_Bcast(into, used_words_, MPI_UINT64_T, owner, comm_);
  // The buffer no longer holds the agreed best's row.
  const StepVote none{};
  std::memcpy(agreed_.data(), &none, sizeof none);
  return into;
}

}  // namespace mrmr::detail
