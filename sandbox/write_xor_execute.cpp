#include "sandbox/write_xor_execute.h"

#include <sys/prctl.h>

namespace svg::sandbox {
namespace {

// Older headers lack them.
constexpr int kSetMdwe = 65;               // PR_SET_MDWE
constexpr unsigned long kRefuseExecGain = 1;  // PR_MDWE_REFUSE_EXEC_GAIN

}  // namespace

bool RefuseExecutableMemoryGain() {
  return ::prctl(kSetMdwe, kRefuseExecGain, 0UL, 0UL, 0UL) == 0;
}

}  // namespace svg::sandbox
