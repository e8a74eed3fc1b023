// The conversion into the host's buffer at 4096 x 4096, against memcpy of the
// same bytes, on an opaque page and on an icon with transparency; the
// conversion as it was before is measured alongside.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "cases.h"
#include "host_layout.h"
#include "pixel_conversion.h"
#include "plain_bitmap.h"
#include "reference_conversion.h"
#include "timing.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kBytes = std::size_t{4} * kSide * kSide;

// A document rendered once at 4096 x 4096, premultiplied as the add-on
// receives it from its worker.
class Rendered {
 public:
  explicit Rendered(const Document& document) : document_(document) {}
  const PlainBitmap& Bitmap() {
    if (!bitmap_) Render();
    return *bitmap_;
  }

 private:
  void Render() {
    const auto parsed =
        svg::renderer::RsvgDocument::Parse(document_.bytes.data(), document_.bytes.size());
    pixels_.assign(kBytes, 0);
    if (!parsed || !parsed->RenderInto(pixels_.data(), kSide, kSide)) {
      throw std::runtime_error("cannot render " + document_.name);
    }
    bitmap_ = std::make_unique<PlainBitmap>(pixels_.data(), kSide, kSide);
  }

  const Document& document_;
  Bytes pixels_;
  std::unique_ptr<PlainBitmap> bitmap_;
};

using Conversion = void (*)(const svg::Bitmap&, std::uint8_t*, std::uint32_t, std::int32_t);

void TimeConversion(benchmark::State& state, Rendered& source, Conversion convert,
                    std::int32_t format) {
  const PlainBitmap& bitmap = source.Bitmap();
  std::uint8_t* pixels = HostBuffer().Get(kBytes);
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    convert(bitmap, pixels, 4 * kSide, format);
    benchmark::ClobberMemory();
  }
  ReportImages(state, 1, faults);
}

void TimeMemcpy(benchmark::State& state, Rendered& source) {
  const std::uint8_t* bytes = source.Bitmap().Data();
  std::uint8_t* pixels = HostBuffer().Get(kBytes);
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    std::memcpy(pixels, bytes, kBytes);
    benchmark::ClobberMemory();
  }
  ReportImages(state, 1, faults);
}

// A rounded square with a translucent shine on a transparent background: at
// 4096 x 4096, 57.5 % of its pixels are opaque, 31.9 % transparent and 10.6 %
// translucent.
const Document& TypicalIcon(const Corpus& corpus) {
  for (const Document& icon : corpus.icons) {
    if (icon.name == "icon-02.svg") return icon;
  }
  throw std::runtime_error("bench/icons/icon-02.svg is missing");
}

struct Picture {
  const char* label;
  const char* key;
  std::shared_ptr<Rendered> rendered;
};

}  // namespace

void AddConversionCases(Cases& cases, const Corpus& corpus) {
  const Picture pictures[] = {
      {"opaque page", "opaque", std::make_shared<Rendered>(corpus.flat)},
      {"icon", "icon", std::make_shared<Rendered>(TypicalIcon(corpus))},
  };
  for (const Picture& picture : pictures) {
    const std::string key = std::string("convert/") + picture.key;
    const std::string label = std::string("convert 4096x4096 ") + picture.label;
    const std::shared_ptr<Rendered> source = picture.rendered;
    cases.Register(key + "/memcpy", [source](benchmark::State& state) {
      TimeMemcpy(state, *source);
    });
    const struct {
      const char* name;
      std::int32_t format;
      Conversion convert;
      Target target;
    } variants[] = {
        {"premultiplied", standin::kFormatArgb, svg::ConvertPixels, Target::AtMost(1.3)},
        {"straight", standin::kFormatRgba, svg::ConvertPixels, Target::AtMost(2.5)},
        {"straight before", standin::kFormatRgba, ConvertPixelsBefore, Target::None()},
    };
    for (const auto& variant : variants) {
      const std::string name = key + "/" + variant.name;
      const std::int32_t format = variant.format;
      const Conversion convert = variant.convert;
      cases.Register(name, [source, convert, format](benchmark::State& state) {
        TimeConversion(state, *source, convert, format);
      });
      cases.AddRow({label + " " + variant.name + " (vs memcpy)", Measure::TimePerImage, name, "",
                    key + "/memcpy", variant.target});
    }
  }
}

}  // namespace bench
