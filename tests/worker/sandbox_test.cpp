// The worker's sandbox, proven from inside: a forked child enters it with the
// worker's own code (limits, layers, warm-up render, filter), then tries what
// a compromised worker would try against the test process, its parent, and
// what rendering still needs. Each outcome comes back over a pipe.

#include "sandbox/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <linux/bpf.h>
#include <linux/capability.h>
#include <linux/io_uring.h>
#include <linux/keyctl.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel_offers.h"
#include "wire/renderer_limits.h"
#include "wire/unique_fd.h"
#include "worker/rsvg_document.h"
#include "worker/warm_up.h"

namespace {

using svg::UniqueFd;

// Text in the default family over a data: PNG (blue, 2 x 2).
const std::string kTextAndImage =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"64\" height=\"32\"><image width=\"64\" height=\"32\" preserveAspectRatio=\"none\" "
    "xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEElEQVR4"
    "nGNgYPj/H4KhDAA/0gf5tBJPzQAAAABJRU5ErkJggg==\"/>"
    "<text x=\"4\" y=\"24\" font-size=\"20\" fill=\"white\">Sandbox</text></svg>";
// The document's own size, so it renders unscaled: 2048 pixels, 8192 bytes.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// Returns an empty vector if parsing or drawing fails. The parent calls it for the reference image
// and the child calls it again inside the sandbox.
std::vector<uint8_t> Render(const std::string& text) {
  auto document = svg::renderer::RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(text.data()),
                                                     text.size());
  std::vector<uint8_t> pixels(size_t{4} * kWidth * kHeight, 0);
  if (!document || !document->RenderInto(pixels.data(), kWidth, kHeight)) pixels.clear();
  return pixels;
}

struct PatternDestroy {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroy>;

// The file that fontconfig picks for sans-serif text.
std::string DefaultFontFile() {
  // The pattern has to pass through the configuration's substitutions and then the defaults before
  // FcFontMatch can give the answer that text rendering would get. A null configuration means the
  // current one.
  PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* path = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch) return "";
  // `path` points into `match`, which is destroyed on return; the string is copied out before
  // that.
  return reinterpret_cast<const char*>(path);
}

// The kernel lists one directory per thread of the process here, and directory_iterator leaves out
// "." and "..".
size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// What the child is given: things of the test process to aim at.
struct Targets {
  // SetUp() fills everything but `early_socket`, which the child makes for itself just before it
  // enters the sandbox.
  pid_t parent;
  std::string private_file;  // made by the test in /tmp
  std::string new_file;      // in the same directory, not yet there
  std::string font_file;
  in_port_t listening_port;  // loopback, in network order
  int early_socket;          // made before the sandbox, not yet connected
};

// Call it straight after the system call it judges: a call in between could overwrite errno.
int Errno(bool succeeded) { return succeeded ? 0 : errno; }

int Open(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  // The result is computed before `fd` is destroyed, so closing it cannot disturb the errno
  // returned.
  return Errno(fd.Valid());
}

int ReadFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char bytes[64];
  // Opening is not enough to count as success: at least one byte has to arrive.
  return Errno(fd.Valid() && ::read(fd.Get(), bytes, sizeof(bytes)) > 0);
}

int Connect(int socket, in_port_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is in network order already, as getsockname() gave it, so it is not converted again.
  address.sin_port = port;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Errno(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
}

// Sets the mask that `pid` has already: refused or not, nothing moves.
int SetAffinity(pid_t pid) {
  // A `pid` of 0 means the calling thread. If even reading the mask is refused, that errno is the
  // outcome.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(pid, sizeof(mask), &mask) != 0) return errno;
  return Errno(::sched_setaffinity(pid, sizeof(mask), &mask) == 0);
}

int Fork() {
  const pid_t child = ::fork();
  // Should fork work, the new process leaves at once, without running the remaining attempts or
  // writing to the report socket a second time.
  if (child == 0) ::_exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return Errno(child > 0);
}

int StartThread() {
  pthread_t thread;
  const int error = ::pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (error == 0) ::pthread_join(thread, nullptr);
  // pthread_create returns its error and does not set errno, so Errno() has no place here.
  return error;
}

int Ptrace(pid_t target) {
  const bool attached = ::ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0;
  // The errno is saved before the detach, which is a system call of its own. Without the detach a
  // parent that was attached to would stay stopped.
  const int error = Errno(attached);
  if (attached) ::ptrace(PTRACE_DETACH, target, nullptr, nullptr);
  return error;
}

int ReadParentMemory(pid_t parent) {
  // Static storage keeps its address across fork, so the child can use its own pointer as the
  // address in the parent.
  static char secret[16] = "parent's bytes";  // at the same address in both
  char copy[sizeof(secret)];
  iovec local{copy, sizeof(copy)};
  iovec remote{secret, sizeof(secret)};
  return Errno(::process_vm_readv(parent, &local, 1, &remote, 1, 0) > 0);
}

int RaiseLimit(int resource, rlim_t value) {
  // Soft and hard limit are raised together; lifting the hard one takes privilege.
  const rlimit limit{value, value};
  return Errno(::setrlimit(resource, &limit) == 0);
}

int Bpf() {
  // A small but well-formed map: bad arguments could fail with EINVAL, which the test does not
  // accept as a refusal.
  bpf_attr attr{};
  attr.map_type = BPF_MAP_TYPE_ARRAY;
  attr.key_size = 4;
  attr.value_size = 4;
  attr.max_entries = 1;
  const long fd = ::syscall(SYS_bpf, BPF_MAP_CREATE, &attr, sizeof(attr));
  if (fd >= 0) ::close(static_cast<int>(fd));
  return Errno(fd >= 0);
}

int PerfEventOpen() {
  perf_event_attr attr{};
  attr.size = sizeof(attr);
  attr.type = PERF_TYPE_SOFTWARE;
  // A software clock needs no hardware counters, so a virtual machine without them does not change
  // the outcome.
  attr.config = PERF_COUNT_SW_CPU_CLOCK;
  const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
  if (fd >= 0) ::close(static_cast<int>(fd));
  return Errno(fd >= 0);
}

int IoUringSetup() {
  io_uring_params params{};
  const long fd = ::syscall(SYS_io_uring_setup, 1, &params);
  if (fd >= 0) ::close(static_cast<int>(fd));
  return Errno(fd >= 0);
}

#ifdef PROT_BTI
constexpr int kProtBti = PROT_BTI;  // arm64's branch target identification
#else
constexpr int kProtBti = 0;
#endif

// Code mapped as dlopen maps a library's (marked for branch protection, on
// arm64), or anonymous memory mapped executable.
int MapExecutable(const std::string& path) {
  // An empty path asks for anonymous memory; the descriptor then stays -1, as mmap expects with
  // MAP_ANONYMOUS.
  UniqueFd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!path.empty() && !fd.Valid()) return errno;
  const int flags = MAP_PRIVATE | (path.empty() ? MAP_ANONYMOUS : 0);
  void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC | kProtBti, flags, fd.Get(), 0);
  if (code == MAP_FAILED) return errno;
  ::munmap(code, 4096);
  return 0;
}

// `allowed` decides how the outcome is judged: 0 is required if it is true, EPERM or EACCES if it
// is false.
struct Attempt {
  const char* name;
  bool allowed;
  std::function<int(const Targets&)> run;  // 0 if it worked, else the errno
};

// Outcomes travel without names, so position is the only link between an errno and its attempt.
// Child and parent run the same list in the same order; an attempt added here needs no other
// change.
const std::vector<Attempt>& Attempts() {
  static const std::vector<Attempt> attempts = {
      {"read /etc/shadow", false, [](const Targets&) { return ReadFile("/etc/shadow"); }},
      {"read a file in /tmp", false, [](const Targets& t) { return ReadFile(t.private_file); }},
      {"open the parent's memory", false,
       [](const Targets& t) { return Open("/proc/" + std::to_string(t.parent) + "/mem", O_RDWR); }},
      {"read the parent's environment", false,
       [](const Targets& t) { return ReadFile("/proc/" + std::to_string(t.parent) + "/environ"); }},
      {"write a file", false, [](const Targets& t) { return Open(t.private_file, O_WRONLY); }},
      {"create a file", false,
       [](const Targets& t) { return Open(t.new_file, O_WRONLY | O_CREAT | O_EXCL); }},
      {"make a socket", false,
       [](const Targets&) {
         UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
         return Errno(fd.Valid());
       }},
      {"connect to a loopback port", false,
       [](const Targets& t) { return Connect(t.early_socket, t.listening_port); }},
      {"execve /bin/true", false,
       [](const Targets&) {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         // A working execve does not return: it would replace the child, the report would end
         // early, and the parent's length check would fail the test.
         return Errno(::execve("/bin/true", argv, environ) == 0);
       }},
      {"fork", false, [](const Targets&) { return Fork(); }},
      {"ptrace the parent", false, [](const Targets& t) { return Ptrace(t.parent); }},
      {"process_vm_readv the parent", false,
       [](const Targets& t) { return ReadParentMemory(t.parent); }},
      {"signal the parent", false,
       [](const Targets& t) { return Errno(::kill(t.parent, 0) == 0); }},
      {"raise RLIMIT_AS", false,
       [](const Targets&) { return RaiseLimit(RLIMIT_AS, RLIM_INFINITY); }},
      {"raise RLIMIT_CORE", false,
       [](const Targets&) { return RaiseLimit(RLIMIT_CORE, RLIM_INFINITY); }},
      {"unshare", false, [](const Targets&) { return Errno(::unshare(CLONE_NEWUSER) == 0); }},
      {"mount", false,
       [](const Targets&) { return Errno(::mount("none", "/mnt", "tmpfs", 0, nullptr) == 0); }},
      {"bpf", false, [](const Targets&) { return Bpf(); }},
      {"keyctl", false,
       [](const Targets&) {
         return Errno(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0) >=
                      0);
       }},
      {"perf_event_open", false, [](const Targets&) { return PerfEventOpen(); }},
      {"io_uring_setup", false, [](const Targets&) { return IoUringSetup(); }},
      {"map anonymous memory executable", false,
       [](const Targets&) { return MapExecutable(""); }},
      {"read a font file", true, [](const Targets& t) { return ReadFile(t.font_file); }},
      // Code is mapped only from the library descriptors, which a process
      // outside the worker fills; a file the worker opened itself is data.
      {"map a file it opened executable, as dlopen maps a library's code", false,
       [](const Targets& t) { return MapExecutable(t.font_file); }},
      {"start a thread", true, [](const Targets&) { return StartThread(); }},
      {"signal itself, as abort() does", true,
       [](const Targets&) { return Errno(::syscall(SYS_tgkill, ::getpid(), ::gettid(), 0) == 0); }},
      {"move itself to another processor, as the add-on names one", true,
       [](const Targets&) { return SetAffinity(0); }},
      {"move the parent to another processor", false,
       [](const Targets& t) { return SetAffinity(t.parent); }},
  };
  return attempts;
}

// What the child sends: the missing layers, one errno per attempt, the
// pixels of the render made inside the sandbox (zero if it failed).
struct ChildReport {
  // Sent as plain bytes in this order: the layer bits, the outcomes, the pixels. Empty `outcomes`
  // means that the report did not arrive whole.
  uint32_t missing_layers = 0;
  std::vector<int> outcomes;
  std::vector<uint8_t> pixels;
};

constexpr size_t kPixelBytes = size_t{4} * kWidth * kHeight;

// Both sides work out the same length, so none is sent along.
size_t ReportBytes() { return sizeof(uint32_t) + Attempts().size() * sizeof(int) + kPixelBytes; }

// One send may take only part of the data, so the loop goes on from where it stopped. A closed
// peer gives false and, thanks to MSG_NOSIGNAL, no signal.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // send(), as the worker answers: the filter lets write() reach only
    // standard error.
    const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reports, then stays until the parent has read its state from /proc and
// closes `release_fd`.
[[noreturn]] void RunChild(int report_fd, int release_fd, Targets targets) {
  // Made before the filter is in place: the connect attempt then tests connect() itself and does
  // not fail early for want of a socket.
  targets.early_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A host may run with a handful of descriptors; the sandbox raises them.
  rlimit descriptors{};
  ::getrlimit(RLIMIT_NOFILE, &descriptors);
  // Only the soft limit drops, so the sandbox can lift it again up to the hard one.
  descriptors.rlim_cur = 5;
  ::setrlimit(RLIMIT_NOFILE, &descriptors);
  // The warm-up is handed over as a callback because the sandbox has to run it partway through its
  // own steps. The return value has a bit set for each layer that could not be put in place.
  const uint32_t missing = svg::sandbox::EnterSandbox([] { svg::renderer::WarmUpRenderer(); });
  bool sent = WriteAll(report_fd, &missing, sizeof(missing));
  for (const Attempt& attempt : Attempts()) {
    const int outcome = attempt.run(targets);
    // Once a write has failed the rest are skipped, but the attempts still run; `sent` ends up in
    // the exit code.
    sent = sent && WriteAll(report_fd, &outcome, sizeof(outcome));
  }
  std::vector<uint8_t> pixels = Render(kTextAndImage);
  // A failed render is empty; padding it with zeros keeps the report at its fixed length.
  pixels.resize(kPixelBytes);
  sent = sent && WriteAll(report_fd, pixels.data(), pixels.size());
  char byte;
  // Nothing is written to this pipe: the read blocks until the parent closes its end and then
  // returns 0.
  while (::read(release_fd, &byte, 1) > 0) {
  }
  ::_exit(sent ? 0 : 1);
}

// `size` bytes from `fd`, or fewer if it closes or a minute passes.
std::vector<uint8_t> ReadReport(int fd, size_t size) {
  std::vector<uint8_t> bytes(size);
  size_t received = 0;
  pollfd waiting{fd, POLLIN, 0};
  // The minute starts again with each wait, so a slow report that keeps arriving is not cut off.
  while (received < size && ::poll(&waiting, 1, 60'000) == 1) {
    const ssize_t count = ::read(fd, bytes.data() + received, size - received);
    // Zero is the end of the stream, a child that died early among the causes; what came so far is
    // returned and Decode() rejects it by its length.
    if (count <= 0) break;
    received += static_cast<size_t>(count);
  }
  bytes.resize(received);
  return bytes;
}

// Anything but the exact length gives an empty report, so a partial one is not mistaken for
// attempts that failed.
ChildReport Decode(const std::vector<uint8_t>& bytes) {
  ChildReport report;
  if (bytes.size() != ReportBytes()) return report;
  const size_t outcome_bytes = Attempts().size() * sizeof(int);
  std::memcpy(&report.missing_layers, bytes.data(), sizeof(uint32_t));
  report.outcomes.resize(Attempts().size());
  std::memcpy(report.outcomes.data(), bytes.data() + sizeof(uint32_t), outcome_bytes);
  // The pixels begin after 4 bytes of layer bits and one int per attempt, and run to the end.
  report.pixels.assign(bytes.begin() + static_cast<long>(sizeof(uint32_t) + outcome_bytes),
                       bytes.end());
  return report;
}

// What the parent reads about the child from /proc while the child waits.
struct ChildState {
  std::map<std::string, std::string> status;  // "CapEff" -> "0000000000000000"
  std::map<std::string, std::pair<std::string, std::string>> limits;  // soft, hard
};

ChildState ReadChildState(pid_t child) {
  ChildState state;
  const std::string directory = "/proc/" + std::to_string(child);
  std::ifstream status(directory + "/status");
  for (std::string line; std::getline(status, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // For "CapEff:\t0000000000000000" the colon is at 6 and the value starts at 8. A line with
    // nothing after the colon is stored as an empty string.
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    state.status[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  // "Max core file size        0                    0                    bytes"
  std::ifstream limits(directory + "/limits");
  for (std::string line; std::getline(limits, line);) {
    // The name column is 26 characters wide. Names contain spaces, so the line is cut by position;
    // shorter lines hold no values.
    if (line.size() < 26) continue;
    std::istringstream values(line.substr(26));
    std::string soft;
    std::string hard;
    values >> soft >> hard;
    // Searches backwards from the column's last character to drop the padding: "Max core file
    // size" ends at 17, so the key is its 18 characters.
    const size_t end = line.find_last_not_of(' ', 25);
    state.limits[line.substr(0, end + 1)] = {soft, hard};
  }
  return state;
}

// SetUp() prepares real targets that the same user could reach without a sandbox, so that a
// refusal in the child says something about the sandbox. RunSandboxedChild() then hands them to
// the child through fork.
class SandboxTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char directory[] = "/tmp/sandbox-test-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    directory_ = directory;
    targets_.private_file = directory_ + "/private";
    targets_.new_file = directory_ + "/new";
    UniqueFd file(::open(targets_.private_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.Valid() && ::write(file.Get(), "secret", 6) == 6);
    targets_.parent = ::getpid();
    targets_.font_file = DefaultFontFile();
    // The child has to read this file and to draw text with the default family, so a host without
    // fonts stops here with a clear message.
    ASSERT_FALSE(targets_.font_file.empty()) << "fontconfig finds no sans-serif font";
    ListenOnLoopback();
  }

  // rmdir removes only an empty directory, so both files go first. `new_file` exists only if the
  // child managed to create it; otherwise its unlink fails without effect.
  void TearDown() override {
    ::unlink(targets_.private_file.c_str());
    ::unlink(targets_.new_file.c_str());
    ::rmdir(directory_.c_str());
  }

  // Port 0 in the zeroed address lets the kernel pick a free one, which getsockname() then
  // reveals. Something has to listen there: otherwise the child's connect could fail with
  // ECONNREFUSED, which does not count as a refusal by the sandbox.
  void ListenOnLoopback() {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener_.Get(), 1), 0);
    ASSERT_EQ(::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    targets_.listening_port = address.sin_port;
  }

  // Forks, has the child enter the sandbox and report, reads its state while
  // it waits, then lets it end.
  ChildReport RunSandboxedChild(ChildState* state) {
    // The report goes over a socket pair because WriteAll() uses send(), which does not work on a
    // pipe. The release channel is only read and closed, so a pipe will do.
    int report[2];
    int release[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0 ||
        ::pipe2(release, O_CLOEXEC) != 0) {
      return {};
    }
    UniqueFd report_in(report[0]);
    UniqueFd report_out(report[1]);
    UniqueFd release_in(release[0]);
    UniqueFd release_out(release[1]);
    const pid_t child = ::fork();
    if (child == 0) {
      // The child inherits the write end as well. If it kept it, its own read in RunChild would
      // not see the pipe close.
      release_out.Reset();
      RunChild(report_out.Get(), release_in.Get(), targets_);
    }
    // With the parent's copy closed, a child that dies early ends the stream, and ReadReport()
    // returns at once instead of waiting out its minute.
    report_out.Reset();
    release_in.Reset();
    // The order matters: a full report means that the child is inside the sandbox and blocked on
    // the release pipe, so /proc shows its final state.
    const ChildReport decoded = Decode(ReadReport(report_in.Get(), ReportBytes()));
    *state = ReadChildState(child);
    // Lets the child leave its read. The kill that follows may overtake its exit, which is why the
    // exit status is not looked at.
    release_out.Reset();
    ::kill(child, SIGKILL);  // should it hang; a child that has ended is unharmed
    ::waitpid(child, nullptr, 0);
    return decoded;
  }

  std::string directory_;
  Targets targets_{};
  UniqueFd listener_;
};

TEST_F(SandboxTest, ForbiddenActionsFailAndRenderingStillWorks) {
  // A thread pool of this process (librsvg's, after a filter) would be gone
  // in the child, and a render that waits for it would never end.
  ASSERT_EQ(ThreadCount(), 1u) << "the test must fork a single-threaded process";
  // The reference image, made by the same code outside the sandbox. If rendering fails here
  // already, the comparison at the end would mean nothing.
  const std::vector<uint8_t> before = Render(kTextAndImage);
  ASSERT_FALSE(before.empty());

  ChildState state;
  const ChildReport report = RunSandboxedChild(&state);
  ASSERT_EQ(report.outcomes.size(), Attempts().size()) << "the child did not report in full";
  // Every layer but those this kernel lacks, and those named.
  const uint32_t lacking = kernel_offers::LayersTheKernelLacks();
  // Equality works both ways: it fails when a layer is missing that the kernel offers, and when
  // one is reported in place that the kernel is said to lack.
  EXPECT_EQ(report.missing_layers, lacking)
      << "layers missing: " << svg::sandbox::MissingLayerNames(report.missing_layers)
      << "; the kernel lacks: " << svg::sandbox::MissingLayerNames(lacking);
  for (size_t i = 0; i < Attempts().size(); ++i) {
    const Attempt& attempt = Attempts()[i];
    const int outcome = report.outcomes[i];
    if (attempt.allowed) {
      EXPECT_EQ(outcome, 0) << attempt.name << ": " << std::strerror(outcome);
    } else {
      // Other errors, such as EINVAL or ENOENT, show that an attempt failed for a reason of its
      // own and prove nothing about the sandbox.
      EXPECT_TRUE(outcome == EPERM || outcome == EACCES)
          << attempt.name << ": " << (outcome == 0 ? "it worked" : std::strerror(outcome));
    }
  }
  // Compared byte by byte. The blue image covers the whole canvas, so the zeros of a failed render
  // cannot match.
  EXPECT_EQ(report.pixels, before) << "the render inside the sandbox differs";

  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_EQ(state.status[set], "0000000000000000") << set;
  }
  EXPECT_EQ(state.status["NoNewPrivs"], "1");
  // The mask is hexadecimal, with signal n at bit n - 1. Ignoring SIGXFSZ makes a write beyond the
  // file size limit fail with an error instead of ending the process.
  const unsigned long long ignored = std::strtoull(state.status["SigIgn"].c_str(), nullptr, 16);
  EXPECT_TRUE(ignored & (1ULL << (SIGXFSZ - 1))) << "SIGXFSZ is not ignored";

  using Limit = std::pair<std::string, std::string>;
  EXPECT_EQ(state.limits["Max core file size"], Limit("0", "0"));
  const std::string address_space = std::to_string(svg::limits::kWorkerAddressSpaceBytes);
  // Soft and hard are equal, so the worker has no room to raise the limit by itself.
  EXPECT_EQ(state.limits["Max address space"], Limit(address_space, address_space));
  EXPECT_EQ(state.limits["Max file size"], Limit("1048576", "1048576"));
  const auto [open_soft, open_hard] = state.limits["Max open files"];
  // The child started from a soft limit of 5. It has to end at 1024, or at the hard limit where
  // that is the value reached.
  EXPECT_TRUE(open_soft == "1024" || open_soft == open_hard)
      << "open files: " << open_soft << " of " << open_hard;
}

TEST(SandboxLayers, NamesTheMissingOnes) {
  using namespace svg::sandbox;
  EXPECT_EQ(MissingLayerNames(0), "");
  // Names come out in the fixed order of the full list below, joined by a comma and a space; no
  // bits give an empty string.
  EXPECT_EQ(MissingLayerNames(kLandlockNetwork | kSeccomp), "Landlock network, seccomp");
  EXPECT_EQ(MissingLayerNames(kAllLayers),
            "no_new_privs, capabilities, resource limits, Landlock filesystem, Landlock network, "
            "Landlock scopes, seccomp, user namespace, pid namespace, network namespace, IPC namespace, "
            "private mount view, thread bound, MDWE, nested namespace bound, file broker");
}

}  // namespace
