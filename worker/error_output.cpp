#include "worker/error_output.h"

#include <unistd.h>

#include <cstdint>

namespace svg::renderer {

void ErrorOutput::StartRequest() {
  if (!dirty_) return;
  // Not a file (a worker started by hand): nothing to empty.
  if (::lseek(STDERR_FILENO, 0, SEEK_CUR) > 0) {
    // Should it fail, the rewound offset still starts this request's lines
    // at the beginning, over the old ones.
    [[maybe_unused]] const int truncated = ::ftruncate(STDERR_FILENO, 0);
    ::lseek(STDERR_FILENO, 0, SEEK_SET);
  }
  dirty_ = false;
}

uint32_t ErrorOutput::Written() {
  const off_t written = ::lseek(STDERR_FILENO, 0, SEEK_CUR);
  if (written <= 0) return 0;
  dirty_ = true;
  return written > off_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(written);
}

}  // namespace svg::renderer
