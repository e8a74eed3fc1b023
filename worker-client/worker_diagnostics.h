#pragma once
// What a worker's libraries wrote to its standard error (a memory file that
// the add-on made for it), made fit for the host's log: the last few lines,
// each cut to a sane length and escaped. Pango's warnings carry text from the
// document, and a user chasing a bad picture wants librsvg's own reason; when
// the worker died, the line that says why belongs in the error line itself.

#include <string>
#include <vector>

namespace svg {

inline constexpr size_t kMaxDiagnosticLines = 4;
inline constexpr size_t kMaxDiagnosticLineLength = 240;
// The cause that a worker's own words add to an error line.
inline constexpr size_t kMaxCauseLength = 200;

// The last lines of `text` (what a worker wrote to its standard error),
// escaped; empty when it holds none.
std::vector<std::string> DiagnosticLines(const std::string& text);

// `text` as one line of the host's log, whatever bytes it holds: control
// characters and bytes that are no UTF-8 become \xNN, a backslash \\; cut
// after `max_bytes` (never inside a character), with "..." added.
std::string EscapedLine(const std::string& text, size_t max_bytes);

// The line of a dead worker's last words that says why it died, tidied of
// process ids and timestamps: GLib's fatal error (a thread it could not
// create, memory it could not get), a Rust panic's message, a failed
// allocation. Empty when no line says so.
std::string FatalLine(const std::vector<std::string>& lines);

}  // namespace svg
