/*
 * Maps the head of a fuzz input to the parameters of one load and one decode, then derives the
 * pitch, the bytes the rows span and the buffer size. Small selector values pick ordinary cases
 * and the top ones pick limits and misfits, so that much of the fuzzing gets past the argument
 * checks. The fuzzer's decode calls pitchFor, reachOf and bufferSizeFor in that order, as each
 * needs the result before it. Equal bytes give equal parameters, which keeps a finding
 * reproducible.
 */
#include "fuzz_params.h"

#include <algorithm>
#include <limits>

namespace fuzz {

namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Low byte first, whatever the machine: 0x34, 0x12 reads as 0x1234.
std::uint16_t read16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Repeats the 16 bits in both halves, so two input bytes reach across the 32-bit range: 0x1234
// becomes 0x12341234.
std::uint32_t spread(std::uint16_t raw) { return std::uint32_t{raw} << 16 | raw; }

// Saturates instead of wrapping, so a huge row does not turn into a small pitch.
std::uint32_t clamp32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kMax32)); }

// A proposal side: often none (0), as a host that has no screen size in mind.
std::uint32_t proposalSide(unsigned kind, std::uint16_t raw) {
  // The selector is four bits wide: six of its 16 values give no proposal, seven a side of 1 to
  // 2048, and two sit on and just above the 4096 limit that the fuzzer checks.
  if (kind <= 5) return 0;
  if (kind <= 12) return 1 + raw % 2048u;
  if (kind == 13) return 4096;
  if (kind == 14) return 4097;
  return spread(raw);
}

// A decode side: small most of the time so that a run stays fast.
std::uint32_t decodeSide(unsigned kind, std::uint16_t raw) {
  if (kind <= 12) return 1 + raw % 512u;
  if (kind == 13) return 0;
  // The low bit picks 4096 or 4097, the two sides of the limit.
  if (kind == 14) return 4096 + (raw & 1u);
  return (raw & 1u) != 0 ? kMax32 : spread(raw);
}

std::int32_t formatFor(unsigned kind, std::uint8_t raw) {
  switch (kind % 8) {
    case 0: case 1: case 2: return 1;  // premultiplied BGRA
    case 3: case 4: case 5: return 3;  // straight RGBA
    // Read as signed, so 0xFF gives -1; the byte may also happen to be one of the two formats
    // above.
    case 6: return static_cast<std::int8_t>(raw);
    default: return (raw & 1u) != 0 ? std::numeric_limits<std::int32_t>::min()
                                    : std::numeric_limits<std::int32_t>::max();
  }
}

}  // namespace

// Reads bytes 0 to 18, so the caller must have checked the length. Moving a field changes what
// saved inputs mean.
Params readParams(const std::uint8_t* bytes) {
  Params params;
  // One byte holds two selectors: 0xD3 gives kind 3 for the width, so no proposal, and kind 13 for
  // the height, so 4096.
  params.proposalWidth = proposalSide(bytes[0] & 15u, read16(bytes + 1));
  params.proposalHeight = proposalSide(bytes[0] >> 4, read16(bytes + 3));
  params.decodeWidth = decodeSide(bytes[5] & 15u, read16(bytes + 6));
  params.decodeHeight = decodeSide(bytes[5] >> 4, read16(bytes + 8));
  params.decodeAtLoadSize = bytes[10] % 4 != 0;
  params.pitchKind = static_cast<std::uint8_t>(bytes[11] & 15u);
  params.pitchAmount = read16(bytes + 12);
  params.format = formatFor(bytes[14], bytes[15]);
  params.bufferKind = static_cast<std::uint8_t>(bytes[16] & 15u);
  params.bufferAmount = read16(bytes + 17);
  return params;
}

std::uint32_t pitchFor(const Params& params, std::uint32_t width) {
  const std::uint64_t row = std::uint64_t{4} * width;
  const unsigned kind = params.pitchKind;
  if (kind <= 9) return clamp32(row + params.pitchAmount % 64u);
  if (kind <= 11) return clamp32(row);
  // A pitch shorter than the row, from 0 to row - 1: width 10 and amount 45 give 40 - 1 - 5 = 34.
  // An empty row is handled first because the modulo would divide by zero.
  if (kind == 12) return row == 0 ? 0 : clamp32(row - 1 - params.pitchAmount % row);
  if (kind == 13) return 0;
  if (kind == 14) return kMax32;
  return spread(params.pitchAmount);
}

std::uint64_t reachOf(std::uint32_t width, std::uint32_t height, std::uint32_t pitch) {
  // Also keeps height - 1 from wrapping round when the height is 0.
  if (width == 0 || height == 0) return 0;
  const std::uint64_t rows = std::uint64_t{height - 1} * pitch;  // below 2^64: both factors below 2^32
  const std::uint64_t last = std::uint64_t{4} * width;
  // The last row needs no padding: width 10, height 3 and pitch 64 reach 2 * 64 + 40 = 168 bytes,
  // not 192. The sum can pass 64 bits at the largest sides, so the test subtracts first and the
  // result saturates.
  return rows > std::numeric_limits<std::uint64_t>::max() - last ? std::numeric_limits<std::uint64_t>::max()
                                                                 : rows + last;
}

std::uint64_t bufferSizeFor(const Params& params, std::uint32_t height, std::uint32_t pitch, std::uint64_t reach,
                            std::uint64_t cap) {
  const unsigned kind = params.bufferKind;
  const std::uint64_t amount = params.bufferAmount;
  std::uint64_t size = reach;
  if (kind >= 8 && kind <= 10) {
    // Slack of up to 4095 bytes, left out above the cap, where adding to a saturated reach would
    // wrap to a tiny size.
    size = reach > cap ? reach : reach + amount % 4096;
  } else if (kind == 11 || kind == 12) {
    // Counts padding after the last row too, 192 bytes in the example of reachOf. With a pitch
    // shorter than the row it falls below the reach instead: 3 rows of 40 bytes at pitch 20 give
    // 60 against 80.
    size = std::uint64_t{height} * pitch;
  } else if (kind == 13 || kind == 14) {
    // A reach of 168 and an amount of 200 give 168 - 1 - 32 = 135.
    size = reach == 0 ? 0 : reach - 1 - amount % reach;  // too small by at least a byte
  } else if (kind == 15) {
    size = 0;
  }
  // A host cannot hand over more than it has; such a request becomes one
  // whose buffer falls short, which the add-on must refuse.
  if (size > cap) size = reach <= cap ? reach : amount % 4096;
  return size;
}

}  // namespace fuzz
