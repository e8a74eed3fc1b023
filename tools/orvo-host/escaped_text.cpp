/*
 * Walks the text one UTF-8 sequence at a time and copies, names or hex-escapes each.
 * sequenceLength both validates and decodes, and its 0 is what sends a byte down the hex path.
 */
#include "escaped_text.h"

#include <cstdint>

namespace orvo_host {

namespace {

void appendHex(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

// The length of the valid UTF-8 sequence that starts `text` at `at` (no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The smallest code point that needs this length; a smaller result is an overlong form. The
  // bytes e0 80 af decode to 0x2f, below 0x800, and are refused.
  std::uint32_t minimum = 0;
  if (lead < 0x80) length = 1, code = lead;
  else if (lead >= 0xc2 && lead <= 0xdf) length = 2, code = lead & 0x1fu, minimum = 0x80;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3, code = lead & 0x0fu, minimum = 0x800;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4, code = lead & 0x07u, minimum = 0x10000;
  else return 0;
  // Has to come before the loop, which would otherwise read past the end when the text stops in
  // mid-sequence.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3fu);
  }
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool isControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

}  // namespace

std::string escapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = sequenceLength(text, at, code);
    if (length == 0) {
      // Just one byte is consumed, so decoding picks up again at the next: c3 followed by 'A'
      // gives \xc3 and then a plain A.
      appendHex(out, static_cast<unsigned char>(text[at++]));
      continue;
    }
    if (code == '\\') out += "\\\\";
    else if (code == '\n') out += "\\n";
    else if (code == '\t') out += "\\t";
    else if (code == '\r') out += "\\r";
    else if (isControl(code)) {
      // Escapes the encoded bytes, not the code point: U+0085 is stored as c2 85 and prints as
      // \xc2\x85.
      for (std::size_t i = 0; i < length; ++i) appendHex(out, static_cast<unsigned char>(text[at + i]));
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace orvo_host
