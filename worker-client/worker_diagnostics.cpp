#include "worker_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace svg {
namespace {

// The length of the well-formed UTF-8 character at `at` (shortest form, no
// surrogates); 0 when the bytes there are none.
size_t CharacterLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

std::string Hex(unsigned char byte) {
  char text[5];
  std::snprintf(text, sizeof(text), "\\x%02x", byte);
  return text;
}

// What stands for the character at `at`, and how many bytes it takes.
std::pair<std::string, size_t> Escaped(const std::string& text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == '\\') return {"\\\\", 1};
  if (byte < 0x20 || byte == 0x7f) return {Hex(byte), 1};
  const size_t length = CharacterLength(text, at);
  if (length == 0) return {Hex(byte), 1};
  return {text.substr(at, length), length};
}

// The words of a line that tell a dead worker's cause.
bool SaysWhyItDied(const std::string& line) {
  static const std::regex kFatal(
      "-ERROR \\*\\*|panicked at|memory allocation of|out of memory|create thread|creating thread",
      std::regex::icase);
  return std::regex_search(line, kFatal);
}

// GLib's "(process:42): GLib-ERROR **: 12:34:56.789: text" as
// "GLib-ERROR: text"; other lines as they are.
std::string Tidied(const std::string& line) {
  static const std::regex kGlibPrefix(
      "^\\s*(\\([^)]*:[0-9]+\\): )?([A-Za-z0-9_-]+-[A-Z]+) \\*\\*: ([0-9:.]+: )?");
  return std::regex_replace(line, kGlibPrefix, "$2: ", std::regex_constants::format_first_only);
}

}  // namespace

std::string EscapedLine(const std::string& text, size_t max_bytes) {
  std::string line;
  for (size_t at = 0; at < text.size();) {
    auto [piece, length] = Escaped(text, at);
    if (line.size() + piece.size() > max_bytes) return line + "...";
    line += piece;
    at += length;
  }
  return line;
}

std::vector<std::string> DiagnosticLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && lines.size() < kMaxDiagnosticLines) {
    const size_t newline = text.rfind('\n', end - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = text.substr(begin, end - begin);
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      lines.push_back(EscapedLine(line, kMaxDiagnosticLineLength));
    }
    end = newline == std::string::npos ? 0 : newline;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::string FatalLine(const std::vector<std::string>& lines) {
  for (size_t i = lines.size(); i-- > 0;) {
    if (!SaysWhyItDied(lines[i])) continue;
    std::string line = Tidied(lines[i]);
    // A newer Rust puts a panic's message on the line after its place.
    if (!line.empty() && line.back() == ':' && i + 1 < lines.size()) line += " " + lines[i + 1];
    if (line.size() <= kMaxCauseLength) return line;
    // Cut where a character starts: the lines are escaped already.
    size_t cut = kMaxCauseLength;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
  }
  return "";
}

}  // namespace svg
