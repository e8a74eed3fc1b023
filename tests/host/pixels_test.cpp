// What Decode writes: the two pixel formats and their exact relation, the
// stretch of the document over the requested size, the largest size, the
// render failure, repeated decodes, and a document that may only draw from
// its own bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture_test_support.h"

namespace {

using picture_test::Decoded;
using picture_test::kPattern;
using picture_test::Line;
using picture_test::linesOf;
using picture_test::PictureTest;
using picture_test::renderFailedLine;
using picture_test::Size;
using picture_test::traceLine;
using picture_test::unpremultiply;
using testing::Each;
using testing::ElementsAre;

using Pixel = std::array<std::uint8_t, 4>;

// Reads the four bytes in buffer order: r,g,b,a for kFormatRgba, b,g,r,a for kFormatArgb. Rows are
// taken to be packed without padding, as picture_test::decode lays them out, so `width` must be
// the width decoded at. With width 64, pixel (3, 2) starts at byte 4 * (2 * 64 + 3) = 524. The
// indexing is unchecked, so x and y must lie inside the picture.
Pixel pixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = 4 * (std::size_t{y} * width + x);
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// std::to_string promotes each byte to int, so opaque blue in r,g,b,a prints as 0,0,255,255;
// streaming a std::uint8_t directly would print a character.
std::string printed(const Pixel& p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

// Gradients with changing opacity, an overlapping translucent circle, and a
// bottom strip with nothing in it.
const std::string kTranslucent = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48">)"
                                 R"(<defs><linearGradient id="g">)"
                                 R"(<stop offset="0" stop-color="#ff8000" stop-opacity="0.03"/>)"
                                 R"(<stop offset="0.5" stop-color="#ffffff" stop-opacity="0.5"/>)"
                                 R"(<stop offset="1" stop-color="#2060ff" stop-opacity="0.9"/>)"
                                 R"(</linearGradient></defs>)"
                                 R"svg(<rect width="64" height="32" fill="url(#g)"/>)svg"
                                 R"(<circle cx="40" cy="28" r="14" fill="#30c050" fill-opacity="0.37"/>)"
                                 R"(</svg>)";

// Tests use render() as their reference too: it takes a new instance on each call, so its pixels
// cannot depend on an earlier load or decode.
class Pixels : public PictureTest {
 protected:
  // Loads `svg` on a fresh instance and decodes it at `size` in `format`.
  Decoded render(const std::string& svg, Size size, std::int32_t format) {
    auto picture = newPicture();
    Size proposed{0, 0};
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A refused load is therefore recorded and the decode still runs. The proposed size is
    // dropped, since the decode uses the caller's size.
    EXPECT_TRUE(picture_test::load(*picture, svg, proposed));
    auto decoded = picture_test::decode(*picture, size, format);
    EXPECT_TRUE(decoded.ok);
    return decoded;
  }
};

// Decodes one document in both formats and derives each straight pixel from its premultiplied one.
// For instance, b,g,r,a 64,0,128,128 must come out as r,g,b,a 255,0,128,128: (255 * 64 + 64) / 128
// = 128 for blue, and (255 * 128 + 64) / 128 = 255 for red.
TEST_F(Pixels, StraightAlphaIsThePremultipliedPixelUnpremultipliedWithRounding) {
  const Size size{64, 48};
  const auto premultiplied = render(kTranslucent, size, standin::kFormatArgb);
  const auto straight = render(kTranslucent, size, standin::kFormatRgba);
  ASSERT_TRUE(premultiplied.ok && straight.ok);

  bool sawTranslucent = false;
  bool sawTransparent = false;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Pixel bgra = pixelAt(premultiplied.pixels, size.width, x, y);
      const std::uint8_t a = bgra[3];
      sawTranslucent = sawTranslucent || (a > 0 && a < 255);
      sawTransparent = sawTransparent || a == 0;
      // The indices run 2, 1, 0 because the premultiplied pixel starts with blue and the straight
      // one with red. Alpha is carried over unchanged.
      const Pixel expected = {unpremultiply(bgra[2], a), unpremultiply(bgra[1], a), unpremultiply(bgra[0], a), a};
      const Pixel actual = pixelAt(straight.pixels, size.width, x, y);
      // Equality is exact, with no tolerance for rounding, and the fatal assertion stops at the
      // first wrong pixel instead of reporting up to 3072 of them.
      ASSERT_EQ(actual, expected) << "at " << x << "," << y << ": premultiplied b,g,r,a " << printed(bgra)
                                  << ", straight r,g,b,a " << printed(actual);
    }
  }
  // Without both kinds of pixel the relation above would prove little.
  EXPECT_TRUE(sawTranslucent);
  EXPECT_TRUE(sawTransparent);
}

// The buffer is filled with kPattern before a decode, so a zero here was written by the add-on and
// is not left over from the allocation.
TEST_F(Pixels, TransparentPixelsAreAllZeroInBothFormats) {
  const Size size{64, 48};
  for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
    SCOPED_TRACE(format);
    const auto decoded = render(kTranslucent, size, format);
    // The bottom strip holds nothing: every byte there was written as zero.
    for (std::uint32_t y = 44; y < size.height; ++y) {
      // The rectangle ends at row 32 and the circle at 28 + 14 = 42, so starting at 44 keeps two
      // rows clear of the circle's smoothed edge. Changing either shape in kTranslucent means
      // checking this bound again.
      for (std::uint32_t x = 0; x < size.width; ++x) {
        ASSERT_EQ(pixelAt(decoded.pixels, size.width, x, y), (Pixel{0, 0, 0, 0})) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(Pixels, KnownColoursInBothFormats) {
  struct Case {
    const char* fill;
    const char* opacity;
    std::uint8_t red, green, blue;  // straight colour, each 0 or 255
    std::uint8_t alpha;             // nominal; the renderer may round either way
  };
  // Nominal alpha is the opacity times 255, rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75
  // and so 64, 0.75 gives 191.25 and so 191.
  const std::vector<Case> cases = {
      {"#ff0000", "0.5", 255, 0, 0, 128},    {"#0000ff", "0.25", 0, 0, 255, 64},    {"#00ff00", "1", 0, 255, 0, 255},
      {"#ffffff", "0.1", 255, 255, 255, 26}, {"#ff00ff", "0.75", 255, 0, 255, 191},
  };
  const Size size{8, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fill) + " at " + c.opacity);
    const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)") +
                            R"(<rect width="8" height="8" fill=")" + c.fill + R"(" fill-opacity=")" + c.opacity +
                            R"("/></svg>)";
    const auto straight = render(svg, size, standin::kFormatRgba);
    const auto premultiplied = render(svg, size, standin::kFormatArgb);
    for (std::uint32_t y = 0; y < size.height; ++y) {
      for (std::uint32_t x = 0; x < size.width; ++x) {
        const Pixel rgba = pixelAt(straight.pixels, size.width, x, y);
        const Pixel bgra = pixelAt(premultiplied.pixels, size.width, x, y);
        // Only alpha gets a tolerance of one. The value actually found then serves as the expected
        // alpha in both formats, so the two must agree on it exactly.
        ASSERT_NEAR(rgba[3], c.alpha, 1) << "at " << x << "," << y;
        const std::uint8_t a = rgba[3];
        ASSERT_EQ(rgba, (Pixel{c.red, c.green, c.blue, a})) << "at " << x << "," << y;
        // A full channel premultiplies to the alpha itself, an empty one to 0.
        const auto scaled = [a](std::uint8_t channel) { return channel == 0 ? std::uint8_t{0} : a; };
        // Blue comes first here. For #ff00ff with alpha 191 the straight pixel is 255,0,255,191
        // and the premultiplied one 191,0,191,191.
        ASSERT_EQ(bgra, (Pixel{scaled(c.blue), scaled(c.green), scaled(c.red), a})) << "at " << x << "," << y;
      }
    }
  }
}

// Each requested size changes the aspect ratio of the square document. Were the ratio kept, 200 x
// 100 would show a centred 100 x 100 picture with empty margins, and the left half would cover
// columns 50 to 99 instead of 0 to 99.
TEST_F(Pixels, TheDocumentIsStretchedOverTheWholeRequestedSize) {
  struct Case {
    const char* name;
    const char* rect;  // covers one half of a 100 x 100 document
    Size size;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    bool (*inside)(std::uint32_t x, std::uint32_t y);
  };
  const std::vector<Case> cases = {
      {"left half, twice as wide",
       R"(x="0" y="0" width="50" height="100")",
       {200, 100},
       [](std::uint32_t x, std::uint32_t) { return x < 100; }},
      {"right half, twice as wide",
       R"(x="50" y="0" width="50" height="100")",
       {200, 100},
       [](std::uint32_t x, std::uint32_t) { return x >= 100; }},
      {"top half, twice as tall",
       R"(x="0" y="0" width="100" height="50")",
       {100, 200},
       [](std::uint32_t, std::uint32_t y) { return y < 100; }},
      {"left half, squeezed",
       R"(x="0" y="0" width="50" height="100")",
       {40, 100},
       [](std::uint32_t x, std::uint32_t) { return x < 20; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)") +
                            "<rect " + c.rect + R"( fill="#0000ff"/></svg>)";
    const auto decoded = render(svg, c.size, standin::kFormatRgba);
    for (std::uint32_t y = 0; y < c.size.height; ++y) {
      for (std::uint32_t x = 0; x < c.size.width; ++x) {
        // The edge of each half falls on a whole pixel, 50 * 200 / 100 = 100 or 50 * 40 / 100 =
        // 20, so there is no blended column and exact colours can be expected. A new case needs a
        // size that keeps this true.
        const Pixel expected = c.inside(x, y) ? Pixel{0, 0, 255, 255} : Pixel{0, 0, 0, 0};
        ASSERT_EQ(pixelAt(decoded.pixels, c.size.width, x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

// One decode at this size fills 4096 * 4096 * 4 = 67,108,864 bytes. The buffer belongs to the loop
// body, so the first format's pixels are freed before the second is rendered.
TEST_F(Pixels, TheLargestSizeDecodes) {
  const Size size{4096, 4096};
  for (std::int32_t format : {standin::kFormatRgba, standin::kFormatArgb}) {
    SCOPED_TRACE(format);
    const auto decoded = render(host_test::kRedSquare, size, format);
    ASSERT_TRUE(decoded.ok);
    const Pixel red = format == standin::kFormatRgba ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
    for (std::uint32_t y = 0; y < size.height; ++y) {
      for (std::uint32_t x = 0; x < size.width; ++x) {
        // A plain comparison, since the body runs 16,777,216 times per format; gtest is involved
        // only on a mismatch, where FAIL also leaves the test.
        if (pixelAt(decoded.pixels, size.width, x, y) != red) {
          FAIL() << "at " << x << "," << y << ": " << printed(pixelAt(decoded.pixels, size.width, x, y));
        }
      }
    }
  }
}

// Proposed at the default size, refused at decode with the reason first.
TEST_F(Pixels, ADocumentWithoutASizeCannotBeRendered) {
  // `missing` is the part of the expected log text that varies: the first document gives neither
  // dimension, while the second has a usable height and only its width of 0 is at fault.
  const struct {
    std::string svg;
    const char* missing;
  } documents[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", "width or height"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="300"/>)", "width"},
  };
  for (const auto& [svg, missing] : documents) {
    SCOPED_TRACE(svg);
    const Line noDimensions{picture_test::kError,
                            std::string("Decode: the document has no dimensions: no viewBox, no usable ") +
                                missing + ", and nothing drawn below and right of its origin"};
    auto picture = newPicture();
    Size size{0, 0};
    ASSERT_TRUE(picture_test::load(*picture, svg, size));
    // The load itself succeeds and proposes 512 x 512, so the refusal can only show at the decode.
    ASSERT_EQ(size, (Size{512, 512}));
    for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
      // Opened after the load and anew for each format, so that the exact, ordered list of three
      // lines below covers a single decode.
      standin::LogSink::Capture capture(host_.log());
      const auto decoded = picture_test::decode(*picture, size, format);
      EXPECT_FALSE(decoded.ok);
      EXPECT_THAT(linesOf(capture), ElementsAre(traceLine(512, 512), noDimensions, renderFailedLine(512, 512)));
      // A failed decode must leave the caller's buffer alone: each byte still holds the pattern.
      EXPECT_THAT(decoded.pixels, Each(kPattern));
    }
  }
}

TEST_F(Pixels, DecodingAgainAtAnotherSizeMatchesAFreshInstance) {
  // The last request repeats the first after two other sizes and the other format, so pixels or
  // scaling kept from a decode in between would show up as a difference.
  const std::vector<std::pair<Size, std::int32_t>> requests = {
      {{30, 20}, standin::kFormatArgb},
      {{17, 41}, standin::kFormatRgba},
      {{64, 48}, standin::kFormatRgba},
      {{30, 20}, standin::kFormatArgb},
  };
  // Loaded once for all four decodes, while each comparison picture below comes from an instance
  // of its own.
  auto reused = newPicture();
  Size proposed{0, 0};
  ASSERT_TRUE(picture_test::load(*reused, kTranslucent, proposed));
  for (const auto& [size, format] : requests) {
    SCOPED_TRACE(testing::Message() << size << " format " << format);
    const auto again = picture_test::decode(*reused, size, format);
    const auto fresh = render(kTranslucent, size, format);
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.pixels == fresh.pixels);
  }
}

// The rectangle covers the whole document, so decoding at the document's own size gives the same
// opaque colour in each pixel, corners included.
std::string solid(const char* colour, std::uint32_t width, std::uint32_t height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + w + R"(" height=")" + h + R"(">)" + R"(<rect width=")" +
         w + R"(" height=")" + h + R"(" fill=")" + colour + R"("/></svg>)";
}

TEST_F(Pixels, ALaterLoadReplacesTheDocument) {
  auto picture = newPicture();
  Size size{0, 0};
  ASSERT_TRUE(picture_test::load(*picture, solid("#ff0000", 4, 4), size));
  ASSERT_TRUE(picture_test::decode(*picture, size, standin::kFormatRgba).ok);
  // Cleared so that the size checked below has to come from the second load and cannot be the 4 x
  // 4 left by the first.
  size = {0, 0};
  ASSERT_TRUE(picture_test::load(*picture, solid("#0000ff", 8, 2), size));
  EXPECT_EQ(size, (Size{8, 2}));
  const auto decoded = picture_test::decode(*picture, size, standin::kFormatRgba);
  ASSERT_TRUE(decoded.ok);
  EXPECT_THAT(decoded.pixels,
              testing::ElementsAreArray(render(solid("#0000ff", 8, 2), size, standin::kFormatRgba).pixels));
  // The last pixel of the 8 x 2 picture, bytes 60 to 63 of 64. It pins the colour itself, which
  // the comparison with a fresh instance would not do if both were wrong in the same way.
  EXPECT_EQ(pixelAt(decoded.pixels, 8, 7, 1), (Pixel{0, 0, 255, 255}));
}

TEST_F(Pixels, InstancesAliveTogetherKeepTheirOwnDocuments) {
  const std::vector<std::pair<const char*, Pixel>> colours = {
      {"#ff0000", {255, 0, 0, 255}}, {"#00ff00", {0, 255, 0, 255}}, {"#0000ff", {0, 0, 255, 255}}};
  // Holds the instances until the test ends, so all three are loaded before the first decode and
  // stay alive throughout.
  std::vector<std::unique_ptr<standin::Instance>> pictures;
  for (const auto& colour : colours) {
    pictures.push_back(newPicture());
    Size size{0, 0};
    ASSERT_TRUE(picture_test::load(*pictures.back(), solid(colour.first, 6, 6), size));
  }
  // Interleaved, and each more than once.
  for (std::size_t round = 0; round < 2; ++round) {
    // The order 2, 0, 1 differs from the load order, so an add-on that kept just the latest
    // document would give the wrong colour within the first round.
    for (std::size_t i : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(colours[i].first);
      const auto decoded = picture_test::decode(*pictures[i], {6, 6}, standin::kFormatRgba);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(pixelAt(decoded.pixels, 6, 5, 5), colours[i].second);
      EXPECT_EQ(pixelAt(decoded.pixels, 6, 0, 0), colours[i].second);
    }
  }
}

TEST_F(Pixels, BytesBeyondTheGivenSizeAreNotRead) {
  const std::string garbage = "<unclosed & not xml";
  const std::string text = kTranslucent + garbage;
  {
    // The trailing bytes would break the parse if they were read.
    auto picture = newPicture();
    Size size{0, 0};
    ASSERT_FALSE(picture_test::load(*picture, text, size));
  }
  auto picture = newPicture();
  Size size{0, 0};
  // Calls the instance directly because the load helper passes the string's full length; here the
  // length stops where the valid document ends, with the garbage directly behind it in memory.
  ASSERT_TRUE(picture->load("picture.svg", text.data(), kTranslucent.size(), size.width, size.height));
  EXPECT_EQ(size, (Size{64, 48}));
  const auto decoded = picture_test::decode(*picture, size, standin::kFormatRgba);
  ASSERT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.pixels == render(kTranslucent, size, standin::kFormatRgba).pixels);
}

// A document may draw only from its own bytes: files it names, however it
// names them, are not read, while the same picture embedded as data draws.
class OwnBytesOnly : public Pixels {
 protected:
  void SetUp() override {
    Pixels::SetUp();
    // The process id keeps test processes running at the same time out of each other's files. The
    // trailing slash matters, since paths are built by plain concatenation with dir_.
    dir_ = testing::TempDir() + "own-bytes-only-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir_);
    // The picture, the style rule and the shape are all pure green, a colour the documents
    // themselves never ask for, so green in the output means that a resource was used.
    png_ = picture_test::solidPng(4, 4, 0, 255, 0);
    write("dot.png", std::string(png_.begin(), png_.end()));
    write("words.txt", "HELLO WORLD");
    write("style.css", "rect { fill: #00ff00 }");
    write("shape.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id="r" width="16" height="16" fill="#00ff00"/></svg>)");
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a document refers to it. Binary mode keeps the PNG bytes unaltered.
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }

  // Anything drawn at all, in any pixel.
  bool drawsSomething(const std::string& svg) {
    // Looks at alpha alone, at bytes 3, 7, 11 and so on, so black drawing counts as well:
    // 0,0,0,255 is something.
    const auto decoded = render(svg, {16, 16}, standin::kFormatRgba);
    for (std::size_t i = 3; i < decoded.pixels.size(); i += 4) {
      if (decoded.pixels[i] != 0) return true;
    }
    return false;
  }

  // Green drawn anywhere: only the named resources are green.
  bool drawsGreen(const std::string& svg) {
    const auto decoded = render(svg, {16, 16}, standin::kFormatRgba);
    for (std::size_t i = 0; i < decoded.pixels.size(); i += 4) {
      // Only fully opaque pure green matches. A blended edge pixel does not, which is enough
      // because the resources fill the whole 16 x 16 picture when they are drawn.
      if (decoded.pixels[i] == 0 && decoded.pixels[i + 1] == 255 && decoded.pixels[i + 2] == 0 &&
          decoded.pixels[i + 3] == 255) {
        return true;
      }
    }
    return false;
  }

  std::string dir_;
  // The bytes written to dot.png, kept so that the data reference embeds exactly the same picture.
  std::vector<std::uint8_t> png_;
};

// `prolog` goes ahead of the root element, where a style sheet instruction has to stand. The xlink
// and xi prefixes are declared on the root so that content using them remains well-formed XML.
std::string document(const std::string& content, const std::string& prolog = "") {
  return prolog +
         R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
         R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="16" height="16">)" +
         content + "</svg>";
}

std::string image(const std::string& attribute, const std::string& reference) {
  return R"(<image x="0" y="0" width="16" height="16" )" + attribute + R"(=")" + reference + R"("/>)";
}

TEST_F(OwnBytesOnly, ImagesComeOnlyFromDataReferences) {
  const std::string path = dir_ + "dot.png";
  const std::string data = "data:image/png;base64," + picture_test::base64(png_);
  struct Case {
    const char* name;
    std::string document;
    bool draws;
  };
  const std::vector<Case> cases = {
      {"data reference, xlink:href", document(image("xlink:href", data)), true},
      {"data reference, href", document(image("href", data)), true},
      {"path, xlink:href", document(image("xlink:href", path)), false},
      {"path, href", document(image("href", path)), false},
      {"file URL, xlink:href", document(image("xlink:href", "file://" + path)), false},
      {"file URL, href", document(image("href", "file://" + path)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two data references must draw, which shows that the renderer can decode this PNG;
    // without them, empty output for the paths could simply mean an unsupported image.
    EXPECT_EQ(drawsGreen(c.document), c.draws);
    if (!c.draws) {
      EXPECT_FALSE(drawsSomething(c.document));
    }
  }
  // Nor does the add-on ask the host for the file.
  EXPECT_EQ(host_.files().stats(path).opens + host_.files().stats(path).failedOpens, 0);
}

TEST_F(OwnBytesOnly, NoOtherKindOfReferenceReadsAFile) {
  struct Case {
    const char* name;
    std::string document;
  };
  // The fill case names `none` as its fallback, so an unresolved reference paints nothing. The two
  // style sheet cases paint a black rectangle that the rule in style.css would turn green.
  const std::vector<Case> cases = {
      {"use of an element in another file", document(R"(<use xlink:href="file://)" + dir_ + R"(shape.svg#r"/>)")},
      {"use by path", document(R"(<use xlink:href=")" + dir_ + R"(shape.svg#r"/>)")},
      {"fill from another file",
       document(R"(<rect width="16" height="16" fill="url(file://)" + dir_ + R"(shape.svg#r) none"/>)")},
      {"external style sheet",
       document(R"(<rect width="16" height="16" fill="#000000"/>)",
                R"(<?xml-stylesheet type="text/css" href="file://)" + dir_ + R"(style.css"?>)")},
      {"style sheet import", document(R"(<style>@import url("file://)" + dir_ +
                                      R"(style.css");</style><rect width="16" height="16" fill="#000000"/>)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks about green rather than about any drawing, because the black rectangles are meant to
    // appear. render() also expects the load and decode to succeed, so the reference has to be
    // ignored without the document being refused.
    EXPECT_FALSE(drawsGreen(c.document));
  }
}

TEST_F(OwnBytesOnly, IncludedTextIsNotRead) {
  // With the baseline at 14 and a size of 14, the first letters fall inside the 16 x 16 picture;
  // the rest of the words may run off the right edge.
  const std::string text = R"(<text x="0" y="14" font-size="14" fill="#000000">)";
  // The same words typed into the document draw, so fonts are there to draw
  // included ones.
  ASSERT_TRUE(drawsSomething(document(text + "HELLO</text>")));
  for (const std::string& href : {dir_ + "words.txt", "file://" + dir_ + "words.txt"}) {
    SCOPED_TRACE(href);
    // The include is the only content of the text element, so a single pixel with alpha would mean
    // that words.txt had been read.
    EXPECT_FALSE(drawsSomething(document(text + R"(<xi:include parse="text" href=")" + href + R"("/></text>)")));
  }
}

}  // namespace
