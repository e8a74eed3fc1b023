#pragma once
// The one thread of the host's process that starts workers. The kernel sends
// a worker its parent-death signal when the *thread* that created it ends, so
// workers are created by a thread that lives as long as the process: started
// on first need, never joined, all signals blocked. A child forked from the
// host gets a thread of its own on its first need.

#include <functional>

namespace svg {

// Its name, which a child bears until its exec.
inline constexpr const char kSpawnerThreadName[] = "svg-spawner";

// Runs `job` on the spawner thread and returns once it has run. Where no
// thread can be started, `job` runs on the calling thread instead (its
// workers then die with that thread rather than with the process).
// On the spawner thread itself, `job` runs at once.
void RunOnSpawnerThread(const std::function<void()>& job);

// Runs `job` on the spawner thread later, without waiting for it; false
// (and `job` never runs) when there is no spawner thread or no memory for
// the job. `job` must not throw.
bool PostToSpawnerThread(std::function<void()> job) noexcept;

}  // namespace svg
