#pragma once
// System calls made directly, without the C library's wrapper: for a child
// that shares the host's memory between clone and exec, where the wrapper's
// errno would be the spawning thread's. Answers the result, or -errno.

#include <unistd.h>

#include <cerrno>

namespace svg {

// SVG_CHILD_COPIES_MEMORY: the build's sanitizer (TSan) intercepts clone and
// runs its fork hooks in the child, on the host's own state were it shared;
// the child gets a copy of the memory instead, as where the processor has no
// direct system calls below.
#if defined(__x86_64__) || defined(__aarch64__)
#ifdef SVG_CHILD_COPIES_MEMORY
inline constexpr bool kChildSharesMemory = false;
#else
inline constexpr bool kChildSharesMemory = true;
#endif
#endif

#if defined(__x86_64__)
inline long RawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                       long f = 0) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
inline long RawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                       long f = 0) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc 0"
               : "+r"(x0)
               : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
               : "memory");
  return x0;
}
#else
// Elsewhere the child gets a copy of the memory (a fork-like clone), and the
// wrapper's errno is its own.
inline constexpr bool kChildSharesMemory = false;
inline long RawSyscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                       long f = 0) {
  const long result = ::syscall(number, a, b, c, d, e, f);
  return result < 0 ? -errno : result;
}
#endif

// The error number of a failed call, 0 for success.
inline int Failed(long result) { return result < 0 && result > -4096 ? static_cast<int>(-result) : 0; }

}  // namespace svg
