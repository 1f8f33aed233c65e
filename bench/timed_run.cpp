// Runs one program and reports its wall time and peak resident memory.
//
//   timed_run OUT PROGRAM [ARGS...]
//
// Runs PROGRAM with standard input from /dev/null and standard output to the
// file OUT, waits for it with wait4 and prints
//   wall_seconds S
//   max_rss_bytes B
//   exit_status X     (the exit code, or 128 + the signal number)
// Exits 0 when it could run the program at all, 2 otherwise.
//
// Why not measure from the benchmark runner directly: Linux counts the
// resident memory a process had before exec into its peak, and a child that
// a large process starts with vfork or fork begins with that process's
// memory. Started from this small program instead, the figure is the
// program's own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timed_run OUT PROGRAM [ARGS...]\n");
    return 2;
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) {
    std::fprintf(stderr, "timed_run: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  const double start = now_seconds();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "timed_run: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "timed_run: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const double wall = now_seconds() - start;
  if (waited < 0) {
    std::fprintf(stderr, "timed_run: wait4: %s\n", std::strerror(errno));
    return 2;
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_seconds %.6f\n", wall);
  std::printf("max_rss_bytes %lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
  std::printf("exit_status %d\n", exit_status);
  return 0;
}
