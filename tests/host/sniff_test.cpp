// Recognising SVG files by their first 511 bytes, read through the host's
// file services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

// A comment of exactly `length` bytes, so that what follows it starts at a
// known offset; its filler holds neither marker.
std::string commentOf(std::size_t length) { return "<!--" + std::string(length - 7, ' ') + "-->"; }

// Gives each character a zero high byte, so "<svg" becomes 3C 00 73 00 76 00 67 00 and neither
// marker appears as adjacent bytes. It holds for ASCII input only.
std::string utf16le(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += std::string{c, '\0'};
  return wide;
}

const std::string kSvgStart = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";

// The name serves as trace text and also as the file's name in the host, so it has to be unique
// within a test. The bytes are a std::string because some cases contain zero bytes.
struct SniffCase {
  const char* name;
  std::string bytes;
  bool supported;
};

class Sniffing : public PictureTest {};

TEST_F(Sniffing, LooksForEitherMarkerInTheFirst511Bytes) {
  // The boundary cases count from 1. A comment of 507 bytes puts the four bytes of <svg at 508 to
  // 511, still inside the window, and 508 bytes push the g out to 512. <?xml is one byte longer,
  // so its limit lies one byte earlier, at 506. The zero byte cases show that the search ends at
  // the first zero, even with a marker close behind it.
  const std::vector<SniffCase> cases = {
      {"the four bytes <svg", "<svg", true},
      {"<?xml alone", "<?xml", true},
      {"any xml document", R"(<?xml version="1.0"?><html/>)", true},
      {"an svg document", kSvgStart, true},
      {"svg behind a long comment", commentOf(600) + kSvgStart, false},
      {"<svg ending at byte 511", commentOf(507) + kSvgStart, true},
      {"<svg ending at byte 512", commentOf(508) + kSvgStart, false},
      {"<?xml ending at byte 511", commentOf(506) + "<?xml?>", true},
      {"<?xml ending at byte 512", commentOf(507) + "<?xml?>", false},
      {"capital <SVG", R"(<SVG xmlns="http://www.w3.org/2000/svg"/>)", false},
      {"capital <?XML", R"(<?XML version="1.0"?><SVG/>)", false},
      {"zero byte first", std::string(1, '\0') + kSvgStart, false},
      {"zero byte between comment and marker", "<!-- -->" + std::string(1, '\0') + "<?xml?>" + kSvgStart, false},
      {"16-bit text", utf16le(kSvgStart), false},
      {"16-bit text with byte order mark", "\xFF\xFE" + utf16le(kSvgStart), false},
      {"empty file", "", false},
      {"plain text", "just some words", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Characters such as < and ? do no harm here, as the file exists only in the host's memory. A
    // separate name for each case keeps the counts of opens and closes apart.
    const std::string file = std::string("sniff/") + c.name;
    host_.files().addFile(file, host_test::bytesOf(c.bytes));
    auto picture = newPicture();
    EXPECT_EQ(picture->supportedFormat(file.c_str()), c.supported);
    EXPECT_EQ(host_.files().stats(file).opens, 1);
    EXPECT_EQ(host_.files().stats(file).closes, 1);
  }
  EXPECT_TRUE(host_.files().allClosedOnce());
}

TEST_F(Sniffing, TheNameOfTheFilePlaysNoPart) {
  // Each name contradicts or says nothing about its content, so an answer taken from the extension
  // would fail here.
  const std::vector<SniffCase> cases = {
      {"picture.png", kSvgStart, true},
      {"no-extension", kSvgStart, true},
      {"picture.svg", "GIF89a", false},
      {"picture.SVGZ", "\x1f\x8b\x08", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.files().addFile(c.name, host_test::bytesOf(c.bytes));
    auto picture = newPicture();
    EXPECT_EQ(picture->supportedFormat(c.name), c.supported);
  }
  EXPECT_TRUE(host_.files().allClosedOnce());
}

TEST_F(Sniffing, AFileThatCannotBeOpenedIsNotSupportedAndNeverClosed) {
  // Otherwise the host would look for absent.svg on the real disk, and the result would depend on
  // the working directory.
  host_.files().setRealFilesServed(false);
  auto picture = newPicture();
  EXPECT_FALSE(picture->supportedFormat("absent.svg"));
  EXPECT_EQ(host_.files().stats("absent.svg").failedOpens, 1);
  EXPECT_EQ(host_.files().stats("absent.svg").closes, 0);
  // The host counts the close of a null handle as stray, so this catches a close made after the
  // failed open.
  EXPECT_EQ(host_.files().strayCloses(), 0);
}

TEST_F(Sniffing, AFileWhoseReadFailsIsNotSupportedAndStillClosed) {
  // Opening this file succeeds and reading it returns -1, so there is a handle to give back
  // although no byte arrived.
  host_.files().addUnreadableFile("unreadable.svg");
  auto picture = newPicture();
  EXPECT_FALSE(picture->supportedFormat("unreadable.svg"));
  EXPECT_EQ(host_.files().stats("unreadable.svg").closes, 1);
  EXPECT_TRUE(host_.files().allClosedOnce());
}

TEST_F(Sniffing, NothingIsLogged) {
  host_.files().addFile("yes.svg", host_test::bytesOf(kSvgStart));
  host_.files().addFile("no.svg", host_test::bytesOf("nothing here"));
  host_.files().setRealFilesServed(false);
  auto picture = newPicture();
  // Started after the picture is made, so that only lines logged by the three checks themselves
  // count.
  standin::LogSink::Capture capture(host_.log());
  picture->supportedFormat("yes.svg");
  picture->supportedFormat("no.svg");
  picture->supportedFormat("absent.svg");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
