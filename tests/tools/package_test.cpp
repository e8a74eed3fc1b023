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

// The file of the build in `folder` that ends in `extension`, or "".
std::string builtFile(const std::string& folder, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == extension) return entry.path().string();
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
  const std::string deb = built.status == 0 ? builtFile(folder, ".deb") : "";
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

std::string buildIdOf(const std::string& binary) {
  std::smatch match;
  const std::string notes = runTool("readelf", {"-n", binary}).out;
  return std::regex_search(notes, match, std::regex("Build ID: ([0-9a-f]+)")) ? match[1].str() : "";
}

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
  // Every tag is either absent or overridden in the package's overrides
  // file, and each override comes with the comment that says why.
  const auto lint = runTool("lintian", {"-EvIL", "+pedantic", "--show-overrides", "--allow-root", deb});
  const std::regex tag(R"(^([EWIPXO]): \S+: (\S+))");
  std::istringstream lines(lint.out);
  std::string previous;
  std::set<std::string> overridden;
  for (std::string line; std::getline(lines, line); previous = line) {
    std::smatch match;
    if (!std::regex_search(line, match, tag)) continue;
    if (match[1] != "O") {
      ADD_FAILURE() << line;
    } else {
      overridden.insert(match[2]);
      EXPECT_EQ(previous.rfind("N: ", 0), 0u) << "an override without a comment: " << line;
    }
  }
  EXPECT_EQ(overridden, (std::set<std::string>{"executable-in-usr-lib", "initial-upload-closes-no-bugs"})) << lint.out;
  EXPECT_THAT(lint.err, Not(HasSubstr("error"))) << lint.err;
}

// Two builds of one commit are the same bytes, whatever the clock says: every
// time in the package is the last commit's.
TEST(Package, TwoBuildsAreByteIdentical) {
  if (runTool("cpack", {"--version"}).status != 0) GTEST_SKIP() << "no cpack to build the package with";
  const std::string first = tool_test::freshFolder("package-first");
  const std::string second = tool_test::freshFolder("package-second");
  ASSERT_NE(buildPackage(first), "");
  // A second apart, so that a time taken from the clock would differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_NE(buildPackage(second), "");
  const std::string deb = fs::path(builtFile(first, ".deb")).filename();
  ASSERT_EQ(fs::path(builtFile(second, ".deb")).filename(), deb);
  std::vector<std::string> built = {deb};
  for (const auto& entry : fs::recursive_directory_iterator(first + "/debug")) {
    if (entry.is_regular_file()) built.push_back(fs::relative(entry.path(), first).string());
  }
  EXPECT_EQ(built.size(), 3u) << "the package and a debug file for each binary";
  for (const auto& file : built) {
    EXPECT_TRUE(tool_test::readText(first + "/" + file) == tool_test::readText(second + "/" + file)) << file << " differs";
  }
}

// What a user or a crash report reads: the version in both tools and in the
// packaged worker and library, the symbols of both binaries in debug files
// beside the package, found by build ID, and the documents.
TEST(Package, CarriesItsVersionItsSymbolsAndItsDocuments) {
  const std::string version = std::string("(orvo-svg-decoder) ") + PROJECT_VERSION + "\n";
  EXPECT_EQ(runTool(ORVO_HOST_PATH, {"--version"}).out, "orvo-host " + version);
  EXPECT_EQ(runTool(SVG_FIDELITY_PATH, {"--version"}).out, "svg-fidelity " + version);

  if (runTool("cpack", {"--version"}).status != 0) GTEST_SKIP() << "no cpack to build the package with";
  const std::string folder = tool_test::freshFolder("package-contents");
  const std::string deb = buildPackage(folder);
  ASSERT_NE(deb, "");
  const std::string unpacked = folder + "/unpacked";
  ASSERT_EQ(runTool("dpkg-deb", {"-x", deb, unpacked}).status, 0);
  const std::string addonFolder = unpacked + "/usr/lib/orvo/addons/imagedecoder.svg/";
  EXPECT_EQ(runTool(addonFolder + "svg-decoder-worker", {"--version"}).out, "svg-decoder-worker " + version);
  EXPECT_THAT(tool_test::readText(addonFolder + "libsvg-decoder.so"), HasSubstr(PROJECT_VERSION));

  for (const char* name : {"libsvg-decoder.so", "svg-decoder-worker"}) {
    SCOPED_TRACE(name);
    const std::string id = buildIdOf(addonFolder + name);
    ASSERT_GT(id.size(), 2u);
    const std::string debug = folder + "/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
    EXPECT_THAT(runTool("readelf", {"-S", debug}).out, HasSubstr(".debug_info"));
    EXPECT_THAT(runTool("readelf", {"-S", addonFolder + name}).out, Not(HasSubstr(".debug_info")));
  }

  const std::string docs = unpacked + "/usr/share/doc/orvo-svg-decoder/";
  EXPECT_EQ(tool_test::readText(docs + "copyright")
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  EXPECT_THAT(tool_test::readText(docs + "copyright"), HasSubstr("\nLicense: Expat\n Permission is hereby granted"));
  for (const char* document : {"changelog.gz", "changelog.Debian.gz", "README.md.gz"}) {
    EXPECT_TRUE(fs::exists(docs + document)) << document;
  }
  EXPECT_TRUE(fs::exists(unpacked + "/usr/share/lintian/overrides/orvo-svg-decoder"));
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
  EXPECT_EQ(installedFile("changelog.gz"), "/usr/share/doc/" + kPackage + "/changelog.gz");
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
