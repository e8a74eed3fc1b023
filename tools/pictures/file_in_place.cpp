/*
 * Carries one file from a temporary name to its final one, with two members recording what is left
 * to clean up: a non-null stream_ has still to be closed, a non-empty temporary_ has still to be
 * unlinked. The constructor sets both, commit() clears them as it closes and renames, and the
 * destructor deals with whatever remains.
 */
#include "file_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pictures {

namespace {

std::string temporaryPattern(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The same folder keeps the rename within one file system. out/a.png gives out/.a.png.XXXXXX,
  // whose last six letters mkostemp replaces.
  return folder + "." + name + ".XXXXXX";
}

// The process's umask, read without changing it: umask() can only be read by
// setting it, which would race with other threads creating files.
mode_t currentUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used when no Umask line can be read; new files then get 0666 & ~022 = 0644.
    return static_cast<mode_t>(022);
  }();
  return mask;
}

}  // namespace

FileInPlace::FileInPlace(const std::string& path) : path_(path), temporary_(temporaryPattern(path)) {
  const int fd = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = std::strerror(errno);
    // No file was made, so the destructor must not unlink the bare pattern.
    temporary_.clear();
    return;
  }
  // mkstemp makes the file private; the result is as readable as any new file.
  fchmod(fd, 0666 & ~currentUmask());
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error_ = std::strerror(errno);
    close(fd);
  }
}

FileInPlace::~FileInPlace() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void FileInPlace::fail(const std::string& what) {
  // The first error stays: a close that fails after a failed flush does not replace its reason.
  if (error_.empty()) error_ = what.empty() ? std::strerror(errno) : what + ": " + std::strerror(errno);
}

bool FileInPlace::commit() {
  if (stream_ == nullptr) return false;
  const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (!flushed) fail("");
  const bool closed = std::fclose(stream_) == 0;
  // fclose ends the stream even when it reports failure, so the destructor must not close it
  // again.
  stream_ = nullptr;
  if (!closed) fail("");
  if (!flushed || !closed) return false;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    fail("cannot rename into place");
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace pictures
