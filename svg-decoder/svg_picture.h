#pragma once

#include <memory>

#include "image_decoder.h"
#include "remote_document.h"

// One image: recognises SVG files by content, keeps the parsed document
// between load and decode, and fills the host's buffer.
class SvgPicture : public orvo::addon::CInstanceImageDecoder {
 public:
  explicit SvgPicture(const orvo::addon::InstanceRecordRef& instance);
  ~SvgPicture() override = default;

  bool IsSupportedFile(const std::string& filename) override;
  bool LoadImageFromMemory(const std::string& description, const uint8_t* buffer,
                           uint64_t bufSize, uint32_t& width, uint32_t& height) override;
  bool Decode(uint8_t* pixels, uint64_t bufSize, uint32_t width, uint32_t height,
              uint32_t pitch, int32_t format) override;

 private:
  std::unique_ptr<svg::RemoteDocument> m_document;
};
