// The benchmark's own executable started again in a role of its own (a busy
// process, a fresh host for a first decode), with posix_spawn: no fork
// handlers of the add-on run in this process for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// The option that makes main() hand over to RunChildRole.
inline constexpr char kRoleOption[] = "--child-role=";

// Starts this executable with --child-role=<role> and `arguments`; its
// standard output goes to `output` when that is not -1. Throws
// std::runtime_error when it cannot start.
pid_t SpawnRole(const std::string& role, const std::vector<std::string>& arguments,
                int output = -1);

// Runs the role a child was started for; returns its exit status.
int RunChildRole(const std::string& role, int argc, char** argv);

}  // namespace bench
