// Thumbnail throughput: 256 x 256 icons, a new instance for every image as a
// host makes them, from several threads at once. Each pass is a phase of
// fixed length in which every thread decodes icons, each starting at its own.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "addon_decoder.h"
#include "cases.h"
#include "turns.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kSide = 256;
// The shortest length of a phase: threads finish the image they are on, so the measured time runs
// somewhat longer.
constexpr std::chrono::milliseconds kPhase{250};

using DecodeThumbnailFn = std::function<bool(const Document&, std::uint8_t* pixels)>;

// Holds the icons by reference, so they must outlive it, and there must be at least one, since Run
// takes an index modulo their count.
class Phases {
 public:
  Phases(const std::vector<Document>& icons, int threads) : icons_(icons), buffers_(threads) {
    // Growing the buffers here means that Get in the threads returns memory already touched and
    // adds no page faults to a phase.
    for (WarmBuffer& buffer : buffers_) buffer.Get(4 * kSide * kSide);
  }

  std::optional<Sample> Run(const DecodeThumbnailFn& decode) {
    std::atomic<bool> stop{false}, failed{false};
    std::atomic<long> images{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < buffers_.size(); ++t) {
      // The index is copied because the loop changes it while the thread runs; the other locals
      // can be shared by reference because the threads are joined before Run returns.
      threads.emplace_back([&, t] {
        std::uint8_t* pixels = buffers_[t].Get(4 * kSide * kSide);
        try {
          // With three icons, thread 1 decodes icons 1, 2, 0, 1 and so on. The flags are read
          // between images, so no decode is cut short.
          for (std::size_t next = t; !stop && !failed; ++next, ++images) {
            if (!decode(icons_[next % icons_.size()], pixels)) failed = true;
          }
        } catch (...) {
          // An exception that left the thread's function would end the whole process; here it
          // becomes a failed pass.
          failed = true;
        }
      });
    }
    std::this_thread::sleep_for(kPhase);
    stop = true;
    for (std::thread& thread : threads) thread.join();
    if (failed) return std::nullopt;
    // Read after the joins, so that images finished after the stop are counted together with the
    // time they took. 500 images in 0.25 s give 0.0005 s per image over all threads together.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return Sample{elapsed.count(), static_cast<double>(images.load())};
  }

 private:
  const std::vector<Document>& icons_;
  std::vector<WarmBuffer> buffers_;
};

// Parses the icon again for each image, to match the new instance per image on the add-on's side.
// The buffer is reused, so it is cleared first, and that clearing is part of the measured work.
bool InProcessThumbnail(const Document& icon, std::uint8_t* pixels) {
  const auto document = svg::renderer::RsvgDocument::Parse(icon.bytes.data(), icon.bytes.size());
  std::memset(pixels, 0, 4 * kSide * kSide);
  return document && document->RenderInto(pixels, kSide, kSide);
}

}  // namespace

void AddThumbnailCases(Cases& cases, const Corpus& corpus) {
  // The registered function keeps this pointer and not a copy, so the corpus must still exist when
  // the case runs.
  const std::vector<Document>* icons = &corpus.icons;
  for (const int threads : {1, 2, 4, 8}) {
    const std::string key = "thumbnails/" + std::to_string(threads);
    cases.Register(key, [icons, threads](benchmark::State& state) {
      LoadedAddon addon;
      Phases phases(*icons, threads);
      const DecodeThumbnailFn inProcess = InProcessThumbnail;
      const DecodeThumbnailFn throughAddon = [&](const Document& icon, std::uint8_t* pixels) {
        return DecodeThumbnail(addon.Host(), icon.bytes, kSide, pixels);
      };
      // "warm" comes first and is therefore the yardstick. A round is two phases of at least 250
      // ms, so four rounds also fill the two seconds.
      RunInTurns(state,
                 {{"warm", [&] { return phases.Run(inProcess); }},
                  {"addon", [&] { return phases.Run(throughAddon); }}},
                 Rounds{2.0, 4});
    });
    // The key and the contender names must equal those used above, or the summary finds no
    // counters. The empty name means there is no fresh contender. From four threads on, the add-on
    // may fall to 0.90 of the yardstick instead of 0.95.
    cases.AddRow({"thumbnails 256x256 " + std::to_string(threads) + " thread(s)",
                  Measure::ImagesPerSecond, key, "addon", "", "warm",
                  Target::AtLeast(threads >= 4 ? 0.90 : 0.95)});
  }
}

}  // namespace bench
