#include "addon_decoder.h"

#include <stdexcept>

namespace bench {
namespace {

bool LoadAndDecode(standin::Instance& instance, const Bytes& bytes, std::uint32_t width,
                   std::uint32_t height, std::int32_t format, std::uint8_t* pixels,
                   std::uint32_t proposedSide = 0) {
  // load writes its answer into these copies, and the answer is dropped: with proposedSide 256, a
  // 48x48 image is loaded at 256x256 but still decoded at 48x48.
  std::uint32_t proposedWidth = proposedSide ? proposedSide : width;
  std::uint32_t proposedHeight = proposedSide ? proposedSide : height;
  if (!instance.load("", bytes.data(), bytes.size(), proposedWidth, proposedHeight)) return false;
  // The product starts in 64 bits because 4 * 32768 * 32768 is 2^32 and would wrap to 0 in 32
  // bits.
  return instance.decode(pixels, std::uint64_t{4} * width * height, width, height, 4 * width,
                         format);
}

}  // namespace

LoadedAddon::LoadedAddon() : host_(ADDON_PATH) {
  host_.log().setRetained(false);
  if (host_.create() != standin::kResultOk) throw std::runtime_error("ADDON_Create failed");
}

// addon_ is declared before instance_, so the host exists before the instance and outlives it.
AddonDecoder::AddonDecoder() : instance_(addon_.Host(), standin::kTypeImageDecoder) {
  if (instance_.create() != standin::kResultOk) throw std::runtime_error("no instance");
}

bool AddonDecoder::Decode(const Image& image, std::int32_t format, std::uint8_t* pixels,
                          std::uint32_t proposedSide) {
  return LoadAndDecode(instance_, image.document->bytes, image.width, image.height, format, pixels,
                       proposedSide);
}

bool AddonDecoder::Propose(const Bytes& bytes, std::uint32_t side, std::uint32_t& width,
                           std::uint32_t& height) {
  width = height = side;
  return instance_.load("", bytes.data(), bytes.size(), width, height);
}

bool AddonDecoder::Load(const Bytes& bytes, std::uint32_t& width, std::uint32_t& height) {
  width = height = 0;
  return instance_.load("", bytes.data(), bytes.size(), width, height);
}

bool DecodeThumbnail(standin::StandInHost& host, const Bytes& bytes, std::uint32_t side,
                     std::uint8_t* pixels) {
  standin::Instance instance(host, standin::kTypeImageDecoder);
  return instance.create() == standin::kResultOk &&
         LoadAndDecode(instance, bytes, side, side, standin::kFormatArgb, pixels);
}

// The images point into `documents`, which must outlive them.
std::vector<Image> AtAnswers(const std::vector<Document>& documents, std::uint32_t side) {
  AddonDecoder addon;
  std::vector<Image> images;
  for (const Document& document : documents) {
    std::uint32_t width = 0, height = 0;
    if (addon.Propose(document.bytes, side, width, height)) {
      images.push_back({&document, width, height});
    }
  }
  return images;
}

}  // namespace bench
