#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace tool_test {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string freshFolder(const std::string& name) {
  const fs::path folder = fs::path(testing::TempDir()) / ("tool-test-" + name);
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
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(captures + "/out");
  run.err = readText(captures + "/err");
  return run;
}

}  // namespace tool_test
