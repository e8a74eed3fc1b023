#pragma once
// The one thread of the host's process that starts workers. The kernel sends
// a worker its parent-death signal when the *thread* that created it ends, so
// workers are created by a thread that lives as long as the process: started
// on first need, never joined, all signals blocked. A child forked from the
// host gets a thread of its own on its first need.

#include <chrono>
#include <functional>

namespace svg {

// Its name, which a child bears until its exec.
inline constexpr const char kSpawnerThreadName[] = "svg-spawner";

// How long a caller waits for the spawner thread to take up its job: far
// beyond a queue of starts that each end within their own bounds, so that
// only a thread that no longer runs (a runtime's lock that a fork left held,
// say) makes a caller give up.
inline constexpr std::chrono::milliseconds kSpawnerPatience{20'000};

// Runs `job` on the spawner thread and returns once it has run: true. False,
// and `job` never runs, when the thread has not taken it up within
// `patience`. Jobs that a caller waits for go before posted ones. Where no
// thread can be started, `job` runs on the calling thread instead (its
// workers then die with that thread rather than with the process).
// On the spawner thread itself, `job` runs at once. What `job` throws is
// thrown here.
bool RunOnSpawnerThread(const std::function<void()>& job,
                        std::chrono::milliseconds patience = kSpawnerPatience);

// Runs `job` on the spawner thread later, without waiting for it; false
// (and `job` never runs) when there is no spawner thread or no memory for
// the job. `job` must not throw.
bool PostToSpawnerThread(std::function<void()> job) noexcept;

// Runs `task` on the spawner thread at `when` or soon after, once. One such
// time is kept, the earliest asked for, and one task: every caller passes the
// same. False when there is no spawner thread.
bool WakeSpawnerAt(std::chrono::steady_clock::time_point when, void (*task)() noexcept) noexcept;

}  // namespace svg
