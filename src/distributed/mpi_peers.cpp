#include "distributed/mpi_peers.h"

#include <algorithm>
#include <new>

#include "estimate/bit_rows.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {

namespace {

// What each process brings to the end of a step.
struct StepVote {
  ScoredCandidate best;
  int32_t stop = 0;
};

// inout = the better of in and inout by merge_best. The rule of beats is a
// strict order on (score, index) pairs, the indices being distinct, when no
// score is NaN (none is: relevance and mean redundancy are finite and MIQ
// divides by at least 0.01), so the fold is associative and commutative and
// gives the single-process pick whatever order MPI combines the bests in.
// -0.0 and 0.0 count as the same score, as in the single-process search.
// A stop asked for by any process travels with the step's best.
void merge_best_op(void* in, void* inout, int* length, MPI_Datatype* /*type*/) {
  const auto* from = static_cast<const StepVote*>(in);
  auto* into = static_cast<StepVote*>(inout);
  for (int i = 0; i < *length; ++i) {
    ScoredCandidate best = from[i].best;
    merge_best(best, into[i].best);
    into[i].best = best;
    into[i].stop = into[i].stop | from[i].stop;
  }
}

}  // namespace

MpiPeers::MpiPeers(MPI_Comm comm, const FeaturePartition& partition, int64_t sample_count,
                   int64_t words_per_row)
    : comm_(comm),
      partition_(partition),
      // N is below 2^31, so a row has fewer than 2^26 words.
      used_words_(static_cast<int>(words_for_bits(sample_count))),
      row_(static_cast<std::size_t>(words_per_row), 0),
      words_per_row_(words_per_row) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Type_contiguous(static_cast<int>(sizeof(StepVote)), MPI_BYTE, &candidate_type_);
  MPI_Type_commit(&candidate_type_);
  MPI_Op_create(merge_best_op, 1, &best_op_);
}

MpiPeers::~MpiPeers() {
  if (best_op_ != MPI_OP_NULL) MPI_Op_free(&best_op_);
  if (candidate_type_ != MPI_DATATYPE_NULL) MPI_Type_free(&candidate_type_);
}

bool MpiPeers::all_ok(bool ok) {
  int mine = ok ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, comm_);
  return all != 0;
}

ScoredCandidate MpiPeers::best(ScoredCandidate local, bool& stop) {
  const StepVote mine{local, stop ? 1 : 0};
  StepVote found;
  MPI_Allreduce(&mine, &found, 1, candidate_type_, best_op_, comm_);
  stop = found.stop != 0;
  return found.best;
}

const uint64_t* MpiPeers::row(int64_t feature, const uint64_t* local_row) {
  const int owner = feature_owner(partition_, feature);
  // The owner sends a copy, so that its own rows are only read.
  if (owner == rank_) std::copy(local_row, local_row + used_words_, row_.begin());
  MPI_Bcast(row_.data(), used_words_, MPI_UINT64_T, owner, comm_);
  return row_.data();
}

int64_t MpiPeers::most(int64_t value) {
  int64_t found = 0;
  MPI_Allreduce(&value, &found, 1, MPI_INT64_T, MPI_MAX, comm_);
  return found;
}

bool MpiPeers::reserve_planes(int64_t planes) {
  try {
    planes_.assign(static_cast<std::size_t>(planes * words_per_row_), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

const uint64_t* MpiPeers::planes(int64_t feature, const uint64_t* local_planes, int32_t& levels) {
  const int owner = feature_owner(partition_, feature);
  MPI_Bcast(&levels, 1, MPI_INT32_T, owner, comm_);
  // Each plane travels as the words that hold samples; the room set aside
  // holds every plane (reserve_planes), its padding words 0.
  const int64_t count = std::max(1, levels - 1);
  if (owner == rank_) {
    for (int64_t p = 0; p < count; ++p) {
      std::copy(local_planes + p * words_per_row_, local_planes + p * words_per_row_ + used_words_,
                planes_.begin() + p * words_per_row_);
    }
  }
  MPI_Datatype plane_type = MPI_DATATYPE_NULL;
  MPI_Type_vector(static_cast<int>(count), used_words_, static_cast<int>(words_per_row_),
                  MPI_UINT64_T, &plane_type);
  MPI_Type_commit(&plane_type);
  MPI_Bcast(planes_.data(), 1, plane_type, owner, comm_);
  MPI_Type_free(&plane_type);
  return planes_.data();
}

}  // namespace mrmr::detail
