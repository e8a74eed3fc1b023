#include "worker/warm_up.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "worker/rsvg_document.h"

namespace svg::renderer {
namespace {

// Text in the generic family, a data: PNG (blue, 2 x 2) and a blur, which
// librsvg spreads over its thread pool.
constexpr std::string_view kWarmUpDocument =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")svg"
    R"svg( width="32" height="32">)svg"
    R"svg(<filter id="blur"><feGaussianBlur stdDeviation="1"/></filter>)svg"
    R"svg(<text x="2" y="20" font-family="sans-serif" font-size="12">Ag</text>)svg"
    R"svg(<image x="20" y="20" width="8" height="8" xlink:href="data:image/png;base64,)svg"
    R"svg(iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEElEQVR4nGNgYPj/)svg"
    R"svg(H4KhDAA/0gf5tBJPzQAAAABJRU5ErkJggg=="/>)svg"
    R"svg(<rect x="2" y="24" width="8" height="6" filter="url(#blur)"/>)svg"
    R"svg(</svg>)svg";

constexpr uint32_t kSide = 32;

}  // namespace

bool WarmUpRenderer() {
  const auto document = renderer::RsvgDocument::Parse(
      reinterpret_cast<const uint8_t*>(kWarmUpDocument.data()), kWarmUpDocument.size());
  if (!document) return false;
  std::vector<uint8_t> pixels(size_t{4} * kSide * kSide, 0);
  return document->RenderInto(pixels.data(), kSide, kSide);
}

}  // namespace svg::renderer
