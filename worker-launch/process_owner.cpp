#include "process_owner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace svg {
namespace {

std::atomic<uint64_t> g_generation{0};

// The id is kept in a page that the kernel empties in every child a fork
// makes, however the host forks (fork(), _Fork(), a raw clone: none of them
// need run our fork handlers). A child finds 0 there and asks the kernel once.
// Without such a page (kernels before 4.14) every question goes to the kernel.
using KeptId = std::atomic<pid_t>;
constexpr uintptr_t kNoPage = 1;
std::atomic<uintptr_t> g_kept{0};  // 0: not made yet

KeptId* MakeKeptId() noexcept {
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  if (::madvise(page, 4096, MADV_WIPEONFORK) != 0) {
    ::munmap(page, 4096);
    return nullptr;
  }
  return new (page) KeptId(0);
}

KeptId* Kept() noexcept {
  uintptr_t kept = g_kept.load(std::memory_order_acquire);
  if (kept == 0) {
    KeptId* made = MakeKeptId();
    const uintptr_t mine = made != nullptr ? reinterpret_cast<uintptr_t>(made) : kNoPage;
    if (g_kept.compare_exchange_strong(kept, mine, std::memory_order_acq_rel)) {
      kept = mine;
    } else if (made != nullptr) {
      ::munmap(made, 4096);  // another thread's page came first
    }
  }
  return kept == kNoPage ? nullptr : reinterpret_cast<KeptId*>(kept);
}

}  // namespace

pid_t CurrentProcessId() noexcept {
  KeptId* kept = Kept();
  if (kept == nullptr) return ::getpid();
  pid_t id = kept->load(std::memory_order_relaxed);
  if (id == 0) {
    id = ::getpid();
    kept->store(id, std::memory_order_relaxed);
  }
  return id;
}

ProcessOwner::ProcessOwner() noexcept
    : pid_(CurrentProcessId()), generation_(g_generation.load(std::memory_order_relaxed)) {}

bool ProcessOwner::Here() const noexcept {
  return generation_ == g_generation.load(std::memory_order_relaxed) && pid_ == CurrentProcessId();
}

void BeginForkGeneration() noexcept { g_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace svg
