// Text from outside (file names, error messages) made safe to print on one
// line of a terminal or of a tab-separated file.
#pragma once

#include <string>
#include <string_view>

namespace orvo_host {

// Valid UTF-8 printable text as it is; a backslash as \\, newline as \n, tab
// as \t, carriage return as \r, and every other control byte (C0, DEL, C1)
// and every byte that is not part of valid UTF-8 as \xNN. The result has no
// tab and no line break, and reads back unambiguously.
std::string escapedText(std::string_view text);

}  // namespace orvo_host
