// The worker threads of one process of a distributed run.
#pragma once

#include <cstdint>
#include <vector>

#include <mpi.h>

namespace mrmr::detail {

// Collective over comm. The processes on one host share its hardware
// threads: the CPUs that the launcher may use there (the union of the
// processes' own CPU sets and their launchers'), at least one thread each.
// Each process is let run on that whole set, so that its threads are not
// held to a single core by a launcher that binds each process to one.
int32_t host_thread_share(MPI_Comm comm);

// Collective over comm: every process's `threads`, in process order, the
// weights of the blocks of the features (feature_partition.h).
std::vector<int32_t> thread_weights(MPI_Comm comm, int32_t threads);

}  // namespace mrmr::detail
