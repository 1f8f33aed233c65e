// The worker threads of one process of a distributed run.
#pragma once

#include <cstdint>

#include <mpi.h>

namespace mrmr::detail {

// Collective over comm. The processes on one host share its hardware
// threads: the CPUs that the launcher may use there (the union of the
// processes' own CPU sets and their launchers'), at least one thread each.
// Each process is let run on that whole set, so that its threads are not
// held to a single core by a launcher that binds each process to one.
int32_t host_thread_share(MPI_Comm comm);

}  // namespace mrmr::detail
