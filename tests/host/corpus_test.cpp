// The renderer's own regression suite run through the add-on: every document
// is sniffed, loaded and decoded at the size of its reference picture in both
// formats. Whatever the renderer makes of a document, the add-on must answer
// without crashing, give a reason for every refusal and keep the two formats
// in their exact relation.
//
// The straight-alpha decode is also compared with the reference picture, as
// scripts/svg-fidelity does, with the corpus's fonts and language: the documents
// that pass must not fall below the floor recorded per category in
// tests/data/fidelity-floor.tsv.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "picture_test_support.h"
#include "png_io.h"
#include "reference_settings.h"

namespace {

using picture_test::kError;
using picture_test::kPattern;
using picture_test::Line;
using picture_test::linesOf;
using picture_test::PictureTest;
using picture_test::renderFailedLine;
using picture_test::Size;
using picture_test::traceLine;
using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::Field;
using testing::Ne;

const std::string kCorpusDir = CORPUS_DIR;

struct CorpusEntry {
  std::string svg;  // relative to the corpus directory
  std::string png;  // the reference picture, likewise
  Size reference;   // the reference picture's size
};

bool readManifest(std::vector<CorpusEntry>& entries) {
  std::ifstream in(kCorpusDir + "/manifest.tsv");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusEntry entry;
    if (fields >> entry.svg >> entry.png >> entry.reference.width >> entry.reference.height) entries.push_back(entry);
  }
  return true;
}

bool readFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The first pixel at which the straight-alpha decode is not the rounded
// unpremultiplied one, or -1.
long firstMismatch(const std::vector<std::uint8_t>& bgra, const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const std::uint8_t a = bgra[i + 3];
    if (rgba[i] != picture_test::unpremultiply(bgra[i + 2], a) ||
        rgba[i + 1] != picture_test::unpremultiply(bgra[i + 1], a) ||
        rgba[i + 2] != picture_test::unpremultiply(bgra[i], a) || rgba[i + 3] != a) {
      return static_cast<long>(i / 4);
    }
  }
  return -1;
}

const std::vector<std::string> kCategories = {"filters", "masking",   "paint-servers", "painting",
                                              "shapes",  "structure", "text"};

// The least number of documents per category that must pass the fidelity
// check at its default rule.
std::map<std::string, int> readFloors() {
  std::map<std::string, int> floors;
  std::ifstream in(TEST_DATA_DIR "/fidelity-floor.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string category;
    int floor = 0;
    if (line.rfind("#", 0) != 0 && fields >> category >> floor) floors[category] = floor;
  }
  return floors;
}

// Whether the straight-alpha decode passes against the reference picture.
bool matchesReference(const CorpusEntry& entry, const std::vector<std::uint8_t>& rgba) {
  pictures::Picture reference;
  std::string error;
  if (!pictures::readPng(kCorpusDir + "/" + entry.png, reference, error)) {
    ADD_FAILURE() << entry.png << ": " << error;
    return false;
  }
  const pictures::Picture decoded{entry.reference.width, entry.reference.height, rgba};
  if (reference.width != decoded.width || reference.height != decoded.height) return false;
  return pictures::Difference(reference, decoded).passes(pictures::kDefaultRule);
}

// An environment variable set for the life of a test, then put back.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) old_ = value;
  }
  ~ScopedVariable() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Corpus : public PictureTest, public testing::WithParamInterface<std::string> {
 protected:
  // The workers start with the first load, after this: they see the fonts
  // and language the reference pictures were drawn with.
  void SetUp() override {
    // One file per category: ctest may run the categories side by side.
    const std::string config = testing::TempDir() + "corpus-test-fonts-" + GetParam() + "/fonts.conf";
    fidelity::useReferenceSettings(kCorpusDir, config, settingsError_);
    PictureTest::SetUp();
  }

  std::string settingsError_;  // why the settings could not be made, or ""
  ScopedVariable fontConfig_{"FONTCONFIG_FILE"};
  ScopedVariable language_{"LANGUAGE"};
};

TEST_P(Corpus, EveryDocumentGoesThroughTheWholeRoad) {
  std::vector<CorpusEntry> entries;
  if (!readManifest(entries)) GTEST_SKIP() << "no corpus at " << kCorpusDir << ": nothing to run";

  ASSERT_EQ(settingsError_, "");
  const std::string prefix = "tests/" + GetParam() + "/";
  int documents = 0, sniffed = 0, loaded = 0, decoded = 0, matching = 0;
  for (const auto& entry : entries) {
    if (entry.svg.rfind(prefix, 0) != 0) continue;
    SCOPED_TRACE(entry.svg);
    ++documents;
    const std::string path = kCorpusDir + "/" + entry.svg;
    std::string bytes;
    ASSERT_TRUE(readFile(path, bytes));

    auto picture = newPicture();
    if (picture->supportedFormat(path.c_str())) ++sniffed;

    standin::LogSink::Capture loadCapture(host_.log());
    Size proposed = entry.reference;
    if (!picture_test::load(*picture, bytes, proposed)) {
      EXPECT_THAT(linesOf(loadCapture), testing::Contains(picture_test::kParseFailed));
      EXPECT_EQ(proposed, entry.reference);
      continue;
    }
    ++loaded;
    EXPECT_LE(proposed.width, entry.reference.width);
    EXPECT_LE(proposed.height, entry.reference.height);

    std::vector<picture_test::Decoded> results;
    for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
      standin::LogSink::Capture capture(host_.log());
      results.push_back(picture_test::decode(*picture, entry.reference, format));
      if (!results.back().ok) {
        std::string reasons;
        for (const auto& line : linesOf(capture)) {
          if (line.level == kError) reasons += (reasons.empty() ? "" : " / ") + line.text;
        }
        std::printf("  %s refused in format %d: %s\n", entry.svg.c_str(), format, reasons.c_str());
        // A refusal names its reason, and the host's buffer stays as it was.
        EXPECT_THAT(linesOf(capture), testing::Contains(Field(&Line::level, kError))) << "format " << format;
        EXPECT_THAT(results.back().pixels, Each(kPattern)) << "format " << format;
      }
    }
    if (results[0].ok && results[1].ok) {
      ++decoded;
      EXPECT_EQ(firstMismatch(results[0].pixels, results[1].pixels), -1);
    }
    if (results[1].ok && matchesReference(entry, results[1].pixels)) ++matching;
  }
  EXPECT_TRUE(host_.files().allClosedOnce());
  std::printf("corpus %s: %d documents, %d recognised, %d loaded, %d decoded in both formats, %d like the reference\n",
              GetParam().c_str(), documents, sniffed, loaded, decoded, matching);

  const auto floors = readFloors();
  ASSERT_TRUE(floors.count(GetParam())) << "no fidelity floor for " << GetParam() << " in tests/data/fidelity-floor.tsv";
  const int floor = floors.at(GetParam());
  EXPECT_GE(matching, floor) << "fewer documents look like their reference than before; scripts/svg-fidelity shows which";
  if (matching > floor) {
    std::printf("  %d more than the floor: raise %s to %d in tests/data/fidelity-floor.tsv\n", matching - floor,
                GetParam().c_str(), matching);
  }
}

INSTANTIATE_TEST_SUITE_P(Categories, Corpus, testing::ValuesIn(kCategories),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(CorpusManifest, EveryDocumentBelongsToACategoryThatRuns) {
  std::vector<CorpusEntry> entries;
  if (!readManifest(entries)) GTEST_SKIP() << "no corpus at " << kCorpusDir << ": nothing to run";
  for (const auto& entry : entries) {
    bool covered = false;
    for (const auto& category : kCategories) covered = covered || entry.svg.rfind("tests/" + category + "/", 0) == 0;
    EXPECT_TRUE(covered) << entry.svg;
  }
}

// A filter whose feTile input region is empty once brought the whole process
// down inside the renderer. The decode must now fail on its own, say why, and
// leave the add-on able to decode the next document.
const std::string kTileOfEmptyRegion = R"svg(<svg id="svg1" viewBox="0 0 200 200" xmlns="http://www.w3.org/2000/svg">
    <filter id="filter1">
        <feFlood flood-color="red" x="0" y="0" width="10" height="10"/>
        <feOffset dx="5" dy="5"/>
        <feTile/>
    </filter>
    <rect id="rect1" x="40" y="40" width="120" height="120" filter="url(#filter1)"/>
    <rect id="frame" x="1" y="1" width="198" height="198" fill="none" stroke="black"/>
</svg>)svg";

class TileOfEmptyRegion : public PictureTest {};

TEST_F(TileOfEmptyRegion, FailsWithAReasonAndTheNextDocumentDecodes) {
  auto picture = newPicture();
  Size size{0, 0};
  ASSERT_TRUE(picture_test::load(*picture, kTileOfEmptyRegion, size));
  ASSERT_EQ(size, (Size{200, 200}));
  // Twice each, so a renderer left broken by the first failure shows.
  for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba, standin::kFormatArgb}) {
    SCOPED_TRACE(format);
    standin::LogSink::Capture capture(host_.log());
    const auto decoded = picture_test::decode(*picture, size, format);
    EXPECT_FALSE(decoded.ok);
    EXPECT_THAT(decoded.pixels, Each(kPattern));
    // The library's own words come back from the worker at the lowest level,
    // between the request and the reason for the refusal.
    std::vector<Line> lines = linesOf(capture);
    const auto said = std::stable_partition(lines.begin() + 1, lines.end(), [](const Line& line) {
      return line.text.find("renderer: ") != std::string::npos;
    });
    EXPECT_THAT(std::vector<Line>(lines.begin() + 1, said),
                Contains(Line{0, "Decode: renderer: thread '<unnamed>' panicked at "
                                 "'assertion failed: width > 0 && height > 0', "
                                 "src/surface_utils/shared_surface.rs:216:9"}));
    lines.erase(lines.begin() + 1, said);
    EXPECT_THAT(lines,
                ElementsAre(traceLine(200, 200),
                            AllOf(Field(&Line::level, kError), Field(&Line::text, Ne(renderFailedLine(200, 200).text))),
                            renderFailedLine(200, 200)));
  }

  Size squareSize{0, 0};
  ASSERT_TRUE(picture_test::load(*picture, host_test::kRedSquare, squareSize));
  const auto same = picture_test::decode(*picture, squareSize, standin::kFormatRgba);
  ASSERT_TRUE(same.ok);
  EXPECT_THAT(std::vector<std::uint8_t>(same.pixels.begin(), same.pixels.begin() + 4), ElementsAre(255, 0, 0, 255));

  auto fresh = newPicture();
  ASSERT_TRUE(picture_test::load(*fresh, host_test::kRedSquare, squareSize));
  const auto other = picture_test::decode(*fresh, squareSize, standin::kFormatRgba);
  ASSERT_TRUE(other.ok);
  EXPECT_TRUE(other.pixels == same.pixels);
}

}  // namespace
