#include "worker_diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace svg {
namespace {

// More than enough for the last lines; a worker that wrote megabytes is not
// read in full.
constexpr off_t kTailBytes = 16 * 1024;

std::string Printable(const std::string& line) {
  std::string clean = line.substr(0, kMaxDiagnosticLineLength);
  for (char& c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  if (line.size() > kMaxDiagnosticLineLength) clean += "...";
  return clean;
}

}  // namespace

std::vector<std::string> DiagnosticLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && lines.size() < kMaxDiagnosticLines) {
    const size_t newline = text.rfind('\n', end - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = text.substr(begin, end - begin);
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(Printable(line));
    end = newline == std::string::npos ? 0 : newline;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ReadDiagnostics(int error_output) {
  struct stat info {};
  if (error_output < 0 || ::fstat(error_output, &info) != 0 || info.st_size <= 0) return {};
  const off_t start = std::max<off_t>(0, info.st_size - kTailBytes);
  std::string text(static_cast<size_t>(info.st_size - start), '\0');
  const ssize_t count = ::pread(error_output, text.data(), text.size(), start);
  if (count <= 0) return {};
  text.resize(static_cast<size_t>(count));
  return DiagnosticLines(text);
}

}  // namespace svg
