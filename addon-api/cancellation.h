#pragma once
// A host may cancel its threads (pthread_cancel), also while one of them is
// inside the add-on. glibc carries out a cancellation by unwinding the
// thread's stack, and inside the add-on that cannot end well: the cleanup
// paths close descriptors and wait for workers in destructors, where such an
// unwind ends the process, and an exchange with a worker cut half-way leaves
// it unusable. So each entry point holds cancellation off until it returns;
// the host's request is kept, and takes effect at its thread's next
// cancellation point after the entry, which is at most one request deadline
// later. (Catching the unwind and passing it on after cleaning up would act
// sooner, but only where every destructor on the way may be cut short.)

#include <pthread.h>

#include <cxxabi.h>

namespace orvo {
namespace addon {

class CancellationHeldOff {
 public:
  CancellationHeldOff() noexcept { ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  // Restoring may act on a pending asynchronous cancellation at once: that
  // unwind belongs to the host and must pass, hence not noexcept.
  ~CancellationHeldOff() noexcept(false) {
    int ignored;
    ::pthread_setcancelstate(previous_, &ignored);
  }
  CancellationHeldOff(const CancellationHeldOff&) = delete;
  CancellationHeldOff& operator=(const CancellationHeldOff&) = delete;

 private:
  int previous_ = PTHREAD_CANCEL_ENABLE;
};

// A cancellation that reaches the add-on all the same (a host callback that
// turns cancellation back on and is cancelled) is an unwind of the host's,
// not an error: every catch-all of an entry point lets it pass
// (`catch (const ForcedUnwind&) { throw; }`), since swallowing it aborts.
using ForcedUnwind = abi::__forced_unwind;

// An entry point's body: `operation` runs with cancellation held off, and
// any exception but the host's unwind is answered by `failed`, called inside
// the handler (so that it can describe the exception) and returning what the
// entry point answers then.
template <typename Operation, typename Failure>
auto GuardedEntry(Operation operation, Failure failed) -> decltype(operation()) {
  const CancellationHeldOff held_off;
  try {
    return operation();
  } catch (const ForcedUnwind&) {
    throw;
  } catch (...) {
    return failed();
  }
}

}  // namespace addon
}  // namespace orvo
