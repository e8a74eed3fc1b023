// Runs a built tool as a user would and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace tool_test {

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `folder` (the current one when empty),
// standard input on /dev/null and the rest of the environment unchanged.
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder = "");

// A tool started in the background, to be signalled while it runs.
class RunningTool {
 public:
  // `setUp`, when given, runs in the child just before the program is
  // executed (only async-signal-safe calls: limits, signal dispositions).
  RunningTool(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
              void (*setUp)() = nullptr);
  ~RunningTool();  // kills it if it still runs
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  int pid() const { return pid_; }
  std::string outSoFar() const;
  // Waits for it to exit.
  ToolRun finish();

 private:
  int pid_ = -1;
  std::string captures_;
};

// A fresh empty folder under the test temporary directory, of this process
// alone (ctest runs tests side by side).
std::string freshFolder(const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace tool_test
