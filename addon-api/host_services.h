#pragma once
// The host's logging and file access, as the add-on's own code sees them. Both
// follow the global record of the add-on object that the host's call concerns
// (addon_objects.h) to the host's tables afresh on every call.

#include <cstdint>
#include <string>

namespace orvo {

// Formats one message printf-style and hands it to the host's log entry, once.
// A null or empty format, or a formatting error, logs an empty message.
void LogMessage(int32_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

namespace vfs {

// Owns one host file handle; destroying the wrapper closes the file.
class CFile {
 public:
  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Opens through the host; a file already held is closed first.
  bool Open(const std::string& path, uint32_t flags);
  // The host's count of bytes read; -1 without calling the host when no file is open.
  int64_t Read(void* buffer, uint64_t size);
  void Close();

 private:
  void* m_file = nullptr;
};

}  // namespace vfs
}  // namespace orvo
