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

// A fresh empty folder under the test temporary directory.
std::string freshFolder(const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace tool_test
