#include "distributed/peer_watch.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

namespace mrmr::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBeatTag = 1;
constexpr char kBeat = 0;
constexpr char kLeaving = 1;

// The line and its end in one write, so that it is not split by the main
// thread's output; nothing else is printed after it.
void write_line(int output, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(output, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

std::string lost_process_message(const std::string& subject, int process, const std::string& host) {
  std::string line = subject.empty() ? "" : subject + ": ";
  return line + "process " + std::to_string(process) + " on host " + host + " was lost";
}

PeerWatch::PeerWatch(MPI_Comm comm, std::string subject, int output, std::string line_start)
    : subject_(std::move(subject)), output_(output), line_start_(std::move(line_start)) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Query_thread(&provided);
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &size_);
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  std::vector<char> names(static_cast<std::size_t>(size_) * MPI_MAX_PROCESSOR_NAME);
  MPI_Allgather(name, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, names.data(), MPI_MAX_PROCESSOR_NAME,
                MPI_CHAR, comm);
  for (int r = 0; r < size_; ++r) {
    const char* at = names.data() + static_cast<std::size_t>(r) * MPI_MAX_PROCESSOR_NAME;
    hosts_.emplace_back(at, strnlen(at, MPI_MAX_PROCESSOR_NAME));
  }
  // Every process must agree on whether there is a watch: one that waits
  // for beats that never come would take its peers for lost.
  int mine = provided >= MPI_THREAD_MULTIPLE ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, comm);
  if (all == 0 || size_ == 1) return;
  MPI_Comm_dup(comm, &comm_);
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // Without a thread there is no watch on this process; its peers would
    // take it for lost, so the run cannot go on safely.
    write_line(output_, line_start_ + "cannot start the thread that watches the other processes");
    ::_exit(1);
  }
}

PeerWatch::~PeerWatch() {
  if (!thread_.joinable()) return;
  // Left by an exception, on the way to MPI_Abort: the peers, still in the
  // run, would never say that they leave too.
  const bool abandoned = std::uncaught_exceptions() > 0;
  abandoned_.store(abandoned);
  leaving_.store(true);
  thread_.join();
  if (!abandoned) MPI_Comm_free(&comm_);
}

void PeerWatch::watch() {
  const std::size_t size = static_cast<std::size_t>(size_);
  std::vector<MPI_Request> receives(size, MPI_REQUEST_NULL);
  std::vector<MPI_Request> sends(size, MPI_REQUEST_NULL);
  std::vector<char> received(size, kBeat);
  std::vector<char> sent(size, kBeat);
  std::vector<Clock::time_point> heard(size, Clock::now());
  std::vector<bool> gone(size, false);  // the peer has said it leaves
  gone[static_cast<std::size_t>(rank_)] = true;
  const auto receive = [&](std::size_t peer) {
    MPI_Irecv(&received[peer], 1, MPI_CHAR, static_cast<int>(peer), kBeatTag, comm_, &receives[peer]);
  };
  for (std::size_t peer = 0; peer < size; ++peer) {
    if (!gone[peer]) receive(peer);
  }
  std::vector<bool> said_leaving(size, false);
  Clock::time_point last_beat = Clock::now() - kBeatEvery;
  while (!abandoned_.load()) {
    // Everything that has arrived first, so that a watch that was not run
    // for a while does not take its peers' silence for theirs.
    for (std::size_t peer = 0; peer < size; ++peer) {
      int done = 0;
      while (!gone[peer] && receives[peer] != MPI_REQUEST_NULL) {
        MPI_Test(&receives[peer], &done, MPI_STATUS_IGNORE);
        if (done == 0) break;
        heard[peer] = Clock::now();
        if (received[peer] == kLeaving) {
          gone[peer] = true;
        } else {
          receive(peer);
        }
      }
    }
    const bool leaving = leaving_.load();
    const Clock::time_point now = Clock::now();
    const bool beat_due = now - last_beat >= kBeatEvery;
    if (beat_due) last_beat = now;
    // One message in flight to each peer at most; the word that this
    // process leaves follows the beat before it, and is the last.
    bool all_sent = true;
    for (std::size_t peer = 0; peer < size; ++peer) {
      if (peer == static_cast<std::size_t>(rank_)) continue;
      int done = 1;
      if (sends[peer] != MPI_REQUEST_NULL) MPI_Test(&sends[peer], &done, MPI_STATUS_IGNORE);
      if (done == 0) {
        all_sent = false;
      } else if (!said_leaving[peer] && (leaving || beat_due)) {
        sent[peer] = leaving ? kLeaving : kBeat;
        said_leaving[peer] = leaving;
        MPI_Isend(&sent[peer], 1, MPI_CHAR, static_cast<int>(peer), kBeatTag, comm_, &sends[peer]);
        all_sent = false;
      } else if (!said_leaving[peer]) {
        all_sent = false;
      }
    }
    if (all_sent && std::all_of(gone.begin(), gone.end(), [](bool g) { return g; })) return;
    // Peers lost at once (a host's processes) fall silent within a beat of
    // each other: once one has been silent too long, those silent for half
    // as long are lost with it.
    bool any_lost = false;
    std::vector<bool> silent(size, false);
    for (std::size_t peer = 0; peer < size; ++peer) {
      any_lost = any_lost || (!gone[peer] && now - heard[peer] > kLostAfter);
      silent[peer] = !gone[peer] && now - heard[peer] > kLostAfter / 2;
    }
    if (any_lost) lost(silent);
    // Leaving waits only on the peers' words, which come within a round.
    std::this_thread::sleep_for(std::chrono::milliseconds(leaving ? 1 : 20));
  }
}

void PeerWatch::lost(const std::vector<bool>& silent) const {
  const auto first_lost = static_cast<int>(std::find(silent.begin(), silent.end(), true) - silent.begin());
  // The lowest-numbered process that is not lost to this one speaks: this
  // one, when every process before it is silent. Only on the side of a
  // split that holds at least half the processes: those cut off from most
  // of the others (their host's link down) end without a word, which might
  // still reach the launcher when the link comes back.
  const auto heard = static_cast<int>(std::count(silent.begin(), silent.end(), false));
  const bool speaks = 2 * heard >= size_ &&
                      std::all_of(silent.begin(), silent.begin() + rank_, [](bool s) { return s; });
  if (speaks) {
    write_line(output_, line_start_ + lost_process_message(
                                          subject_, first_lost,
                                          hosts_[static_cast<std::size_t>(first_lost)]));
  } else {
    // The one that speaks is let do so before this process ends, as a
    // launcher may end the others at the first that fails.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ::_exit(1);
}

}  // namespace mrmr::detail
