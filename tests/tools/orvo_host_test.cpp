// orvo-host as a user runs it: batches of files and folders where some files
// fail, names that would share a PNG, and its command line.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "png_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using tool_test::readText;
using tool_test::runTool;
using tool_test::writeText;

const std::string kOrvoHost = ORVO_HOST_PATH;
const std::string kExamples = EXAMPLES_DIR;

const std::string kRedSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)";

// The line orvo-host printed for `path`, or "".
std::string lineFor(const std::string& out, const std::string& path) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("] " + path + "  ") != std::string::npos || line.rfind(path + "  ", 0) == 0) return line;
  }
  return "";
}

std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path) {
  pictures::Picture picture;
  std::string error;
  EXPECT_TRUE(pictures::readPng(path, picture, error)) << path << ": " << error;
  return {picture.width, picture.height};
}

std::set<std::string> filesBelow(const std::string& folder) {
  std::set<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

TEST(OrvoHost, ABatchGoesOnPastEveryFailureAndSaysWhy) {
  const std::string work = tool_test::freshFolder("batch");
  writeText(work + "/icons/a/icon.svg", readText(kExamples + "/no-size.svg"));
  writeText(work + "/icons/b/icon.svg", kRedSquare);
  writeText(work + "/icons/b/icon.svgz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  writeText(work + "/icons/b/crash.svg", readText(TEST_DATA_DIR "/hostile/tile-empty-input.svg"));
  writeText(work + "/icons/b/notes.txt", kRedSquare);
  writeText(work + "/icons/c.svg/inner.svg", kRedSquare);  // a folder, whatever its name
  fs::create_symlink("/nowhere/at/all.svg", work + "/icons/b/dangling.svg");
  const bool root = geteuid() == 0;
  if (!root) {
    writeText(work + "/icons/b/locked.svg", kRedSquare);
    chmod((work + "/icons/b/locked.svg").c_str(), 0);
  }

  const auto run = runTool(kOrvoHost, {"--jobs", "2", "--out", "png", "icons", "missing.svg"}, work);

  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(lineFor(run.out, "icons/b/icon.svgz"), HasSubstr("failed: not recognised as an SVG document"));
  EXPECT_THAT(lineFor(run.out, "icons/b/dangling.svg"),
              HasSubstr("failed: cannot read the file: No such file or directory"));
  EXPECT_THAT(lineFor(run.out, "missing.svg"), HasSubstr("failed: cannot read the file: No such file or directory"));
  // The worker's crash, not the add-on's summary of it.
  EXPECT_THAT(lineFor(run.out, "icons/b/crash.svg"),
              AllOf(HasSubstr("failed: decode at "), HasSubstr("crashed with signal 6"),
                    Not(HasSubstr("Rendering SVG"))));
  if (!root) {
    EXPECT_THAT(lineFor(run.out, "icons/b/locked.svg"), HasSubstr("failed: cannot read the file: Permission denied"));
  }
  EXPECT_THAT(lineFor(run.out, "icons/a/icon.svg"), HasSubstr("150x130"));
  EXPECT_EQ(lineFor(run.out, "icons/b/notes.txt"), "");
  EXPECT_THAT(run.out, HasSubstr("decoded 3 of " + std::to_string(root ? 7 : 8) + " files"));
  EXPECT_THAT(run.out, HasSubstr(" x cannot read the file: No such file or directory"));

  EXPECT_EQ(filesBelow(work + "/png"), (std::set<std::string>{"a/icon.png", "b/icon.png", "c.svg/inner.png"}));
  EXPECT_EQ(pngSize(work + "/png/a/icon.png"), std::make_pair(150u, 130u));
  EXPECT_EQ(pngSize(work + "/png/b/icon.png"), std::make_pair(4u, 4u));
}

struct NamingCase {
  const char* name;
  std::vector<std::string> arguments;  // under --out png
  std::set<std::string> pngs;          // below png/
  const char* said;                    // in what it printed
};

TEST(OrvoHost, EveryFileGetsAPngOfItsOwn) {
  const std::vector<NamingCase> cases = {
      {"one file", {"one/icon.svg"}, {"icon.png"}, "-> png/icon.png"},
      {"one name in two folders", {"a/icon.svg", "b/icon.svg"}, {"a/icon.png", "b/icon.png"}, "-> png/b/icon.png"},
      {"a folder keeps its inside", {"theme"}, {"icon.png", "apps/icon.png"}, "-> png/apps/icon.png"},
      {"one stem, two extensions",
       {"same/icon.svg", "same/icon.SVG"},
       {"icon.png", "icon.SVG.png"},
       "(png/icon.png is written for same/icon.svg)"},
      {"one file named twice", {"a/icon.svg", "a/../a/icon.svg"}, {"icon.png"}, "a/../a/icon.svg is named more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = tool_test::freshFolder("naming");
    for (const char* file : {"one/icon.svg", "a/icon.svg", "b/icon.svg", "theme/icon.svg", "theme/apps/icon.svg",
                             "same/icon.svg", "same/icon.SVG"}) {
      writeText(work + "/" + file, kRedSquare);
    }
    std::vector<std::string> arguments = {"--out", "png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = runTool(kOrvoHost, arguments, work);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(filesBelow(work + "/png"), c.pngs);
    EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
  }
}

TEST(OrvoHost, WithoutOutThePngGoesToTheCurrentFolderAndIsStraightRgbaInEitherFormat) {
  const std::string work = tool_test::freshFolder("formats");
  writeText(work + "/in/gradients.svg", readText(kExamples + "/gradients-opacity.svg"));
  ASSERT_EQ(runTool(kOrvoHost, {"--format", "argb", "in/gradients.svg"}, work).status, 0);
  fs::rename(work + "/gradients.png", work + "/argb.png");
  ASSERT_EQ(runTool(kOrvoHost, {"--format", "rgba", "in/gradients.svg"}, work).status, 0);

  pictures::Picture argb, rgba;
  std::string error;
  ASSERT_TRUE(pictures::readPng(work + "/argb.png", argb, error)) << error;
  ASSERT_TRUE(pictures::readPng(work + "/gradients.png", rgba, error)) << error;
  EXPECT_TRUE(argb.rgba == rgba.rgba);
}

TEST(OrvoHost, HelpAndBadArguments) {
  const auto help = runTool(kOrvoHost, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, AllOf(HasSubstr("usage: orvo-host"), HasSubstr("--jobs N"), HasSubstr("FOLDER")));

  const std::vector<std::pair<std::vector<std::string>, const char*>> bad = {
      {{"--bogus", "x.svg"}, "unknown option --bogus"},
      {{"--jobs", "0", "x.svg"}, "--jobs wants 1 to 256"},
      {{"--size", "12", "x.svg"}, "--size wants WxH"},
      {{}, "no files given"},
  };
  for (const auto& [arguments, said] : bad) {
    const auto run = runTool(kOrvoHost, arguments);
    EXPECT_EQ(run.status, 2) << said;
    EXPECT_THAT(run.err, AllOf(HasSubstr(said), HasSubstr("usage:")));
  }
}

}  // namespace
