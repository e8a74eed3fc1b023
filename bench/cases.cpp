/*
 * Turns documents into decode cases: each becomes a registered benchmark and a summary row, tied
 * together by a shared key. Registration only stores a function; the decoders are made when the
 * benchmark runs, and then take turns over the same images and write into the same host buffer.
 * Images point at documents inside the Corpus, so it must stay alive and in place until the
 * benchmarks have run.
 */
#include "cases.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "addon_decoder.h"
#include "busy_machine.h"
#include "in_process_decoder.h"
#include "turns.h"
#include "wire/processors.h"

namespace bench {
namespace {

// The add-on's proposed size for a document, when the host proposes none.
Image AtOwnSize(const Document& document) {
  // Local on purpose: only one loaded add-on may live at a time, and this one is gone before a
  // case makes its own.
  AddonDecoder addon;
  std::uint32_t width = 0, height = 0;
  if (!addon.Load(document.bytes, width, height)) {
    throw std::runtime_error("the add-on does not load " + document.name);
  }
  return {&document, width, height};
}

// The targets that follow from the document and its size: a large page
// drawn by several workers at once beats one process where there are
// processors for them, and is never much worse where there are not.
Target TargetFor(const Image& image) {
  const bool processors_for_bands = svg::ProcessorCount() >= 4;
  // Asked before the size, so a filter page gets 0.5 at any size and on any number of processors.
  if (image.document->HasFilter()) return Target::AtMost(0.5);
  // The limit is inclusive, so a 1024x1024 page already counts as large. 2048x2048 gives 4,194,304
  // pixels: at most 0.5 with four or more processors, 1.10 with fewer. The product is taken in 64
  // bits so that big sides cannot wrap.
  if (std::uint64_t{image.width} * image.height >= 1024u * 1024u) {
    return Target::AtMost(processors_for_bands ? 0.5 : 1.10);
  }
  return Target::None();
}

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* FormatName(std::int32_t format) {
  return format == standin::kFormatArgb ? "premultiplied" : "straight";
}

// A contender whose pass decodes every image once with `decode`
// (bool(const Image&)).
template <typename Decode>
Contender OverImages(const char* name, const std::vector<Image>& images, Decode decode) {
  // `images` is held by reference and must outlive the contender; `decode` is copied, but what it
  // captured by reference must live as long too.
  return {name, [&images, decode] {
            return TimedPass(images.size(), [&] {
              // Stops at the first image that fails, so a pass yields true only when every image
              // was decoded.
              return std::all_of(images.begin(), images.end(), decode);
            });
          }};
}

void AddDocumentCase(Cases& cases, const std::string& label, const std::string& key,
                     const Image& image, std::int32_t format) {
  AddDecodeCase(cases, label + " " + SizeText(image.width, image.height), key, {image}, format,
                {TargetFor(image)});
}

// What the straight format costs a host over the premultiplied one, both
// through the add-on, on a page where every pixel needs the division.
void AddStraightAgainstPremultiplied(Cases& cases, const Image& image) {
  const std::string key = "page/translucent/straight-vs-premultiplied";
  // The image is captured by value because this runs after the registering function has returned.
  // Its document pointer still leads into the Corpus.
  cases.Register(key, [image](benchmark::State& state) {
    std::uint8_t* pixels = HostBuffer().Get(image.Bytes());
    AddonDecoder addon;
    const std::vector<Image> all{image};
    RunInTurns(state, {OverImages("premultiplied", all,
                                  [&](const Image& each) {
                                    return addon.Decode(each, standin::kFormatArgb, pixels);
                                  }),
                       OverImages("addon", all, [&](const Image& each) {
                         return addon.Decode(each, standin::kFormatRgba, pixels);
                       })});
  });
  // "addon" and "premultiplied" repeat the contender names given to RunInTurns above, and the key
  // repeats the registered one; change them together.
  cases.AddRow({"translucent fill 4096x4096 straight (vs premultiplied, both through the add-on)",
                Measure::TimePerImage, key, "addon", "", "premultiplied", Target::AtMost(1.5),
                Basis::Wall});
}

}  // namespace

// Registers the three contenders under `key` and adds the row that sets "addon" against "warm",
// with "fresh" beside them. The contender names and the row's names must stay the same.
void AddDecodeCase(Cases& cases, const std::string& label, const std::string& key,
                   std::vector<Image> images, std::int32_t format, DecodeOptions options) {
  // std::function copies what it holds, so the list is shared: copies of the registered function
  // then refer to one vector instead of duplicating it.
  const auto shared = std::make_shared<const std::vector<Image>>(std::move(images));
  cases.Register(key, [shared, format, options](benchmark::State& state) {
    const std::vector<Image>& all = *shared;
    std::uint64_t largest = 0;
    // One buffer serves all images, so it has to fit the largest; each decode overwrites the one
    // before.
    for (const Image& image : all) largest = std::max(largest, image.Bytes());
    std::uint8_t* pixels = HostBuffer().Get(largest);
    AddonDecoder addon;
    const InProcessDecoder warm = InProcessDecoder::Warm(RenderSurface());
    const InProcessDecoder fresh = InProcessDecoder::Fresh();
    // Declared last, so the spinning starts once the decoders are set up and ends before they are
    // destroyed, also when a pass throws.
    std::optional<BusyMachine> busy;
    if (options.busyPerCore) busy.emplace(options.busyPerCore);
    RunInTurns(state,
               {OverImages("warm", all,
                           [&](const Image& image) { return warm.Decode(image, format, pixels); }),
                OverImages("addon", all,
                           [&](const Image& image) {
                             return addon.Decode(image, format, pixels, options.proposedSide);
                           }),
                OverImages("fresh", all, [&](const Image& image) {
                  return fresh.Decode(image, format, pixels);
                })});
  });
  cases.AddRow(
      {label, Measure::TimePerImage, key, "addon", "fresh", "warm", options.target, options.basis});
}

Corpus ReadCorpus() {
  const std::string pages = std::string(BENCH_DIR) + "/pages/";
  // Filled by position, so the order must follow the fields of Corpus. The empty entries are
  // mixedFolder, busyIcons, themeIcons, themes and tinyDocuments; the two calls below fill the
  // first four, and tinyDocuments stays empty until FindTinyDocuments.
  Corpus corpus{ReadDocuments(std::string(BENCH_DIR) + "/icons"),
                ReadDocuments(EXAMPLES_DIR),
                ReadDocument(pages + "complex.svg"),
                ReadDocument(pages + "text.svg"),
                ReadDocument(pages + "filter.svg"),
                ReadDocument(pages + "flat.svg"),
                ReadDocument(pages + "translucent.svg"),
                ReadDocuments(std::string(BENCH_DIR) + "/real-icons"),
                {},
                {},
                {},
                "",
                {}};
  SortRealIcons(corpus);
  FindThemeIcons(corpus);
  return corpus;
}

WarmBuffer& HostBuffer() {
  // Made on first use and kept until the process ends, so later cases get the same buffer. It is
  // separate from RenderSurface because the warm decoder uses both in one decode.
  static WarmBuffer buffer;
  return buffer;
}

WarmBuffer& RenderSurface() {
  static WarmBuffer surface;
  return surface;
}

void Cases::Register(const std::string& name, std::function<void(benchmark::State&)> run) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [run](benchmark::State& state) {
                                 // Caught here so that one failing case, such as an add-on that
                                 // cannot be created, is reported as skipped and the remaining
                                 // benchmarks still run.
                                 try {
                                   run(state);
                                 } catch (const std::exception& error) {
                                   state.SkipWithError(error.what());
                                 }
                               })
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void AddDecodeCases(Cases& cases, const Corpus& corpus) {
  const std::string count = " (" + std::to_string(corpus.icons.size()) + " documents)";
  for (const std::uint32_t side : {64u, 256u}) {
    for (const std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
      // The format name goes into both label and key, giving for example "icons/64/premultiplied",
      // so the four combinations stay distinct. The 64 px icons are allowed 1.25 times the
      // yardstick, the 256 px ones 1.10.
      AddDecodeCase(cases, "icons " + SizeText(side, side) + " " + FormatName(format) + count,
                    "icons/" + std::to_string(side) + "/" + FormatName(format),
                    AtSize(corpus.icons, side, side), format,
                    {Target::AtMost(side == 64 ? 1.25 : 1.10)});
    }
  }
  for (const Document& example : corpus.examples) {
    const std::string label = "examples/" + example.name;
    // AtOwnSize loads the document now, while cases are being registered, so an example the add-on
    // refuses throws out of this function instead of skipping one case.
    AddDocumentCase(cases, label, label + "/own", AtOwnSize(example), standin::kFormatArgb);
    // At 1024x1024 an example reaches the large-page limit in TargetFor, so it gets a target even
    // where its own size is too small for one.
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
  for (const std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
    AddDocumentCase(cases, std::string("translucent fill ") + FormatName(format),
                    std::string("page/translucent/") + FormatName(format),
                    {&corpus.translucent, 4096, 4096}, format);
  }
  AddStraightAgainstPremultiplied(cases, {&corpus.translucent, 4096, 4096});
}

}  // namespace bench
