// Writes decoded pixels as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo_host {

// `rgba`: straight-alpha red, green, blue, alpha bytes, rows 4 x width apart.
// Answers false, with `error` set, when the file cannot be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error);

}  // namespace orvo_host
