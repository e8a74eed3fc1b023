#pragma once
// What a request has to say besides its answer, for the host's log.

#include <string>
#include <vector>

namespace svg {

struct WorkerNotes {
  std::string failure;                   // why the worker failed; empty for an ordinary answer
  std::string refusal;                   // why librsvg refused the document, in its words
  std::vector<std::string> diagnostics;  // what the libraries printed, last lines
  std::string warning;                   // once per process: protections the kernel lacks
};

}  // namespace svg
