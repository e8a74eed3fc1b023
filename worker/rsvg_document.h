#pragma once
// The SVG library behind the worker boundary: parsing, intrinsic size and
// rendering with librsvg and cairo. This pair of files is the only code of the
// project that includes their headers; nothing outside the worker links them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _RsvgHandle;

namespace svg::renderer {

// Both sides finite and not negative: a side that librsvg measures as 0, as
// negative or beyond single precision is 0 here, and `unusable` says why.
struct IntrinsicSize {
  float width = 0.0f;
  float height = 0.0f;
  std::string unusable;  // empty when both sides are above 0
};

class RsvgDocument {
 public:
  // Parses the bytes alone: no base file, so only data: URLs resolve. Null for
  // malformed XML, empty input or a root element other than svg, with
  // librsvg's reason (its line and column for an XML error) in `error`.
  static std::unique_ptr<RsvgDocument> Parse(const uint8_t* data, size_t size,
                                             std::string* error = nullptr);

  // The size in user units: absolute width/height, else derived from the
  // viewBox, else the right/bottom edge of the ink. Computed once, then kept.
  const IntrinsicSize& Size() const;

  // Renders the document stretched to exactly width x height into `pixels`:
  // 4 * width * height zero-filled bytes, premultiplied BGRA, rows 4 * width
  // apart. False when there is nothing to render (an intrinsic side of 0) or
  // when cairo or librsvg fail, with the reason in `error`.
  bool RenderInto(uint8_t* pixels, uint32_t width, uint32_t height,
                  std::string* error = nullptr) const;

 private:
  struct HandleUnref {
    void operator()(_RsvgHandle* handle) const;
  };
  using HandlePtr = std::unique_ptr<_RsvgHandle, HandleUnref>;

  explicit RsvgDocument(HandlePtr handle);
  IntrinsicSize Measure() const;

  HandlePtr handle_;
  mutable std::optional<IntrinsicSize> size_;
};

// Pango and librsvg report trouble through GLib's log, and some of it leaves
// process-wide state broken: after a font fails to load at an extreme size,
// text in later documents may fail to render. Watching starts the first time
// this is called; each call answers whether the libraries logged a warning or
// worse since the previous one.
bool LibrariesComplainedSinceLastAsked();

}  // namespace svg::renderer
