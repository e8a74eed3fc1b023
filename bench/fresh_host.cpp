/*
 * Times one creation and one decode and reports them as four numbers on a line. Reading the
 * document, getting the pixel buffer and constructing the host come first, outside both timings.
 * The host pointer picks the road: when it is null, the creation step succeeds at once and the
 * decode goes straight to the library. The exit status is 2 for a wrong argument count, 1 when a
 * step failed and 0 after printing.
 */
#include "fresh_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "documents.h"
#include "processor_time.h"
#include "stand_in_host.h"
#include "warm_buffer.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

// Wall and processor seconds of a step.
struct Timed {
  bool done;
  double wall;
  double cpu;
};

template <typename Step>
Timed Time(Step step) {
  // Built before the wall clock starts and read after it stops, so that the timer's own walk
  // through /proc stays out of the wall time.
  const ProcessorTimer processor;
  const auto start = std::chrono::steady_clock::now();
  const bool done = step();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return {done, wall.count(), processor.Seconds()};
}

bool ThroughAddon(const Bytes& bytes, std::uint32_t proposed, std::uint32_t side,
                  std::uint8_t* pixels, standin::StandInHost& host) {
  standin::Instance instance(host, standin::kTypeImageDecoder);
  std::uint32_t width = proposed, height = proposed;
  // Whatever load leaves in width and height, the decode uses side: at 64 that is rows of 256
  // bytes and 16384 bytes in all.
  return instance.create() == standin::kResultOk &&
         instance.load("", bytes.data(), bytes.size(), width, height) &&
         instance.decode(pixels, std::uint64_t{4} * side * side, side, side, 4 * side,
                         standin::kFormatArgb);
}

bool InProcess(const Bytes& bytes, std::uint32_t side, std::uint8_t* pixels) {
  const auto document = svg::renderer::RsvgDocument::Parse(bytes.data(), bytes.size());
  return document && document->RenderInto(pixels, side, side);
}

}  // namespace

int RunFreshHost(int argc, char** argv) {
  // The program, the role and five arguments, the last being the pause in milliseconds.
  if (argc != 7) return 2;
  const std::string how = argv[2];
  const Document document = ReadDocument(argv[3]);
  const auto proposed = static_cast<std::uint32_t>(std::atoi(argv[4]));
  const auto side = static_cast<std::uint32_t>(std::atoi(argv[5]));
  const std::chrono::milliseconds pause(std::atoi(argv[6]));
  WarmBuffer buffer;
  std::uint8_t* pixels = buffer.Get(std::size_t{4} * side * side);
  std::unique_ptr<standin::StandInHost> host;
  if (how == "addon") {
    host = std::make_unique<standin::StandInHost>(ADDON_PATH);
    host->log().setRetained(false);
  }

  // The add-on object's creation first, then the first decode after the
  // pause (none: straight after).
  const Timed created = Time([&] { return !host || host->create() == standin::kResultOk; });
  std::this_thread::sleep_for(pause);
  const Timed decoded = Time([&] {
    return host ? ThroughAddon(document.bytes, proposed, side, pixels, *host)
                : InProcess(document.bytes, side, pixels);
  });
  if (!created.done || !decoded.done) return 1;
  std::printf("%.9f %.9f %.9f %.9f\n", created.wall, created.cpu, decoded.wall, decoded.cpu);
  std::fflush(stdout);
  return 0;
}

}  // namespace bench
