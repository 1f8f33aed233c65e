// The watch that every process of a distributed run keeps on its peers, so
// that a process that is lost (killed, or cut off with its host's link) ends
// the run within seconds instead of leaving the others waiting in a
// collective that never completes: MPI over TCP notices neither in time.
// A thread of each process sends every peer a small beat on a communicator
// of its own and notes the beats it receives. A peer not heard from for
// kLostAfter is lost: the lowest-numbered process that is not itself cut
// off prints one line naming the lowest-numbered lost process and the
// host it ran on, and every process that notices the loss ends with status
// 1 at once, whatever its main thread is doing. The thread needs
// MPI_THREAD_MULTIPLE; where MPI gives less, there is no watch.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <mpi.h>
#include <unistd.h>

namespace mrmr::detail {

inline constexpr std::chrono::milliseconds kBeatEvery{200};
inline constexpr std::chrono::milliseconds kLostAfter{4000};

class PeerWatch {
 public:
  // Collective over comm. `subject` begins the line on a loss (the file
  // the run reads; empty for none), after `line_start`; the line goes to
  // the descriptor `output`.
  PeerWatch(MPI_Comm comm, std::string subject, int output = STDOUT_FILENO,
            std::string line_start = {});
  // Collective: each process tells its peers that it is leaving and waits
  // until all have, so that no beat is left unmatched. Left by an
  // exception, it stops the watch at once instead.
  ~PeerWatch();
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;

 private:
  void watch();
  [[noreturn]] void lost(const std::vector<bool>& silent) const;

  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  int size_ = 1;
  std::string subject_;
  int output_ = 1;
  std::string line_start_;
  std::vector<std::string> hosts_;  // each process's host name
  std::atomic<bool> leaving_{false};
  std::atomic<bool> abandoned_{false};
  std::thread thread_;
};

// The line printed when `process`, on `host`, is lost.
std::string lost_process_message(const std::string& subject, int process, const std::string& host);

}  // namespace mrmr::detail
