// The Debian package as a user meets it: built from this build tree,
// installed with dpkg, used through the installed add-on, removed again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using tool_test::runTool;

const std::string kPackage = "orvo-svg-decoder";

bool packageInstalled() {
  const auto query = runTool("dpkg-query", {"-W", "-f=${Status}", kPackage});
  return query.status == 0 && query.out.find("install ok installed") != std::string::npos;
}

// dpkg refuses to run while another dpkg or apt holds its lock; this machine
// is shared, so wait for it a while.
tool_test::ToolRun dpkg(const std::vector<std::string>& arguments) {
  tool_test::ToolRun run;
  for (int attempt = 0; attempt < 60; ++attempt) {
    run = runTool("dpkg", arguments);
    if (run.status == 0 || run.err.find("lock") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  return run;
}

// Other build trees on this machine run this test too: one at a time, or one
// would remove the package under the other.
class MachineWideLock {
 public:
  MachineWideLock() : fd_(open("/tmp/orvo-svg-decoder-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~MachineWideLock() {
    if (fd_ >= 0) close(fd_);
  }
  MachineWideLock(const MachineWideLock&) = delete;
  MachineWideLock& operator=(const MachineWideLock&) = delete;

 private:
  int fd_;
};

// Purges the package when the test ends, however it ends.
struct Purge {
  ~Purge() { dpkg({"--purge", kPackage}); }
};

std::string builtPackage(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".deb") return entry.path().string();
  }
  return "";
}

// The installed file of the package whose name is `name`, or "".
std::string installedFile(const std::string& name) {
  std::istringstream files(runTool("dpkg", {"-L", kPackage}).out);
  for (std::string file; std::getline(files, file);) {
    if (fs::path(file).filename() == name) return file;
  }
  return "";
}

TEST(Package, InstallsDecodesTheExamplesAndRemovesCleanly) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package takes root; run make package and dpkg -i by hand";
  if (runTool("cpack", {"--version"}).status != 0) GTEST_SKIP() << "no cpack to build the package with";
  const MachineWideLock lock;
  if (packageInstalled()) GTEST_SKIP() << kPackage << " is installed on this machine already; leaving it alone";

  const std::string folder = tool_test::freshFolder("package");
  const auto built = runTool("cpack", {"--config", BUILD_DIR "/CPackConfig.cmake", "-B", folder});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const std::string deb = builtPackage(folder);
  ASSERT_NE(deb, "") << built.out;

  const Purge purge;
  const auto installed = dpkg({"-i", deb});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  const std::string addon = installedFile("libsvg-decoder.so");
  ASSERT_NE(addon, "");
  const fs::path addonFolder = fs::path(addon).parent_path();
  EXPECT_EQ(installedFile("svg-decoder-worker"), (addonFolder / "svg-decoder-worker").string());
  EXPECT_EQ(installedFile("LICENSE"), (addonFolder / "LICENSE").string());

  std::size_t examples = 0;
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) examples += entry.path().extension() == ".svg";
  const auto decoded = runTool(ORVO_HOST_PATH, {"--addon", addon, "--out", folder + "/png", EXAMPLES_DIR});
  EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
  const std::string all = std::to_string(examples);
  EXPECT_THAT(decoded.out, HasSubstr("decoded " + all + " of " + all + " files"));

  const auto removed = dpkg({"--purge", kPackage});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(packageInstalled());
  EXPECT_FALSE(fs::exists(addonFolder));
}

}  // namespace
