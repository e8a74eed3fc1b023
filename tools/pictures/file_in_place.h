// A file written under a temporary name in its own folder and renamed to its
// final name only once complete, so that an interrupted or failed write never
// leaves a partial file under that name.
#pragma once

#include <cstdio>
#include <string>

namespace pictures {

class FileInPlace {
 public:
  // Opens `.NAME.XXXXXX` beside `path`; stream() is null, with error() set,
  // when it cannot.
  explicit FileInPlace(const std::string& path);
  // Removes the temporary file unless commit() succeeded.
  ~FileInPlace();
  FileInPlace(const FileInPlace&) = delete;
  FileInPlace& operator=(const FileInPlace&) = delete;

  std::FILE* stream() const { return stream_; }
  const std::string& error() const { return error_; }
  // Flushes, closes and renames the file into place; false, with error() set,
  // when any of that fails (the temporary file is then removed). A write
  // that fails says only the system's reason ("No space left on device"), a
  // rename "cannot rename into place: " and the reason; the path is the
  // caller's to name.
  bool commit();

 private:
  void fail(const std::string& what);

  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  std::string error_;
};

}  // namespace pictures
