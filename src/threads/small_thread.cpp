/*
 * Starts a thread through an attribute object that carries the stack size and is destroyed whether
 * or not the thread started.
 */
#include "threads/small_thread.h"

namespace mrmr::detail {

bool start_small_thread(pthread_t& thread, void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0 &&
                 pthread_create(&thread, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace mrmr::detail
