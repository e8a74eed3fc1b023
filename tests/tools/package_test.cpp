// The Debian package as a user meets it: built from this build tree,
// installed with dpkg, used through the installed add-on, removed again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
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

// The package built from this build tree into `folder`; "" with a failure
// recorded when it cannot be built.
std::string buildPackage(const std::string& folder) {
  const auto built = runTool("cpack", {"--config", BUILD_DIR "/CPackConfig.cmake", "-B", folder});
  EXPECT_EQ(built.status, 0) << built.out << built.err;
  const std::string deb = built.status == 0 ? builtPackage(folder) : "";
  EXPECT_NE(deb, "") << built.out;
  return deb;
}

// What the binary's ELF headers and dynamic symbols say about its hardening.
struct Hardening {
  bool bindNow = false;        // -z now: every symbol bound at start
  bool relro = false;          // -z relro: then made read-only
  bool stackProtector = false; // -fstack-protector-strong: __stack_chk_fail
  bool fortified = false;      // _FORTIFY_SOURCE: some __*_chk function
  bool positionIndependent = false;  // ET_DYN
};

Hardening hardeningOf(const std::string& binary) {
  const auto dynamic = runTool("readelf", {"--wide", "--file-header", "--program-headers", "--dynamic", "--dyn-syms", binary});
  EXPECT_EQ(dynamic.status, 0) << dynamic.err;
  const std::string& out = dynamic.out;
  Hardening hardening;
  hardening.bindNow = std::regex_search(out, std::regex(R"(\(FLAGS\)\s+.*BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b)"));
  hardening.relro = out.find("GNU_RELRO") != std::string::npos;
  hardening.stackProtector = out.find(" __stack_chk_fail") != std::string::npos;
  hardening.fortified = std::regex_search(out, std::regex(R"( UND __\w+_chk\b)"));
  hardening.positionIndependent = std::regex_search(out, std::regex(R"(Type:\s+DYN)"));
  return hardening;
}

// Lintian's tags that this package carries on purpose (README, "Installing").
const std::set<std::string> kJustifiedTags = {"executable-in-usr-lib", "initial-upload-closes-no-bugs"};

TEST(Package, BothBinariesAreHardenedAndLintianFindsNothingUnexplained) {
  if (runTool("cpack", {"--version"}).status != 0) GTEST_SKIP() << "no cpack to build the package with";
  const std::string folder = tool_test::freshFolder("package-check");
  const std::string deb = buildPackage(folder);
  ASSERT_NE(deb, "");
  const std::string unpacked = folder + "/unpacked";
  ASSERT_EQ(runTool("dpkg-deb", {"-x", deb, unpacked}).status, 0);

  for (const char* name : {"libsvg-decoder.so", "svg-decoder-worker"}) {
    SCOPED_TRACE(name);
    const auto hardening = hardeningOf(unpacked + "/usr/lib/orvo/addons/imagedecoder.svg/" + name);
    EXPECT_TRUE(hardening.bindNow);
    EXPECT_TRUE(hardening.relro);
    EXPECT_TRUE(hardening.stackProtector);
    EXPECT_TRUE(hardening.fortified);
    EXPECT_TRUE(hardening.positionIndependent);
  }

  if (runTool("lintian", {"--version"}).status != 0) GTEST_SKIP() << "no lintian (scripts/setup-deps installs it)";
  const auto lint = runTool("lintian", {"-EvIL", "+pedantic", "--allow-root", deb});
  const std::regex tag(R"(^([EWIPX]): \S+: (\S+))");
  std::map<std::string, std::string> unexplained;  // tag, lintian's line
  std::istringstream lines(lint.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, tag) && !kJustifiedTags.count(match[2])) unexplained[match[2]] = line;
  }
  for (const auto& [name, line] : unexplained) ADD_FAILURE() << line;
  EXPECT_THAT(lint.err, Not(HasSubstr("error"))) << lint.err;
}

TEST(Package, InstallsDecodesTheExamplesAndRemovesCleanly) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package takes root; run make package and dpkg -i by hand";
  if (runTool("cpack", {"--version"}).status != 0) GTEST_SKIP() << "no cpack to build the package with";
  const MachineWideLock lock;
  if (packageInstalled()) GTEST_SKIP() << kPackage << " is installed on this machine already; leaving it alone";

  const std::string folder = tool_test::freshFolder("package");
  const std::string deb = buildPackage(folder);
  ASSERT_NE(deb, "");

  const Purge purge;
  const auto installed = dpkg({"-i", deb});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  const std::string addon = installedFile("libsvg-decoder.so");
  ASSERT_NE(addon, "");
  const fs::path addonFolder = fs::path(addon).parent_path();
  EXPECT_EQ(installedFile("svg-decoder-worker"), (addonFolder / "svg-decoder-worker").string());
  EXPECT_EQ(installedFile("copyright"), "/usr/share/doc/" + kPackage + "/copyright");
  EXPECT_EQ(installedFile("changelog.Debian.gz"), "/usr/share/doc/" + kPackage + "/changelog.Debian.gz");
  EXPECT_EQ(installedFile("LICENSE"), "");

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
