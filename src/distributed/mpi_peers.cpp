#include "distributed/mpi_peers.h"

#include <algorithm>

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

bool all_ok(void* context, bool ok) {
  auto& peers = *static_cast<MpiPeers*>(context);
  int mine = ok ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, peers.comm);
  return all != 0;
}

ScoredCandidate best(void* context, ScoredCandidate local, bool& stop) {
  auto& peers = *static_cast<MpiPeers*>(context);
  const StepVote mine{local, stop ? 1 : 0};
  StepVote found;
  MPI_Allreduce(&mine, &found, 1, peers.candidate_type, peers.best_op, peers.comm);
  stop = found.stop != 0;
  return found.best;
}

const uint64_t* row(void* context, int64_t feature, const uint64_t* local_row) {
  auto& peers = *static_cast<MpiPeers*>(context);
  const int owner = feature_owner(*peers.partition, feature);
  // The owner only sends: its row is not written.
  uint64_t* words = owner == peers.rank ? const_cast<uint64_t*>(local_row) : peers.row.data();
  MPI_Bcast(words, peers.used_words, MPI_UINT64_T, owner, peers.comm);
  return words;
}

}  // namespace

void open_mpi_peers(MpiPeers& peers, MPI_Comm comm, const FeaturePartition& partition,
                    int64_t sample_count, int64_t words_per_row) {
  peers.comm = comm;
  MPI_Comm_rank(comm, &peers.rank);
  peers.partition = &partition;
  // N is below 2^31, so a row has fewer than 2^26 words.
  peers.used_words = static_cast<int>(words_for_bits(sample_count));
  peers.row.assign(static_cast<std::size_t>(words_per_row), 0);
  MPI_Type_contiguous(static_cast<int>(sizeof(StepVote)), MPI_BYTE, &peers.candidate_type);
  MPI_Type_commit(&peers.candidate_type);
  MPI_Op_create(merge_best_op, 1, &peers.best_op);
}

void close_mpi_peers(MpiPeers& peers) {
  if (peers.best_op != MPI_OP_NULL) MPI_Op_free(&peers.best_op);
  if (peers.candidate_type != MPI_DATATYPE_NULL) MPI_Type_free(&peers.candidate_type);
}

SelectionPeers selection_peers(MpiPeers& peers) { return {&peers, all_ok, best, row}; }

}  // namespace mrmr::detail
