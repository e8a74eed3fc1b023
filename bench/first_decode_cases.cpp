// The first decode in a fresh process, as a host that starts and shows a
// picture meets it: the add-on object's creation, then the first decode
// through the add-on at the size it proposed (a hit) or at another (a miss),
// against librsvg in a fresh process (cold). A host creates its add-ons as
// it starts, some time before its first picture (kStartUp stands for that
// time); straight after creation is the worst case, shown as well. Each pass
// is a new process (fresh_host.h) that reports its own times.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "cases.h"
#include "child_process.h"
#include "turns.h"

namespace bench {
namespace {

constexpr std::uint32_t kProposed = 256;
constexpr std::uint32_t kMissedSide = 128;
constexpr int kStartUpMs = 100;

class Pipe {
 public:
  Pipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  }
  ~Pipe() {
    CloseWriting();
    close(ends_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Reading() const { return ends_[0]; }
  int Writing() const { return ends_[1]; }
  void CloseWriting() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

std::string ReadAll(int fd) {
  std::string text;
  char chunk[256];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

bool Reaped(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Step { Create, Decode };

// One first decode in a new process, "addon" or "in-process": the add-on
// object's creation or the decode straight after it.
std::optional<Sample> FreshPass(const std::string& how, const std::string& path, std::uint32_t side,
                                Step step, int pauseMs) {
  Pipe pipe;
  const pid_t pid = SpawnRole("first-decode",
                              {how, path, std::to_string(kProposed), std::to_string(side),
                               std::to_string(pauseMs)},
                              pipe.Writing());
  pipe.CloseWriting();
  const std::string output = ReadAll(pipe.Reading());
  if (!Reaped(pid)) return std::nullopt;
  double createWall = 0, createCpu = 0, wall = 0, cpu = 0;
  if (std::sscanf(output.c_str(), "%lf %lf %lf %lf", &createWall, &createCpu, &wall, &cpu) != 4) {
    return std::nullopt;
  }
  if (step == Step::Create) return Sample{createWall, 1, createCpu};
  return Sample{wall, 1, cpu};
}

void AddFirstDecodeCase(Cases& cases, const std::string& path, const std::string& name,
                        std::uint32_t side, int pauseMs, const std::string& label,
                        Target target) {
  const std::string key = "first-decode/" + name;
  cases.Register(key, [path, side, pauseMs](benchmark::State& state) {
    RunInTurns(state,
               {{"cold",
                 [=] { return FreshPass("in-process", path, side, Step::Decode, pauseMs); }},
                {"addon", [=] { return FreshPass("addon", path, side, Step::Decode, pauseMs); }}},
               Rounds{0, 5});
  });
  cases.AddRow({label, Measure::TimePerImage, key, "addon", "", "cold", target});
}

}  // namespace

void AddFirstDecodeCases(Cases& cases, const Corpus& corpus) {
  const std::string path = std::string(BENCH_DIR) + "/icons/" + corpus.icons.front().name;
  cases.Register("first-decode/create", [path](benchmark::State& state) {
    RunInTurns(state,
               {{"addon", [path] { return FreshPass("addon", path, kProposed, Step::Create, 0); }}},
               Rounds{0, 5});
  });
  cases.AddRow({"creation of the add-on object in a fresh process (before the first decodes below)",
                Measure::TimePerImage, "first-decode/create", "addon", "", "", Target::None()});
  const std::string afterStartUp = " " + std::to_string(kStartUpMs) + " ms after creation";
  AddFirstDecodeCase(cases, path, "hit", kProposed, kStartUpMs,
                     "first decode" + afterStartUp +
                         ", hit (256x256 proposed and decoded; vs in-process cold)",
                     Target::AtMost(3.0));
  AddFirstDecodeCase(cases, path, "miss", kMissedSide, kStartUpMs,
                     "first decode" + afterStartUp + ", miss (256x256 proposed, 128x128 decoded)",
                     Target::AtMost(4.0));
  AddFirstDecodeCase(cases, path, "hit-at-once", kProposed, 0,
                     "first decode straight after creation, hit (the worker is still starting)",
                     Target::None());
}

}  // namespace bench
