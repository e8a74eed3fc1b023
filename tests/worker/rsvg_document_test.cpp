// The librsvg document module, driven in-process: parsing, the intrinsic size
// rules and the pixels it renders.

#include "worker/rsvg_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using svg::renderer::RsvgDocument;

// The parser gets a pointer and a count, so texts with zero bytes inside reach it whole. Null
// means that it refused the text.
std::unique_ptr<RsvgDocument> Parse(const std::string& text) {
  return RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Both arguments are pasted in unescaped, so they must be valid XML themselves. With empty
// attributes the root states no size at all. The xlink prefix is declared for the image tests.
std::string Svg(const std::string& attributes, const std::string& content = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
         attributes + ">" + content + "</svg>";
}

struct Pixels {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> bytes;
  // Blue, green, red, alpha of one pixel.
  std::vector<uint8_t> At(uint32_t x, uint32_t y) const {
    const auto* p = &bytes[(size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Renders into a zero-filled buffer, as the worker's shared memory is.
std::optional<Pixels> Render(const std::string& text, uint32_t width, uint32_t height) {
  // An empty result stands for a refused document as well as a failed render. Tests that need the
  // reason call Parse() and RenderInto() themselves.
  auto document = Parse(text);
  if (!document) return std::nullopt;
  // Starting with size_t makes the whole product 64 bits wide. A width or height of 0 gives an
  // empty buffer and leaves the refusal to RenderInto().
  Pixels pixels{width, height, std::vector<uint8_t>(size_t{4} * width * height, 0)};
  if (!document->RenderInto(pixels.bytes.data(), width, height)) return std::nullopt;
  return pixels;
}

using Bgra = std::vector<uint8_t>;
const Bgra kTransparent{0, 0, 0, 0};

TEST(SvgDocumentParse, RefusesWhatIsNoSvgDocument) {
  // The PNG signature is built with an explicit length of 10, since its two zero bytes would
  // otherwise end the string. The last case is a complete document with a second tag behind it,
  // which makes the whole text invalid.
  const std::string cases[] = {
      "",
      "<svg",
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
      "<svg xmlns=\"http://example.com/not-svg\"/>",
      "plain text",
      std::string("\x89PNG\r\n\x1a\n\0\0", 10),
      Svg("width=\"10\"") + "<svg>",
  };
  for (const auto& text : cases) EXPECT_EQ(Parse(text), nullptr) << text;
}

// librsvg's own reason, with the line and column of an XML error and none of
// GLib's error domain and code.
TEST(SvgDocumentParse, SaysLibrsvgsReason) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "XML parse error: Input file is too short"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g>\n<linearGradient id=\"a\">\n",
       "XML parse error on line 4 column 1: Premature end of data in tag linearGradient line 3"},
      {"<html xmlns=\"http://www.w3.org/1999/xhtml\"/>", "XML does not have <svg> root"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &error), nullptr);
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(SvgDocumentParse, ReadsNoByteBeyondTheGivenCount) {
  const std::string text = Svg("width=\"10\" height=\"10\"") + "trailing garbage <<<";
  // The position of the garbage is also the length of the valid part. The garbage follows directly
  // in memory, so a parser that read past the count would stumble over it and fail.
  const size_t valid = text.find("trailing");
  auto document = RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(text.data()), valid);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Size().width, 10.0f);
}

// `width` and `height` are the expected intrinsic size, where 0 means that the side cannot be
// determined.
struct SizeCase {
  const char* name;
  std::string document;
  float width;
  float height;
};

// Named in test output; the document text would be noise.
void PrintTo(const SizeCase& size_case, std::ostream* out) { *out << size_case.name; }

class IntrinsicSize : public testing::TestWithParam<SizeCase> {};

TEST_P(IntrinsicSize, FollowsTheSizeRules) {
  auto document = Parse(GetParam().document);
  ASSERT_NE(document, nullptr);
  // Compared with a few units of rounding allowed, since conversions such as 2.54cm to 96 pixels
  // need not come out exact.
  EXPECT_FLOAT_EQ(document->Size().width, GetParam().width);
  EXPECT_FLOAT_EQ(document->Size().height, GetParam().height);
  // A side of 0 always comes with its reason, and only then.
  EXPECT_EQ(document->Size().unusable.empty(), GetParam().width > 0 && GetParam().height > 0)
      << document->Size().unusable;
}

// Why a side is 0, in the words a user meets in the host's log.
TEST(IntrinsicSizeReason, SaysWhyASideIsZero) {
  // The reason names just what is missing: with a width of 40 given, only the height is called
  // unusable. A viewBox that is present but empty is reported by its own numbers.
  const struct {
    std::string document;
    const char* reason;
  } cases[] = {
      {Svg(""), "the document has no dimensions: no viewBox, no usable width or height, and nothing drawn below and "
                "right of its origin"},
      {Svg("width=\"40\""), "the document has no dimensions: no viewBox, no usable height, and nothing drawn below "
                            "and right of its origin"},
      {Svg("viewBox=\"0 0 0 10\""), "the document has no dimensions: its viewBox is 0 x 10"},
  };
  for (const auto& c : cases) {
    auto document = Parse(c.document);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Size().unusable, c.reason) << c.document;
    std::vector<uint8_t> pixels(4 * 16 * 16);
    std::string error;
    // The render refuses for the same cause and must say so in the same words, so the buffer's 16
    // x 16 size plays no part.
    EXPECT_FALSE(document->RenderInto(pixels.data(), 16, 16, &error));
    EXPECT_EQ(error, c.reason);
  }
}

// The right and bottom edges lie at 10 + 30 = 40 and 20 + 20 = 40. Measured from the origin the
// ink is therefore 40 x 40, although the rectangle itself is 30 x 20. Without a fill it is drawn
// in black.
const std::string kRectAt10And20 = "<rect x=\"10\" y=\"20\" width=\"30\" height=\"20\"/>";

// Absolute units count 96 pixels to the inch, so 25.4mm and 72pt are both 96 and 6pc is 6 * 16.
// The em cases assume a 12 pixel font and an ex of half that: 2em is 24, 3ex is 18. With a
// viewBox, a missing, percentage or rejected side follows its ratio: width 80 over 40 x 20 gives
// height 40. Without one, it reaches from the origin to the far edge of the ink; a rectangle
// ending at x = -30 leaves width 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, IntrinsicSize,
    testing::Values(
        SizeCase{"Pixels", Svg("width=\"100\" height=\"50\""), 100, 50},
        SizeCase{"Unitless_fractions", Svg("width=\"100.4\" height=\"0.25\""), 100.4f, 0.25f},
        SizeCase{"Inches_centimetres", Svg("width=\"1in\" height=\"2.54cm\""), 96, 96},
        SizeCase{"Millimetres_points", Svg("width=\"25.4mm\" height=\"72pt\""), 96, 96},
        SizeCase{"Picas", Svg("width=\"6pc\" height=\"3pc\""), 96, 48},
        SizeCase{"Em_and_ex", Svg("width=\"2em\" height=\"3ex\""), 24, 18},
        SizeCase{"ViewBoxOnly", Svg("viewBox=\"5 5 40 20\""), 40, 20},
        SizeCase{"WidthAndViewBox", Svg("width=\"80\" viewBox=\"0 0 40 20\""), 80, 40},
        SizeCase{"HeightAndViewBox", Svg("height=\"40\" viewBox=\"0 0 40 20\""), 80, 40},
        SizeCase{"WidthPercentHeightAndViewBox",
                 Svg("width=\"50%\" height=\"10\" viewBox=\"0 0 40 20\""), 20, 10},
        SizeCase{"PercentagesAndViewBox", Svg("width=\"50%\" height=\"50%\" viewBox=\"0 0 40 20\""),
                 40, 20},
        SizeCase{"RejectedValuesAndViewBox",
                 Svg("width=\"wide\" height=\"-5\" viewBox=\"0 0 40 20\""), 40, 20},
        SizeCase{"NoSizeTakesTheInkEdges", Svg("", kRectAt10And20), 40, 40},
        SizeCase{"WidthOnlyTakesTheInkBottom", Svg("width=\"80\"", kRectAt10And20), 80, 40},
        SizeCase{"PercentagesWithoutViewBoxTakeTheInk",
                 Svg("width=\"100%\" height=\"100%\"", kRectAt10And20), 40, 40},
        SizeCase{"InkLeftOfTheOriginIsZero",
                 Svg("", "<rect x=\"-50\" y=\"5\" width=\"20\" height=\"10\"/>"), 0, 15},
        SizeCase{"EmptyDocument", Svg(""), 0, 0},
        SizeCase{"PrefixedRoot",
                 "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"9\"/>", 7, 9}),
    [](const testing::TestParamInfo<SizeCase>& param_info) {
      // Test names may hold letters, digits and underscores and must differ within the suite, so a
      // new case needs a name of that form.
      return std::string(param_info.param.name);
    });

TEST(SvgDocumentRender, WritesPremultipliedBgra) {
  const auto opaque = Render(
      Svg("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\" fill=\"#336699\"/>"), 4, 4);
  ASSERT_TRUE(opaque);
  // The colour's hex digits come out in reverse byte order, with blue first.
  EXPECT_EQ(opaque->At(2, 2), (Bgra{0x99, 0x66, 0x33, 0xff}));

  const auto translucent =
      Render(Svg("width=\"4\" height=\"4\"",
                 "<rect width=\"4\" height=\"4\" fill=\"red\" fill-opacity=\"0.5\"/>"),
             4, 4);
  ASSERT_TRUE(translucent);
  // Half of 255 is 127.5, so an alpha of 127 or 128 is fine. Full red multiplied by that alpha
  // equals the alpha itself, so the two bytes must match exactly.
  const Bgra pixel = translucent->At(1, 1);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], pixel[3]) << "red premultiplied by its alpha";
  EXPECT_NEAR(pixel[3], 128, 1);
}

TEST(SvgDocumentRender, LeavesUncoveredPixelsTransparent) {
  const auto pixels =
      Render(Svg("width=\"10\" height=\"10\"", "<rect width=\"5\" height=\"10\"/>"), 10, 10);
  ASSERT_TRUE(pixels);
  // Column 2 lies inside the rectangle, which is 5 wide and black by default; column 7 lies
  // outside it.
  EXPECT_EQ(pixels->At(2, 5), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(pixels->At(7, 5), kTransparent);
}

TEST(SvgDocumentRender, StretchesTheIntrinsicBoxOverTheWholeBitmap) {
  // Left half red, right half blue; at 200 x 100 the boundary moves to x = 100.
  const std::string halves = Svg("width=\"100\" height=\"100\"",
                                 "<rect width=\"50\" height=\"100\" fill=\"red\"/>"
                                 "<rect x=\"50\" width=\"50\" height=\"100\" fill=\"blue\"/>");
  const Bgra red{0, 0, 255, 255};
  const Bgra blue{255, 0, 0, 255};
  const auto wide = Render(halves, 200, 100);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->At(0, 99), red);
  // Columns 98 and 101 keep a pixel's distance from the boundary at 100, where the two colours may
  // blend.
  EXPECT_EQ(wide->At(98, 50), red);
  EXPECT_EQ(wide->At(101, 50), blue);
  EXPECT_EQ(wide->At(199, 0), blue);

  // A document sized by its ink alone is scaled the same way.
  const auto ink = Render(Svg("", kRectAt10And20), 80, 80);
  ASSERT_TRUE(ink);
  // The 40 x 40 ink box is doubled, so the rectangle now spans (20, 40) to (80, 80). (79, 79) is
  // its last pixel and (19, 39) lies just outside its top left corner.
  EXPECT_EQ(ink->At(79, 79), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(ink->At(19, 39), kTransparent);
}

TEST(SvgDocumentRender, DrawsOnlyDataUrlImages) {
  // TEST_DATA_DIR comes from the build. The loop below names this file as a plain path and as a
  // file URL, and then by its bare name.
  const std::string png = std::string(TEST_DATA_DIR) + "/renderer/blue-2x2.png";
  const std::string data_url =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEElEQVR4nGNgYPj/"
      "H4KhDAA/0gf5tBJPzQAAAABJRU5ErkJggg==";
  const auto image = [](const std::string& href) {
    return Svg("width=\"8\" height=\"8\"",
               "<image width=\"8\" height=\"8\" xlink:href=\"" + href + "\"/>");
  };
  const auto drawn = Render(image(data_url), 8, 8);
  ASSERT_TRUE(drawn);
  // The data URL has to work first: without this check, the transparent results below could also
  // mean that images are not drawn at all.
  EXPECT_EQ(drawn->At(4, 4), (Bgra{255, 0, 0, 255}));

  for (const std::string& href : {png, "file://" + png, std::string("blue-2x2.png")}) {
    const auto pixels = Render(image(href), 8, 8);
    // An image that is not loaded does not fail the render; its place just stays empty.
    ASSERT_TRUE(pixels) << href;
    EXPECT_EQ(pixels->At(4, 4), kTransparent) << href;
  }
}

TEST(SvgDocumentRender, RefusesWhatItCannotDraw) {
  struct Case {
    std::string document;
    uint32_t width;
    uint32_t height;
  };
  // A size of 0 on one side is enough to refuse, in the document as well as in the bitmap. Cairo's
  // image surfaces end at 32767 pixels a side, which 40000 exceeds.
  const Case cases[] = {
      {Svg(""), 512, 512},                             // intrinsic size 0 x 0
      {Svg("width=\"0\" height=\"10\""), 16, 16},      // one intrinsic side 0
      {Svg("width=\"10\" height=\"10\""), 0, 16},      // no pixels
      {Svg("width=\"10\" height=\"10\""), 16, 40000},  // beyond cairo's surfaces
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Render(c.document, c.width, c.height))
        << c.document << " at " << c.width << "x" << c.height;
  }
}

TEST(SvgDocumentRender, SaysWhyLibrsvgRefused) {
  // A scale of 0 cannot be inverted. The document still parses and has a usable size, so the
  // failure arises while drawing and the message comes from librsvg instead of the size rules.
  const std::string document =
      Svg("width=\"10\" height=\"10\"",
          "<clipPath id=\"c\" transform=\"scale(0)\"><rect width=\"5\" height=\"5\"/></clipPath>"
          "<rect width=\"10\" height=\"10\" clip-path=\"url(#c)\"/>");
  // Parsed and rendered by hand, because Render() drops the error text.
  auto parsed = Parse(document);
  ASSERT_NE(parsed, nullptr);
  std::vector<uint8_t> pixels(4 * 16 * 16);
  std::string error;
  EXPECT_FALSE(parsed->RenderInto(pixels.data(), 16, 16, &error));
  EXPECT_EQ(error, "librsvg: rendering error: InvalidMatrix");
}

}  // namespace

namespace {

TEST(LibraryComplaints, AreNotedUntilAsked) {
  // The note is shared by the whole process. This call clears what earlier tests may have left, so
  // the next answer is about this test's render alone.
  svg::renderer::LibrariesComplainedSinceLastAsked();
  // A font at an extreme size fails to load in FreeType, and Pango says so.
  Render(Svg("width=\"64\" height=\"64\"", "<text y=\"40\" font-size=\"800000\">A</text>"), 64, 64);
  // Whether the render itself succeeded does not matter here; the complaint alone is tested.
  EXPECT_TRUE(svg::renderer::LibrariesComplainedSinceLastAsked());
  EXPECT_FALSE(svg::renderer::LibrariesComplainedSinceLastAsked()) << "asking forgets";
  // A plain render must leave no note, or the answer would say nothing about a particular
  // document.
  ASSERT_TRUE(Render(Svg("width=\"4\" height=\"4\"", kRectAt10And20), 4, 4));
  EXPECT_FALSE(svg::renderer::LibrariesComplainedSinceLastAsked());
}

}  // namespace
