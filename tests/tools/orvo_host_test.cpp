// orvo-host as a user runs it: batches of files and folders where some files
// fail, names that would share a PNG, and its command line.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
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

// Both paths are macros that the build must define as string literals; the file does not compile
// without them.
const std::string kOrvoHost = ORVO_HOST_PATH;
const std::string kExamples = EXAMPLES_DIR;

// The known-good input: `<svg` stands at its very start, so the content check finds it, and its
// PNG must come out as 4x4.
const std::string kRedSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)";

// The line orvo-host printed for `path`, or "".
std::string lineFor(const std::string& out, const std::string& path) {
  // A file's line has one of two shapes: in the progress output the path follows "] ", in the
  // summary it starts the line. Two spaces must end the path in both, so "icons/b/icon.svg" does
  // not match the line of "icons/b/icon.svgz". The first match wins.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("] " + path + "  ") != std::string::npos || line.rfind(path + "  ", 0) == 0) return line;
  }
  // An empty answer fails every HasSubstr check on a non-empty text, and lets a test assert that a
  // file was not mentioned at all.
  return "";
}

// An unreadable PNG is recorded as a test failure, yet the function still returns the picture's
// size fields. ASSERT_TRUE cannot stand here, because it returns void from the function that uses
// it.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path) {
  pictures::Picture picture;
  std::string error;
  EXPECT_TRUE(pictures::readPng(path, picture, error)) << path << ": " << error;
  return {picture.width, picture.height};
}

std::set<std::string> filesBelow(const std::string& folder) {
  std::set<std::string> files;
  // The iterator below throws on a missing folder, so a folder that was never created counts as
  // one without files.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Names are relative to `folder`: png/a/icon.png is listed as "a/icon.png" when `folder` is
    // png. Folders are walked but not listed, so an empty one goes unnoticed.
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// Mixes good, broken and skipped entries in one batch, then checks the same outcome in four
// places: the line per file, the summary, the files in png/ and the size of two PNGs.
TEST(OrvoHost, ABatchGoesOnPastEveryFailureAndSaysWhy) {
  const std::string work = tool_test::freshFolder("batch");
  writeText(work + "/icons/a/icon.svg", readText(kExamples + "/no-size.svg"));
  writeText(work + "/icons/b/icon.svg", kRedSquare);
  // The explicit length is needed because the bytes include NULs: built from the literal alone,
  // the string would end after 3 of its 10 bytes.
  writeText(work + "/icons/b/icon.svgz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  writeText(work + "/icons/b/crash.svg", readText(TEST_DATA_DIR "/hostile/tile-empty-input.svg"));
  writeText(work + "/icons/b/notes.txt", kRedSquare);
  writeText(work + "/icons/c.svg/inner.svg", kRedSquare);  // a folder, whatever its name
  writeText(work + "/icons/b/empty.svg", "");
  // A link to nowhere is still counted as a file, and fails when it is read. The two links to
  // folders below are instead counted apart and not entered.
  fs::create_symlink("/nowhere/at/all.svg", work + "/icons/b/dangling.svg");
  fs::create_directory_symlink("../a", work + "/icons/b/linked");
  // This link leads back to the folder that holds it, so a search that followed it would enter
  // c.svg again and again. Its .svg ending must not make it a file either.
  fs::create_directory_symlink(".", work + "/icons/c.svg/loop.svg");
  const bool root = geteuid() == 0;
  // Root can read a file whatever its mode, so the unreadable file exists only for other users,
  // and the expected total below depends on it.
  if (!root) {
    writeText(work + "/icons/b/locked.svg", kRedSquare);
    chmod((work + "/icons/b/locked.svg").c_str(), 0);
  }

  const auto run = runTool(kOrvoHost, {"--jobs", "2", "--out", "png", "icons", "missing.svg"}, work);

  // Status 1 means that the batch ran to its end with failures; the other tests expect 0 for full
  // success, 2 for arguments that cannot work and 130 after a stop signal.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(lineFor(run.out, "icons/b/icon.svgz"), HasSubstr("failed: compressed SVG (gzip): not read by the add-on"));
  EXPECT_THAT(lineFor(run.out, "icons/b/dangling.svg"),
              HasSubstr("failed: cannot read the file: No such file or directory"));
  EXPECT_THAT(lineFor(run.out, "missing.svg"), HasSubstr("failed: cannot read the file: No such file or directory"));
  EXPECT_THAT(lineFor(run.out, "icons/b/empty.svg"), HasSubstr("failed: the file is empty"));
  // The worker's crash, not the add-on's summary of it.
  EXPECT_THAT(lineFor(run.out, "icons/b/crash.svg"),
              AllOf(HasSubstr("failed: decode at "), HasSubstr("crashed with signal 6"),
                    Not(HasSubstr("Rendering SVG"))));
  if (!root) {
    EXPECT_THAT(lineFor(run.out, "icons/b/locked.svg"), HasSubstr("failed: cannot read the file: Permission denied"));
  }
  EXPECT_THAT(lineFor(run.out, "icons/a/icon.svg"), HasSubstr("150x130"));
  // The content of notes.txt is a valid drawing, so its absence shows that the folder search goes
  // by the file's extension.
  EXPECT_EQ(lineFor(run.out, "icons/b/notes.txt"), "");
  // Decoded are a/icon.svg, b/icon.svg and c.svg/inner.svg. The gzip, crashing, empty, dangling
  // and missing files bring the total to 8, and locked.svg makes it 9 when the test is not root. A
  // file added above changes these numbers.
  EXPECT_THAT(run.out, HasSubstr("decoded 3 of " + std::to_string(root ? 8 : 9) + " files"));
  // The summary groups failures by reason, and this one is shared by dangling.svg and missing.svg.
  EXPECT_THAT(run.out, HasSubstr(" x cannot read the file: No such file or directory"));
  EXPECT_THAT(run.out, HasSubstr("\n2 links to folders not followed (name a linked folder to decode its files)\n"));

  // PNGs keep their path inside the named folder, without "icons/" itself. Comparing the whole set
  // also shows that no failed file left a PNG behind.
  EXPECT_EQ(filesBelow(work + "/png"),
            (std::set<std::string>{"a/icon.png", "b/icon.png", "c.svg/inner.png", "failures.tsv"}));
  EXPECT_EQ(pngSize(work + "/png/a/icon.png"), std::make_pair(150u, 130u));
  EXPECT_EQ(pngSize(work + "/png/b/icon.png"), std::make_pair(4u, 4u));
}

// A folder that cannot be listed is no file: it is reported apart, and the
// count of files leaves it out. Root lists any folder, so as root the tool
// runs as nobody.
TEST(OrvoHost, AFolderThatCannotBeSearchedIsReportedApartFromTheFiles) {
  const std::string work = tool_test::freshFolder("unsearchable");
  writeText(work + "/icons/icon.svg", kRedSquare);
  writeText(work + "/icons/shut/inner.svg", kRedSquare);
  // The mode is taken away only after inner.svg is written, since a user other than root could no
  // longer create it.
  chmod((work + "/icons/shut").c_str(), 0);
  // The output folder is made ahead of the run so that, for a root test, its mode can be opened to
  // the user the tool runs as.
  fs::create_directories(work + "/png");
  std::vector<std::string> command;
  std::string program = kOrvoHost;
  // For root, `program` becomes setpriv and `command` starts with its options and the tool's path.
  // Otherwise `command` stays empty, and the tool's own arguments are appended the same way in
  // both cases.
  if (geteuid() == 0) {
    chmod(work.c_str(), 0777);
    chmod((work + "/png").c_str(), 0777);
    command = {"--reuid=65534", "--regid=65534", "--clear-groups", kOrvoHost};
    program = "setpriv";
    // A decode, not just --version: the add-on and its worker must be
    // reachable for nobody too.
    if (runTool(program, {"--reuid=65534", "--regid=65534", "--clear-groups", kOrvoHost, "-q", "--out",
                          work + "/png", work + "/icons/icon.svg"})
            .status != 0) {
      GTEST_SKIP() << "nobody cannot run " << kOrvoHost << " and its add-on (a build folder only root may enter)";
    }
    // The trial decode wrote this PNG; it goes so that the real run starts with an empty output
    // folder.
    fs::remove(work + "/png/icon.png");
  }
  command.insert(command.end(), {"--out", "png", "icons"});
  const auto run = runTool(program, command, work);
  // Restored before the checks, so that a user other than root can list and delete the folder
  // again even when an expectation fails.
  chmod((work + "/icons/shut").c_str(), 0755);

  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(lineFor(run.out, "icons/shut"), HasSubstr("failed: cannot search the folder: Permission denied"));
  // Only icon.svg counts: inner.svg was never seen and the folder is no file, so the total reads 1
  // of 1 although the exit status is 1.
  EXPECT_THAT(run.out, AllOf(HasSubstr("\ndecoded 1 of 1 files in "),
                             HasSubstr("\n1 folder could not be searched:\n  icons/shut  cannot search the folder: ")));
  EXPECT_THAT(readText(work + "/png/failures.tsv"), HasSubstr("icons/shut\tcannot search the folder: Permission denied\n"));
}

struct NamingCase {
  const char* name;
  std::vector<std::string> arguments;  // under --out png
  std::set<std::string> pngs;          // below png/
  const char* said;                    // in what it printed
};

// Each case compares the whole of png/ and one message, so both a missing and a surplus PNG fail
// it.
TEST(OrvoHost, EveryFileGetsAPngOfItsOwn) {
  // A file named alone loses its folder, and two of the same name keep theirs. When only the
  // extension differs, the first file takes icon.png and the second keeps its full name, as
  // icon.SVG.png. One file reached by two paths is written once.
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
    // icon.svg and icon.SVG are two files only where names are case-sensitive; elsewhere the
    // second write would replace the first and the clash case would test nothing.
    for (const char* file : {"one/icon.svg", "a/icon.svg", "b/icon.svg", "theme/icon.svg", "theme/apps/icon.svg",
                             "same/icon.svg", "same/icon.SVG"}) {
      writeText(work + "/" + file, kRedSquare);
    }
    std::vector<std::string> arguments = {"--out", "png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = runTool(kOrvoHost, arguments, work);
    // A name clash or a repeated file is reported but is no failure, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(filesBelow(work + "/png"), c.pngs);
    EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
  }
}

TEST(OrvoHost, WithoutOutThePngGoesToTheCurrentFolderAndIsStraightRgbaInEitherFormat) {
  const std::string work = tool_test::freshFolder("formats");
  writeText(work + "/in/gradients.svg", readText(kExamples + "/gradients-opacity.svg"));
  ASSERT_EQ(runTool(kOrvoHost, {"--format", "argb", "in/gradients.svg"}, work).status, 0);
  // Both runs write gradients.png into the working folder, so the first result must move away
  // before the second run replaces it.
  fs::rename(work + "/gradients.png", work + "/argb.png");
  ASSERT_EQ(runTool(kOrvoHost, {"--format", "rgba", "in/gradients.svg"}, work).status, 0);

  pictures::Picture argb, rgba;
  std::string error;
  ASSERT_TRUE(pictures::readPng(work + "/argb.png", argb, error)) << error;
  ASSERT_TRUE(pictures::readPng(work + "/gradients.png", rgba, error)) << error;
  // Equal pixels from both formats show that the channel order is undone before the PNG is
  // written. The comparison sits inside EXPECT_TRUE, so a mismatch does not print both pixel
  // buffers.
  EXPECT_TRUE(argb.rgba == rgba.rgba);
}

TEST(OrvoHost, HelpAndBadArguments) {
  const auto help = runTool(kOrvoHost, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, AllOf(HasSubstr("usage: orvo-host"), HasSubstr("--jobs N"), HasSubstr("FOLDER")));
  const auto version = runTool(kOrvoHost, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orvo-host (orvo-svg-decoder) " PROJECT_VERSION "\n");

  const std::vector<std::pair<std::vector<std::string>, const char*>> bad = {
      {{"--bogus", "x.svg"}, "unknown option --bogus"},
      {{"--jobs", "0", "x.svg"}, "--jobs wants 1 to 256, got '0'"},
      {{"--size", "12", "x.svg"}, "--size wants WxH, got '12'"},
      {{}, "no files given"},
  };
  // One line that says what is wrong, one that says where to look.
  for (const auto& [arguments, said] : bad) {
    // The whole error text is compared below, so any additional line on stderr, such as a full
    // usage text, fails the case.
    const auto run = runTool(kOrvoHost, arguments);
    EXPECT_EQ(run.status, 2) << said;
    EXPECT_EQ(run.err, std::string("orvo-host: ") + said + "\nTry 'orvo-host --help' for more information.\n");
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, but a leading one does: "\nabc\n" gives "" and "abc". The
  // tests that count lines rely on this.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `count` copies of `drawing`, icons/0000.svg and on.
void writeIcons(const std::string& work, int count, const std::string& drawing = kRedSquare) {
  for (int i = 0; i < count; ++i) {
    // Four padded digits keep the names in numeric order up to 9999. "/icons/0000.svg" takes 16
    // bytes with its terminator, well within the buffer.
    char name[32];
    std::snprintf(name, sizeof name, "/icons/%04d.svg", i);
    writeText(work + name, drawing);
  }
}

const std::string kGzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
// The content check reads the first 511 bytes; this header starts later.
const std::string kLateHeader = "<!-- " + std::string(600, '-') + " -->\n" + kRedSquare;

TEST(OrvoHost, QuietBatchPrintsOnlyFailuresAndTheSummaryAndListsEveryFailure) {
  const std::string work = tool_test::freshFolder("quiet");
  writeIcons(work, 300);
  const auto allGood = runTool(kOrvoHost, {"-q", "--jobs", "2", "--out", "png", "icons"}, work);
  EXPECT_EQ(allGood.status, 0) << allGood.err;
  EXPECT_THAT(allGood.out, Not(HasSubstr("-> png/")));
  // With no lines per file, the output opens with the blank line that precedes the summary. at()
  // throws when the output is shorter, which fails the test instead of reading past the end.
  EXPECT_EQ(linesOf(allGood.out).at(0), "");
  EXPECT_EQ(linesOf(allGood.out).at(1).rfind("decoded 300 of 300 files in ", 0), 0u) << allGood.out;
  EXPECT_EQ(filesBelow(work + "/png").size(), 300u);

  writeText(work + "/icons/zipped.svgz", kGzip);
  // The comment before the drawing takes 5 + 600 + 5 bytes, so `<svg` starts at offset 610, beyond
  // the 511 bytes that are checked.
  writeText(work + "/icons/late.svg", kLateHeader);
  writeText(work + "/icons/crash.svg", readText(TEST_DATA_DIR "/hostile/tile-empty-input.svg"));
  const auto someBad = runTool(kOrvoHost, {"--quiet", "--out", "png", "icons"}, work);
  EXPECT_EQ(someBad.status, 1) << someBad.err;
  EXPECT_THAT(someBad.out, AllOf(HasSubstr("decoded 300 of 303 files"), HasSubstr("failed files, all in png/failures.tsv:"),
                                 Not(HasSubstr("-> png/"))));
  EXPECT_THAT(lineFor(someBad.out, "icons/zipped.svgz"), HasSubstr("failed: compressed SVG (gzip): not read by the add-on"));

  std::set<std::string> listed;
  // The first column is the path. Comparing the set with exactly three names also rules out a
  // header row or an entry for a file that succeeded.
  for (const auto& line : linesOf(readText(work + "/png/failures.tsv"))) listed.insert(line.substr(0, line.find('\t')));
  EXPECT_EQ(listed, (std::set<std::string>{"icons/zipped.svgz", "icons/late.svg", "icons/crash.svg"}));
  EXPECT_THAT(readText(work + "/png/failures.tsv"),
              AllOf(HasSubstr("icons/zipped.svgz\tcompressed SVG (gzip): not read by the add-on\n"),
                    HasSubstr("icons/late.svg\tnot recognised as an SVG document: no `<svg` or `<?xml` in the first 511 bytes\n"),
                    HasSubstr("icons/crash.svg\tdecode at ")));

  // A later run in which nothing fails leaves no list of another run's failures.
  ASSERT_EQ(runTool(kOrvoHost, {"-q", "--out", "png", "icons/0001.svg"}, work).status, 0);
  EXPECT_FALSE(fs::exists(work + "/png/failures.tsv"));
}

TEST(OrvoHost, EveryFileNameStaysOnOneLineEscaped) {
  const std::string work = tool_test::freshFolder("names");
  // Pairs of the name on disk and the name as printed. Control characters and bytes that are not
  // valid UTF-8 are escaped, valid UTF-8 stays as it is, and a backslash is doubled so that a real
  // one cannot be mistaken for an escape.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"new\nline.svg", "new\\nline.svg"},
      {"tab\there.svg", "tab\\there.svg"},
      {"bell\a.svg", "bell\\x07.svg"},
      {"latin1-\xe9t\xe9.svg", "latin1-\\xe9t\\xe9.svg"},
      {"back\\slash.svg", "back\\\\slash.svg"},
      {"caf\xc3\xa9.svg", "caf\xc3\xa9.svg"},
  };
  // Every name is used once for a drawing that decodes and once for one that fails, so the
  // escaping is checked on both kinds of line and in the list.
  for (const auto& [raw, escaped] : names) writeText(work + "/in/good-" + raw, kRedSquare);
  for (const auto& [raw, escaped] : names) writeText(work + "/in/bad-" + raw, kLateHeader);

  const auto run = runTool(kOrvoHost, {"--out", "png", "in"}, work);
  EXPECT_EQ(run.status, 1);
  const auto lines = linesOf(run.out);
  const std::string tsv = readText(work + "/png/failures.tsv");
  for (const auto& [raw, escaped] : names) {
    SCOPED_TRACE(escaped);
    // Dropping the last 4 characters removes ".svg": "good-tab\\there.svg" is expected as
    // "good-tab\\there.png", so the output name is escaped too.
    EXPECT_THAT(lineFor(run.out, "in/good-" + escaped), HasSubstr("-> png/good-" + escaped.substr(0, escaped.size() - 4) + ".png"));
    EXPECT_THAT(lineFor(run.out, "in/bad-" + escaped), HasSubstr("failed: not recognised"));
    EXPECT_THAT(tsv, HasSubstr("in/bad-" + escaped + "\tnot recognised"));
  }
  // A line per file, the summary's lines, and nothing split.
  for (const auto& line : lines) EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  // A raw newline in a name would split its row and give more than 6 rows here. The next check
  // allows 6 PNGs plus failures.tsv itself.
  EXPECT_EQ(linesOf(tsv).size(), names.size());
  EXPECT_EQ(filesBelow(work + "/png").size(), names.size() + 1);
}

// Waits until the running tool has printed `lines` lines; false if it ended
// first.
bool waitForLines(const tool_test::RunningTool& tool, std::size_t lines) {
  for (;;) {
    if (linesOf(tool.outSoFar()).size() >= lines) return true;
    // A child that has exited but is not yet reaped still answers signal 0, so this test alone
    // would miss its end; the waitpid below catches that case without blocking.
    if (kill(tool.pid(), 0) != 0) return false;
    int status = 0;
    if (waitpid(tool.pid(), &status, WNOHANG) == tool.pid()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(OrvoHost, AStopSignalEndsTheBatchWithASummaryAndOnlyCompletePngs) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string work = tool_test::freshFolder("interrupted");
    // Far more files than are decoded before the signal comes, on any machine.
    const int count = 5000;
    writeIcons(work, count, readText(kExamples + "/gradients-opacity.svg"));
    tool_test::RunningTool tool(kOrvoHost, {"--jobs", "2", "--out", "png", "icons"}, work);
    // Twenty printed lines show that the tool is past its start and decoding, so the signal meets
    // a batch in progress.
    ASSERT_TRUE(waitForLines(tool, 20)) << "the batch ended before it could be interrupted";
    kill(tool.pid(), signal);
    const auto run = tool.finish();

    // Both signals give 130, which is 128 + 2 for SIGINT; SIGTERM does not get a 143 of its own.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_THAT(run.out, HasSubstr(signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"));
    EXPECT_THAT(run.err, HasSubstr("starting no new file"));
    std::size_t decoded = 0;
    // The leading newline ties the match to the start of a line. Without a summary, find() gives
    // npos and substr() throws, which fails the test.
    ASSERT_EQ(std::sscanf(run.out.substr(run.out.find("\ndecoded ")).c_str(), "\ndecoded %zu of", &decoded), 1) << run.out;
    EXPECT_LT(decoded, static_cast<std::size_t>(count));
    // Each decoded file's PNG and nothing else: no temporary file, no partial PNG.
    const auto files = filesBelow(work + "/png");
    EXPECT_EQ(files.size(), decoded);
    for (const auto& file : files) {
      ASSERT_EQ(fs::path(file).extension(), ".png") << file;
      pictures::Picture picture;
      std::string error;
      EXPECT_TRUE(pictures::readPng(work + "/png/" + file, picture, error)) << file << ": " << error;
    }
  }
}

// In the child, before orvo-host starts: SIGINT blocked and already
// pending, as if Ctrl-C came the moment it began; both survive the exec.
void sigintAlreadyPending() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // Blocking must come before the kill: otherwise SIGINT's default action would end the child
  // before it became orvo-host.
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  kill(getpid(), SIGINT);
}

TEST(OrvoHost, AStopSignalDuringTheFileSearchEndsWithASummary) {
  const std::string work = tool_test::freshFolder("searching");
  for (int folder = 0; folder < 20; ++folder) writeText(work + "/icons/" + std::to_string(folder) + "/icon.svg", kRedSquare);
  tool_test::RunningTool tool(kOrvoHost, {"--out", "png", "icons"}, work, sigintAlreadyPending);
  const auto run = tool.finish();

  EXPECT_EQ(run.status, 130) << run.out << run.err;
  // The pattern must match the entire output, so no line of a decoded file may precede it. The
  // count is left open because the search may stop at any point.
  EXPECT_THAT(run.out, testing::MatchesRegex("\ninterrupted by SIGINT during the file search: [0-9]+ file\\(s\\) found "
                                            "until then, none decoded\n"));
  EXPECT_FALSE(fs::exists(work + "/png"));
}

void sigintIgnored() {
  // An ignored signal stays ignored across exec, whereas a handler function would be reset to the
  // default.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, nullptr);
}

// A background job of a shell starts with SIGINT ignored: the Ctrl-C meant
// for the foreground does not stop it.
TEST(OrvoHost, ASigintIgnoredAtStartStaysIgnored) {
  const std::string work = tool_test::freshFolder("ignoring");
  const int count = 300;
  writeIcons(work, count, readText(kExamples + "/gradients-opacity.svg"));
  tool_test::RunningTool tool(kOrvoHost, {"--out", "png", "icons"}, work, sigintIgnored);
  // Waiting first makes sure that the signal arrives after the tool has set up its own signal
  // handling, which must have left SIGINT ignored.
  ASSERT_TRUE(waitForLines(tool, 20)) << "the batch ended before the signal";
  kill(tool.pid(), SIGINT);
  const auto run = tool.finish();

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, AllOf(HasSubstr("decoded 300 of 300 files"), Not(HasSubstr("interrupted"))));
}

// A full disk under --out: a small tmpfs, in a mount namespace of its own
// (as root, or as a user mapped to root where user namespaces are allowed).
// A file size limit would not do: the add-on's canvases are memory files,
// which it limits too. Answers unshare's options, or nothing.
std::vector<std::string> tmpfsNamespace(const std::string& work) {
  fs::create_directories(work + "/probe");
  for (std::vector<std::string> options : {std::vector<std::string>{"--mount"}, {"--map-root-user", "--mount"}}) {
    // The single-option entry is the plain mount namespace, which needs root. Other users go
    // straight to the entry that maps them to root.
    if (options.size() == 1 && geteuid() != 0) continue;
    std::vector<std::string> probe = options;
    // The trial really mounts a tmpfs, because making the namespace can succeed where the mount is
    // refused. The mount vanishes with the namespace when the command ends.
    probe.insert(probe.end(), {"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", work + "/probe"});
    if (runTool("unshare", probe).status == 0) return options;
  }
  return {};
}

// The lines of the summary between "failed N:" and "failed files".
std::vector<std::string> reasonLines(const std::string& out) {
  std::vector<std::string> reasons;
  bool inside = false;
  for (const auto& line : linesOf(out)) {
    // This check comes first because "failed files" also starts with "failed ". The heading is
    // tested after the push, so it is not collected itself, and back() is reached only for a line
    // known not to be empty.
    if (line.rfind("failed files", 0) == 0) break;
    if (inside) reasons.push_back(line);
    if (line.rfind("failed ", 0) == 0 && line.back() == ':') inside = true;
  }
  return reasons;
}

TEST(OrvoHost, AFullOutputFolderIsOneReasonInTheSummaryAndNoListIsClaimed) {
  const std::string work = tool_test::freshFolder("full");
  // More failures than one PNG's size in the list, so that the room one
  // PNG could not take cannot hold the list either.
  const int count = 500;
  writeIcons(work, count, readText(kExamples + "/gradients-opacity.svg"));
  // The folder must exist beforehand, as the tmpfs is mounted on it.
  fs::create_directories(work + "/png");
  const std::vector<std::string> batch = {"-q", "--out", "png", "icons"};
  const std::vector<std::string> namespaceOptions = tmpfsNamespace(work);
  if (namespaceOptions.empty()) GTEST_SKIP() << "no mount namespace for a small tmpfs (needs root or user namespaces)";
  std::vector<std::string> arguments = namespaceOptions;
  // The shell receives the tool's path as $0 and the batch as "$@", and exec replaces the shell,
  // so the status is the tool's own. The mount is visible only inside the namespace, so the checks
  // below read what was printed and not png/.
  arguments.insert(arguments.end(), {"sh", "-c", "mount -t tmpfs -o size=64k tmpfs png && exec \"$0\" \"$@\"", kOrvoHost});
  arguments.insert(arguments.end(), batch.begin(), batch.end());
  const auto run = runTool("unshare", arguments, work);

  EXPECT_EQ(run.status, 1) << run.err;
  std::size_t decoded = count;
  ASSERT_EQ(std::sscanf(run.out.substr(run.out.find("\ndecoded ")).c_str(), "\ndecoded %zu of", &decoded), 1) << run.out;
  EXPECT_LT(decoded, static_cast<std::size_t>(count));
  const auto reasons = reasonLines(run.out);
  // However many files fail, the full disk must appear as one grouped reason and not as one per
  // file.
  ASSERT_EQ(reasons.size(), 1u) << run.out;
  EXPECT_THAT(reasons[0], testing::MatchesRegex("  [0-9]+ x cannot write the PNG: No space left on device"));
  EXPECT_THAT(run.out, AllOf(Not(HasSubstr("all in png/failures.tsv")), HasSubstr("; png/failures.tsv could not be written: ")));
  EXPECT_THAT(run.err, HasSubstr("orvo-host: cannot write png/failures.tsv: "));
  // Cutting the output here makes the next check look at the single files listed, where two spaces
  // stand between path and reason.
  const std::string shown = run.out.substr(run.out.find("failed files"));
  EXPECT_THAT(shown, HasSubstr("  cannot write the PNG: "));
}

TEST(OrvoHost, ArgumentsThatCannotWorkStopBeforeAnyDecode) {
  const std::string work = tool_test::freshFolder("before");
  writeText(work + "/in/icon.svg", kRedSquare);
  writeText(work + "/a-file", "");
  writeText(work + "/empty/notes.txt", "");
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  // The first two output folders fail even for root: /proc takes no new folder, and a regular file
  // cannot hold one. The third case has a folder to search but no SVG in it.
  std::vector<Case> cases = {
      {{"--out", "/proc/nope", "in"}, "cannot create the output folder /proc/nope"},
      {{"--out", "a-file/png", "in"}, "cannot create the output folder a-file/png"},
      {{"--out", "png", "empty"}, "no SVG files in the folders given"},
  };
  // Root may write into a folder of mode 0555, so this case holds only for other users.
  if (geteuid() != 0) {
    fs::create_directories(work + "/locked");
    chmod((work + "/locked").c_str(), 0555);
    cases.push_back({{"--out", "locked", "in"}, "cannot write in the output folder locked"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const auto run = runTool(kOrvoHost, c.arguments, work);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.said));
    EXPECT_EQ(run.out, "");
  }
  // Only the case without SVG files names png as its output, so this shows that the tool leaves no
  // empty output folder behind when it finds nothing to decode.
  EXPECT_FALSE(fs::exists(work + "/png"));
}

}  // namespace
