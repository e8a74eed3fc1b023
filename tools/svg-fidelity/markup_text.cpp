/*
 * Builds an escaped copy byte by byte; UTF-8 sequences pass unchanged, as none of their bytes is
 * ASCII.
 */
#include "markup_text.h"

namespace fidelity {

std::string escapeMarkup(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '"') escaped += "&quot;";
    else escaped += c;
  }
  return escaped;
}

}  // namespace fidelity
