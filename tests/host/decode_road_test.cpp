// The host's whole road for one image (create, sniff, load, decode), as the
// command-line host, the benchmarks and the fuzzer walk it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "host_test_support.h"

namespace {

using host_test::bytesOf;
using host_test::kAddonPath;
using host_test::kRedSquare;
using standin::DecodeRequest;
using standin::DecodeStage;
using testing::ElementsAre;
using testing::HasSubstr;

class DecodeRoad : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test drives a host whose create
  // was refused.
  void SetUp() override { ASSERT_EQ(host_.create(), standin::kResultOk); }

  standin::StandInHost host_{kAddonPath};
};

// Returns the first four bytes in memory order, so their meaning follows the requested format. The
// result must hold at least one pixel; callers assert decoded() first.
std::vector<std::uint8_t> firstPixel(const standin::DecodeResult& result) {
  return {result.pixels.begin(), result.pixels.begin() + 4};
}

// Decodes the same square with RGBA asked for and with the request's default format. The square is
// opaque, so premultiplying leaves its colours alone and the two results differ in byte order: red
// is 255, 0, 0, 255 in one and 0, 0, 255, 255 in the other.
TEST_F(DecodeRoad, DecodesAtTheProposedSizeInEitherFormat) {
  DecodeRequest rgba;
  rgba.format = standin::kFormatRgba;
  const auto straight = standin::decodeBytes(host_, bytesOf(kRedSquare), rgba);
  const auto premultiplied = standin::decodeBytes(host_, bytesOf(kRedSquare));

  ASSERT_TRUE(straight.decoded()) << straight.reason;
  ASSERT_TRUE(premultiplied.decoded()) << premultiplied.reason;
  EXPECT_EQ(straight.width, 4u);
  EXPECT_EQ(straight.height, 4u);
  // Four rows of four pixels at four bytes each make 64 bytes, so the rows carry no padding.
  EXPECT_EQ(straight.pixels.size(), 4u * 4u * 4u);
  EXPECT_THAT(firstPixel(straight), ElementsAre(255, 0, 0, 255));
  EXPECT_THAT(firstPixel(premultiplied), ElementsAre(0, 0, 255, 255));
}

// The square's own size is 4 x 4, so a 2 x 2 result can only come from the request.
TEST_F(DecodeRoad, TheHostsProposalReachesTheAddon) {
  DecodeRequest request;
  request.width = 2;
  request.height = 2;
  const auto result = standin::decodeBytes(host_, bytesOf(kRedSquare), request);
  ASSERT_TRUE(result.decoded()) << result.reason;
  EXPECT_EQ(result.width, 2u);
  EXPECT_EQ(result.height, 2u);
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  // When false, the host goes straight to the load without asking whether the format is supported.
  bool sniff;
  DecodeStage stage;
  const char* reasonPart;
};

// "plain text" appears twice on purpose: sniffed, it stops at NotSupported; unsniffed, it gets as
// far as the load, where librsvg refuses it. "<svg" is enough to pass the sniff but not to parse.
TEST_F(DecodeRoad, RefusalsNameTheirStageAndTheAddonsReason) {
  const std::vector<RefusalCase> cases = {
      {"not svg", "plain text", true, DecodeStage::NotSupported, "not recognised"},
      {"broken svg", "<svg", true, DecodeStage::LoadRefused, "librsvg could not parse the document"},
      {"unsniffed text", "plain text", false, DecodeStage::LoadRefused, "librsvg could not parse the document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRequest request;
    request.sniff = c.sniff;
    const auto result = standin::decodeBytes(host_, bytesOf(c.bytes), request);
    EXPECT_EQ(result.stage, c.stage);
    EXPECT_THAT(result.reason, HasSubstr(c.reasonPart));
    // A refused result carries no pixels, so a caller cannot mistake a partial picture for a
    // decoded one.
    EXPECT_TRUE(result.pixels.empty());
  }
  // Checked once after all the cases, so a handle left open or closed twice on any of the refusal
  // paths fails the test.
  EXPECT_TRUE(host_.files().allClosedOnce());
}

TEST_F(DecodeRoad, EachResultCarriesOnlyItsOwnLogLines) {
  // This refused decode is there for its log lines alone. It shares the host with the next decode,
  // whose result must not pick them up.
  standin::decodeBytes(host_, bytesOf("<svg"));
  const auto result = standin::decodeBytes(host_, bytesOf(kRedSquare));
  ASSERT_TRUE(result.decoded());
  for (const auto& line : result.log) EXPECT_THAT(line.text, testing::Not(HasSubstr("Failed to parse")));
}

TEST_F(DecodeRoad, AFileThatCannotBeReadIsRefusedWithTheSystemsReason) {
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {"/nonexistent/picture.svg", "No such file or directory"},
      {testing::TempDir(), "Is a directory"},
      {"/dev/null", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = standin::decodeFile(host_, c.path);
    EXPECT_EQ(result.stage, DecodeStage::Unreadable);
    EXPECT_THAT(result.reason, HasSubstr(c.reason));
    // Neither a successful nor a failed open may be counted: the path is turned down before
    // anything asks the host's file services for it.
    EXPECT_EQ(host_.files().stats(c.path).opens + host_.files().stats(c.path).failedOpens, 0);
  }
}

// Reads a test document byte for byte. A file that cannot be opened gives an empty string here,
// not an error.
std::string hostile(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR "/hostile/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The add-on logs the cause first and the summary that names only the step
// ("Failed to parse SVG data", "Rendering SVG to WxH failed") last: the host
// shows the cause. A host that asks for a thumbnail's size, whose pictures
// the worker renders with the measure, meets the same refusals at the same
// step: a render that fails with the measure fails the decode, not the load.
TEST_F(DecodeRoad, ARefusalNamesTheCauseTheAddonLoggedBeforeItsSummary) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg")";
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // how it starts
  } cases[] = {
      {"truncated document",
       svg + R"( width="10" height="10">
<defs>
<radialGradient id="g">
<stop offset="0"/>
)",
       "load refused: librsvg could not parse the document: XML parse error on line 5 "
       "column 1: Premature end of data in tag radialGradient line 3"},
      {"no size and no ink", svg + "/>",
       "decode at 512x512 refused: the document has no dimensions: no viewBox, no usable width "
       "or height, and nothing drawn below and right of its origin"},
      {"ink only left of the origin", svg + R"(><rect x="-20" width="10" height="10"/></svg>)",
       "decode at 512x512 refused: the document has no dimensions: no viewBox, no usable width "
       "or height, and nothing drawn below and right of its origin"},
      {"viewBox without width", svg + R"( viewBox="0 0 0 10"/>)",
       "decode at 512x512 refused: the document has no dimensions: its viewBox is 0 x 10"},
      {"clip path that cannot be inverted",
       svg + R"svg( width="10" height="10"><clipPath id="c" transform="scale(0)"><rect width="5" height="5"/>)svg"
             R"svg(</clipPath><rect width="10" height="10" clip-path="url(#c)"/></svg>)svg",
       "decode at 10x10 refused: the document could not be rendered: librsvg: rendering "
       "error: InvalidMatrix"},
      {"pattern tile beyond any surface",
       svg + R"( width="10" height="10"><pattern id="p" width="1e5" height="1e5" patternUnits="userSpaceOnUse">)"
             R"svg(<rect width="1e5" height="1e5"/></pattern><rect width="10" height="10" fill="url(#p)"/></svg>)svg",
       "decode at 10x10 refused: the document could not be rendered: librsvg: rendering "
       "error: InvalidSize"},
      {"pattern tile beyond the worker's memory",
       svg + R"svg( width="100" height="100"><pattern id="p" width="30000" height="30000" patternUnits="userSpaceOnUse">)svg"
             R"svg(<rect width="10" height="10"/></pattern><rect width="100" height="100" fill="url(#p)"/></svg>)svg",
       "decode at 100x100 refused: the renderer worker exceeded the memory limit of "},
      {"size beyond single precision", svg + R"( width="3e38" viewBox="0 0 1 10"/>)",
       "decode at 512x512 refused: the document's size (3e+38 x 3e+39) is beyond what can be "
       "rendered"},
      {"librsvg panics", hostile("tile-empty-input.svg"),
       "decode at 64x64 refused: the renderer worker crashed with signal 6 (SIGABRT): "
       "thread '<unnamed>' panicked at "},
  };
  DecodeRequest thumbnail;
  thumbnail.width = thumbnail.height = 512;  // no case's proposal is larger
  for (const auto& c : cases) {
    for (const DecodeRequest& request : {DecodeRequest{}, thumbnail}) {
      SCOPED_TRACE(std::string(c.name) + (request.width == 0 ? "" : ", asked 512x512"));
      const auto result = standin::decodeBytes(host_, bytesOf(c.bytes), request);
      EXPECT_THAT(result.reason, testing::StartsWith(c.reason));
      EXPECT_THAT(result.reason, testing::Not(testing::AnyOf(HasSubstr("Rendering SVG"),
                                                             HasSubstr("Failed to parse"))));
      // The summary still closes the refusal.
      ASSERT_FALSE(result.log.empty());
      EXPECT_EQ(result.log.back().level, 3);
      EXPECT_THAT(result.log.back().text,
                  testing::AnyOf(HasSubstr("Rendering SVG to"), HasSubstr("Failed to parse")));
    }
  }
}

// What a user reads in the host's log: each refusal's lines begin with the
// operation the host called, the cause just before the host's fixed line,
// and nothing names the add-on's own classes.
TEST_F(DecodeRoad, TheHostsLogNamesTheOperationTheHostCalled) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg")";
  const struct {
    const char* name;
    std::string bytes;
    const char* cause;  // a regular expression for the cause's line
    const char* fixed;  // the host interface's line that closes the refusal
  } cases[] = {
      {"parse error", svg + R"( width="10" height="10"><g>)",
       "LoadImageFromMemory: librsvg could not parse the document: XML parse error on line 1 column [0-9]+: .*",
       "LoadImageFromMemory: Failed to parse SVG data"},
      {"no size", svg + "/>", "Decode: the document has no dimensions: .*", "Decode: Rendering SVG to 512x512 failed"},
      {"crashed worker", hostile("tile-empty-input.svg"),
       "Decode: the renderer worker crashed with signal 6 \\(SIGABRT\\).*", "Decode: Rendering SVG to 64x64 failed"},
      {"deadline", hostile("heavy-blur.svg"),
       "Decode: the renderer worker exceeded the time limit of 10000 ms of processor time and was killed",
       "Decode: Rendering SVG to [0-9]+x[0-9]+ failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = standin::decodeBytes(host_, bytesOf(c.bytes));
    std::vector<std::string> errors;
    for (const auto& line : result.log) {
      EXPECT_THAT(line.text, testing::Not(HasSubstr("RemoteDocument")));
      if (line.level >= 3) errors.push_back(line.text);
    }
    ASSERT_GE(errors.size(), 2u) << result.reason;
    EXPECT_THAT(errors[errors.size() - 2], testing::MatchesRegex(c.cause));
    EXPECT_THAT(errors.back(), testing::MatchesRegex(c.fixed));
  }
}

// Keeps the two sizes apart: the add-on is offered 2 x 2 and the proposal stays 2 x 2, while the
// host decodes at 8 x 3. The decode size need not keep the picture's proportions, and the pixels
// follow it: 8 x 3 x 4 is 96 bytes.
TEST_F(DecodeRoad, TheHostMayDecodeAtASizeOfItsOwn) {
  DecodeRequest request;
  request.width = 2;
  request.height = 2;
  request.decodeWidth = 8;
  request.decodeHeight = 3;
  const auto result = standin::decodeBytes(host_, bytesOf(kRedSquare), request);
  ASSERT_TRUE(result.decoded()) << result.reason;
  EXPECT_EQ(result.proposedWidth, 2u);
  EXPECT_EQ(result.proposedHeight, 2u);
  EXPECT_EQ(result.width, 8u);
  EXPECT_EQ(result.height, 3u);
  EXPECT_EQ(result.pixels.size(), 8u * 3u * 4u);
}

TEST_F(DecodeRoad, FilesOnDiskAreSniffedByTheirPath) {
  const std::string path = testing::TempDir() + "decode_road_square.svg";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the host reads the file.
  std::ofstream(path) << kRedSquare;
  const auto result = standin::decodeFile(host_, path);
  // Removed before the assertion, which would leave the test early and the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(result.decoded()) << result.reason;
  EXPECT_EQ(host_.files().stats(path).opens, 1);
  EXPECT_TRUE(host_.files().allClosedOnce());
}

}  // namespace
