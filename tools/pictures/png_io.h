// PNG files in and out, always as straight-alpha RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

// Straight-alpha red, green, blue, alpha bytes, rows 4 x width apart.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Written under a temporary name beside `path` and renamed into place, so
// that no failed or interrupted write leaves a partial PNG at `path`.
// Answers false, with `error` set, when the file cannot be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error);
inline bool writePng(const std::string& path, const Picture& picture, std::string& error) {
  return writePng(path, picture.width, picture.height, picture.rgba, error);
}

// Any PNG (palette, grey, 1 to 16 bits) expanded to 8-bit RGBA. Answers false,
// with `error` set, when the file cannot be read or is no PNG.
bool readPng(const std::string& path, Picture& picture, std::string& error);

}  // namespace pictures
