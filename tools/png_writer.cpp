/*
 * Writes RGBA pixels directly to the named file through libpng's simplified interface, with no
 * temporary file in between.
 */
#include "png_writer.h"

#include <png.h>

#include <cstring>

namespace orvo_host {

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Counted in components, one byte each here; a positive stride means the top row comes first.
  const png_int_32 stride = static_cast<png_int_32>(4 * width);
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), stride, nullptr) == 0) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace orvo_host
