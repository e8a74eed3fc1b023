/*
 * Runs programs for the tests and hands back their exit status and what they printed. Output goes
 * to files in a fresh folder under the test's temporary directory and is read back as text.
 * runTool waits for the program through a shell, while RunningTool forks and leaves it running
 * until finish or the destructor. Folder names are reused within a process, so a new run clears
 * the captures of the last one of its kind.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace tool_test {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell leaves all but the quote itself alone, so a quote closes the
// string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// A file that cannot be opened reads as "", the same as an empty one.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The process id keeps test programs running side by side apart. Asking for the same name again
// deletes what the first call's folder held.
std::string freshFolder(const std::string& name) {
  const fs::path folder =
      fs::path(testing::TempDir()) / ("tool-test-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string();
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
  const std::string captures = freshFolder("captures");
  std::ostringstream command;
  if (!folder.empty()) command << "cd " << quoted(folder) << " && ";
  command << quoted(program);
  for (const auto& argument : arguments) command << " " << quoted(argument);
  command << " </dev/null >" << quoted(captures + "/out") << " 2>" << quoted(captures + "/err");
  const int raw = std::system(command.str().c_str());
  ToolRun run;
  // The status is the shell's: 127 when it finds no such program, -1 when the shell could not be
  // started or did not exit normally.
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(captures + "/out");
  run.err = readText(captures + "/err");
  return run;
}

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, void (*setUp)())
    : captures_(freshFolder("running")) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string out = captures_ + "/out";
  const std::string err = captures_ + "/err";
  // Built before the fork, since allocating is not safe in the child. The pointers lead into
  // words, which must not change after this.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  // The parent leaves here, also when fork failed and pid_ is -1.
  if (pid_ != 0) return;
  // The child: only async-signal-safe calls until exec.
  const int in = open("/dev/null", O_RDONLY);
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
      chdir(folder.c_str()) != 0) {
    _exit(127);
  }
  // Runs in the child after the redirections, so it is bound to async-signal-safe calls too.
  if (setUp != nullptr) setUp();
  execv(program.c_str(), argv.data());
  _exit(127);
}

RunningTool::~RunningTool() {
  // Without this check a pid_ of -1 would make kill signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string RunningTool::outSoFar() const { return readText(captures_ + "/out"); }

ToolRun RunningTool::finish() {
  ToolRun run;
  int raw = 0;
  if (pid_ > 0 && waitpid(pid_, &raw, 0) == pid_) run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // The process is reaped and its id may be reused, so the destructor must not kill it.
  pid_ = -1;
  run.out = readText(captures_ + "/out");
  run.err = readText(captures_ + "/err");
  return run;
}

}  // namespace tool_test
