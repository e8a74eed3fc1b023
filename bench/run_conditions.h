// What a run's figures depend on besides the code, printed once per run: the
// date, the machine's load and what a fresh page costs.
#pragma once

#include <string>

namespace bench {

std::string Now();          // UTC, ISO 8601
std::string LoadAverage();  // "1 5 15" minutes, or "unknown"
// Microseconds to fault in one fresh 4 KiB page of anonymous memory: 64 MiB
// mapped, each page touched once, the median of five; negative on failure.
double FreshPageMicroseconds();

}  // namespace bench
