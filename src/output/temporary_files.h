// Temporary files that a signal ending the process must not leave behind.
// Each is noted while it exists; a program that writes such files installs
// the handlers once, and a terminating signal then removes every noted file
// before the process ends as the signal's default would end it.
#pragma once

#include <signal.h>

namespace mrmr::detail {

// Notes path for removal on a signal; returns the note's number, or -1 when
// the table is full or the path too long (the file is then only removed by
// its owner). Allocates nothing; may be called from any thread.
int note_temporary_file(const char* path);
// Drops the note (number from note_temporary_file; -1 does nothing).
void forget_temporary_file(int note);

// Holds back every signal of the calling thread while it lives, so that a
// temporary file made and noted under it is never left by a signal that
// comes between the two. (The programs make their result files before any
// other thread is started, so no other thread takes such a signal then.)
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// For a program's main: every catchable signal whose default ends the
// process removes the noted files, then ends it by that default. A signal
// that is ignored or has a handler already is left as it is. SIGXFSZ is
// ignored, so that a write beyond a file-size limit fails with EFBIG and is
// reported like any other failed write.
void remove_temporary_files_on_signals();

}  // namespace mrmr::detail
