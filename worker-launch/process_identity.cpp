/*
 * Each lookup takes one read of a /proc file into a stack buffer and searches that text for a
 * single number; a failed open or read gives a fallback value.
 */
#include "process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "wire/unique_fd.h"

namespace svg {

uint64_t StartTime(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char line[1024];
  const ssize_t got = stat.Valid() ? ::read(stat.Get(), line, sizeof(line) - 1) : -1;
  if (got <= 0) return 0;
  line[got] = '\0';
  // After the name, which may hold anything but ends with the last ')'.
  const char* field = std::strrchr(line, ')');
  // From the ')' that ends field 2, index 2 finds the space before field 3 and index 21 the one
  // before field 22; a line cut short gives null, hence 0.
  for (int index = 2; field != nullptr && index < 22; ++index) field = std::strchr(field + 1, ' ');
  return field != nullptr ? std::strtoull(field + 1, nullptr, 10) : 0;
}

pid_t PidfdProcess(int pidfd) {
  const std::string path = "/proc/self/fdinfo/" + std::to_string(pidfd);
  const UniqueFd info(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[1024];
  const ssize_t got = info.Valid() ? ::read(info.Get(), text, sizeof(text) - 1) : -1;
  if (got <= 0) return kUntoldProcess;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nPid:");
  // The 6 skips the newline, "Pid:" and the tab; strtol accepts a sign, so -1 comes through.
  return line != nullptr ? static_cast<pid_t>(std::strtol(line + 6, nullptr, 10)) : kUntoldProcess;
}

}  // namespace svg
