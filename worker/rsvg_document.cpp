/*
 * Turns SVG bytes into a librsvg handle, settles the document's size in px and draws the document
 * into pixels that the caller owns. Parsing comes first; the size is measured when it is first
 * needed and then kept, and drawing needs it too, since the scale is the asked size divided by it.
 * A size that can't be drawn is still returned, with a side of 0 or a reason in words, while a
 * failed parse or render gives null or false and fills the optional error text. Apart from the
 * documents, a flag for the whole process records whether a library has logged a warning or worse.
 */
#include "worker/rsvg_document.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

namespace svg::renderer {
namespace {

// librsvg's default is 90 DPI; every other SVG renderer (and CSS) uses 96.
constexpr double kDpi = 96.0;
// Font-relative units have no font at the root; these are the sizes that
// other renderers assume there.
constexpr double kEmPx = 12.0;
constexpr double kExPx = 6.0;
// The viewport within which content without any size is measured.
constexpr double kInkViewportSide = 512.0;
// cairo refuses image surfaces with a larger side.
constexpr uint32_t kMaxSurfaceSide = 32767;

// A unique_ptr skips its deleter when it holds null, so a GError that was never set needs no
// check.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct ContextDestroy {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDestroy>;

// An absolute length in px; a percentage (or anything relative to a viewport
// that the root does not have) is 0.
double LengthInPx(const RsvgLength& length) {
  // Physical units are divided by how many of them make an inch: 1in, 2.54cm, 25.4mm, 72pt and 6pc
  // each come to 96 px.
  switch (length.unit) {
    case RSVG_UNIT_PX:
      return length.length;
    case RSVG_UNIT_EM:
      return length.length * kEmPx;
    case RSVG_UNIT_EX:
      return length.length * kExPx;
    case RSVG_UNIT_IN:
      return length.length * kDpi;
    case RSVG_UNIT_CM:
      return length.length * kDpi / 2.54;
    case RSVG_UNIT_MM:
      return length.length * kDpi / 25.4;
    case RSVG_UNIT_PT:
      return length.length * kDpi / 72.0;
    case RSVG_UNIT_PC:
      return length.length * kDpi / 6.0;
    // Measure() takes the 0 as "no size given", so a width of 100% falls back to the viewBox or
    // the ink.
    case RSVG_UNIT_PERCENT:
    default:
      return 0.0;
  }
}

struct Extent {
  double width;
  double height;
};

// Where the content's ink ends in user space. The layer query keeps the box's
// offset; the element query would move it to the origin.
Extent InkEdges(RsvgHandle* handle) {
  // Percentages inside the content resolve against this viewport, so they too get a definite
  // extent.
  const RsvgRectangle viewport{0.0, 0.0, kInkViewportSide, kInkViewportSide};
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* raw_error = nullptr;
  const bool ok =
      rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, &raw_error);
  ErrorPtr error(raw_error);
  // A failed query counts as no ink; the sides taken from it become 0 and end in a zero-size
  // reason.
  if (!ok) return {0.0, 0.0};
  // Ink from x = 10 that is 50 wide ends at 60; ink from -30 that is 20 wide ends at -10, which
  // counts as 0.
  return {std::max(0.0, ink.x + ink.width), std::max(0.0, ink.y + ink.height)};
}

// librsvg's XML errors read "XML parse error: Error domain 1 code 77 on line
// 5 column 1 of data: Premature end of data in tag svg line 1"; the domain,
// the code and "of data" mean nothing to a user.
std::string ParseErrorText(std::string message) {
  // The cast matters: isspace is undefined for a negative char, which a UTF-8 byte can be.
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
    message.pop_back();
  }
  const std::string head = "XML parse error: Error domain ";
  const size_t place = message.find(" on line ");
  const size_t text = message.find(" of data: ");
  if (message.rfind(head, 0) != 0 || place == std::string::npos || text == std::string::npos ||
      place > text) {
    return message;
  }
  return "XML parse error" + message.substr(place, text - place) + ": " +
         message.substr(text + 10);
}

// Six significant digits without trailing zeros: 512.0 reads "512".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// Where a measured size came from, which says why a side of it is 0.
enum class SizeSource { kAttributes, kViewBox, kInk };

std::string ZeroSizeReason(SizeSource source, bool has_width, bool has_height, double width,
                           double height) {
  const std::string size = Number(width) + " x " + Number(height);
  switch (source) {
    case SizeSource::kViewBox:
      return "the document has no dimensions: its viewBox is " + size;
    case SizeSource::kInk: {
      // Ink is consulted only when a side is missing, so equal flags here mean that both are.
      const char* missing = has_width == has_height ? "width or height"
                            : has_width            ? "height"
                                                   : "width";
      return std::string("the document has no dimensions: no viewBox, no usable ") + missing +
             ", and nothing drawn below and right of its origin";
    }
    case SizeSource::kAttributes:
      break;
  }
  return "the document has no dimensions: its size is " + size;
}

// The size as the add-on may take it: each side finite and not negative,
// with the reason when a side is not above 0.
IntrinsicSize Checked(double width, double height, SizeSource source, bool has_width,
                      bool has_height) {
  const auto fits = [](double side) {
    return std::isfinite(side) && side <= std::numeric_limits<float>::max();
  };
  const std::string size = Number(width) + " x " + Number(height);
  // Tested before any narrowing, because converting a double outside float's range is undefined.
  // NaN and infinity fail here as well.
  if (!fits(width) || !fits(height)) {
    return {fits(width) ? static_cast<float>(width) : 0.0f,
            fits(height) ? static_cast<float>(height) : 0.0f,
            "the document's size (" + size + ") is beyond what can be rendered"};
  }
  if (width < 0.0 || height < 0.0) {
    // A negative side becomes 0, so -4 x 10 is kept as 0 x 10 and RenderInto() refuses it with
    // this reason.
    return {static_cast<float>(std::max(width, 0.0)), static_cast<float>(std::max(height, 0.0)),
            "the document's size (" + size + ") is negative"};
  }
  IntrinsicSize checked{static_cast<float>(width), static_cast<float>(height), ""};
  // Compared as floats, the values RenderInto() divides by: a side of 1e-50 is above 0 as a double
  // but 0 here.
  if (checked.width == 0.0f || checked.height == 0.0f) {
    checked.unusable = ZeroSizeReason(source, has_width, has_height, width, height);
  }
  return checked;
}

void Say(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// Atomic because a library may log from a thread of its own.
std::atomic<bool> g_complained{false};

GLogWriterOutput NoteComplaint(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    g_complained.store(true);
  }
  // The message still goes where GLib would have sent it; only the flag is added.
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

// The first call installs the writer, so complaints logged before it go unnoticed. Reading and
// clearing are one step, so a complaint arriving meanwhile is kept for the next call.
bool LibrariesComplainedSinceLastAsked() {
  // GLib accepts one writer per process, set before anything is logged.
  static std::once_flag watching;
  std::call_once(watching, [] { g_log_set_writer_func(NoteComplaint, nullptr, nullptr); });
  return g_complained.exchange(false);
}

void RsvgDocument::HandleUnref::operator()(_RsvgHandle* handle) const { g_object_unref(handle); }

RsvgDocument::RsvgDocument(HandlePtr handle) : handle_(std::move(handle)) {}

std::unique_ptr<RsvgDocument> RsvgDocument::Parse(const uint8_t* data, size_t size,
                                                  std::string* error) {
  GError* raw_error = nullptr;
  HandlePtr handle(rsvg_handle_new_from_data(data, size, &raw_error));
  ErrorPtr parse_error(raw_error);
  if (!handle) {
    Say(error, parse_error ? ParseErrorText(parse_error->message) : "librsvg gave no reason");
    return nullptr;
  }
  // Must match the kDpi that LengthInPx() uses, or physical units inside the drawing would be
  // scaled differently from the measured size.
  rsvg_handle_set_dpi(handle.get(), kDpi);
  return std::unique_ptr<RsvgDocument>(new RsvgDocument(std::move(handle)));
}

// Fills size_ although const, so two threads must not make the first call on one document
// together.
const IntrinsicSize& RsvgDocument::Size() const {
  if (!size_) size_ = Measure();
  return *size_;
}

IntrinsicSize RsvgDocument::Measure() const {
  gboolean has_width = FALSE;
  gboolean has_height = FALSE;
  gboolean has_viewbox = FALSE;
  RsvgLength width_length{};
  RsvgLength height_length{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle_.get(), &has_width, &width_length, &has_height,
                                       &height_length, &has_viewbox, &viewbox);
  double width = has_width ? LengthInPx(width_length) : 0.0;
  double height = has_height ? LengthInPx(height_length) : 0.0;

  // Noted before the fallbacks overwrite the sides, so that the reason can name what was missing.
  // A side given as 0 counts as missing.
  const bool width_given = width != 0.0;
  const bool height_given = height != 0.0;
  SizeSource source = SizeSource::kAttributes;
  // Both sides must be above 0 for the ratio below, which divides by one of them.
  const bool usable_viewbox = has_viewbox && viewbox.width > 0.0 && viewbox.height > 0.0;
  if (usable_viewbox && width == 0.0 && height != 0.0) {
    // With a height of 100 and a viewBox of 300 x 150, the width becomes 200.
    width = height * viewbox.width / viewbox.height;
  } else if (usable_viewbox && height == 0.0 && width != 0.0) {
    height = width * viewbox.height / viewbox.width;
  } else if ((width == 0.0 || height == 0.0) && has_viewbox) {
    // Reached with both sides missing, or with a viewBox that has no usable ratio. The viewBox
    // then replaces even a given side, so its own zero shows up in the reason.
    width = viewbox.width;
    height = viewbox.height;
    source = SizeSource::kViewBox;
  } else if (width == 0.0 || height == 0.0) {
    const Extent ink = InkEdges(handle_.get());
    // A given side stays; ink fills only the missing one.
    if (width == 0.0) width = ink.width;
    if (height == 0.0) height = ink.height;
    source = SizeSource::kInk;
  }
  return Checked(width, height, source, width_given, height_given);
}

bool RsvgDocument::RenderInto(uint8_t* pixels, uint32_t width, uint32_t height,
                              std::string* error) const {
  const IntrinsicSize& size = Size();
  // Rules out the division by zero in the scale factors below.
  if (size.width == 0.0f || size.height == 0.0f) {
    Say(error, size.unusable);
    return false;
  }
  // Checked before the casts to int; at the largest side, a row is 131068 bytes and still fits
  // one.
  if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    Say(error, "cairo cannot draw " + std::to_string(width) + "x" + std::to_string(height) +
                   " pixels: each side must be 1 to " + std::to_string(kMaxSurfaceSide));
    return false;
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  // The pixels are taken as rows of 4 bytes a pixel without padding, so a width of 100 needs a
  // stride of 400.
  if (stride != static_cast<int>(4 * width)) {
    Say(error, "cairo lays out rows of " + std::to_string(width) + " pixels differently");
    return false;
  }

  // The surface draws straight into `pixels` and clears nothing: the caller must pass zeroed
  // memory, as Canvas::Clear() provides, and keep it mapped until this returns.
  SurfacePtr surface(cairo_image_surface_create_for_data(
      pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    Say(error, std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
    return false;
  }
  ContextPtr context(cairo_create(surface.get()));
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    Say(error, std::string("cairo: ") + cairo_status_to_string(cairo_status(context.get())));
    return false;
  }

  // The scale factors are single precision, as the size they come from.
  const float scale_x = static_cast<float>(width) / size.width;
  // Each axis has its own scale: a 200 x 100 document drawn at 400 x 100 is stretched by 2 across
  // and 1 down.
  const float scale_y = static_cast<float>(height) / size.height;
  cairo_scale(context.get(), scale_x, scale_y);
  // Stays in the document's own units, as the context already scales them to pixels.
  const RsvgRectangle viewport{0.0, 0.0, size.width, size.height};
  GError* raw_error = nullptr;
  const bool rendered =
      rsvg_handle_render_document(handle_.get(), context.get(), &viewport, &raw_error);
  ErrorPtr render_error(raw_error);
  // Completes pending drawing, so the caller can read the pixels directly.
  cairo_surface_flush(surface.get());
  if (!rendered) {
    Say(error, std::string("librsvg: ") + (render_error ? render_error->message : "no reason given"));
    return false;
  }
  // A cairo context keeps its first error, so one check after drawing catches a failure at any
  // step of it.
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
    Say(error, std::string("cairo: ") + cairo_status_to_string(cairo_status(context.get())));
    return false;
  }
  return true;
}

}  // namespace svg::renderer
