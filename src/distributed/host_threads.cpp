/*
 * Turns the CPUs open to a host's processes into a thread count for each, and gathers those counts
 * as weights. The processes of a host are found by splitting comm by shared memory. Their CPU
 * masks are then combined by a bitwise OR, so all of them divide the same total.
 */
#include "distributed/host_threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mrmr::detail {

int32_t host_thread_share(MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm host;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &host);
  int host_rank = 0;
  int host_size = 1;
  MPI_Comm_rank(host, &host_rank);
  MPI_Comm_size(host, &host_size);

  cpu_set_t own;
  cpu_set_t launcher;
  CPU_ZERO(&own);
  CPU_ZERO(&launcher);
  sched_getaffinity(0, sizeof own, &own);
  // The process that started this one (mpirun or its daemon) is not bound.
  if (sched_getaffinity(getppid(), sizeof launcher, &launcher) != 0) CPU_ZERO(&launcher);
  cpu_set_t mine;
  CPU_OR(&mine, &own, &launcher);
  cpu_set_t all;
  MPI_Allreduce(&mine, &all, static_cast<int>(sizeof all), MPI_BYTE, MPI_BOR, host);
  MPI_Comm_free(&host);

  const int total = CPU_COUNT(&all);
  if (total == 0) return 1;
  if (!CPU_EQUAL(&all, &own)) sched_setaffinity(0, sizeof all, &all);  // a hint; may fail
  // The first total % host_size processes take one CPU more: 10 CPUs among 4 processes give 3, 3,
  // 2, 2. With fewer CPUs than processes, the maximum below lifts a share of 0 to 1.
  const int share = total / host_size + (host_rank < total % host_size ? 1 : 0);
  return std::max(share, 1);
}

std::vector<int32_t> thread_weights(MPI_Comm comm, int32_t threads) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  std::vector<int32_t> weights(static_cast<std::size_t>(size));
  MPI_Allgather(&threads, 1, MPI_INT32_T, weights.data(), 1, MPI_INT32_T, comm);
  return weights;
}

}  // namespace mrmr::detail
