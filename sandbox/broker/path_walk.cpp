#include "sandbox/broker/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace svg::broker {
namespace {

// As many as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// A name still to walk, and whether it came from a link's target (whose
// landing place was judged when the link was met) rather than the request.
struct Component {
  std::string name;
  bool from_link;
};

std::deque<Component> Components(const std::string& path, bool from_link) {
  std::deque<Component> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back({path.substr(start, end - start), from_link});
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool OnProc(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) != 0 || info.f_type == PROC_SUPER_MAGIC;
}

std::string ReadLink(int link) {
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(link, "", target, sizeof(target));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return "";
  return std::string(target, static_cast<size_t>(length));
}

// The directories walked so far, "/" first.
class Walk {
 public:
  bool Start() {
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) return false;
    fds_.push_back(std::move(root));
    paths_.push_back("/");
    return true;
  }
  int Current() const { return fds_.back().Get(); }
  const std::string& Path() const { return paths_.back(); }
  void Enter(UniqueFd directory, const std::string& name) {
    paths_.push_back(Join(Path(), name));
    fds_.push_back(std::move(directory));
  }
  void Up() {
    if (fds_.size() == 1) return;
    fds_.pop_back();
    paths_.pop_back();
  }
  void ToRoot() {
    fds_.resize(1);
    paths_.resize(1);
  }
  UniqueFd DupCurrent() const { return UniqueFd(::fcntl(Current(), F_DUPFD_CLOEXEC, 0)); }

 private:
  std::vector<UniqueFd> fds_;
  std::vector<std::string> paths_;
};

// Outside the allowlist a missing path is refused like any other: the worker
// learns nothing of what exists there.
int Refusal(const Allowlist& allowlist, const std::string& path, int error) {
  return allowlist.Holds(path) ? error : EACCES;
}

class Resolution {
 public:
  Resolution(const Allowlist& allowlist, bool follow_last)
      : allowlist_(allowlist), follow_last_(follow_last) {}

  int Run(const std::string& path, Resolved* resolved) {
    if (!walk_.Start()) return EACCES;
    pending_ = Components(path, false);
    while (!pending_.empty()) {
      const Component next = pending_.front();
      pending_.pop_front();
      const std::string& name = next.name;
      if (name == ".") continue;
      if (name == "..") {
        if (int error = Up(next.from_link)) return error;
        continue;
      }
      if (int error = Step(name, resolved)) return error;
      if (!resolved->leaf.empty()) return Finish(resolved);
    }
    // Ended on a directory reached by "." or "..", or "/" itself.
    resolved->canonical = walk_.Path();
    resolved->object = walk_.DupCurrent();
    if (walk_.Path() != "/") {
      const std::string leaf = resolved->canonical.substr(resolved->canonical.rfind('/') + 1);
      walk_.Up();
      resolved->parent = walk_.DupCurrent();
      resolved->leaf = leaf;
    }
    return Finish(resolved);
  }

 private:
  // A ".." of the request may not leave an allowed folder.
  int Up(bool from_link) {
    const std::string parent = Parent(walk_.Path());
    if (!from_link && allowlist_.Holds(walk_.Path()) && !allowlist_.Holds(parent)) return EACCES;
    walk_.Up();
    return 0;
  }

  int Step(const std::string& name, Resolved* resolved) {
    const std::string here = Join(walk_.Path(), name);
    if (here.size() >= PATH_MAX) return ENAMETOOLONG;
    UniqueFd next(::openat(walk_.Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) return Refusal(allowlist_, here, errno);
    struct stat status {};
    if (::fstat(next.Get(), &status) != 0 || OnProc(next.Get())) return EACCES;
    const bool last = pending_.empty();
    if (S_ISLNK(status.st_mode) && (!last || follow_last_)) return Follow(next.Get());
    if (!last) {
      if (!S_ISDIR(status.st_mode)) return Refusal(allowlist_, here, ENOTDIR);
      walk_.Enter(std::move(next), name);
      return 0;
    }
    resolved->object = std::move(next);
    resolved->parent = walk_.DupCurrent();
    resolved->leaf = name;
    resolved->canonical = here;
    return 0;
  }

  // A link met inside an allowed folder must land inside one too.
  int Follow(int link) {
    if (++links_ > kMaxLinks) return ELOOP;
    const std::string target = ReadLink(link);
    if (target.empty()) return EACCES;
    const bool absolute = target[0] == '/';
    const std::string lands = LexicallyNormal(absolute ? target : Join(walk_.Path(), target));
    if (allowlist_.Holds(walk_.Path()) && !allowlist_.Holds(lands)) return EACCES;
    std::deque<Component> parts = Components(target, true);
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
    if (absolute) walk_.ToRoot();
    return 0;
  }

  int Finish(Resolved* resolved) {
    if (!allowlist_.Holds(resolved->canonical)) return EACCES;
    if (!resolved->object.Valid() ||
        ::fstatat(resolved->object.Get(), "", &resolved->status, AT_EMPTY_PATH) != 0) {
      return EACCES;
    }
    return 0;
  }

  const Allowlist& allowlist_;
  const bool follow_last_;
  Walk walk_;
  std::deque<Component> pending_;
  int links_ = 0;
};

bool HasDotDot(const std::string& path) {
  for (const Component& part : Components(path, false)) {
    if (part.name == "..") return true;
  }
  return false;
}

UniqueFd OpenAt2(int directory, const std::string& path, uint64_t flags, uint64_t resolve) {
  open_how how{};
  how.flags = flags;
  how.resolve = resolve;
  return UniqueFd(static_cast<int>(::syscall(SYS_openat2, directory, path.c_str(), &how, sizeof(how))));
}

constexpr uint64_t kNoLinks = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

// Most requests name an allowed file by the path where it really is: the
// kernel resolves those at once, refusing any link on the way, and the walk
// by hand is left for the rest. Answers -1 when the walk must decide.
int ResolvePlainly(const Allowlist& allowlist, const std::string& path, bool follow_last,
                   Resolved* resolved) {
  if (HasDotDot(path)) return -1;
  const std::string lexical = LexicallyNormal(path);
  if (!allowlist.Holds(lexical)) return -1;
  UniqueFd object = OpenAt2(AT_FDCWD, lexical, O_PATH | O_NOFOLLOW | O_CLOEXEC, kNoLinks);
  if (!object.Valid()) return errno == ENOENT || errno == ENOTDIR ? errno : -1;
  if (::fstat(object.Get(), &resolved->status) != 0) return EACCES;
  if (S_ISLNK(resolved->status.st_mode) && follow_last) return -1;
  resolved->object = std::move(object);
  resolved->canonical = lexical;
  return 0;
}

}  // namespace

int ResolveWithin(const Allowlist& allowlist, const std::string& path, bool follow_last,
                  Resolved* resolved) {
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  if (path.empty()) return ENOENT;
  const int plain = ResolvePlainly(allowlist, path, follow_last, resolved);
  if (plain >= 0) return plain;
  *resolved = Resolved{};
  return Resolution(allowlist, follow_last).Run(path, resolved);
}

int ResolveLook(const Allowlist& allowlist, const std::string& path, bool follow_last,
                Resolved* resolved) {
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  if (path.empty()) return ENOENT;
  const uint64_t flags = O_PATH | O_CLOEXEC | (follow_last ? 0 : O_NOFOLLOW);
  // As the worker's kernel would read it, from its directory, "/".
  const std::string absolute = path[0] == '/' ? path : "/" + path;
  UniqueFd object = OpenAt2(AT_FDCWD, absolute, flags, RESOLVE_NO_MAGICLINKS);
  if (!object.Valid()) return Refusal(allowlist, LexicallyNormal(absolute), errno);
  char landed[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(object.Get());
  const ssize_t length = ::readlinkat(AT_FDCWD, link.c_str(), landed, sizeof(landed) - 1);
  if (length <= 0) return EACCES;
  resolved->canonical.assign(landed, static_cast<size_t>(length));
  if (!allowlist.Holds(resolved->canonical) || OnProc(object.Get()) ||
      ::fstat(object.Get(), &resolved->status) != 0) {
    return EACCES;
  }
  resolved->object = std::move(object);
  return 0;
}

int OpenResolved(const Resolved& resolved, int flags) {
  const mode_t type = resolved.status.st_mode & S_IFMT;
  if (type != S_IFREG && type != S_IFDIR) return -EACCES;
  if ((flags & O_DIRECTORY) != 0 && type != S_IFDIR) return -ENOTDIR;
  const int kept = flags & (O_DIRECTORY | O_NOCTTY | O_LARGEFILE | O_NOATIME);
  const auto flags_kept = static_cast<uint64_t>(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | kept);
  // From the folder the walk judged, or, for a path the kernel resolved
  // without a link, by that path again, still without links.
  UniqueFd opened =
      resolved.parent.Valid()
          ? OpenAt2(resolved.parent.Get(), resolved.leaf, flags_kept, RESOLVE_BENEATH | kNoLinks)
          : OpenAt2(AT_FDCWD, resolved.canonical, flags_kept, kNoLinks);
  if (!opened.Valid()) return -(errno == ELOOP ? EACCES : errno);
  // The same file as the one judged, not one put in its place since.
  struct stat status {};
  if (::fstat(opened.Get(), &status) != 0 || status.st_dev != resolved.status.st_dev ||
      status.st_ino != resolved.status.st_ino) {
    return -EACCES;
  }
  if ((flags & O_NONBLOCK) == 0 &&
      ::fcntl(opened.Get(), F_SETFL, ::fcntl(opened.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return -errno;
  }
  return opened.Release();
}

}  // namespace svg::broker
