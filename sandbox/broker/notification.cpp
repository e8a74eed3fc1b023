#include "sandbox/broker/notification.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox/broker/path_walk.h"
#include "wire/library_descriptors.h"

namespace svg::broker {
namespace {

// What is left of a request once judged.
struct Answer {
  int64_t value = 0;
  int error = 0;           // positive errno, or 0
  bool pass_on = false;    // let the kernel run it with the worker's own rights
  int descriptor = -1;     // to install in the worker (openat)
  bool close_on_exec = false;
  int at_number = -1;      // a library's: installed at this number
  bool refused = false;    // counts towards the refusal limit
};

Answer Error(int error) {
  Answer answer;
  answer.error = error;
  answer.refused = error == EACCES || error == EPERM || error == ENAMETOOLONG || error == EFAULT;
  return answer;
}

Answer PassOn() {
  Answer answer;
  answer.pass_on = true;
  return answer;
}

seccomp_notif_sizes KernelSizes() {
  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
    sizes = {sizeof(seccomp_notif), sizeof(seccomp_notif_resp), sizeof(seccomp_data)};
  }
  return sizes;
}

const seccomp_notif_sizes& Sizes() {
  static const seccomp_notif_sizes sizes = KernelSizes();
  return sizes;
}

// The string at `address` in the worker, read once, page by page as far as
// the worker's memory allows: 0, EFAULT or ENAMETOOLONG.
int ReadPath(int memory, uint64_t address, std::string* path) {
  char buffer[PATH_MAX];
  size_t have = 0;
  while (have < sizeof(buffer)) {
    const uint64_t at = address + have;
    const size_t to_page_end = 4096 - (at % 4096);
    const size_t want = std::min(to_page_end, sizeof(buffer) - have);
    const ssize_t got = ::pread64(memory, buffer + have, want, static_cast<off64_t>(at));
    if (got <= 0) return EFAULT;
    const void* end = std::memchr(buffer + have, '\0', static_cast<size_t>(got));
    if (end != nullptr) {
      path->assign(buffer, static_cast<const char*>(end) - buffer);
      return 0;
    }
    have += static_cast<size_t>(got);
  }
  return ENAMETOOLONG;
}

// Writes an answer into the worker's memory the way the worker itself
// could: a read-only or unmapped target fails, nothing is forced.
bool WriteBack(const WorkerLink& link, uint64_t address, const void* bytes, size_t size) {
  pollfd ended{link.pidfd.Get(), POLLIN, 0};
  if (::poll(&ended, 1, 0) != 0) return false;  // its pid may be another's soon
  iovec local{const_cast<void*>(bytes), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_writev(link.pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

constexpr int kAtFdcwd = AT_FDCWD;

int LowInt(uint64_t argument) { return static_cast<int>(static_cast<uint32_t>(argument)); }

// Relative to the worker's directory, which is always "/".
bool FromRoot(int directory, const std::string& path) {
  return path.empty() || path[0] == '/' || directory == kAtFdcwd;
}

constexpr int kOpenFlagsKept = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                               O_LARGEFILE | O_NOATIME;

// A program (ELF) from a library folder: what the loader maps as code.
bool IsLibraryProgram(const Judgement& judgement, const Resolved& resolved, int fd) {
  if (!S_ISREG(resolved.status.st_mode) || !judgement.libraries.Holds(resolved.canonical)) {
    return false;
  }
  char magic[4] = {};
  return ::pread(fd, magic, sizeof(magic), 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

Answer Open(const Judgement& judgement, WorkerLink* link, const seccomp_data& data,
            const std::string& path) {
  const Allowlist& allowlist = judgement.readable;
  const int flags = LowInt(data.args[2]);
  // Reading only: no write access, no creating, truncating or appending, no
  // O_PATH, no flag the broker does not know.
  if ((flags & ~kOpenFlagsKept) != 0) return Error(EACCES);
  if (!FromRoot(LowInt(data.args[0]), path)) return Error(EACCES);
  Resolved resolved;
  if (int error = ResolveWithin(allowlist, path, (flags & O_NOFOLLOW) == 0, &resolved)) {
    return Error(error);
  }
  const int opened = OpenResolved(resolved, flags);
  if (opened < 0) return Error(-opened);
  Answer answer;
  answer.descriptor = opened;
  answer.close_on_exec = (flags & O_CLOEXEC) != 0;
  // The loader maps it and closes it (the worker's filter leaves it in
  // place); dlopen holds its lock meanwhile, so the next library program
  // never takes a number that is still being read.
  if (IsLibraryProgram(judgement, resolved, opened)) {
    answer.at_number = static_cast<int>(sandbox::kLibraryDescriptorFirst +
                                        link->next_library_slot++ % sandbox::kLibraryDescriptorCount);
  }
  return answer;
}

// stat, lstat, statx, access and readlink of an allowed path, answered with
// the host's identity; anything else as the worker would see it itself.
struct Look {
  int directory;
  uint64_t path;
  bool follow;
};

Answer Status(const WorkerLink& link, const Resolved& resolved, uint64_t buffer) {
  struct stat status = resolved.status;
  if (!WriteBack(link, buffer, &status, sizeof(status))) return Error(EFAULT);
  return Answer{};
}

Answer StatusX(const WorkerLink& link, const Resolved& resolved, const seccomp_data& data) {
  struct statx status {};
  const int sync = LowInt(data.args[2]) & AT_STATX_SYNC_TYPE;
  if (::statx(resolved.object.Get(), "", AT_EMPTY_PATH | sync,
              static_cast<unsigned>(data.args[3]), &status) != 0) {
    return Error(errno);
  }
  if (!WriteBack(link, data.args[4], &status, sizeof(status))) return Error(EFAULT);
  return Answer{};
}

Answer Access(const Resolved& resolved, int mode) {
  if (::syscall(SYS_faccessat2, resolved.object.Get(), "", mode, AT_EMPTY_PATH) != 0) {
    return Error(errno);
  }
  return Answer{};
}

Answer ReadLinkInto(const WorkerLink& link, const Resolved& resolved, uint64_t buffer,
                    uint64_t size) {
  if (!S_ISLNK(resolved.status.st_mode)) return Error(EINVAL);
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(resolved.object.Get(), "", target, sizeof(target));
  if (length < 0) return Error(errno);
  const size_t copied = std::min(static_cast<size_t>(length), static_cast<size_t>(size));
  if (copied > 0 && !WriteBack(link, buffer, target, copied)) return Error(EFAULT);
  Answer answer;
  answer.value = static_cast<int64_t>(copied);
  return answer;
}

Answer LookAt(const Allowlist& allowlist, const WorkerLink& link, const seccomp_data& data,
              const std::string& path) {
  const int nr = data.nr;
  const __u64* a = data.args;
  bool follow = true;
  int directory = kAtFdcwd;
#ifdef SYS_access
  const bool at_form = nr != SYS_access && nr != SYS_readlink;
#else
  const bool at_form = true;
#endif
  if (at_form) directory = LowInt(a[0]);
  if (nr == SYS_newfstatat || nr == SYS_statx) {
    const int flags = LowInt(nr == SYS_statx ? a[2] : a[3]);
    if ((flags & AT_EMPTY_PATH) != 0 && path.empty()) return PassOn();  // a descriptor's
    follow = (flags & AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (nr == SYS_readlinkat) follow = false;
#ifdef SYS_readlink
  if (nr == SYS_readlink) follow = false;
#endif
  if (path.empty() || !FromRoot(directory, path)) return PassOn();
  Resolved resolved;
  const int error = ResolveLook(allowlist, path, follow, &resolved);
  if (error == EACCES) return PassOn();
  if (error != 0) return Error(error);
  if (nr == SYS_newfstatat) return Status(link, resolved, a[2]);
  if (nr == SYS_statx) return StatusX(link, resolved, data);
  if (nr == SYS_readlinkat) return ReadLinkInto(link, resolved, a[2], a[3]);
#ifdef SYS_readlink
  if (nr == SYS_readlink) return ReadLinkInto(link, resolved, a[1], a[2]);
#endif
#ifdef SYS_access
  if (nr == SYS_access) return Access(resolved, LowInt(a[1]));
#endif
  return Access(resolved, LowInt(a[2]));  // faccessat, faccessat2
}

uint64_t PathArgument(const seccomp_data& data) {
#ifdef SYS_access
  if (data.nr == SYS_access || data.nr == SYS_readlink) return data.args[0];
#endif
  return data.args[1];
}

Answer Decide(const Judgement& judgement, WorkerLink* link, const seccomp_data& data) {
  std::string path;
  if (int error = ReadPath(link->memory.Get(), PathArgument(data), &path)) {
    // A look that the broker cannot read is one the kernel would refuse too.
    return Error(error);
  }
  if (data.nr == SYS_openat) return Open(judgement, link, data, path);
  if (!link->answer_looks) return PassOn();
  return LookAt(judgement.readable, *link, data, path);
}

bool Respond(int listener, uint64_t id, const Answer& answer) {
  if (answer.descriptor >= 0) {
    UniqueFd owned(answer.descriptor);
    seccomp_notif_addfd add{};
    add.id = id;
    add.flags = SECCOMP_ADDFD_FLAG_SEND;
    if (answer.at_number >= 0) {
      add.flags |= SECCOMP_ADDFD_FLAG_SETFD;
      add.newfd = static_cast<uint32_t>(answer.at_number);
    }
    add.srcfd = static_cast<uint32_t>(answer.descriptor);
    add.newfd_flags = answer.close_on_exec ? O_CLOEXEC : 0;
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) >= 0) return true;
    if (errno == ENOENT) return true;  // the caller went away
    if (errno == EINVAL) {
      // Before 5.14 the descriptor is installed first and named in the
      // answer after: a caller that is killed between the two leaves it in
      // a process that is ending anyway.
      add.flags = static_cast<uint32_t>(add.flags & ~static_cast<uint32_t>(SECCOMP_ADDFD_FLAG_SEND));
      const int installed = ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
      if (installed >= 0) {
        Answer opened;
        opened.value = installed;
        return Respond(listener, id, opened);
      }
    }
    return Respond(listener, id, Error(errno == EMFILE ? EMFILE : EACCES));
  }
  std::vector<uint8_t> raw(std::max<size_t>(Sizes().seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  auto* response = reinterpret_cast<seccomp_notif_resp*>(raw.data());
  response->id = id;
  response->val = answer.value;
  response->error = answer.error == 0 ? 0 : -answer.error;
  response->flags = answer.pass_on ? SECCOMP_USER_NOTIF_FLAG_CONTINUE : 0;
  return ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response) == 0 || errno == ENOENT;
}

}  // namespace

bool RequestBudget::Take(uint32_t count) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  tokens_ = std::min<double>(bounds_.burst, tokens_ + seconds * bounds_.per_second);
  if (tokens_ < count) return false;
  tokens_ -= count;
  return true;
}

void PrepareNotifications() { Sizes(); }

Outcome ServeNotification(const Judgement& judgement, WorkerLink* link) {
  std::vector<uint8_t> raw(std::max<size_t>(Sizes().seccomp_notif, sizeof(seccomp_notif)));
  auto* notification = reinterpret_cast<seccomp_notif*>(raw.data());
  if (::ioctl(link->listener.Get(), SECCOMP_IOCTL_NOTIF_RECV, notification) != 0) {
    // ENOENT: the caller was interrupted before it was read.
    return errno == ENOENT || errno == EINTR ? Outcome::kServed : Outcome::kGone;
  }
  if (!link->budget.Take(1)) {
    Respond(link->listener.Get(), notification->id, Error(EPERM));
    return Outcome::kEndWorker;
  }
  const Answer answer = Decide(judgement, link, notification->data);
  if (answer.refused && !link->budget.Take(link->refusal_cost - 1)) {
    Respond(link->listener.Get(), notification->id, Error(EPERM));
    if (answer.descriptor >= 0) ::close(answer.descriptor);
    return Outcome::kEndWorker;
  }
  // The answer goes to the call it was read for; one that ended meanwhile
  // (ENOENT) takes nothing with it.
  Respond(link->listener.Get(), notification->id, answer);
  return Outcome::kServed;
}

}  // namespace svg::broker
