// What the worker boundary costs by itself: a trip to an idle worker, and the
// first decode of a new add-on object, which starts the worker.
#include <cstring>
#include <string>

#include "addon_decoder.h"
#include "cases.h"
#include "timing.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kIconSide = 256;

const Bytes& EmptyDocument() {
  static const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

// Loads of an empty document on a warm add-on: one request to an idle worker
// and its answer.
void IdleWorkerTrip(benchmark::State& state) {
  AddonDecoder addon;
  std::uint32_t width = 0, height = 0;
  if (!addon.Load(EmptyDocument(), width, height)) state.SkipWithError("load failed");
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    if (!addon.Load(EmptyDocument(), width, height)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  ReportImages(state, 1, faults);
}

// The same document parsed in-process.
void InProcessParse(benchmark::State& state) {
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    auto document =
        svg::renderer::RsvgDocument::Parse(EmptyDocument().data(), EmptyDocument().size());
    if (!document) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(document.get());
  }
  ReportImages(state, 1, faults);
}

// A new add-on object, its first instance, and the first load and decode of
// an icon. Loading the library before and destroying the add-on after (which
// reaps its worker) stay outside the timing.
void FirstDecode(benchmark::State& state, const Document& icon) {
  std::uint8_t* pixels = HostBuffer().Get(4 * kIconSide * kIconSide);
  const Image image{&icon, kIconSide, kIconSide};
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    state.PauseTiming();
    {
      standin::StandInHost host(ADDON_PATH);
      host.log().setRetained(false);
      state.ResumeTiming();
      const bool created = host.create() == standin::kResultOk;
      standin::Instance instance(host, standin::kTypeImageDecoder);
      std::uint32_t width = kIconSide, height = kIconSide;
      const bool decoded =
          created && instance.create() == standin::kResultOk &&
          instance.load("", icon.bytes.data(), icon.bytes.size(), width, height) &&
          instance.decode(pixels, image.Bytes(), kIconSide, kIconSide, 4 * kIconSide,
                          standin::kFormatArgb);
      state.PauseTiming();
      if (!decoded) {
        state.SkipWithError("first decode failed");
        break;
      }
    }
    state.ResumeTiming();
  }
  ReportImages(state, 1, faults);
}

}  // namespace

void AddFixedCostCases(Cases& cases, const Corpus& corpus) {
  cases.Register("trip/addon", IdleWorkerTrip);
  cases.Register("trip/in-process", InProcessParse);
  cases.AddRow({"idle-worker trip: load of an empty document (vs in-process parse)",
                Measure::TimePerImage, "trip/addon", "", "trip/in-process", Target::None()});
  const Document* icon = &corpus.icons.front();
  cases.RegisterIterations(
      "first-decode/addon", [icon](benchmark::State& state) { FirstDecode(state, *icon); }, 10);
  cases.AddRow({"first decode of a new add-on object (icon at 256x256)", Measure::TimePerImage,
                "first-decode/addon", "", "", Target::None()});
}

}  // namespace bench
