// What rendering in a worker process costs next to rendering in-process.
//
//   IdleWorkerRequest   one load of an empty document: a request to an idle
//                       worker and its answer, the fixed cost of the boundary
//   InProcessIcon256    the library parsing and rendering a 256 x 256 icon
//                       in this process
//   FirstRequest        a fresh add-on's first load: starting a worker
//   AddonDecode1024     a decode at 1024 x 1024 through the add-on (the worker
//                       parses again, renders into shared memory, the add-on
//                       converts into the host's buffer)
//   InProcess1024       the library rendering the parsed document at 1024
//                       into a fresh bitmap, as an in-process decode would
//   InProcess1024WarmBuffer  the same into a buffer kept across renders
//
// After the runs it prints the two ratios the worker is held to: the fixed
// cost against the in-process icon (at most 1), and the decode at 1024 against
// the library's own render (at most 1.10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "stand_in_host.h"
#include "worker/rsvg_document.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadExample(const char* name) {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes& EmptyDocument() {
  static const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

const Bytes& Icon() {
  static const Bytes bytes = ReadExample("icon-viewbox.svg");
  return bytes;
}

const Bytes& Picture() {
  static const Bytes bytes = ReadExample("gradients-opacity.svg");
  return bytes;
}

// One add-on, loaded and created, with one instance kept for the loop.
class Addon {
 public:
  Addon() : host_(ADDON_PATH) {
    host_.log().setRetained(false);
    host_.create();
    instance_ = std::make_unique<standin::Instance>(host_, standin::kTypeImageDecoder);
    instance_->create();
  }
  bool Load(const Bytes& bytes, std::uint32_t& width, std::uint32_t& height) {
    return instance_->load("", bytes.data(), bytes.size(), width, height);
  }
  bool Decode(Bytes& pixels, std::uint32_t width, std::uint32_t height) {
    return instance_->decode(pixels.data(), pixels.size(), width, height, 4 * width,
                             standin::kFormatArgb);
  }

 private:
  standin::StandInHost host_;
  std::unique_ptr<standin::Instance> instance_;
};

void IdleWorkerRequest(benchmark::State& state) {
  Addon addon;
  std::uint32_t width = 0, height = 0;
  addon.Load(EmptyDocument(), width, height);  // the worker is started and idle now
  for (auto _ : state) {
    width = height = 0;
    if (!addon.Load(EmptyDocument(), width, height)) state.SkipWithError("load failed");
  }
}

void InProcessIcon256(benchmark::State& state) {
  Bytes pixels(4 * 256 * 256);
  for (auto _ : state) {
    auto document = svg::renderer::RsvgDocument::Parse(Icon().data(), Icon().size());
    std::fill(pixels.begin(), pixels.end(), 0);
    if (!document || !document->RenderInto(pixels.data(), 256, 256)) {
      state.SkipWithError("render failed");
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

void FirstRequest(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      Addon addon;
      std::uint32_t width = 0, height = 0;
      state.ResumeTiming();
      if (!addon.Load(EmptyDocument(), width, height)) state.SkipWithError("load failed");
      state.PauseTiming();
    }  // destroying the add-on reaps its worker, outside the timing
    state.ResumeTiming();
  }
}

void AddonDecode1024(benchmark::State& state) {
  Addon addon;
  Bytes pixels(4 * 1024 * 1024);
  std::uint32_t width = 0, height = 0;
  if (!addon.Load(Picture(), width, height)) state.SkipWithError("load failed");
  for (auto _ : state) {
    if (!addon.Decode(pixels, 1024, 1024)) state.SkipWithError("decode failed");
  }
}

// The library's own render of a document it has already parsed, into a
// bitmap of its own, fresh for each render (calloc, as cairo allocates its
// image surfaces): what an in-process decode would cost, with nothing of the
// boundary in it. Fresh pages are part of that cost, and no small part of it
// on machines where page faults are dear.
void InProcess1024(benchmark::State& state) {
  const size_t bytes = 4 * 1024 * 1024;
  auto document = svg::renderer::RsvgDocument::Parse(Picture().data(), Picture().size());
  if (!document) state.SkipWithError("parse failed");
  for (auto _ : state) {
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::calloc(bytes, 1)), &std::free);
    if (!document->RenderInto(pixels.get(), 1024, 1024)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(pixels.get());
  }
}

// The same render into one buffer kept across renders: no fresh pages at all,
// a stricter yardstick than any in-process decode would meet.
void InProcess1024WarmBuffer(benchmark::State& state) {
  Bytes pixels(4 * 1024 * 1024);
  auto document = svg::renderer::RsvgDocument::Parse(Picture().data(), Picture().size());
  if (!document) state.SkipWithError("parse failed");
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0);
    if (!document->RenderInto(pixels.data(), 1024, 1024)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      seconds_[name.substr(0, name.find('/'))] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  void PrintRatios() const {
    std::printf("\nfirst request (worker start-up): %.1f ms\n", Seconds("FirstRequest") * 1e3);
    std::printf("idle-worker request / in-process 256x256 icon: %.2f (target <= 1.00)\n",
                Seconds("IdleWorkerRequest") / Seconds("InProcessIcon256"));
    std::printf("add-on decode at 1024x1024 / in-process render: %.2f (target <= 1.10)\n",
                Seconds("AddonDecode1024") / Seconds("InProcess1024"));
    std::printf("add-on decode at 1024x1024 / in-process render into a warm buffer: %.2f\n",
                Seconds("AddonDecode1024") / Seconds("InProcess1024WarmBuffer"));
  }

 private:
  double Seconds(const char* name) const {
    auto found = seconds_.find(name);
    return found == seconds_.end() ? 0 : found->second;
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(IdleWorkerRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(InProcessIcon256)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstRequest)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(AddonDecode1024)->Unit(benchmark::kMillisecond);
BENCHMARK(InProcess1024)->Unit(benchmark::kMillisecond);
BENCHMARK(InProcess1024WarmBuffer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
