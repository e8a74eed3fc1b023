#include "cases.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "addon_decoder.h"
#include "in_process_decoder.h"
#include "timing.h"

namespace bench {
namespace {

constexpr double kMinSeconds = 0.1;

// The add-on's proposed size for a document, when the host proposes none.
Image AtOwnSize(const Document& document) {
  AddonDecoder addon;
  std::uint32_t width = 0, height = 0;
  if (!addon.Load(document.bytes, width, height)) {
    throw std::runtime_error("the add-on does not load " + document.name);
  }
  return {&document, width, height};
}

// The targets that follow from the document and its size.
Target TargetFor(const Image& image) {
  if (image.document->HasFilter()) return Target::AtMost(0.5);
  if (std::uint64_t{image.width} * image.height >= 1024u * 1024u) return Target::AtMost(1.10);
  return Target::None();
}

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* FormatName(std::int32_t format) {
  return format == standin::kFormatArgb ? "premultiplied" : "straight";
}

// The add-on, in-process into fresh surfaces and in-process into the host's
// warm buffer, each decoding every image once per iteration.
void AddDecodeCase(Cases& cases, const std::string& label, const std::string& key,
                   std::vector<Image> images, std::int32_t format, Target target) {
  const auto shared = std::make_shared<const std::vector<Image>>(std::move(images));
  std::uint64_t largest = 0;
  for (const Image& image : *shared) largest = std::max(largest, image.Bytes());

  cases.Register(key + "/addon", [=](benchmark::State& state) {
    AddonDecoder addon;
    TimeImages(state, *shared, HostBuffer().Get(largest),
               [&](const Image& image, std::uint8_t* pixels) {
                 return addon.Decode(image, format, pixels);
               });
  });
  const auto inProcess = [=](InProcessDecoder decoder) {
    return [=](benchmark::State& state) {
      TimeImages(state, *shared, HostBuffer().Get(largest),
                 [&](const Image& image, std::uint8_t* pixels) {
                   return decoder.Decode(image, format, pixels);
                 });
    };
  };
  cases.Register(key + "/fresh", inProcess(InProcessDecoder::Fresh()));
  cases.Register(key + "/warm", inProcess(InProcessDecoder::Warm(RenderSurface())));
  cases.AddRow({label, Measure::TimePerImage, key + "/addon", key + "/fresh", key + "/warm",
                target});
}

void AddDocumentCase(Cases& cases, const std::string& label, const std::string& key,
                     const Image& image, std::int32_t format) {
  AddDecodeCase(cases, label + " " + SizeText(image.width, image.height), key, {image}, format,
                TargetFor(image));
}

// Wall-clock timing: the add-on's work happens in other processes, so this
// process's CPU time says nothing. An exception skips the benchmark.
benchmark::internal::Benchmark* RegisterTimed(const std::string& name,
                                              std::function<void(benchmark::State&)> run) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [run](benchmark::State& state) {
                                        try {
                                          run(state);
                                        } catch (const std::exception& error) {
                                          state.SkipWithError(error.what());
                                        }
                                      })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

Corpus ReadCorpus() {
  const std::string pages = std::string(BENCH_DIR) + "/pages/";
  return {ReadDocuments(std::string(BENCH_DIR) + "/icons"),
          ReadDocuments(EXAMPLES_DIR),
          ReadDocument(pages + "complex.svg"),
          ReadDocument(pages + "text.svg"),
          ReadDocument(pages + "filter.svg"),
          ReadDocument(pages + "flat.svg")};
}

WarmBuffer& HostBuffer() {
  static WarmBuffer buffer;
  return buffer;
}

WarmBuffer& RenderSurface() {
  static WarmBuffer surface;
  return surface;
}

benchmark::internal::Benchmark* Cases::Register(const std::string& name,
                                                std::function<void(benchmark::State&)> run) {
  return RegisterTimed(name, std::move(run))->MinTime(kMinSeconds);
}

void Cases::RegisterIterations(const std::string& name,
                               std::function<void(benchmark::State&)> run, int iterations) {
  RegisterTimed(name, std::move(run))->Iterations(iterations);
}

void AddDecodeCases(Cases& cases, const Corpus& corpus) {
  const std::string count = " (" + std::to_string(corpus.icons.size()) + " documents)";
  for (const std::uint32_t side : {64u, 256u}) {
    for (const std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
      AddDecodeCase(cases, "icons " + SizeText(side, side) + " " + FormatName(format) + count,
                    "icons/" + std::to_string(side) + "/" + FormatName(format),
                    AtSize(corpus.icons, side, side), format,
                    Target::AtMost(side == 64 ? 1.25 : 1.10));
    }
  }
  for (const Document& example : corpus.examples) {
    const std::string label = "examples/" + example.name;
    AddDocumentCase(cases, label, label + "/own", AtOwnSize(example), standin::kFormatArgb);
    AddDocumentCase(cases, label, label + "/1024", {&example, 1024, 1024}, standin::kFormatArgb);
  }
  AddDocumentCase(cases, "complex page", "page/complex", {&corpus.complex, 2048, 2048},
                  standin::kFormatArgb);
  AddDocumentCase(cases, "text page", "page/text", {&corpus.text, 1024, 1024},
                  standin::kFormatArgb);
  AddDocumentCase(cases, "filter page", "page/filter", {&corpus.filter, 1024, 1024},
                  standin::kFormatArgb);
  for (const std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
    AddDocumentCase(cases, std::string("flat fill ") + FormatName(format),
                    std::string("page/flat/") + FormatName(format), {&corpus.flat, 4096, 4096},
                    format);
  }
}

}  // namespace bench
