/*
 * Recognises SVG files by their first bytes, then serves the host's load and decode calls from one
 * document held between them. A load replaces that document, answers with a proposed size through
 * width and height, and tells the document to anticipate a decode. A decode checks the request,
 * has the document render and converts the bitmap into the host's buffer; the document stays, so
 * another decode needs no new load.
 */
#include "svg_picture.h"

#include <cstring>

#include "host_services.h"
#include "pixel_conversion.h"
#include "wire/output_size.h"
#include "wire/renderer_limits.h"

namespace {

constexpr size_t kSniffBytes = 511;

// Only a hint: an XML declaration alone passes, and the parse at load decides. The search ends at
// the first zero byte.
bool LooksLikeSvg(const char* text) {
  return std::strstr(text, "<svg") != nullptr || std::strstr(text, "<?xml") != nullptr;
}

}  // namespace

SvgPicture::SvgPicture(const orvo::addon::InstanceRecordRef& instance)
    : CInstanceImageDecoder(instance) {}

bool SvgPicture::IsSupportedFile(const std::string& filename) {
  orvo::vfs::CFile file;
  if (!file.Open(filename, 0)) return false;
  // One byte more than is read, so the bytes always end as a string.
  char start[kSniffBytes + 1] = {};
  if (file.Read(start, kSniffBytes) < 1) return false;
  return LooksLikeSvg(start);
}

bool SvgPicture::LoadImageFromMemory(const std::string&, const uint8_t* buffer, uint64_t bufSize,
                                     uint32_t& width, uint32_t& height) {
  // The previous document goes whatever happens: after a failed load, even
  // one that throws, the instance holds none.
  std::unique_ptr<svg::RemoteDocument> document;
  try {
    document = svg::RemoteDocument::LoadFromData(buffer, bufSize, width, height);
  } catch (...) {
    m_document.reset();
    throw;
  }
  m_document = std::move(document);
  if (!m_document) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: Failed to parse SVG data", "LoadImageFromMemory");
    return false;
  }
  // width and height still hold the size the host asked for; it is saved before ProposeSize can
  // overwrite them.
  svg::LoadPattern load{width, height};
  svg::ProposeSize(m_document->Width(), m_document->Height(), width, height);
  load.proposed_width = width;
  load.proposed_height = height;
  m_document->Anticipate(load);
  return true;
}

bool SvgPicture::Decode(uint8_t* pixels, uint64_t bufSize, uint32_t width, uint32_t height,
                        uint32_t pitch, int32_t format) {
  if (!m_document) return false;
  if (format != ADDON_IMG_FMT_A8R8G8B8 && format != ADDON_IMG_FMT_RGBA8) {
    orvo::LogMessage(LOG_LEVEL_ERROR,
                     "%s: Unsupported target format (%d), only ADDON_IMG_FMT_RGBA8/A8R8G8B8 are "
                     "implemented",
                     "Decode", format);
    return false;
  }
  orvo::LogMessage(LOG_LEVEL_TRACE, "%s: Orvo requested decode at %ux%u", "Decode", width,
                   height);
  if (width == 0 || width > svg::limits::kMaxBitmapSide || height == 0 || height > svg::limits::kMaxBitmapSide) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: Refusing implausible decode size %ux%u", "Decode",
                     width, height);
    return false;
  }
  // The last row needs only its pixels, not a full pitch: 40 x 20 at pitch 256 reaches 19 * 256 +
  // 160 = 5024 bytes. The 64-bit sum cannot wrap, and height - 1 relies on the zero check above.
  const uint64_t reach = uint64_t{height - 1} * pitch + uint64_t{4} * width;
  if (reach > bufSize) {
    orvo::LogMessage(LOG_LEVEL_ERROR,
                     "%s: Output buffer too small: %ux%u at pitch %u reaches %zu bytes, was given "
                     "%zu",
                     "Decode", width, height, pitch, static_cast<size_t>(reach),
                     static_cast<size_t>(bufSize));
    return false;
  }

  // A document without a usable size has no bitmap either; Render says why.
  const std::unique_ptr<svg::Bitmap> bitmap = m_document->Render(width, height);
  if (!bitmap) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: Rendering SVG to %ux%u failed", "Decode", width,
                     height);
    return false;
  }
  // Nothing is written to pixels before this point, so a refused decode leaves the host's buffer
  // as it was.
  svg::ConvertPixels(*bitmap, pixels, pitch, format);
  return true;
}
