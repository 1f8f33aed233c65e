// A preloaded library that makes allocations fail on purpose, for the tests
// of what a program does when memory runs out at any point.
//
// Counting starts when main is entered (what the C and C++ runtimes allocate
// before is theirs). Every call of malloc, calloc, realloc, the aligned
// allocators (operator new comes through malloc) and pthread_create is one
// position. The environment says what happens:
//   FAIL_ALLOCATION_AT=k      position k (from 1) fails; 0 or unset: none
//   FAIL_ALLOCATION_ONWARD=1  and every position after it fails too
//   FAIL_ALLOCATION_REPORT=f  the number of positions passed is written to
//                             file f when main returns
//   FAIL_THREAD_STARTS=1      besides, every pthread_create fails, from the
//                             start of the process on
// A failed allocation returns null with errno ENOMEM; a failed
// pthread_create returns EAGAIN.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> positions{0};
long fail_at = 0;
bool onward = false;
int (*program_main)(int, char**, char**) = nullptr;
using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
Create real_create = nullptr;

// Whether the position now reached fails.
bool fails() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  const long position = positions.fetch_add(1) + 1;
  return fail_at > 0 && (position == fail_at || (onward && position > fail_at));
}

long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

int counting_main(int argc, char** argv, char** env) {
  fail_at = number_from("FAIL_ALLOCATION_AT");
  onward = number_from("FAIL_ALLOCATION_ONWARD") != 0;
  const char* report = std::getenv("FAIL_ALLOCATION_REPORT");
  // Looked up before counting starts: the lookup may allocate.
  real_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  counting.store(true);
  const int status = program_main(argc, argv, env);
  counting.store(false);
  if (report != nullptr) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", positions.load());
    const int fd = ::open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
      if (::close(fd) != 0 || !written) std::abort();  // a count that is not there fails the test
    }
  }
  return status;
}

void* refused() {
  errno = ENOMEM;
  return nullptr;
}

}  // namespace

extern "C" {

using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(),
                          void (*)(), void*);

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  program_main = main;
  const auto start = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  return start(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t size) { return fails() ? refused() : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return fails() ? refused() : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) {
  return fails() ? refused() : __libc_realloc(memory, size);
}

void* memalign(size_t alignment, size_t size) {
  return fails() ? refused() : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (fails()) return ENOMEM;
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *out = memory;
  return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                   void* argument) {
  static const bool no_threads = number_from("FAIL_THREAD_STARTS") != 0;
  if (no_threads) return EAGAIN;
  if (real_create == nullptr) {  // a thread started before main
    real_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  }
  if (fails()) return EAGAIN;
  return real_create(thread, attributes, body, argument);
}

}  // extern "C"
