/*
 * Each replaced entry point calls its glibc counterpart and passes the result through one check
 * that sets a process-wide flag on null. The signal handler reads that flag to choose between the
 * configured exit code and the signal's own death. Later successes leave the flag set, so
 * ForgetAllocationFailures() must run before work whose failures are to be judged alone.
 */
#include "worker/memory_guard.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <initializer_list>

#include "worker/own_death.h"

// glibc's own allocator under its exported internal names: the replacements
// below forward to it and only note failures.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_allocation_failed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
volatile sig_atomic_t g_out_of_memory_exit_code = 1;

void* Noted(void* pointer) {
  if (pointer == nullptr) g_allocation_failed.store(true, std::memory_order_relaxed);
  return pointer;
}

// A power of two shares no bit with its predecessor: 16 & 15 is 0, while 24 & 23 is 16. Zero would
// pass that test too, hence the separate check.
bool PowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void OnFatalSignal(int signal_number) {
  // _exit skips atexit handlers and destructors, which could allocate or wait for a lock the
  // interrupted code holds.
  if (g_allocation_failed.load(std::memory_order_relaxed)) _exit(g_out_of_memory_exit_code);
  // Not ours to explain: die of the same signal, as without the handler.
  svg::renderer::DieOf(signal_number);
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Noted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return Noted(__libc_calloc(count, size)); }

void* realloc(void* pointer, size_t size) {
  void* result = __libc_realloc(pointer, size);
  // realloc(p, 0) frees and may answer null without failing.
  return size == 0 ? result : Noted(result);
}

void* memalign(size_t alignment, size_t size) { return Noted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) {
  return Noted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  // With 8-byte pointers, 4 is refused although it is a power of two. `*result` is written on
  // success only.
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* pointer = Noted(__libc_memalign(alignment, size));
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"

namespace svg::renderer {

void ExitOnFatalSignalAfterAllocationFailure(int exit_code) {
  // Stored before the handlers go in, so none of them can run with the initial 1.
  g_out_of_memory_exit_code = exit_code;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGABRT, SIGTRAP, SIGSEGV, SIGBUS}) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

void ForgetAllocationFailures() { g_allocation_failed.store(false, std::memory_order_relaxed); }

bool AllocationFailed() { return g_allocation_failed.load(std::memory_order_relaxed); }

}  // namespace svg::renderer
