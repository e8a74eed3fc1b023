// Loading a document and the size the add-on proposes for it: the document's
// own size, the default, the bound on the longer side, the fit to the host's
// proposal, rounding, and parse failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_offers.h"
#include "picture_test_support.h"
#include "wire/sandbox_layers.h"

namespace {

using picture_test::kParseFailed;
using picture_test::Line;
using picture_test::linesOf;
using picture_test::PictureTest;
using picture_test::Size;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;

// Both arguments are spliced in verbatim, without escaping, so the caller must pass well-formed
// XML, quotes included, unless the test wants a broken document. With no content the result is an
// empty root element.
std::string svg(const std::string& attributes, const std::string& content = "") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + attributes + ">" + content + "</svg>";
}

struct ProposalCase {
  const char* name;
  std::string document;
  // Handed to the load as the host's wish. {0, 0} stands for no proposal, and a proposal with just
  // one side set counts as none: {300, 0} leaves a 1000 x 500 document at 1000 x 500.
  Size proposal;
  Size expected;
};

class SizeProposal : public PictureTest {
 protected:
  // Each case gets a picture of its own, so no size or document carries over from the case before.
  // A load that fails ends this helper at its ASSERT, and the cases after it do not run.
  void expectProposals(const std::vector<ProposalCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto picture = newPicture();
      // The load reads the proposal from this variable and writes its answer back into it, hence
      // the copy of the constant case.
      Size size = c.proposal;
      ASSERT_TRUE(picture_test::load(*picture, c.document, size));
      EXPECT_EQ(size, c.expected);
    }
  }
};

// The order is own size or 512 x 512 default, bound to 4096, fit to the proposal, then rounding
// with a floor of 1. So 1000 x 10000 scales by 0.4096 to 409.6 x 4096, giving 410 x 4096; 8192 x
// 2048 becomes 4096 x 1024, then 2048 x 512. One unusable side discards both: width 0 with height
// 300 gives the default square, which a 256 x 128 proposal shrinks to 128 x 128. The largest float
// is about 3.4e38, so 3e38 is still bounded while 1e39 falls to the default.
TEST_F(SizeProposal, FromTheDocumentsOwnSize) {
  expectProposals({
      {"own size, no proposal", svg(R"(width="100" height="50")"), {0, 0}, {100, 50}},
      {"longer side bound to 4096", svg(R"(width="8192" height="2048")"), {0, 0}, {4096, 1024}},
      {"taller side bound to 4096", svg(R"(width="1000" height="10000")"), {0, 0}, {410, 4096}},
      {"longer side of exactly 4096", svg(R"(width="4096" height="3000")"), {0, 0}, {4096, 3000}},
      {"larger proposal never enlarges", svg(R"(width="1000" height="500")"), {1920, 1080}, {1000, 500}},
      {"smaller proposal shrinks", svg(R"(width="1000" height="500")"), {300, 300}, {300, 150}},
      {"proposal without height ignored", svg(R"(width="1000" height="500")"), {300, 0}, {1000, 500}},
      {"proposal without width ignored", svg(R"(width="1000" height="500")"), {0, 300}, {1000, 500}},
      {"bound, then fit", svg(R"(width="8192" height="2048")"), {2048, 2048}, {2048, 512}},
      {"rounding to nearest", svg(R"(width="100.4" height="100.5")"), {0, 0}, {100, 101}},
      {"tiny size becomes 1", svg(R"(width="0.2" height="0.2")"), {0, 0}, {1, 1}},
      {"side fitted below 1 becomes 1", svg(R"(width="4096" height="1")"), {100, 100}, {100, 1}},
      {"zero width, default", svg(R"(width="0" height="300")"), {0, 0}, {512, 512}},
      {"zero width, default then fit", svg(R"(width="0" height="300")"), {256, 128}, {128, 128}},
      {"negative height, default", svg(R"(width="300" height="-20")"), {0, 0}, {512, 512}},
      {"width beyond single precision, default", svg(R"(width="1e39" height="10")"), {0, 0}, {512, 512}},
      {"huge but finite, bound", svg(R"(width="3e38" height="1.5e38")"), {0, 0}, {4096, 2048}},
  });
}

// A missing side follows from the viewBox ratio: width 80 with a 40 x 30 box gives 80 * 30 / 40 =
// 60. A percentage counts as a missing side. Without a viewBox the content is measured from the
// origin, not from its own corner: a rect at 10,20 of 30 x 20 reaches 40,40. Content without
// extent leads to the default.
TEST_F(SizeProposal, DerivedFromTheViewBoxOrTheContent) {
  expectProposals({
      {"viewBox only", svg(R"(viewBox="0 0 40 30")"), {0, 0}, {40, 30}},
      {"viewBox offset plays no part", svg(R"(viewBox="-100 50 40 30")"), {0, 0}, {40, 30}},
      {"width with viewBox", svg(R"(width="80" viewBox="0 0 40 30")"), {0, 0}, {80, 60}},
      {"height with viewBox", svg(R"(height="60" viewBox="0 0 40 30")"), {0, 0}, {80, 60}},
      {"percentages with viewBox", svg(R"(width="50%" height="200%" viewBox="0 0 40 30")"), {0, 0}, {40, 30}},
      {"percentage width, absolute height, viewBox",
       svg(R"(width="50%" height="60" viewBox="0 0 40 30")"),
       {0, 0},
       {80, 60}},
      {"width and height win over viewBox", svg(R"(width="10" height="20" viewBox="0 0 40 30")"), {0, 0}, {10, 20}},
      {"no size and no viewBox: content's far edges",
       svg("", R"(<rect x="10" y="20" width="30" height="20"/>)"),
       {0, 0},
       {40, 40}},
      {"width only, height from content",
       svg(R"(width="70")", R"(<rect x="10" y="20" width="30" height="20"/>)"),
       {0, 0},
       {70, 40}},
      {"empty document", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", {0, 0}, {512, 512}},
      {"empty document fitted", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", {100, 200}, {100, 100}},
  });
}

TEST_F(SizeProposal, FromAbsoluteUnits) {
  expectProposals({
      {"px and unitless", svg(R"(width="20px" height="30")"), {0, 0}, {20, 30}},
      {"in and pt", svg(R"(width="1in" height="72pt")"), {0, 0}, {96, 96}},
      {"cm and mm", svg(R"(width="2.54cm" height="25.4mm")"), {0, 0}, {96, 96}},
      {"pc", svg(R"(width="6pc" height="1pc")"), {0, 0}, {96, 16}},
      {"em is 12px", svg(R"(width="10em" height="1em")"), {0, 0}, {120, 12}},
      {"ex is 6px", svg(R"(width="10ex" height="1ex")"), {0, 0}, {60, 6}},
      {"mm to nearest", svg(R"(width="10mm" height="1mm")"), {0, 0}, {38, 4}},
  });
}

// Neither a misleading extension nor a path that does not exist may change the outcome: the bytes
// alone decide both the size and the refusal.
TEST_F(SizeProposal, TheDescriptionHasNoInfluence) {
  const std::string document = svg(R"(width="1000" height="500")");
  for (const char* description : {"", "picture.svg", "picture.png", "image/svg+xml", "/no/such/dir/x.svgz"}) {
    SCOPED_TRACE(description);
    auto picture = newPicture();
    Size size{300, 300};
    EXPECT_TRUE(picture_test::load(*picture, document, size, description));
    EXPECT_EQ(size, (Size{300, 150}));
    // Differs from the 300 x 150 just computed, so a refused load that wrote back the earlier
    // size, or zeros, would show.
    Size unchanged{7, 9};
    EXPECT_FALSE(picture_test::load(*picture, "no svg", unchanged, description));
    EXPECT_EQ(unchanged, (Size{7, 9}));
  }
}

class ParseFailure : public PictureTest {};

// librsvg's reason, with the line and column of an XML error, comes as one
// error just before the refusal.
TEST_F(ParseFailure, IsLoggedWithLibrsvgsReasonAndLeavesTheSizeUntouched) {
  struct Case {
    const char* name;
    std::string bytes;
    // Compared as a prefix, so whatever follows these words in the logged line is free to vary.
    const char* reason;
  };
  // Where the input ends too early, the column is one past its last character: "<svg" has 4
  // characters and fails at column 5, the XML declaration has 21 and fails at 22. A root of
  // another name is well-formed XML, so its reason carries no position.
  const std::vector<Case> cases = {
      {"empty input", "", "XML parse error: Input file is too short"},
      {"plain text", "plain text", "XML parse error on line 1 column 1: Start tag expected"},
      {"unclosed root", "<svg", "XML parse error on line 1 column 5: Couldn't find end of Start Tag svg"},
      {"malformed xml", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect></svg>)",
       "XML parse error on line 1 column 53: Premature end of data in tag svg line 1"},
      {"root is not svg", R"(<html xmlns="http://www.w3.org/1999/xhtml"/>)", "XML does not have <svg> root"},
      {"xml declaration only", R"(<?xml version="1.0"?>)", "XML parse error on line 1 column 22: Start tag expected"},
  };
  // The add-on says once per process which layers of its sandbox the kernel
  // lacks (Landlock's network rules and scopes on Debian 12's 6.1): the
  // first load here, unless an earlier test of this process had it.
  const uint32_t lacking = kernel_offers::LayersTheKernelLacks();
  const Line kernelWarning{picture_test::kWarning,
                           "LoadImageFromMemory: the renderer worker runs without " +
                               svg::sandbox::MissingLayerNames(lacking) +
                               ": this kernel does not offer them"};
  size_t warnings = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = newPicture();
    // Opened after the picture exists, so that what the load logs is what gets compared.
    standin::LogSink::Capture capture(host_.log());
    Size size{123, 45};
    EXPECT_FALSE(picture_test::load(*picture, c.bytes, size));
    EXPECT_EQ(size, (Size{123, 45}));
    std::vector<Line> lines = linesOf(capture);
    // Only a warning that comes first is taken out. One anywhere else, or a second in the same
    // load, stays in the list and fails the exact match below.
    if (lacking != 0 && !lines.empty() && lines.front() == kernelWarning) {
      ++warnings;
      lines.erase(lines.begin());
    }
    const std::string cause =
        std::string("LoadImageFromMemory: librsvg could not parse the document: ") + c.reason;
    // Exactly two lines in this order: the cause, then the refusal.
    EXPECT_THAT(lines, ElementsAre(Field(&Line::text, testing::StartsWith(cause)), kParseFailed));
    // The expectation above does not stop the test, and front() on an empty vector is undefined.
    if (!lines.empty()) {
      EXPECT_EQ(lines.front().level, picture_test::kError);
    }
  }
  // Zero is fine too: the kernel may lack nothing, or an earlier test may have drawn the warning.
  EXPECT_LE(warnings, 1u) << "the kernel's missing layers are named more than once";
}

TEST_F(ParseFailure, DropsTheDocumentLoadedBefore) {
  auto picture = newPicture();
  Size size{0, 0};
  ASSERT_TRUE(picture_test::load(*picture, host_test::kRedSquare, size));
  ASSERT_TRUE(picture_test::decode(*picture, size, standin::kFormatRgba).ok);

  // A separate variable, so that `size` keeps the good document's dimensions and the decodes below
  // cannot fail merely for a bad size.
  Size untouched{0, 0};
  EXPECT_FALSE(picture_test::load(*picture, "<svg", untouched));

  // Starts after the failed load, whose own error lines would otherwise break the check that
  // refused decodes log nothing.
  standin::LogSink::Capture capture(host_.log());
  for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba, 2}) {
    const auto decoded = picture_test::decode(*picture, size, format);
    EXPECT_FALSE(decoded.ok);
    // The buffer still holds its fill pattern throughout, so a refused decode wrote no pixel.
    EXPECT_THAT(decoded.pixels, testing::Each(picture_test::kPattern));
  }
  EXPECT_THAT(linesOf(capture), IsEmpty());
}

// The failed load must leave `size` at {0, 0}; the second load then sees no proposal and reports
// the square's own 4 x 4.
TEST_F(ParseFailure, ALaterGoodLoadMakesTheInstanceUsableAgain) {
  auto picture = newPicture();
  Size size{0, 0};
  EXPECT_FALSE(picture_test::load(*picture, "<svg", size));
  ASSERT_TRUE(picture_test::load(*picture, host_test::kRedSquare, size));
  EXPECT_EQ(size, (Size{4, 4}));
  EXPECT_TRUE(picture_test::decode(*picture, size, standin::kFormatRgba).ok);
}

}  // namespace
