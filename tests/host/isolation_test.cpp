// The renderer runs in worker processes: documents that abort, freeze or
// exhaust the library's process must cost the host nothing but a refusal.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "host_test_support.h"

using host_test::bytesOf;
using standin::decodeBytes;
using standin::DecodeRequest;
using standin::DecodeResult;
using standin::StandInHost;
using testing::HasSubstr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request may take 10 s of its worker's processor time, 3 s asleep, and
// 180 s on the wall clock whatever the machine's load; a refusal must come
// within the latter, with a margin (load and decode each make one request).
// The reason says which limit ended it.
constexpr double kRequestBudgetMs = 180'000 + 5'000;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Hostile(const std::string& name) { return ReadFile(TEST_DATA_DIR "/hostile/" + name); }

// Text layout in the library grows with the square of the length of one
// unbroken word: 24,000 letters take some 25 s, 40,000 far more.
Bytes LongText(size_t characters) {
  return bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><text y="20">)" +
                 std::string(characters, 'W') + "</text></svg>");
}

using host_test::children;

// Open descriptors, but for the worker program, which the add-on keeps open
// for the life of the process so that an upgrade cannot change what starts.
size_t OpenDescriptors() {
  size_t count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (dirent* entry = readdir(fds)) {
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    const std::string name = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
    if (name.size() < 19 || name.compare(name.size() - 19, 19, "/svg-decoder-worker") != 0) ++count;
  }
  closedir(fds);
  return count;
}

// A 16 x 16 document, left half opaque red and right half transparent.
const Bytes& GoodDocument() {
  static const Bytes bytes = bytesOf(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
      R"(<rect width="8" height="16" fill="#ff0000"/></svg>)");
  return bytes;
}

// Premultiplied BGRA of GoodDocument at 16 x 16.
void ExpectGoodPixels(const Bytes& pixels) {
  ASSERT_EQ(pixels.size(), 4u * 16 * 16);
  const auto pixel = [&](size_t x, size_t y) { return &pixels[4 * (y * 16 + x)]; };
  EXPECT_EQ(pixel(2, 5)[2], 255);  // red
  EXPECT_EQ(pixel(2, 5)[3], 255);
  EXPECT_EQ(pixel(12, 5)[3], 0);
}

void ExpectGoodPixels(const DecodeResult& result) {
  ASSERT_TRUE(result.decoded()) << result.reason;
  ASSERT_EQ(result.width, 16u);
  ExpectGoodPixels(result.pixels);
}

bool LoggedError(const DecodeResult& result, const std::string& words) {
  for (const standin::LogLine& line : result.log) {
    if (line.level == 3 && line.text.find(words) != std::string::npos) return true;
  }
  return false;
}

class IsolationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.create(), 0); }
  StandInHost host{host_test::kAddonPath};
};

struct HostileCase {
  const char* name;
  std::function<Bytes()> document;
  const char* reason;  // words of the line that says why
};

TEST_F(IsolationTest, HostileDocumentsAreRefusedWithTheReasonAndTheNextOneDecodes) {
  const HostileCase cases[] = {
      {"empty feTile input", [] { return Hostile("tile-empty-input.svg"); },
       "crashed with signal 6 (SIGABRT)"},
      {"prefixed feTile", [] { return Hostile("tile-empty-input-prefixed.svg"); },
       "crashed with signal 6 (SIGABRT)"},
      {"font-size 1e20", [] { return Hostile("huge-font-size.svg"); },
       "crashed with signal 6 (SIGABRT)"},
      {"40,000 letters in one word", [] { return LongText(40'000); },
       "exceeded the time limit of 10000 ms of processor time"},
      {"heavy blur at 4096", [] { return Hostile("heavy-blur.svg"); },
       "exceeded the time limit of 10000 ms of processor time"},
      {"PNG declaring 65535 x 65535", [] { return Hostile("giant-png-header.svg"); },
       "exceeded the memory limit"},
  };
  standin::Instance instance(host, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), 0);
  DecodeRequest request;
  request.sniff = false;  // a prefixed root has no "<svg" to find; the renderer is what counts
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult result = decodeBytes(host, c.document(), request);
    EXPECT_FALSE(result.decoded());
    EXPECT_TRUE(LoggedError(result, c.reason)) << result.reason;
    EXPECT_THAT(result.reason, HasSubstr(c.reason));
    EXPECT_LT(result.loadMs, kRequestBudgetMs);
    EXPECT_LT(result.decodeMs, kRequestBudgetMs);

    // The same instance, after a document that took a worker down.
    const Bytes bad = c.document();
    std::uint32_t width = 0, height = 0;
    instance.load("", bad.data(), bad.size(), width, height);
    width = height = 0;
    ASSERT_TRUE(instance.load("", GoodDocument().data(), GoodDocument().size(), width, height));
    ASSERT_EQ(width, 16u);
    Bytes pixels(4 * 16 * 16);
    ASSERT_TRUE(instance.decode(pixels.data(), pixels.size(), 16, 16, 64, 1));
    ExpectGoodPixels(pixels);
    // And a new instance.
    ExpectGoodPixels(decodeBytes(host, GoodDocument()));
  }
}

TEST_F(IsolationTest, AWorkerKilledFromOutsideIsAFailureNotAHang) {
  auto decode = std::async(std::launch::async,
                           [&] { return decodeBytes(host, Hostile("heavy-blur.svg")); });
  // Wait until the render is under way (the decode has been traced), then
  // kill every worker.
  const auto traced = [&] {
    for (const standin::LogLine& line : host.log().lines()) {
      if (line.text.find("Orvo requested decode") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 1000 && !traced(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t child : children()) kill(child, SIGKILL);
  const DecodeResult result = decode.get();
  EXPECT_FALSE(result.decoded());
  EXPECT_TRUE(LoggedError(result, "crashed with signal 9 (SIGKILL)")) << result.reason;
  // The host's one-line reason is the cause, not the summary logged after it.
  EXPECT_THAT(result.reason, HasSubstr("crashed with signal 9 (SIGKILL)"));
  ExpectGoodPixels(decodeBytes(host, GoodDocument()));
}

TEST_F(IsolationTest, ConcurrentDecodesGiveTheSingleThreadedResults) {
  const std::string examples[] = {"icon-viewbox.svg", "gradients-opacity.svg", "text.svg",
                                  "embedded-png.svg", "no-size.svg"};
  std::vector<Bytes> documents;
  std::vector<Bytes> expected;
  for (const std::string& name : examples) {
    documents.push_back(ReadFile(std::string(TEST_DATA_DIR) + "/../../examples/" + name));
    const DecodeResult single = decodeBytes(host, documents.back());
    ASSERT_TRUE(single.decoded()) << name << ": " << single.reason;
    expected.push_back(single.pixels);
  }
  std::vector<std::future<bool>> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      bool same = true;
      for (int round = 0; round < 6; ++round) {
        const size_t i = static_cast<size_t>(t + round) % documents.size();
        const DecodeResult result = decodeBytes(host, documents[i]);
        same = same && result.decoded() && result.pixels == expected[i];
      }
      return same;
    }));
  }
  for (auto& thread : threads) EXPECT_TRUE(thread.get());
}

TEST(IsolationLifetime, NothingIsLeftAfterManyRequestsAndDestroyAddon) {
  {
    // The file broker, once started, lives as long as the process.
    StandInHost first(host_test::kAddonPath);
    ASSERT_EQ(first.create(), 0);
    ASSERT_TRUE(decodeBytes(first, GoodDocument()).decoded());
  }
  const size_t descriptors_before = OpenDescriptors();
  {
    StandInHost host(host_test::kAddonPath);
    ASSERT_EQ(host.create(), 0);
    host.log().setRetained(false);
    DecodeRequest request;
    request.sniff = false;
    for (int i = 0; i < 500; ++i) {  // a load and a decode each: 1,000 requests
      ASSERT_TRUE(decodeBytes(host, GoodDocument(), request).decoded()) << i;
    }
    EXPECT_FALSE(children().empty());  // idle workers wait for the next request
    host.destroyAddon();
    EXPECT_THAT(children(), testing::IsEmpty());
  }
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

// The children past their exec. Until then a child bears the name of the
// add-on's thread that started it, and some never get further: the add-on
// learns what the kernel lets it create from children that end at once.
std::vector<pid_t> ExecutedChildren() {
  std::vector<pid_t> found;
  for (pid_t child : children()) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name != "svg-spawner") found.push_back(child);
  }
  return found;
}

// The first picture does not wait for a process to start: the add-on starts
// its first worker as it is created, and the first decodes use it.
TEST(IsolationLifetime, TheFirstWorkerStartsWithTheAddonAndServesTheFirstPictures) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  for (int i = 0; i < 500 && ExecutedChildren().empty(); ++i) usleep(10'000);
  ASSERT_FALSE(ExecutedChildren().empty()) << "no worker started with the add-on";
  DecodeRequest request;
  request.sniff = false;
  // The first decode waits for that start rather than starting another.
  ASSERT_TRUE(decodeBytes(host, GoodDocument(), request).decoded());
  const std::vector<pid_t> serving = children();
  EXPECT_EQ(serving.size(), 1u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(decodeBytes(host, GoodDocument(), request).decoded());
  EXPECT_EQ(children(), serving);
  host.destroyAddon();
  EXPECT_THAT(children(), testing::IsEmpty());
}

TEST(IsolationLifetime, AnAddonDestroyedAsItIsCreatedLeavesNoWorker) {
  for (int i = 0; i < 5; ++i) {
    StandInHost host(host_test::kAddonPath);
    ASSERT_EQ(host.create(), 0);
    host.destroyAddon();
    EXPECT_THAT(children(), testing::IsEmpty());
  }
}

TEST(IsolationLifetime, AHostThatIgnoresChildSignalsStillGetsAnswers) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  {
    StandInHost host(host_test::kAddonPath);
    ASSERT_EQ(host.create(), 0);
    const DecodeResult crashed = decodeBytes(host, Hostile("tile-empty-input.svg"));
    EXPECT_FALSE(crashed.decoded());
    EXPECT_TRUE(LoggedError(crashed, "renderer worker")) << crashed.reason;
    ExpectGoodPixels(decodeBytes(host, GoodDocument()));
    host.destroyAddon();
    EXPECT_THAT(children(), testing::IsEmpty());
  }
  sigaction(SIGCHLD, &previous, nullptr);
}

// The processor time that the host's children (its workers) have used so
// far, reaped or not: a worker that retires after its answer is reaped by
// the add-on, and its time is then the process's children's.
double ChildrenProcessorSeconds() {
  rusage reaped{};
  getrusage(RUSAGE_CHILDREN, &reaped);
  double seconds = static_cast<double>(reaped.ru_utime.tv_sec + reaped.ru_stime.tv_sec) +
                   static_cast<double>(reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) / 1e6;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const pid_t child : children()) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    seconds += (user + system) / ticks;
  }
  return seconds;
}

// The processor time one decode of `document` costs here, alone.
double DecodeCost(StandInHost& host, const Bytes& document) {
  const double before = ChildrenProcessorSeconds();
  const DecodeResult result = decodeBytes(host, document);
  EXPECT_TRUE(result.decoded()) << result.reason;
  return ChildrenProcessorSeconds() - before;
}

// A text document that costs about `seconds` of processor time on this
// machine, with the fonts it has: text layout's cost follows the installed
// fonts, so the length is found by measuring (it grows with the square of
// the length).
Bytes DocumentOfSeconds(StandInHost& host, double seconds) {
  size_t letters = 2'000;
  for (int round = 0; round < 3; ++round) {
    decodeBytes(host, GoodDocument());  // a worker ready, its start not measured
    const double cost = DecodeCost(host, LongText(letters));
    if (cost > seconds * 0.8 && cost < seconds * 1.25) break;
    const double scale = std::sqrt(seconds / std::max(cost, 0.05));
    letters = static_cast<size_t>(static_cast<double>(letters) * std::min(scale, 4.0));
  }
  return LongText(letters);
}

// Processes that compute without end, several per processor, for as long as
// the object lives.
class BusyMachine {
 public:
  explicit BusyMachine(unsigned per_processor) {
    const unsigned count = per_processor * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (child > 0) spinners_.push_back(child);
    }
  }
  ~BusyMachine() {
    for (const pid_t child : spinners_) kill(child, SIGKILL);
    for (const pid_t child : spinners_) waitpid(child, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<pid_t> spinners_;
};

// Many threads of a host decoding a document that takes seconds of processor
// time, on a machine that others keep busy: each waits its turn, gets a
// small share of a processor, and none is refused for it.
TEST_F(IsolationTest, ASlowValidDocumentIsNeverRefusedBecauseOthersDecodeToo) {
  const Bytes slow = DocumentOfSeconds(host, 3.0);
  const BusyMachine busy(3);
  std::vector<std::future<DecodeResult>> threads;
  for (int t = 0; t < 6; ++t) {
    threads.push_back(std::async(std::launch::async, [&] { return decodeBytes(host, slow); }));
  }
  for (auto& thread : threads) {
    const DecodeResult result = thread.get();
    EXPECT_TRUE(result.decoded()) << result.reason;
  }
}

// A worker that stops working inside a request (here stopped from outside,
// as a worker asleep on a lock of its own would be) is ended long before the
// wall-clock backstop, and the refusal says why.
TEST_F(IsolationTest, AWorkerAsleepInsideARequestIsEndedAndSaysSo) {
  ExpectGoodPixels(decodeBytes(host, GoodDocument()));
  const std::vector<pid_t> workers = children();
  ASSERT_FALSE(workers.empty());
  for (const pid_t worker : workers) kill(worker, SIGSTOP);
  const DecodeResult stalled = decodeBytes(host, GoodDocument());
  for (const pid_t worker : children()) kill(worker, SIGCONT);
  EXPECT_FALSE(stalled.decoded());
  EXPECT_TRUE(LoggedError(stalled, "the renderer worker stopped working (asleep"))
      << stalled.reason;
  ExpectGoodPixels(decodeBytes(host, GoodDocument()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the libraries print (here a Rust panic) reaches the host's log, and
// nothing reaches whatever the host keeps on its descriptor 2.
TEST_F(IsolationTest, TheLibrariesWordsGoToTheLogNotToTheHostsDescriptors) {
  char path[] = "/tmp/svg-host-stderr-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  host.destroyAddon();  // workers started from here on see the host's new descriptor 2
  ASSERT_EQ(host.create(), 0);
  const DecodeResult result = decodeBytes(host, Hostile("tile-empty-input.svg"));
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  EXPECT_EQ(ReadText(path), "");
  unlink(path);
  EXPECT_FALSE(result.decoded());
  EXPECT_THAT(result.log, testing::Contains(testing::Field(
                              &standin::LogLine::text, HasSubstr("renderer: thread '<unnamed>' panicked"))));
}

// The worker of a host that shares a terminal: a group of its own, so that
// Ctrl-C for the host's group never reaches it; and nothing of the host's
// environment but its font and locale settings.
TEST(IsolationWorkerProcess, HasAGroupOfItsOwnAndOnlyTheHostsFontAndLocaleSettings) {
  setenv("SVG_HOST_TOKEN", "secret", 1);
  setenv("FONTCONFIG_PATH", "/etc/fonts", 1);
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  ExpectGoodPixels(decodeBytes(host, GoodDocument()));
  const std::vector<pid_t> workers = children();
  ASSERT_FALSE(workers.empty());
  for (pid_t worker : workers) {
    EXPECT_EQ(getpgid(worker), worker);
    std::string environment = ReadText("/proc/" + std::to_string(worker) + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    EXPECT_THAT(environment, testing::Not(HasSubstr("SVG_HOST_TOKEN")));
    EXPECT_THAT(environment, HasSubstr("FONTCONFIG_PATH=/etc/fonts\n"));
  }
  host.destroyAddon();
  unsetenv("SVG_HOST_TOKEN");
  unsetenv("FONTCONFIG_PATH");
}

long SoftOpenFileLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
  }
  return -1;
}

// A host that runs with few descriptors to spare must not starve the
// worker's fonts: the worker raises its own soft limit within the hard one.
TEST(IsolationWorkerProcess, RaisesAnOpenFileLimitTooLowForFonts) {
  const Bytes text = ReadFile(TEST_DATA_DIR "/../../examples/text.svg");
  StandInHost reference_host(host_test::kAddonPath);
  ASSERT_EQ(reference_host.create(), 0);
  const DecodeResult reference = decodeBytes(reference_host, text);
  ASSERT_TRUE(reference.decoded()) << reference.reason;
  reference_host.destroyAddon();

  const int status = host_test::exitStatusInChild([&] {
    // Just enough for the add-on's own descriptors: the worker inherits it.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = OpenDescriptors() + 8;
    setrlimit(RLIMIT_NOFILE, &limit);
    StandInHost host(host_test::kAddonPath);
    if (host.create() != 0) return 2;
    const DecodeResult result = decodeBytes(host, text);
    if (!result.decoded() || result.pixels != reference.pixels) return 3;
    for (pid_t worker : children()) {
      if (SoftOpenFileLimit(worker) < std::min<long>(1024, static_cast<long>(limit.rlim_max))) {
        return 4;
      }
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "2: no add-on, 3: text decoded differently, 4: limit not raised";
}

TEST(IsolationLinkage, TheAddonLinksNoSvgOrGraphicsLibrary) {
  FILE* pipe = popen(("readelf -d '" + host_test::kAddonPath + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) dynamic += buffer;
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_THAT(dynamic, HasSubstr("NEEDED"));
  for (const char* library : {"rsvg", "cairo", "glib", "gobject", "gio", "pango", "pixbuf"}) {
    EXPECT_THAT(dynamic, testing::Not(HasSubstr(library)));
  }
}

}  // namespace
