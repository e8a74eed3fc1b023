// The add-on as the host drives it, through the stand-in host and nothing
// else: whatever the add-on does behind its entries is part of what is
// measured.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "documents.h"
#include "stand_in_host.h"

namespace bench {

// A loaded add-on with its add-on object created. The add-on keeps one
// process-wide record, so only one of these may live at a time.
class LoadedAddon {
 public:
  LoadedAddon();
  standin::StandInHost& Host() { return host_; }

 private:
  standin::StandInHost host_;
};

// One add-on object with one instance that decodes image after image.
class AddonDecoder {
 public:
  AddonDecoder();

  // One image as a host decodes it: the document's bytes loaded with the
  // image's size as the host's proposal (or proposedSide x proposedSide when
  // that is not 0), then decoded at the image's size into `pixels`, rows
  // 4 * width bytes apart.
  bool Decode(const Image& image, std::int32_t format, std::uint8_t* pixels,
              std::uint32_t proposedSide = 0);
  // A load alone with no size proposal; width and height receive the
  // add-on's.
  bool Load(const Bytes& bytes, std::uint32_t& width, std::uint32_t& height);
  // A load proposing side x side; width and height receive the size that
  // comes back.
  bool Propose(const Bytes& bytes, std::uint32_t side, std::uint32_t& width, std::uint32_t& height);

 private:
  LoadedAddon addon_;
  standin::Instance instance_;
};

// A thumbnail as a host makes one: a new instance for the image, load,
// decode at side x side, destroy.
bool DecodeThumbnail(standin::StandInHost& host, const Bytes& bytes, std::uint32_t side,
                     std::uint8_t* pixels);

// The images of a host that proposes side x side and decodes at the size
// that comes back (documents the add-on does not load are left out).
std::vector<Image> AtAnswers(const std::vector<Document>& documents, std::uint32_t side);

}  // namespace bench
