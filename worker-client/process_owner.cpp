/*
 * Tells whether an object is still in the process that made it, by pid and fork generation.
 */
#include "process_owner.h"

#include <unistd.h>

#include <atomic>

namespace svg {
namespace {

std::atomic<uint64_t> g_generation{0};

}  // namespace

ProcessOwner::ProcessOwner() noexcept
    : pid_(::getpid()), generation_(g_generation.load(std::memory_order_relaxed)) {}

bool ProcessOwner::Here() const noexcept {
  // The generation tells processes apart even when a pid is reused.
  return generation_ == g_generation.load(std::memory_order_relaxed) && pid_ == ::getpid();
}

void BeginForkGeneration() noexcept { g_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace svg
