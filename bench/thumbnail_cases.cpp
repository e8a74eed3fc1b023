// Thumbnail throughput: 256 x 256 icons, a new instance for every image as a
// host makes them, from several threads at once.
#include <cstring>
#include <memory>

#include "addon_decoder.h"
#include "cases.h"
#include "timing.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kSide = 256;
constexpr double kMinSeconds = 0.5;

// One add-on object shared by the threads of a run, made before they start.
std::unique_ptr<LoadedAddon> g_addon;

void LoadAddon(const benchmark::State&) { g_addon = std::make_unique<LoadedAddon>(); }
void UnloadAddon(const benchmark::State&) { g_addon.reset(); }

// Each thread decodes the icons in turn, starting at its own.
template <typename Decode>
void TimeThumbnails(benchmark::State& state, const std::vector<Document>& icons,
                    Decode&& decode) {
  WarmBuffer buffer;
  std::uint8_t* pixels = buffer.Get(4 * kSide * kSide);
  std::size_t next = static_cast<std::size_t>(state.thread_index());
  if (!decode(icons[next % icons.size()], pixels)) {
    state.SkipWithError("decode failed");
    return;
  }
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    if (!decode(icons[next++ % icons.size()], pixels)) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  ReportImages(state, 1, faults);
}

}  // namespace

void AddThumbnailCases(Cases& cases, const Corpus& corpus) {
  const std::vector<Document>* icons = &corpus.icons;
  for (const int threads : {1, 2, 4}) {
    const std::string key = "thumbnails/" + std::to_string(threads);
    cases.Register(key + "/addon", [icons](benchmark::State& state) {
          TimeThumbnails(state, *icons, [](const Document& icon, std::uint8_t* pixels) {
            return DecodeThumbnail(g_addon->Host(), icon.bytes, kSide, pixels);
          });
        })
        ->Setup(LoadAddon)
        ->Teardown(UnloadAddon)
        ->Threads(threads)
        ->MinTime(kMinSeconds);
    cases.Register(key + "/warm", [icons](benchmark::State& state) {
          TimeThumbnails(state, *icons, [](const Document& icon, std::uint8_t* pixels) {
            const auto document =
                svg::renderer::RsvgDocument::Parse(icon.bytes.data(), icon.bytes.size());
            std::memset(pixels, 0, 4 * kSide * kSide);
            return document && document->RenderInto(pixels, kSide, kSide);
          });
        })
        ->Threads(threads)
        ->MinTime(kMinSeconds);
    cases.AddRow({"thumbnails 256x256 " + std::to_string(threads) + " thread(s)",
                  Measure::ImagesPerSecond, key + "/addon", "", key + "/warm",
                  Target::AtLeast(1.0)});
  }
}

}  // namespace bench
