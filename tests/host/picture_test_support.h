// Helpers for the tests that walk one picture instance of the built add-on
// through sniffing, loading and decoding by hand, one host call at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace picture_test {

constexpr std::int32_t kTrace = 0;
constexpr std::int32_t kWarning = 2;
constexpr std::int32_t kError = 3;
constexpr std::uint8_t kPattern = 0xA5;

// Log lines compare as (level, text) pairs, so a failing expectation prints
// both the wrong level and the wrong text.
struct Line {
  std::int32_t level;
  std::string text;
  bool operator==(const Line& other) const { return level == other.level && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "[" << line.level << "] " << line.text;
}

inline std::vector<Line> linesOf(const standin::LogSink::Capture& capture) {
  std::vector<Line> lines;
  for (const auto& line : capture.lines()) lines.push_back({line.level, line.text});
  return lines;
}

inline Line traceLine(std::uint32_t width, std::uint32_t height) {
  return {kTrace, "Decode: Orvo requested decode at " + std::to_string(width) + "x" + std::to_string(height)};
}

inline Line renderFailedLine(std::uint32_t width, std::uint32_t height) {
  return {kError, "Decode: Rendering SVG to " + std::to_string(width) + "x" + std::to_string(height) + " failed"};
}

inline const Line kParseFailed{kError, "LoadImageFromMemory: Failed to parse SVG data"};

// A host with the add-on created, and fresh picture instances on it.
class PictureTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host_.create(), standin::kResultOk); }

  std::unique_ptr<standin::Instance> newPicture() {
    auto picture = std::make_unique<standin::Instance>(host_, standin::kTypeImageDecoder);
    EXPECT_EQ(picture->create(), standin::kResultOk);
    return picture;
  }

  standin::StandInHost host_{host_test::kAddonPath};
};

struct Size {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

inline std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << "x" << size.height; }

// Loads `svg` with the host's proposal and answers the proposed size, or
// nothing when the load is refused.
inline bool load(const standin::Instance& picture, const std::string& svg, Size& size,
                 const char* description = "picture.svg") {
  return picture.load(description, svg.data(), svg.size(), size.width, size.height);
}

// The pixels of one decode into a tightly packed buffer that starts out as the
// pattern, so that bytes the add-on did not write stay recognisable.
struct Decoded {
  bool ok = false;
  std::vector<std::uint8_t> pixels;
};

inline Decoded decode(const standin::Instance& picture, Size size, std::int32_t format) {
  Decoded result;
  const std::uint32_t pitch = 4 * size.width;
  result.pixels.assign(std::uint64_t{pitch} * size.height, kPattern);
  result.ok = picture.decode(result.pixels.data(), result.pixels.size(), size.width, size.height, pitch, format);
  return result;
}

// Straight colour from premultiplied colour, rounded to nearest: the one
// relation the two output formats must keep.
inline std::uint8_t unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  const unsigned value = (255u * colour + alpha / 2u) / alpha;
  return static_cast<std::uint8_t>(std::min(255u, value));
}

// A PNG of `width` x `height` opaque pixels of one colour, built without an
// image library: stored (uncompressed) deflate blocks need only the two
// checksums.
inline std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  putBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeStart = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBigEndian(png, crc32Of(png.data() + typeStart, png.size() - typeStart));
}

inline std::vector<std::uint8_t> solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t red,
                                          std::uint8_t green, std::uint8_t blue) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no row filter
    for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {red, green, blue});
  }
  // One stored block is enough for the tiny images the tests use.
  std::vector<std::uint8_t> zlib = {0x78, 0x01, 0x01};
  const auto length = static_cast<std::uint16_t>(raw.size());
  zlib.insert(zlib.end(),
              {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(~length & 0xFF), static_cast<std::uint8_t>((~length >> 8) & 0xFF)});
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  putBigEndian(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlib);
  putChunk(png, "IEND", {});
  return png;
}

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0u);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

}  // namespace picture_test
