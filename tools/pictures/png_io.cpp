#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_in_place.h"

namespace pictures {

namespace {

// libpng's simplified interface keeps its state in a struct it allocates on
// demand; this frees it on every path.
struct PngImage {
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error) {
  PngImage png;
  png.image.width = width;
  png.image.height = height;
  png.image.format = PNG_FORMAT_RGBA;
  const png_int_32 stride = static_cast<png_int_32>(4 * width);
  FileInPlace file(path);
  if (file.stream() == nullptr) {
    error = file.error();
    return false;
  }
  if (png_image_write_to_stdio(&png.image, file.stream(), 0, rgba.data(), stride, nullptr) == 0) {
    // A write that failed says why as a full disk says it at the flush,
    // whichever buffer ran out first; libpng's own words otherwise.
    const int written = errno;
    error = std::ferror(file.stream()) && written != 0 ? std::strerror(written) : png.image.message;
    return false;
  }
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

bool readPng(const std::string& path, Picture& picture, std::string& error) {
  PngImage png;
  if (png_image_begin_read_from_file(&png.image, path.c_str()) == 0) {
    error = png.image.message;
    return false;
  }
  png.image.format = PNG_FORMAT_RGBA;
  picture.width = png.image.width;
  picture.height = png.image.height;
  // PNG_IMAGE_SIZE depends on the format set above: 3 x 2 pixels of RGBA need 24 bytes.
  picture.rgba.assign(PNG_IMAGE_SIZE(png.image), 0);
  // Stride 0 means tightly packed rows. On failure picture already has its new size, so go by the
  // answer alone.
  if (png_image_finish_read(&png.image, nullptr, picture.rgba.data(), 0, nullptr) == 0) {
    error = png.image.message;
    return false;
  }
  return true;
}

}  // namespace pictures
