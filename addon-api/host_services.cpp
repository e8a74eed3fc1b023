#include "host_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "addon_objects.h"

namespace orvo {
namespace {

using addon::HostRecordHold;

// Each call holds the record it goes through (addon_objects.h) until the host
// has answered, so that its add-on object cannot be destroyed meanwhile.
ADDON_HOST_SERVICES& HostServices(const HostRecordHold& record) {
  return *record.Get()->host_services;
}

ADDON_FILE_SERVICES& FileServices(const HostRecordHold& record) {
  return *HostServices(record).file_services;
}

// Formats into a 512-byte buffer first; only a longer message pays for a
// measuring pass and one buffer of exactly the needed size.
std::string FormatMessage(const char* format, va_list args) {
  if (format == nullptr || format[0] == '\0') return {};
  size_t size = 512;
  for (int pass = 0; pass < 2; ++pass) {
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) return {};
    // vsnprintf uses up the list it is given, and args may be needed for three calls, so each call
    // works on its own copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    // The returned length leaves out the terminator, so 511 characters fit into 512 bytes and 512
    // do not. A message of 600 fails here, is measured, and fits the second buffer of 601.
    if (length >= 0 && static_cast<size_t>(length) < size) {
      std::string text;
      try {
        text.assign(buffer, static_cast<size_t>(length));
      } catch (...) {
        // The buffer is plain malloc memory that no destructor frees, so a failed assign must
        // release it before the exception goes on.
        std::free(buffer);
        throw;
      }
      std::free(buffer);
      return text;
    }
    std::free(buffer);
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    size = static_cast<size_t>(needed) + 1;
  }
  return {};
}

}  // namespace

void LogMessage(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message;
  try {
    message = FormatMessage(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  const HostRecordHold record;
  // No add-on object is alive: no host is there to tell.
  if (record.Get() == nullptr) return;
  ADDON_HOST_SERVICES& host = HostServices(record);
  host.log(host.host_handle, level, message.c_str());
}

namespace vfs {

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& path, uint32_t flags) {
  Close();
  const HostRecordHold record;
  if (record.Get() == nullptr) return false;
  m_file = FileServices(record).open(HostServices(record).host_handle, path.c_str(), flags);
  return m_file != nullptr;
}

int64_t CFile::Read(void* buffer, uint64_t size) {
  if (m_file == nullptr) return -1;
  const HostRecordHold record;
  if (record.Get() == nullptr) return -1;
  return FileServices(record).read(HostServices(record).host_handle, m_file, buffer, size);
}

void CFile::Close() {
  if (m_file == nullptr) return;
  const HostRecordHold record;
  if (record.Get() != nullptr) {
    FileServices(record).close(HostServices(record).host_handle, m_file);
  }
  m_file = nullptr;
}

}  // namespace vfs
}  // namespace orvo
