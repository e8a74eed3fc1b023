// libFuzzer target: one input is one image on the host's road through the
// built add-on (create an instance, supported_format on an in-memory file,
// load, decode into a guarded buffer, destroy), with the host's parameters
// taken from the input's head (see fuzz_params.h). The add-on is sanitized
// and loaded into this process; its worker is not, and may crash: the add-on
// has to survive that, so only faults on this side and broken promises to
// the host are findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "buffer_check.h"
#include "file_table.h"
#include "fuzz_params.h"
#include "log_sink.h"
#include "stand_in_host.h"

namespace {

constexpr std::uint32_t kMaxSide = 4096;
// Beyond a 4096 x 4096 decode with generous row padding: a larger request
// gets a buffer that falls short instead of an allocation that fails.
constexpr std::uint64_t kMaxBuffer = std::uint64_t{96} << 20;
const char* const kFileName = "fuzz-input.svg";

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "svg-decode-fuzzer: broken promise: %s\n", what);
  __builtin_trap();
}

bool loggedError(const standin::LogSink::Capture& capture) {
  for (const auto& line : capture.lines()) {
    if (line.level >= 3) return true;
  }
  return false;
}

// Created once and never destroyed: a new add-on per input would start a new
// worker for every input, and most of each run would go there.
standin::StandInHost& host() {
  static standin::StandInHost* instance = [] {
    const char* path = std::getenv("SVG_FUZZ_ADDON");
    auto* created = new standin::StandInHost(path != nullptr ? path : ADDON_PATH);
    // The fuzzer runs for hours: the host keeps no list, captures see all.
    created->log().setRetained(false);
    // To see why a reproducer ends where it does.
    if (std::getenv("SVG_FUZZ_LOG") != nullptr) {
      created->log().setCallback([](const standin::LogLine& line) {
        std::fprintf(stderr, "add-on %s: %s\n", standin::levelName(line.level).c_str(), line.text.c_str());
      });
    }
    require(created->create() == standin::kResultOk, "ADDON_Create succeeds");
    return created;
  }();
  return *instance;
}

bool load(const standin::Instance& instance, const std::vector<std::uint8_t>& document,
          const fuzz::Params& params, std::uint32_t& width, std::uint32_t& height) {
  width = params.proposalWidth;
  height = params.proposalHeight;
  standin::LogSink::Capture capture(host().log());
  const bool loaded = instance.load(kFileName, document.data(), document.size(), width, height);
  if (!loaded) {
    require(width == params.proposalWidth && height == params.proposalHeight, "a refused load leaves the size");
    require(loggedError(capture), "a refused load logs an error");
    return false;
  }
  require(width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide, "a load proposes 1..4096");
  if (params.proposalWidth != 0 && params.proposalHeight != 0) {
    require(width <= params.proposalWidth && height <= params.proposalHeight, "a load stays within the proposal");
  }
  return true;
}

void decode(const standin::Instance& instance, const fuzz::Params& params, std::uint32_t width,
            std::uint32_t height) {
  if (!params.decodeAtLoadSize) {
    width = params.decodeWidth;
    height = params.decodeHeight;
  }
  const std::uint32_t pitch = fuzz::pitchFor(params, width);
  const std::uint64_t reach = fuzz::reachOf(width, height, pitch);
  fuzz::GuardedBuffer buffer(fuzz::bufferSizeFor(params, height, pitch, reach, kMaxBuffer));
  standin::LogSink::Capture capture(host().log());
  const bool decoded = instance.decode(buffer.pixels(), buffer.size(), width, height, pitch, params.format);
  if (!decoded) {
    require(buffer.untouched(), "a refused decode leaves the buffer untouched");
    require(loggedError(capture), "a refused decode logs an error");
    return;
  }
  require(width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide, "a decode accepts 1..4096 only");
  require(reach <= buffer.size(), "a decode accepts only a buffer that holds every row");
  require(buffer.changedOnlyRows(width, height, pitch), "a decode writes only 4 x width bytes of each row");
}

}  // namespace

// The add-on is loaded before the first input so that its coverage counters
// are registered from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzz::kParamBytes) return -1;  // not worth keeping in the corpus
  const fuzz::Params params = fuzz::readParams(data);
  const std::vector<std::uint8_t> document(data + fuzz::kParamBytes, data + size);

  standin::StandInHost& stand_in = host();
  stand_in.files().addFile(kFileName, document);
  {
    standin::Instance instance(stand_in, standin::kTypeImageDecoder);
    require(instance.create() == standin::kResultOk, "an image-decoder instance is created");
    // The host would stop at a "no"; the load goes on regardless, since the
    // add-on must cope with whatever bytes it is handed.
    instance.supportedFormat(kFileName);
    require(stand_in.files().openHandles() == 0, "supported_format closes what it opens");
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (load(instance, document, params, width, height)) decode(instance, params, width, height);
    instance.destroy();
  }
  stand_in.files().removeFile(kFileName);
  return 0;
}
