// What the worker boundary costs by itself: a trip to an idle worker, and the
// first decode of a new add-on object, which starts the worker.
#include <memory>
#include <string>

#include "addon_decoder.h"
#include "cases.h"
#include "turns.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kIconSide = 256;
constexpr std::size_t kTripsPerPass = 20;

const Bytes& EmptyDocument() {
  static const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

// Loads of an empty document on a warm add-on, each one request to an idle
// worker and its answer, against the same document parsed in-process.
void IdleWorkerTrip(benchmark::State& state) {
  AddonDecoder addon;
  const auto repeat = [](auto once) {
    return [once] {
      return TimedPass(kTripsPerPass, [&] {
        for (std::size_t i = 0; i < kTripsPerPass; ++i) {
          if (!once()) return false;
        }
        return true;
      });
    };
  };
  RunInTurns(state, {{"in-process", repeat([] {
                        return svg::renderer::RsvgDocument::Parse(EmptyDocument().data(),
                                                                  EmptyDocument().size()) !=
                               nullptr;
                      })},
                     {"addon", repeat([&addon] {
                        std::uint32_t width = 0, height = 0;
                        return addon.Load(EmptyDocument(), width, height);
                      })}});
}

// A new add-on object, its first instance, and the first load and decode of
// an icon. Loading the library before and destroying the add-on after (which
// reaps its worker) stay outside the timing.
class FirstDecode {
 public:
  explicit FirstDecode(const Document& icon) : icon_(icon) {}

  std::optional<Sample> Pass() {
    instance_.reset();
    host_.reset();
    host_ = std::make_unique<standin::StandInHost>(ADDON_PATH);
    host_->log().setRetained(false);
    std::uint8_t* pixels = HostBuffer().Get(4 * kIconSide * kIconSide);
    return TimedPass(1, [&] {
      if (host_->create() != standin::kResultOk) return false;
      instance_ = std::make_unique<standin::Instance>(*host_, standin::kTypeImageDecoder);
      std::uint32_t width = kIconSide, height = kIconSide;
      return instance_->create() == standin::kResultOk &&
             instance_->load("", icon_.bytes.data(), icon_.bytes.size(), width, height) &&
             instance_->decode(pixels, 4 * kIconSide * kIconSide, kIconSide, kIconSide,
                               4 * kIconSide, standin::kFormatArgb);
    });
  }

 private:
  const Document& icon_;
  std::unique_ptr<standin::StandInHost> host_;
  std::unique_ptr<standin::Instance> instance_;  // destroyed before its host
};

}  // namespace

void AddFixedCostCases(Cases& cases, const Corpus& corpus) {
  cases.Register("trip", IdleWorkerTrip);
  cases.AddRow({"idle-worker trip: load of an empty document (vs in-process parse)",
                Measure::TimePerImage, "trip", "addon", "", "in-process", Target::None()});
  const Document* icon = &corpus.icons.front();
  cases.Register("first-decode", [icon](benchmark::State& state) {
    FirstDecode first(*icon);
    RunInTurns(state, {{"addon", [&] { return first.Pass(); }}}, Rounds{0, 10});
  });
  cases.AddRow({"first decode of a new add-on object (icon at 256x256)", Measure::TimePerImage,
                "first-decode", "addon", "", "", Target::None()});
}

}  // namespace bench
