// The checks Decode makes before it renders: each refusal answers false,
// logs its exact message (after the trace of the request, once the format
// has passed) and leaves the host's buffer as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_test_support.h"

namespace {

using picture_test::kError;
using picture_test::kPattern;
using picture_test::Line;
using picture_test::linesOf;
using picture_test::PictureTest;
using picture_test::Size;
using picture_test::traceLine;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Opaque green has the bytes 0, 255, 0, 255 in both channel orders, so one expected pixel serves
// both formats. Packed tightly, a row takes 40 bytes and the picture 400.
const std::string kTenByTen = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                              R"(<rect width="10" height="10" fill="#00ff00"/></svg>)";

// The pitch is the distance in bytes between row starts. Because format comes last and has a
// default, four values make an RGBA request.
struct Request {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pitch;
  std::uint64_t bufSize;
  std::int32_t format = standin::kFormatRgba;
};

class DecodeChecks : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    picture_ = newPicture();
    Size size{0, 0};
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so each test can count
    // on a loaded document.
    ASSERT_TRUE(picture_test::load(*picture_, kTenByTen, size));
  }

  // Decodes into a pattern-filled buffer of the request's size (capped, as
  // the refusals tested here never need more) and answers the lines logged.
  std::vector<Line> decode(const Request& request, bool& answer, std::vector<std::uint8_t>& buffer) {
    // Only the allocation is capped at 1 MiB; the add-on is still told the full bufSize. A request
    // meant to be accepted must therefore stay within 1u << 20 bytes.
    buffer.assign(std::min<std::uint64_t>(request.bufSize, 1u << 20), kPattern);
    // Capturing starts just before the call, so the lines answered belong to this decode alone.
    standin::LogSink::Capture capture(host_.log());
    answer =
        picture_->decode(buffer.data(), request.bufSize, request.width, request.height, request.pitch, request.format);
    return linesOf(capture);
  }

  std::unique_ptr<standin::Instance> picture_;
};

// Four of these five requests differ from the plain RGBA one, and three would be refused with a
// message if a document were loaded: format 2, size 0x0 and a one-byte buffer. Silence shows that
// the missing document is noticed first.
TEST_F(DecodeChecks, WithoutADocumentNothingIsLoggedAtAll) {
  auto empty = newPicture();
  const std::vector<Request> requests = {
      {10, 10, 40, 400, standin::kFormatRgba}, {10, 10, 40, 400, standin::kFormatArgb}, {10, 10, 40, 400, 2},
      {0, 0, 0, 400, standin::kFormatRgba},    {10, 10, 40, 1, standin::kFormatRgba},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " format " << r.format);
    // The real buffer is 400 bytes whatever bufSize claims, so a write past the claimed single
    // byte would be seen.
    std::vector<std::uint8_t> buffer(400, kPattern);
    standin::LogSink::Capture capture(host_.log());
    EXPECT_FALSE(empty->decode(buffer.data(), r.bufSize, r.width, r.height, r.pitch, r.format));
    EXPECT_THAT(linesOf(capture), IsEmpty());
    EXPECT_THAT(buffer, Each(kPattern));
  }
}

TEST_F(DecodeChecks, OtherFormatsAreRefusedBeforeTheRequestIsTraced) {
  // The second request is wrong in size and buffer as well: the format is
  // still the one reported, since it is checked first.
  const std::vector<Request> requests = {{10, 10, 40, 400}, {0, 4097, 40, 1}};
  // The extremes check that the number is reported as signed decimal: -1 stays -1, and 0x7fffffff
  // appears as 2147483647.
  for (std::int32_t format : {0, 2, 4, -1, 0x7fffffff}) {
    for (Request r : requests) {
      r.format = format;
      SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " format " << format);
      bool answer = true;
      std::vector<std::uint8_t> buffer;
      const auto lines = decode(r, answer, buffer);
      EXPECT_FALSE(answer);
      const std::string message = "Decode: Unsupported target format (" + std::to_string(format) +
                                  "), only ADDON_IMG_FMT_RGBA8/A8R8G8B8 are implemented";
      // Exactly one line is expected, which also proves that no trace came before it.
      EXPECT_THAT(lines, ElementsAre(Line{kError, message}));
      EXPECT_THAT(buffer, Each(kPattern));
    }
  }
}

TEST_F(DecodeChecks, ImplausibleSizesAreRefused) {
  // The 4097 cases get buffers that fit exactly, 16388 bytes either way, so only the size limit
  // can refuse them. 4294967295 would turn into -1 if a dimension were handled as a signed 32-bit
  // number.
  const std::vector<Request> requests = {
      {0, 10, 0, 400},
      {10, 0, 40, 400},
      {0, 0, 0, 400},
      {4097, 1, 4 * 4097, 4 * 4097},
      {1, 4097, 4, 4 * 4097},
      {10, 4294967295u, 40, 400},
      {4294967295u, 10, 40, 400},
  };
  for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
    for (Request r : requests) {
      r.format = format;
      SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " format " << format);
      bool answer = true;
      std::vector<std::uint8_t> buffer;
      const auto lines = decode(r, answer, buffer);
      EXPECT_FALSE(answer);
      const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
      EXPECT_THAT(lines, ElementsAre(traceLine(r.width, r.height),
                                     Line{kError, "Decode: Refusing implausible decode size " + size}));
      EXPECT_THAT(buffer, Each(kPattern));
    }
  }
}

// The reach is pitch * (height - 1) + 4 * width, since the last row needs its pixels but not its
// padding. At pitch 64 that is 64 * 9 + 40 = 616, so 616 bytes pass and 615 do not.
TEST_F(DecodeChecks, TheBufferMustReachTheLastPixelOfTheLastRow) {
  struct Case {
    Request request;
    bool accepted;
    const char* reach;  // as the refusal reports it
  };
  // In 32 bits the two huge reaches would wrap to 12289 and 16383, both within the 1 MiB given,
  // and the decode would be accepted. The 4096 sides also show that the size limit itself is
  // allowed.
  const std::vector<Case> cases = {
      {{10, 10, 40, 400}, true, ""},
      {{10, 10, 40, 399}, false, "400"},
      {{10, 10, 64, 616}, true, ""},
      {{10, 10, 64, 615}, false, "616"},
      {{10, 1, 1000, 40}, true, ""},  // the pitch past the only row is never used
      {{10, 1, 1000, 39}, false, "40"},
      {{10, 10, 0, 40}, true, ""},  // rows overlapping in the buffer are not refused
      {{10, 10, 20, 220}, true, ""},
      {{10, 10, 20, 219}, false, "220"},
      // A reach beyond 32 bits must not wrap around to a small number.
      {{4096, 4096, 4294967295u, 1u << 20}, false, "17587891089409"},
      {{4096, 2, 4294967295u, 1u << 20}, false, "4294983679"},
  };
  for (const auto& c : cases) {
    const auto& r = c.request;
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " pitch " << r.pitch << " size " << r.bufSize);
    // Starts as the opposite of what is expected, so a result that was never stored cannot pass.
    bool answer = !c.accepted;
    std::vector<std::uint8_t> buffer;
    const auto lines = decode(r, answer, buffer);
    EXPECT_EQ(answer, c.accepted);
    if (c.accepted) {
      // An accepted request logs its trace and nothing more. Its reach is left empty in the table
      // because the message below is not built for it.
      EXPECT_THAT(lines, ElementsAre(traceLine(r.width, r.height)));
      continue;
    }
    const std::string message = "Decode: Output buffer too small: " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + " at pitch " + std::to_string(r.pitch) + " reaches " +
                                c.reach + " bytes, was given " + std::to_string(r.bufSize);
    EXPECT_THAT(lines, ElementsAre(traceLine(r.width, r.height), Line{kError, message}));
    EXPECT_THAT(buffer, Each(kPattern));
  }
}

TEST_F(DecodeChecks, RowsAreWrittenAtThePitchAndTheGapsLeftAlone) {
  for (std::int32_t format : {standin::kFormatArgb, standin::kFormatRgba}) {
    SCOPED_TRACE(format);
    // Longer than the reach of 616 bytes: what lies past the last row stays too.
    std::vector<std::uint8_t> buffer(700, kPattern);
    // The call gets the full 700 bytes as its size, so the add-on may not take bufSize as the
    // amount to fill.
    ASSERT_TRUE(picture_->decode(buffer.data(), buffer.size(), 10, 10, 64, format));
    EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin() + 616, buffer.end()), Each(kPattern));
    const std::vector<std::uint8_t> green = {0, 255, 0, 255};
    for (std::size_t row = 0; row < 10; ++row) {
      SCOPED_TRACE(row);
      const auto start = buffer.begin() + static_cast<std::ptrdiff_t>(row * 64);
      for (std::size_t x = 0; x < 10; ++x) {
        EXPECT_THAT(std::vector<std::uint8_t>(start + static_cast<std::ptrdiff_t>(4 * x),
                                              start + static_cast<std::ptrdiff_t>(4 * x + 4)),
                    ElementsAreArray(green));
      }
      // Bytes 40 to 63 of a row are its gap. The last row is left out because its gap would start
      // at 9 * 64 + 40 = 616, which the tail check above already covers.
      if (row < 9) {
        EXPECT_THAT(std::vector<std::uint8_t>(start + 40, start + 64), Each(kPattern));
      }
    }
  }
}

// One refusal comes from each check: buffer, format, then size. The valid request that follows
// must succeed without loading again.
TEST_F(DecodeChecks, ARefusalLeavesTheDocumentInPlace) {
  bool answer = true;
  std::vector<std::uint8_t> buffer;
  decode({10, 10, 40, 399}, answer, buffer);
  decode({10, 10, 40, 400, 2}, answer, buffer);
  decode({0, 10, 40, 400}, answer, buffer);
  // Each call overwrites answer and captures its own log, so the checks below see this last decode
  // only.
  const auto lines = decode({10, 10, 40, 400}, answer, buffer);
  EXPECT_TRUE(answer);
  EXPECT_THAT(lines, ElementsAre(traceLine(10, 10)));
}

}  // namespace
