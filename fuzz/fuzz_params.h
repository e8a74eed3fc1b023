// The host's side of one fuzz input: the first kParamBytes bytes choose what
// the host asks of the add-on, the rest is the document.
//
//   byte 0       proposal side kinds (low nibble width, high nibble height)
//   bytes 1-4    proposal width, height (little-endian 16-bit each)
//   byte 5       decode side kinds (low nibble width, high nibble height)
//   bytes 6-9    decode width, height
//   byte 10      decode at the load's answer (as the host does) unless % 4 == 0
//   byte 11      pitch kind, bytes 12-13 its amount
//   byte 14      format kind, byte 15 a raw format code
//   byte 16      buffer kind, bytes 17-18 its amount
//   byte 19      reserved (keeps room for later choices without moving seeds)
//
// Most kinds stay in a small, fast range; a few pick the edges the add-on
// must refuse cleanly: 0, 4096, 4097, UINT32_MAX, a pitch shorter than a row,
// a buffer one byte short of the reach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

constexpr std::size_t kParamBytes = 20;

struct Params {
  std::uint32_t proposalWidth = 0;
  std::uint32_t proposalHeight = 0;
  bool decodeAtLoadSize = true;
  std::uint32_t decodeWidth = 0;
  std::uint32_t decodeHeight = 0;
  std::uint8_t pitchKind = 0;
  std::uint16_t pitchAmount = 0;
  std::int32_t format = 1;
  std::uint8_t bufferKind = 0;
  std::uint16_t bufferAmount = 0;
};

// `bytes` holds at least kParamBytes bytes.
Params readParams(const std::uint8_t* bytes);

// The row distance the host hands over for a decode `width` pixels wide.
std::uint32_t pitchFor(const Params& params, std::uint32_t width);

// Bytes the add-on may write for the decode: (height - 1) rows of `pitch`
// plus one row of 4 x width; 0 when either side is 0. Saturates.
std::uint64_t reachOf(std::uint32_t width, std::uint32_t height, std::uint32_t pitch);

// The buffer size the host hands over, at most `cap` bytes.
std::uint64_t bufferSizeFor(const Params& params, std::uint32_t height, std::uint32_t pitch, std::uint64_t reach,
                            std::uint64_t cap);

}  // namespace fuzz
