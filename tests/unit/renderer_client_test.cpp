// The add-on's client of the renderer worker, against the real worker
// executable: results, canvas reuse, replacement of lost workers, broken
// workers and process hygiene. The hostile documents, a worker killed
// mid-request, concurrent decodes and hosts that ignore SIGCHLD are driven
// through the stand-in host, as the host meets them.

#include "child_processes.h"
#include "worker-client/renderer_client.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire/protocol.h"
#include "wire/renderer_limits.h"
#include "worker-client/worker_pool.h"
#include "worker-launch/worker_location.h"

namespace {

using namespace std::chrono_literals;
using svg::WorkerPool;
using svg::protocol::Status;

// Text that holds `part`; for an empty `part`, no text at all.
testing::Matcher<const std::string&> Holds(const std::string& part) {
  if (part.empty()) return testing::IsEmpty();
  return testing::HasSubstr(part);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Hostile(const std::string& name) {
  return ReadFile(std::string(TEST_DATA_DIR) + "/hostile/" + name);
}

std::string SolidSquare(const char* colour) {
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">") +
         "<rect width=\"30\" height=\"20\" fill=\"" + colour + "\"/></svg>";
}

// Each call sends the text as a document of its own.
svg::DocumentSource Source(const std::string& document) {
  return {svg::NewDocumentId(), reinterpret_cast<const uint8_t*>(document.data()), document.size()};
}

svg::MeasureResult Measure(WorkerPool& pool, const std::string& document,
                           const svg::RenderAheadOffer* offer = nullptr) {
  return svg::MeasureDocument(pool, Source(document), offer);
}

svg::RenderResult Render(WorkerPool& pool, const std::string& document, uint32_t width,
                         uint32_t height) {
  return svg::RenderDocument(pool, Source(document), width, height);
}

std::set<std::string> OpenDescriptors() {
  std::set<std::string> descriptors;
  DIR* directory = ::opendir("/proc/self/fd");
  while (dirent* entry = directory ? ::readdir(directory) : nullptr) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(directory)) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof(target) - 1) < 0) continue;
    descriptors.insert(std::string(entry->d_name) + " -> " + target);
  }
  if (directory) ::closedir(directory);
  return descriptors;
}

class RendererClient : public testing::Test {
 protected:
  // The worker the other tests run is the one the add-on finds beside itself.
  WorkerPool pool_{WORKER_PATH, svg::limits::kMaxIdleWorkers};

  // A request after a failure gets a fresh worker and the right answer.
  void ExpectHealthy() {
    const auto rendered = Render(pool_, SolidSquare("red"), 3, 2);
    ASSERT_NE(rendered.bitmap, nullptr) << rendered.notes.failure;
    EXPECT_EQ(std::memcmp(rendered.bitmap->Data(), "\x00\x00\xff\xff", 4), 0);
  }
};

TEST_F(RendererClient, MeasuresAndRenders) {
  const auto measured = Measure(pool_, SolidSquare("blue"));
  EXPECT_TRUE(measured.parsed);
  EXPECT_EQ(measured.width, 30.0f);
  EXPECT_EQ(measured.height, 20.0f);
  EXPECT_EQ(measured.notes.failure, "");

  const auto rendered = Render(pool_, SolidSquare("blue"), 5, 3);
  ASSERT_NE(rendered.bitmap, nullptr);
  EXPECT_EQ(rendered.bitmap->Width(), 5u);
  EXPECT_EQ(rendered.bitmap->Height(), 3u);
  EXPECT_EQ(rendered.bitmap->Stride(), 20u);
  for (size_t i = 0; i < 15; ++i) {
    ASSERT_EQ(std::memcmp(rendered.bitmap->Data() + 4 * i, "\xff\x00\x00\xff", 4), 0) << i;
  }
}

// A measure offered the render ahead of a thumbnail's decode brings the
// bitmap back with it; an asked size beyond the bitmap side limit is never
// offered (the worker would take it for a bad request and end).
TEST_F(RendererClient, AMeasureRendersAheadWhatItIsOffered) {
  const uint64_t all = ~uint64_t{0};
  const svg::RenderAheadOffer thumbnail{8, 8, all, all};
  auto measured = Measure(pool_, SolidSquare("blue"), &thumbnail);
  ASSERT_TRUE(measured.parsed) << measured.notes.failure;
  ASSERT_NE(measured.rendered, nullptr);
  EXPECT_EQ(measured.held, nullptr) << "the bitmap holds the worker";
  EXPECT_EQ(measured.rendered->Width(), 8u);
  EXPECT_EQ(measured.rendered->Height(), 5u);
  for (size_t i = 0; i < 40; ++i) {
    ASSERT_EQ(std::memcmp(measured.rendered->Data() + 4 * i, "\xff\x00\x00\xff", 4), 0) << i;
  }
  measured.rendered.reset();

  const std::set<pid_t> workers = ChildProcesses();
  for (const svg::RenderAheadOffer& beyond :
       {svg::RenderAheadOffer{1, 262144, all, all}, svg::RenderAheadOffer{5000, 8, all, all}}) {
    const auto unoffered = Measure(pool_, SolidSquare("blue"), &beyond);
    EXPECT_TRUE(unoffered.parsed) << unoffered.notes.failure;
    EXPECT_EQ(unoffered.rendered, nullptr);
  }
  EXPECT_EQ(ChildProcesses(), workers) << "no worker ended";
}

// The worker did nothing wrong: librsvg's refusals are no worker failure.
TEST_F(RendererClient, LibrsvgsRefusalsAreNoWorkerFailure) {
  const auto not_svg = Measure(pool_, "<html/>");
  EXPECT_FALSE(not_svg.parsed);
  EXPECT_EQ(not_svg.notes.failure, "");
  EXPECT_EQ(not_svg.notes.refusal, "librsvg could not parse the document: XML does not have <svg> root");

  const std::string empty = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const auto measured = Measure(pool_, empty);
  EXPECT_TRUE(measured.parsed);
  EXPECT_EQ(measured.width, 0.0f);
  EXPECT_THAT(measured.unusable, Holds("has no dimensions"));

  const auto sizeless = Render(pool_, empty, 16, 16);
  EXPECT_EQ(sizeless.bitmap, nullptr);
  EXPECT_EQ(sizeless.notes.failure, "");
  EXPECT_THAT(sizeless.notes.refusal, Holds("the document could not be rendered: the document has no dimensions"));

  const auto too_wide = Render(pool_, SolidSquare("red"), svg::limits::kMaxBitmapSide + 1, 1);
  EXPECT_EQ(too_wide.bitmap, nullptr);
  EXPECT_EQ(too_wide.notes.failure, "");
}

TEST_F(RendererClient, ARenderLeavesNothingForTheNext) {
  const std::string left_half =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
      "<rect width=\"15\" height=\"20\" fill=\"blue\"/></svg>";
  // Large, small, then large again on the one idle worker and its canvas.
  for (const uint32_t width : {4096u, 30u, 2048u}) {
    SCOPED_TRACE(width);
    ASSERT_NE(Render(pool_, SolidSquare("red"), width, 20).bitmap, nullptr);
    const auto rendered = Render(pool_, left_half, width, 20);
    ASSERT_NE(rendered.bitmap, nullptr);
    const uint8_t* last_row = rendered.bitmap->Data() + rendered.bitmap->Stride() * 19;
    EXPECT_EQ(std::memcmp(last_row, "\xff\x00\x00\xff", 4), 0);
    EXPECT_EQ(std::memcmp(last_row + 4 * (width - 1), "\0\0\0\0", 4), 0);
  }
}

TEST_F(RendererClient, AWorkerWhoseLibrariesComplainedIsNotReused) {
  // Pango fails to load a font this large, which can leave its caches broken.
  const std::string huge_font =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
      "<text y=\"40\" font-size=\"800000\">A</text></svg>";
  {
    const auto rendered = Render(pool_, huge_font, 64, 64);
    EXPECT_EQ(rendered.notes.failure, "");
  }
  EXPECT_EQ(ChildProcesses(), std::set<pid_t>{});
  ExpectHealthy();
}

TEST_F(RendererClient, ABitmapKeepsItsWorkerUntilReleased) {
  const auto first = Render(pool_, SolidSquare("red"), 8, 8);
  const auto second = Render(pool_, SolidSquare("blue"), 8, 8);
  ASSERT_NE(first.bitmap, nullptr);
  ASSERT_NE(second.bitmap, nullptr);
  EXPECT_EQ(ChildProcesses().size(), 2u);
  EXPECT_EQ(std::memcmp(first.bitmap->Data(), "\x00\x00\xff\xff", 4), 0)
      << "not overwritten by the second render";
}

TEST(RendererClientMemory, IdleWorkersKeepCanvasesWithinTheirBudgetInAll) {
  const uint64_t canvas = 4 * 64 * 64;
  WorkerPool pool(WORKER_PATH, 4, 4, 2 * canvas);
  {
    // Three bitmaps alive at once: three workers, three canvases.
    std::vector<svg::RenderResult> rendered;
    for (int i = 0; i < 3; ++i) rendered.push_back(Render(pool, SolidSquare("red"), 64, 64));
    for (const auto& result : rendered) ASSERT_NE(result.bitmap, nullptr) << result.notes.failure;
  }
  EXPECT_EQ(pool.IdleCanvasBytes(), 2 * canvas);
  {
    // All three again: the one that gave its canvas back gets a new one.
    std::vector<svg::RenderResult> again;
    for (int i = 0; i < 3; ++i) again.push_back(Render(pool, SolidSquare("blue"), 64, 64));
    for (const auto& result : again) {
      ASSERT_NE(result.bitmap, nullptr) << result.notes.failure;
      EXPECT_EQ(std::memcmp(result.bitmap->Data() + 4 * 4095, "\xff\x00\x00\xff", 4), 0);
    }
  }
  EXPECT_EQ(pool.IdleCanvasBytes(), 2 * canvas);
}

TEST_F(RendererClient, ReplacesAnIdleWorkerThatDied) {
  ASSERT_TRUE(Measure(pool_, SolidSquare("red")).parsed);
  const auto children = ChildProcesses();
  ASSERT_EQ(children.size(), 1u);
  ::kill(*children.begin(), SIGKILL);
  std::this_thread::sleep_for(100ms);
  const auto measured = Measure(pool_, SolidSquare("red"));
  EXPECT_TRUE(measured.parsed);
  EXPECT_EQ(measured.notes.failure, "");
}

TEST_F(RendererClient, LeavesNoProcessOrDescriptorBehind) {
  {
    // The file broker, once started, lives as long as the process.
    WorkerPool first(WORKER_PATH, 1);
    ASSERT_TRUE(Measure(first, SolidSquare("red")).parsed);
  }
  const auto descriptors_before = OpenDescriptors();
  {
    WorkerPool pool(WORKER_PATH, svg::limits::kMaxIdleWorkers);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&pool, t] {
        for (int i = 0; i < 40; ++i) {
          if (i % 13 == t) Render(pool, Hostile("tile-empty-input.svg"), 8, 8);
          Measure(pool, i % 2 ? SolidSquare("red") : "<html/>");
          Render(pool, SolidSquare("red"), 8, 8);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(ChildProcesses().size(), svg::limits::kMaxIdleWorkers) << "idle workers only";
    pool.Shutdown();
    EXPECT_EQ(ChildProcesses(), std::set<pid_t>{});
    EXPECT_TRUE(Measure(pool, SolidSquare("red")).parsed) << "usable after a shutdown";
  }
  EXPECT_EQ(ChildProcesses(), std::set<pid_t>{});
  // The worker program stays open for the life of the process, so that an
  // upgrade cannot change what starts (open before already, if an earlier
  // test of this process started a worker).
  const auto without_program = [](std::set<std::string> descriptors) {
    for (auto it = descriptors.begin(); it != descriptors.end();) {
      it = it->find(WORKER_PATH) != std::string::npos ? descriptors.erase(it) : std::next(it);
    }
    return descriptors;
  };
  EXPECT_EQ(without_program(OpenDescriptors()), without_program(descriptors_before));
}

// Stand-ins for a broken worker: shell scripts in place of the executable.
class BrokenWorker : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/svg-broken-worker-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // A root host's worker runs as nobody.
    ::chmod(pattern, 0755);
  }
  void TearDown() override {
    ::unlink(script_.c_str());
    ::rmdir(directory_.c_str());
  }
  std::string Script(const std::string& body) {
    script_ = directory_ + "/worker";
    std::ofstream(script_) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script_.c_str(), 0755);
    return script_;
  }
  std::string directory_;
  std::string script_;
};

TEST_F(BrokenWorker, EachWayOfFailingHasItsReason) {
  struct Case {
    std::string script;
    const char* reason;
  };
  const std::string answer_bytes = std::to_string(sizeof(svg::protocol::Response));
  const Case cases[] = {
      {"exit 3", "exited with status 3"},
      // As pid 1 of its own namespace it survives its own signal, and ends
      // the way the worker then does.
      {"kill -SEGV $$; exit $((128 + 11))", "crashed with signal 11 (SIGSEGV)"},
      {"printf '%0" + answer_bytes + "d' 0 >&3; sleep 30", "answered nonsense"},
  };
  for (const auto& c : cases) {
    WorkerPool pool(Script(c.script), 1);
    const auto measured = Measure(pool, SolidSquare("red"));
    EXPECT_FALSE(measured.parsed) << c.script;
    EXPECT_NE(measured.notes.failure.find(c.reason), std::string::npos) << measured.notes.failure;
  }
  WorkerPool missing(directory_ + "/absent", 1);
  const auto measured = Measure(missing, SolidSquare("red"));
  EXPECT_NE(measured.notes.failure.find("could not be started"), std::string::npos) << measured.notes.failure;
}

// The worker gets the host's font and locale settings and nothing else of
// its environment, none of its standard descriptors, blocked or ignored
// signals, nor its process group.
TEST_F(BrokenWorker, StartsWithNothingOfTheHostButFontAndLocaleSettings) {
  // The mask is read first and by the shell itself: a shell that waits for a
  // child (a command substitution, a grep) may block signals meanwhile.
  // In a pid namespace of its own the shell's $$ is 1: its pid in /proc is
  // the first field of its own stat.
  const std::string checks =
      "read -r me rest < /proc/self/stat\n"
      "while IFS= read -r line; do\n"
      "  case \"$line\" in SigBlk:*) blocked=${line#SigBlk:} ;; esac\n"
      "done < /proc/$me/status\n"
      "case \"$blocked\" in *[1-9a-f]*) exit 13 ;; esac\n"
      "[ -z \"$SVG_WORKER_SECRET\" ] || exit 10\n"
      "[ \"$FONTCONFIG_FILE\" = /fonts.conf ] || exit 15\n"
      "[ \"$LC_CTYPE\" = C.UTF-8 ] || exit 16\n"
      "[ \"$(readlink /proc/$me/fd/0)\" = /dev/null ] || exit 11\n"
      "[ \"$(readlink /proc/$me/fd/1)\" = /dev/null ] || exit 12\n"
      "case \"$(readlink /proc/$me/fd/2)\" in /memfd:*) ;; *) exit 17 ;; esac\n"
      // Field 5 of stat is the process group; the name in field 2 has no spaces here.
      "[ \"$(cut -d' ' -f5 /proc/$me/stat)\" = $me ] || exit 18\n"
      // Standard signals only.
      "ignored=$(awk '/^SigIgn/ { print $2 }' /proc/$me/status)\n"
      "[ $((0x$ignored & 0x7fffffff)) -eq 0 ] || exit 14\n"
      "exit 7";
  const struct {
    const char* name;
    const char* value;
  } variables[] = {
      {"SVG_WORKER_SECRET", "token"}, {"FONTCONFIG_FILE", "/fonts.conf"}, {"LC_CTYPE", "C.UTF-8"}};
  for (const auto& variable : variables) ::setenv(variable.name, variable.value, 1);
  sigset_t alarm_only;
  sigset_t previous_mask;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm_only, &previous_mask);
  struct sigaction ignore {};
  struct sigaction previous_action {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &previous_action);

  WorkerPool pool(Script(checks), 1);
  const auto measured = Measure(pool, SolidSquare("red"));

  ::sigaction(SIGUSR1, &previous_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  for (const auto& variable : variables) ::unsetenv(variable.name);
  EXPECT_NE(measured.notes.failure.find("exited with status 7"), std::string::npos)
      << measured.notes.failure;
}

// A worker that answers what no measurement gives, or a bitmap it was not
// offered to render, is broken: the document is refused at load with that
// cause, and the worker is not kept. A worker's text is escaped, however it
// ends.
TEST_F(BrokenWorker, AnswersThatAreNoMeasurementAreRefusedAtLoad) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    svg::protocol::Status status;
    float width;
    float height;
    std::string reason;  // all of the field, unterminated when it fills it
    const char* failure;
    const char* refusal;
    const char* unusable;
    uint32_t rendered_width = 0;
    uint32_t rendered_height = 0;
    bool offered = false;  // at 64 x 64, for every pattern
  };
  const std::string escapes(svg::protocol::kReasonBytes, '\x1b');
  const Case cases[] = {
      {"not a number", Status::kOk, nan, 20, "", "answered a size of nan x 20, which no document measures", "", ""},
      {"infinite", Status::kOk, 20, infinity, "", "answered a size of 20 x inf", "", ""},
      {"negative", Status::kOk, -5, 20, "", "answered a size of -5 x 20", "", ""},
      {"zero with its reason", Status::kOk, 0, 20, "it has none", "", "", "it has none"},
      {"control characters, unterminated", Status::kParseFailed, 0, 0, escapes, "",
       "librsvg could not parse the document: \\x1b\\x1b", ""},
      {"a bitmap never offered", Status::kOk, 20, 20, "",
       "answered a rendered size of 20 x 20, which it was not offered", "", "", 20, 20},
      {"a bitmap beyond the offer", Status::kOk, 200, 100, "",
       "answered a rendered size of 65 x 32, which it was not offered", "", "", 65, 32, true},
      {"the bitmap offered", Status::kOk, 200, 100, "", "", "", "", 64, 32, true},
  };
  const svg::RenderAheadOffer offer{64, 64, ~uint64_t{0}, ~uint64_t{0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svg::protocol::Response answer{svg::protocol::kMagic, svg::protocol::kVersion, c.status, c.width, c.height, 0, 0, 0,
                                   {}, c.rendered_width, c.rendered_height};
    std::memcpy(answer.reason, c.reason.data(), std::min(c.reason.size(), sizeof(answer.reason)));
    const std::string answer_path = directory_ + "/answer";
    std::ofstream(answer_path, std::ios::binary).write(reinterpret_cast<const char*>(&answer), sizeof(answer));
    WorkerPool pool(Script("cat '" + answer_path + "' >&3; sleep 30"), 1);
    auto measured = Measure(pool, SolidSquare("red"), c.offered ? &offer : nullptr);
    ::unlink(answer_path.c_str());

    EXPECT_EQ(measured.parsed, *c.failure == '\0' && c.status == Status::kOk);
    EXPECT_THAT(measured.notes.failure, Holds(c.failure));
    EXPECT_THAT(measured.notes.refusal, Holds(c.refusal));
    EXPECT_EQ(measured.unusable, c.unusable);
    EXPECT_EQ(measured.rendered != nullptr, *c.failure == '\0' && c.rendered_width != 0);
    if (measured.rendered) {
      EXPECT_EQ(measured.rendered->Width(), c.rendered_width);
      EXPECT_EQ(measured.rendered->Height(), c.rendered_height);
      measured.rendered.reset();
    }
    for (const std::string* text : {&measured.notes.failure, &measured.notes.refusal}) {
      EXPECT_EQ(std::count_if(text->begin(), text->end(), [](char k) { return k >= 0 && k < 0x20; }), 0) << *text;
      EXPECT_LT(text->size(), 300u);
    }
    if (*c.failure != '\0') {
      EXPECT_EQ(ChildProcesses(), std::set<pid_t>{}) << "a broken worker is not kept";
    }
  }
}

TEST(WorkerLocation, IsBesideTheCodeThatRunsIt) {
  char* resolved = ::realpath(WORKER_PATH, nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(svg::WorkerExecutablePath(), resolved);
  ::free(resolved);
}

}  // namespace
