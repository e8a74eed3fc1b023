#include "sandbox/private_root.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox/readable_paths.h"
#include "wire/unique_fd.h"

namespace svg::sandbox {
namespace {

// Where the new root may be put together: the first that exists and holds
// none of the paths to copy (the tmpfs hides what it holds until the old
// root is left behind).
constexpr const char* kBuildDirectories[] = {"/tmp", "/mnt", "/media", "/srv", "/opt", "/run"};

// The mount flags that a mount made in a less privileged namespace must
// keep (the kernel locks them), read from the mount that holds `path`.
unsigned long KeptFlags(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// Makes the directories of `path` below the new root (mode 0755).
bool MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A read-only copy of `source` at the same place under `root`; a source that
// does not exist is left out.
bool BindReadOnly(const std::string& source, const std::string& root) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return true;
  const std::string target = root + source;
  if (!MakeParents(target)) return false;
  if (S_ISDIR(info.st_mode)) {
    if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) return false;
  } else {
    UniqueFd placeholder(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!placeholder.Valid()) return false;
  }
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return false;
  }
  const unsigned long read_only =
      MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | KeptFlags(source);
  return ::mount(nullptr, target.c_str(), nullptr, read_only, nullptr) == 0;
}

// The paths to copy: those inside another one on the list come with it.
std::vector<std::string> Outermost(std::vector<std::string> sorted) {
  std::vector<std::string> kept;
  for (const std::string& path : sorted) {
    if (path.empty() || path[0] != '/') continue;
    if (!kept.empty() && path.compare(0, kept.back().size() + 1, kept.back() + "/") == 0) continue;
    if (!kept.empty() && kept.back() == "/") continue;
    kept.push_back(path);
  }
  return kept;
}

bool Inside(const std::string& path, const std::string& directory) {
  return path == directory || path.compare(0, directory.size() + 1, directory + "/") == 0;
}

std::string BuildDirectory(const std::vector<std::string>& paths) {
  for (const char* candidate : kBuildDirectories) {
    struct stat info {};
    if (::lstat(candidate, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    bool holds_one = false;
    for (const std::string& path : paths) holds_one = holds_one || Inside(path, candidate);
    if (!holds_one) return candidate;
  }
  return "";
}

bool BuildRoot(const std::string& root, const std::vector<std::string>& paths) {
  // Nothing done here may reach the host's mounts.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") != 0) {
    return false;
  }
  for (const std::string& path : paths) {
    if (!BindReadOnly(path, root)) return false;
  }
  return true;
}

// The new root replaces the old one, which is then detached: nothing of it
// stays reachable.
bool SwitchRoot(const std::string& root) {
  if (::chdir(root.c_str()) != 0) return false;
  if (::syscall(SYS_pivot_root, ".", ".") != 0) return false;
  if (::umount2(".", MNT_DETACH) != 0) return false;
  if (::chdir("/") != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 nullptr) == 0;
}

}  // namespace

bool EnterPrivateRoot(const std::vector<std::string>& readable) {
  std::vector<std::string> sorted = readable;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> paths = Outermost(sorted);
  const std::string root = BuildDirectory(paths);
  if (root.empty() || ::unshare(CLONE_NEWNS) != 0) return false;
  // A half-built root is left where it is: the old one stays in use.
  return BuildRoot(root, paths) && SwitchRoot(root);
}

}  // namespace svg::sandbox
