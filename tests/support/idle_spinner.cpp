// Loaded into a renderer worker with LD_PRELOAD by the tests: a thread that
// starts computing a moment after the worker starts and never stops, as a
// worker taken over by a document could while it is idle.
#include <pthread.h>
#include <unistd.h>

namespace {

void* SpinForEver(void*) {
  ::usleep(300'000);
  volatile unsigned long turns = 0;
  for (;;) turns = turns + 1;
  return nullptr;
}

__attribute__((constructor)) void StartSpinning() {
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, SpinForEver, nullptr) == 0) ::pthread_detach(thread);
}

}  // namespace
