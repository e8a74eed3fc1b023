// The conversion into the host's buffer at 4096 x 4096, against memcpy of the
// same bytes, on an opaque page, on a page of translucent pixels only and on
// an icon with transparency; the conversion as it was before is measured
// alongside.
#include <cstring>
#include <stdexcept>

#include "cases.h"
#include "host_layout.h"
#include "plain_bitmap.h"
#include "reference_conversion.h"
#include "svg-decoder/pixel_conversion.h"
#include "turns.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kBytes = std::size_t{4} * kSide * kSide;

// A document rendered at 4096 x 4096, premultiplied as the add-on receives
// it from its worker.
Bytes Render(const Document& document) {
  const auto parsed =
      svg::renderer::RsvgDocument::Parse(document.bytes.data(), document.bytes.size());
  Bytes pixels(kBytes, 0);
  if (!parsed || !parsed->RenderInto(pixels.data(), kSide, kSide)) {
    throw std::runtime_error("cannot render " + document.name);
  }
  return pixels;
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

using Conversion = void (*)(const svg::Bitmap&, std::uint8_t*, std::uint32_t, std::int32_t);

struct Variant {
  const char* name;
  std::int32_t format;
  Conversion convert;
  Target target;
};

const Variant kVariants[] = {
    {"premultiplied", standin::kFormatArgb, svg::ConvertPixels, Target::AtMost(1.3)},
    {"straight", standin::kFormatRgba, svg::ConvertPixels, Target::AtMost(2.5)},
    {"straight-before", standin::kFormatRgba, ConvertPixelsBefore, Target::None()},
};

void AddConversionCase(Cases& cases, const std::string& label, const std::string& key,
                       const Document& document) {
  cases.Register(key, [&document](benchmark::State& state) {
    const Bytes source = Render(document);
    const PlainBitmap bitmap(source.data(), kSide, kSide);
    std::uint8_t* pixels = HostBuffer().Get(kBytes);
    std::vector<Contender> contenders{{"memcpy", [&] {
                                         return TimedPass(1, [&] {
                                           std::memcpy(pixels, source.data(), kBytes);
                                           benchmark::ClobberMemory();
                                           return true;
                                         });
                                       }}};
    for (const Variant& variant : kVariants) {
      contenders.push_back({variant.name, [&] {
                              return TimedPass(1, [&] {
                                variant.convert(bitmap, pixels, 4 * kSide, variant.format);
                                benchmark::ClobberMemory();
                                return true;
                              });
                            }});
    }
    RunInTurns(state, contenders);
  });
  for (const Variant& variant : kVariants) {
    cases.AddRow({label + " " + variant.name + " (vs memcpy)", Measure::TimePerImage, key,
                  variant.name, "", "memcpy", variant.target});
  }
}

}  // namespace

void AddConversionCases(Cases& cases, const Corpus& corpus) {
  AddConversionCase(cases, "convert 4096x4096 opaque page", "convert/opaque", corpus.flat);
  AddConversionCase(cases, "convert 4096x4096 translucent page", "convert/translucent",
                    corpus.translucent);
  AddConversionCase(cases, "convert 4096x4096 icon", "convert/icon", TypicalIcon(corpus));
}

}  // namespace bench
