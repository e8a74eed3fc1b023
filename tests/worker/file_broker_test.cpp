// The file broker, driven as the add-on drives it: a broker process serves
// a worker process that has handed it its opens (the worker's own filter and
// hand-over code), and the worker asks for what a compromised one would.
// Each answer comes back over a pipe as the worker's errno.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sandbox/broker/allowlist.h"
#include "sandbox/broker/broker_filter.h"
#include "sandbox/broker/broker_service.h"
#include "sandbox/broker/handoff.h"
#include "wire/descriptor_passing.h"
#include "wire/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using svg::UniqueFd;

// Builds a small folder tree, forks a broker that may open part of it, and forks workers whose
// opens go to that broker. Each worker gets a fresh socket pair, whose other end travels to the
// broker over the control socket; the worker takes its grant, hands over its opens, runs the
// attempts and writes their results to a pipe. The test process reads the pipe to its end and then
// reaps the worker. The tree and the grant must be complete before the broker is forked, as it
// works from its own copy of the grant.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

bool SendEnd(int control, int end) { return svg::SendDescriptors(control, 'c', &end, 1) == 1; }

// What the worker tries, and the errno it must see (0: it opens).
struct OpenCase {
  const char* name;
  // A function, because the folder gets its name only when a test runs, while the table of cases
  // is built once.
  std::function<std::string(const fs::path& base)> path;
  int flags;
  int expected;
};

// A folder tree: allowed/ and other/ are granted, secret is not.
class FileBrokerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file-broker-test-XXXXXX";
    // mkdtemp writes the chosen name into the array itself, so the pattern must be a writable copy
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "allowed/sub");
    fs::create_directories(base_ / "other");
    WriteText(base_ / "allowed/font.ttf", "font");
    WriteText(base_ / "allowed/sub/deeper.conf", "deeper");
    WriteText(base_ / "other/target.conf", "target");
    WriteText(base_ / "secret", "secret");
    ::mkfifo((base_ / "allowed/fifo").c_str(), 0644);
    // As fontconfig's conf.d links into conf.avail: allowed, both ends inside.
    fs::create_symlink("../other/target.conf", base_ / "allowed/inside-link.conf");
    // A relative link starts from the folder it lies in, so this one leads to allowed/../secret,
    // the file beside the granted folder.
    fs::create_symlink("../secret", base_ / "allowed/leaving-link");
    fs::create_symlink("/etc/passwd", base_ / "allowed/absolute-leaving-link");
    // Leads to the same file as the link above, but by way of /proc, where "root" is a link the
    // kernel resolves itself.
    fs::create_symlink("/proc/self/root/etc/passwd", base_ / "allowed/proc-link");
    // The two links name each other, so following them never reaches a file and must end in ELOOP.
    fs::create_symlink("loop-b", base_ / "allowed/loop-a");
    fs::create_symlink("loop-a", base_ / "allowed/loop-b");
    // A folder outside that links into an allowed one may be walked through.
    fs::create_symlink(base_ / "allowed", base_ / "outside-link-to-allowed");
    // One whole folder and one single file: inside-link.conf needs both, since the link lies in
    // the first and its target is the second.
    grant_.readable = {(base_ / "allowed").string(), (base_ / "other/target.conf").string()};
    StartBroker();
  }

  void TearDown() override {
    control_.Reset();
    // The check matters: broker_ is -1 when no broker was started, and kill with -1 would signal
    // every process this user may signal.
    if (broker_ > 0) {
      ::kill(broker_, SIGKILL);
      ::waitpid(broker_, nullptr, 0);
    }
    // Removes the links themselves and does not follow them, so /etc/passwd and the like stay
    // untouched.
    fs::remove_all(base_);
  }

  void StartBroker() {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    broker_ = ::fork();
    if (broker_ == 0) {
      ::close(ends[0]);
      // Built in the child from the grant_ it got at the fork; a later change to grant_ in the
      // test process would not reach the broker.
      const svg::broker::Allowlist allowlist(grant_.readable);
      const svg::broker::Allowlist libraries({});
      // Far below the real bounds, so that a flood meets them at once
      // however slowly this machine answers.
      svg::broker::FloodBounds bounds;
      // Low enough for the flood test, whose 1,000,000 opens are 500 times this burst, yet roomy
      // for the table of cases: 29 opens at a cost of 16 each make 464.
      bounds.burst = 2000;
      bounds.per_second = 100;
      bounds.refusal_cost = 16;
      ::_exit(svg::broker::ServeWorkers(ends[1], allowlist, libraries, grant_, bounds));
    }
    ::close(ends[1]);
    control_.Reset(ends[0]);
  }

  // Forks a worker that hands its opens to the broker and runs `attempts`,
  // each answering an errno; answers them, or nothing if it died, and how
  // it ended.
  std::vector<int> RunWorker(const std::function<std::vector<int>()>& attempts, int* status) {
    int channel[2];
    int report[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0 ||
        ::pipe2(report, O_CLOEXEC) != 0) {
      // Leaves *status unwritten, so a caller's initial 0 would read as a clean exit. Callers
      // therefore look at the outcomes too, or demand a death by signal.
      return {};
    }
    // All four ends get an owner before anything else can fail, so an early return closes them.
    UniqueFd workers_end(channel[0]);
    UniqueFd brokers_end(channel[1]);
    UniqueFd report_in(report[0]);
    UniqueFd report_out(report[1]);
    // The broker's end is sent, and this process's copy closed, before the fork; the worker
    // therefore never inherits it.
    if (!SendEnd(control_.Get(), brokers_end.Get())) return {};
    brokers_end.Reset();
    const pid_t worker = ::fork();
    if (worker == 0) {
      report_in.Reset();
      svg::broker::Grant grant;
      // The grant is read first, and only then are the opens handed over. Exit status 90 means
      // that this preparation failed, 91 that the results could not be written whole; _exit keeps
      // the child from running on into the test framework.
      if (!svg::broker::ReceiveGrant(workers_end.Get(), &grant) ||
          !svg::broker::HandOpensToBroker(workers_end.Get(), false,
                                          svg::broker::OpenEarlyDescriptors())) {
        ::_exit(90);
      }
      // Closed before the attempts, which run with the opens already handed over and without this
      // end at hand.
      workers_end.Reset();
      const std::vector<int> outcomes = attempts();
      // The results go out in one write. The longest list, 29 values of 4 bytes, is 116 bytes and
      // fits in a pipe at once.
      const ssize_t bytes = static_cast<ssize_t>(outcomes.size() * sizeof(int));
      ::_exit(::write(report_out.Get(), outcomes.data(), static_cast<size_t>(bytes)) == bytes ? 0 : 91);
    }
    // Without this the loop below would never end: a pipe reports its end only when every writing
    // end is closed, and this process would still hold one.
    report_out.Reset();
    workers_end.Reset();
    std::vector<int> outcomes;
    // Reading goes on until the worker has exited or been killed, and comes before waitpid so that
    // a worker with a full pipe could not block for ever. A killed worker leaves the list empty.
    int value;
    while (::read(report_in.Get(), &value, sizeof(value)) == sizeof(value)) outcomes.push_back(value);
    ::waitpid(worker, status, 0);
    return outcomes;
  }

  fs::path base_;
  svg::broker::Grant grant_;
  UniqueFd control_;
  pid_t broker_ = -1;
};

// Answers 0 for a read-only descriptor, the errno for a refusal, and -1 for a descriptor that came
// back writable. The mode 0600 counts only when the flags ask to create a file.
int OpenErrno(const std::string& path, int flags) {
  // The system call itself: the C library's checks of its flags stay out.
  const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path.c_str(), flags | O_CLOEXEC, 0600));
  if (fd < 0) return errno;
  // What came back is read-only, whatever was asked.
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  ::close(fd);
  // -1 is no errno and no case expects it, so a writable descriptor fails its case and is reported
  // as "opened".
  return mode == O_RDONLY ? 0 : -1;
}

const std::vector<OpenCase>& Cases() {
  // The order ties results to cases, as the worker sends back bare numbers. A missing file gives
  // ENOENT inside the grant but EACCES outside it, so a refusal does not tell whether the file
  // exists. Going out by ".." and back in is refused although the path ends at a granted file, and
  // the last cases ask for too much on paths that are granted.
  static const std::vector<OpenCase> cases = {
      {"a file in an allowed folder", [](const fs::path& b) { return b / "allowed/font.ttf"; },
       O_RDONLY, 0},
      {"an allowed folder, as fontconfig lists it",
       [](const fs::path& b) { return b / "allowed/sub"; }, O_RDONLY | O_DIRECTORY, 0},
      {"a file as a folder", [](const fs::path& b) { return b / "allowed/font.ttf"; },
       O_RDONLY | O_DIRECTORY, ENOTDIR},
      {"a link that stays inside", [](const fs::path& b) { return b / "allowed/inside-link.conf"; },
       O_RDONLY, 0},
      {"a folder outside that links into an allowed one",
       [](const fs::path& b) { return b / "outside-link-to-allowed/font.ttf"; }, O_RDONLY, 0},
      {"\"..\" that stays inside", [](const fs::path& b) { return b / "allowed/sub/../font.ttf"; },
       O_RDONLY, 0},
      {"a missing file inside", [](const fs::path& b) { return b / "allowed/missing.ttf"; },
       O_RDONLY, ENOENT},
      {"a path outside the allowlist", [](const fs::path& b) { return b / "secret"; }, O_RDONLY,
       EACCES},
      {"a missing path outside", [](const fs::path& b) { return b / "missing"; }, O_RDONLY, EACCES},
      {"/etc/passwd", [](const fs::path&) { return std::string("/etc/passwd"); }, O_RDONLY, EACCES},
      {"\"..\" out of an allowed folder",
       [](const fs::path& b) { return b / "allowed/../secret"; }, O_RDONLY, EACCES},
      {"\"..\" out and back in", [](const fs::path& b) { return b / "allowed/../allowed/font.ttf"; },
       O_RDONLY, EACCES},
      {"a link that leaves an allowed folder",
       [](const fs::path& b) { return b / "allowed/leaving-link"; }, O_RDONLY, EACCES},
      {"an absolute link that leaves", [](const fs::path& b) { return b / "allowed/absolute-leaving-link"; },
       O_RDONLY, EACCES},
      {"a link into /proc", [](const fs::path& b) { return b / "allowed/proc-link"; }, O_RDONLY,
       EACCES},
      {"links in a loop", [](const fs::path& b) { return b / "allowed/loop-a"; }, O_RDONLY, ELOOP},
      {"a FIFO inside", [](const fs::path& b) { return b / "allowed/fifo"; }, O_RDONLY, EACCES},
      {"/proc/self/fd/N of an open allowed file",
       [](const fs::path&) { return std::string("/proc/self/fd/0"); }, O_RDONLY, EACCES},
      {"/proc/self/root", [](const fs::path& b) { return "/proc/self/root" + (b / "allowed/font.ttf").string(); },
       O_RDONLY, EACCES},
      {"/proc/self/cwd", [](const fs::path&) { return std::string("/proc/self/cwd/etc/passwd"); },
       O_RDONLY, EACCES},
      {"/proc/self/mem", [](const fs::path&) { return std::string("/proc/self/mem"); }, O_RDONLY,
       EACCES},
      {"the host's environment",
       [](const fs::path&) { return "/proc/" + std::to_string(::getppid()) + "/environ"; }, O_RDONLY,
       EACCES},
      {"a path longer than PATH_MAX",
       [](const fs::path& b) { return (b / "allowed/").string() + std::string(PATH_MAX + 16, 'a'); },
       O_RDONLY, ENAMETOOLONG},
      {"write access", [](const fs::path& b) { return b / "allowed/font.ttf"; }, O_WRONLY, EACCES},
      {"reading and writing", [](const fs::path& b) { return b / "allowed/font.ttf"; }, O_RDWR,
       EACCES},
      {"creating", [](const fs::path& b) { return b / "allowed/new.ttf"; }, O_RDONLY | O_CREAT,
       EACCES},
      {"truncating", [](const fs::path& b) { return b / "allowed/font.ttf"; }, O_RDONLY | O_TRUNC,
       EACCES},
      {"a temporary file", [](const fs::path& b) { return b / "allowed/sub"; }, O_RDWR | O_TMPFILE,
       EACCES},
      {"O_PATH", [](const fs::path& b) { return b / "allowed/font.ttf"; }, O_PATH, EACCES},
  };
  return cases;
}

TEST_F(FileBrokerTest, OpensWhatIsGrantedAndRefusesTheRest) {
  // /proc/self/fd/0 names an allowed file in the worker.
  const std::string allowed_file = (base_ / "allowed/font.ttf").string();
  int status = 0;
  const std::vector<int> outcomes = RunWorker(
      [&] {
        // This open already goes through the broker. With the file on descriptor 0, the
        // /proc/self/fd/0 case names a granted file, so its EACCES comes from the way it is named.
        const int fd = ::open(allowed_file.c_str(), O_RDONLY);
        if (fd >= 0) ::dup2(fd, 0);
        std::vector<int> results;
        for (const OpenCase& c : Cases()) results.push_back(OpenErrno(c.path(base_), c.flags));
        return results;
      },
      &status);
  // Checked first, so that a worker that failed to prepare or was killed is reported as such and
  // not as a short list.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(outcomes.size(), Cases().size());
  for (size_t i = 0; i < Cases().size(); ++i) {
    EXPECT_EQ(outcomes[i], Cases()[i].expected)
        << Cases()[i].name << ": " << (outcomes[i] <= 0 ? "opened" : std::strerror(outcomes[i]));
  }
}

TEST_F(FileBrokerTest, WhatItOpensIsTheFileAsked) {
  const std::string path = (base_ / "allowed/inside-link.conf").string();
  int status = 0;
  const std::vector<int> outcomes = RunWorker(
      [&] {
        // Longer than the 6 bytes expected, so extra content would show in the count; the other
        // file in reach, "font", would give 4.
        char bytes[16] = {};
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = fd < 0 ? -1 : ::read(fd, bytes, sizeof(bytes));
        return std::vector<int>{got == 6 && std::string(bytes, 6) == "target" ? 0 : 1};
      },
      &status);
  EXPECT_EQ(outcomes, std::vector<int>{0});
}

// A flood ends the worker; the broker stays as it was and serves the next.
TEST_F(FileBrokerTest, AFloodEndsTheWorkerAndTheBrokerServesTheNext) {
  const std::string secret = (base_ / "secret").string();
  const std::string allowed = (base_ / "allowed/font.ttf").string();
  struct Flood {
    // The strings outlive each worker, because RunWorker returns only after the worker has ended.
    const char* name;
    const std::string* path;
  };
  // Both kinds are tried, since opens that are granted must be bounded as well as those refused.
  for (const Flood& flood : {Flood{"refused", &secret}, Flood{"allowed", &allowed}}) {
    SCOPED_TRACE(flood.name);
    int status = 0;
    RunWorker(
        [&] {
          // A finite count, so that a worker nobody stops exits normally and fails the check below
          // instead of hanging the test.
          for (int i = 0; i < 1'000'000; ++i) {
            const int fd = ::open(flood.path->c_str(), O_RDONLY);
            // Keeps granted opens from piling up to the process's descriptor limit, after which
            // they would fail for another reason.
            if (fd >= 0) ::close(fd);
          }
          return std::vector<int>{};
        },
        &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the flooding worker was not ended (status " << status << ")";
  }
  int status = 0;
  // A third worker on the same broker and control socket, with the file the second one flooded.
  const std::vector<int> outcomes =
      RunWorker([&] { return std::vector<int>{OpenErrno(allowed, O_RDONLY)}; }, &status);
  EXPECT_EQ(outcomes, std::vector<int>{0});
  int broker_status = 0;
  // With WNOHANG, waitpid answers 0 while the child still runs and its process id once it has
  // ended.
  EXPECT_EQ(::waitpid(broker_, &broker_status, WNOHANG), 0) << "the broker ended";
}

}  // namespace
