// The fidelity report as its user reads it: failures with a known cause
// apart from the rest, and a table of known causes that names documents the
// corpus has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "corpus_manifest.h"
#include "known_causes.h"
#include "png_io.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using tool_test::readText;
using tool_test::runTool;
using tool_test::writeText;

// Read twice by the second test: through the report's own parser, then as raw lines to get at the
// keys.
const std::string kKnownCauses = TEST_DATA_DIR "/fidelity-known-causes.tsv";

// The 8 by 8 size agrees with the reference picture and the manifest line below, so that only the
// fill decides whether a document matches.
std::string square(const char* fill) {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill=")") +
         fill + R"("/></svg>)";
}

// The page's element for `document`: from its opening tag to the next one of
// its kind.
std::string documentElement(const std::string& page, const std::string& name) {
  // The name is found first, as link text, and the search then goes back to the opening tag before
  // it. The pattern stops before the closing quote of the class, so it matches "doc", "doc known"
  // and "doc fail" alike. For the last document no next tag exists, and substr simply runs to the
  // end of the page. An unknown name gives "", which fails the caller's HasSubstr.
  const auto at = page.find(">" + name + "</a>");
  if (at == std::string::npos) return "";
  const auto start = page.rfind("<div class=\"doc", at);
  return page.substr(start, page.find("<div class=\"doc", at) - start);
}

TEST(SvgFidelity, FailuresWithAKnownCauseAreShownApartWithTheirCause) {
  const std::string corpus = tool_test::freshFolder("mini-corpus");
  fs::create_directories(corpus + "/fonts");
  std::ostringstream manifest;
  // Every reference is red: one document matches it, two do not.
  const std::vector<std::pair<std::string, const char*>> documents = {
      {"painting/fill/red", "red"}, {"painting/fill/blue-by-design", "blue"}, {"painting/fill/green", "green"}};
  // 64 pixels of four bytes each, 256 bytes in all, opaque red.
  const pictures::Picture red{8, 8, [] {
                                std::vector<std::uint8_t> rgba;
                                for (int i = 0; i < 64; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
                                return rgba;
                              }()};
  for (const auto& [name, fill] : documents) {
    writeText(corpus + "/tests/" + name + ".svg", square(fill));
    std::string error;
    ASSERT_TRUE(pictures::writePng(corpus + "/tests/" + name + ".png", red, error)) << error;
    // The paths are relative to the corpus folder and keep the "tests/" that the keys of the
    // causes table leave out.
    manifest << "tests/" << name << ".svg\ttests/" << name << ".png\t8\t8\t100\n";
  }
  writeText(corpus + "/manifest.tsv", manifest.str());
  // The key has neither "tests/" nor ".svg". The angle brackets in the cause are there to be
  // escaped on the page and kept as they are in results.tsv.
  writeText(corpus + "/causes.tsv", "# a comment\npainting/fill/blue-by-design\tby design: blue <on purpose>\n");

  const auto run = runTool(SVG_FIDELITY_PATH, {"--jobs", "1", "--out", corpus + "/report", "--known-causes",
                                               corpus + "/causes.tsv", corpus});
  // Two of the three documents fail, yet the run succeeds: differing pictures are a result, not an
  // error of the tool.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string page = readText(corpus + "/report/index.html");
  EXPECT_THAT(page, HasSubstr("1 fail for a known cause"));
  EXPECT_THAT(documentElement(page, "blue-by-design.svg"),
              AllOf(HasSubstr("class=\"doc known\""), HasSubstr("by design: blue &lt;on purpose&gt;")));
  EXPECT_THAT(documentElement(page, "green.svg"), HasSubstr("class=\"doc fail\""));
  // The closing quote matters here: it rules out "doc fail" and "doc known".
  EXPECT_THAT(documentElement(page, "red.svg"), HasSubstr("class=\"doc\""));
  // Unexplained failures come before the known ones.
  EXPECT_LT(page.find(">green.svg<"), page.find("fail for a known cause"));
  EXPECT_LT(page.find("fail for a known cause"), page.find(">blue-by-design.svg<"));
  // The table for scripts has the cause in its last column, for a failure only.
  const std::string table = readText(corpus + "/report/results.tsv");
  // The scripts' column order is pinned by comparing the whole first line, not parts of it.
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "svg\tresult\tstrict\tdiffering%\tstrict differing%\tproposed\treason\tknown cause");
  EXPECT_THAT(table, AllOf(HasSubstr("tests/painting/fill/blue-by-design.svg\tfail\t"),
                           HasSubstr("\tby design: blue <on purpose>\n"),
                           testing::ContainsRegex("tests/painting/fill/green.svg\tfail\t[^\n]*\t\n"),
                           testing::ContainsRegex("tests/painting/fill/red.svg\tpass\t[^\n]*\t\n")));

  writeText(corpus + "/bad-causes.tsv", "painting/fill/no-tab-here\n");
  const auto bad = runTool(SVG_FIDELITY_PATH, {"--out", corpus + "/report", "--known-causes", corpus + "/bad-causes.tsv", corpus});
  EXPECT_NE(bad.status, 0);
  EXPECT_THAT(bad.err, HasSubstr("bad-causes.tsv:1: wants a key, a tab and a cause"));
}

// A key that matches no document would hide nothing and mislead the reader.
TEST(SvgFidelity, EveryKnownCauseNamesDocumentsOfTheCorpus) {
  fidelity::KnownCauses causes;
  std::string error;
  // Read before the corpus is looked for, so a malformed table fails even on a machine where the
  // rest is skipped.
  ASSERT_TRUE(causes.read(kKnownCauses, error)) << error;
  std::vector<fidelity::CorpusDocument> documents;
  if (!fidelity::readManifest(CORPUS_DIR, documents, error)) GTEST_SKIP() << "no resvg corpus: " << error;

  // The sorted order is what lets lower_bound below find a folder by its prefix.
  std::set<std::string> paths;
  for (const auto& document : documents) paths.insert(document.svg);
  std::istringstream lines(readText(kKnownCauses));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string key = line.substr(0, line.find('\t'));
    const bool aDocument = paths.count("tests/" + key + ".svg") > 0;
    // A key may also name a folder. The first path not less than the prefix lies in that folder if
    // any does: for "painting/fill" the prefix is "tests/painting/fill/", and the slash at its end
    // keeps a path under "tests/painting/fill-opacity/" from counting.
    const bool aFolder = paths.lower_bound("tests/" + key + "/") != paths.end() &&
                         paths.lower_bound("tests/" + key + "/")->rfind("tests/" + key + "/", 0) == 0;
    EXPECT_TRUE(aDocument || aFolder) << key;
  }
}

}  // namespace
