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
  void SetUp() override { ASSERT_EQ(host_.create(), standin::kResultOk); }

  standin::StandInHost host_{kAddonPath};
};

std::vector<std::uint8_t> firstPixel(const standin::DecodeResult& result) {
  return {result.pixels.begin(), result.pixels.begin() + 4};
}

TEST_F(DecodeRoad, DecodesAtTheProposedSizeInEitherFormat) {
  DecodeRequest rgba;
  rgba.format = standin::kFormatRgba;
  const auto straight = standin::decodeBytes(host_, bytesOf(kRedSquare), rgba);
  const auto premultiplied = standin::decodeBytes(host_, bytesOf(kRedSquare));

  ASSERT_TRUE(straight.decoded()) << straight.reason;
  ASSERT_TRUE(premultiplied.decoded()) << premultiplied.reason;
  EXPECT_EQ(straight.width, 4u);
  EXPECT_EQ(straight.height, 4u);
  EXPECT_EQ(straight.pixels.size(), 4u * 4u * 4u);
  EXPECT_THAT(firstPixel(straight), ElementsAre(255, 0, 0, 255));
  EXPECT_THAT(firstPixel(premultiplied), ElementsAre(0, 0, 255, 255));
}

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
  bool sniff;
  DecodeStage stage;
  const char* reasonPart;
};

TEST_F(DecodeRoad, RefusalsNameTheirStageAndTheAddonsReason) {
  const std::vector<RefusalCase> cases = {
      {"not svg", "plain text", true, DecodeStage::NotSupported, "not recognised"},
      {"broken svg", "<svg", true, DecodeStage::LoadRefused, "Failed to parse SVG data"},
      {"unsniffed text", "plain text", false, DecodeStage::LoadRefused, "Failed to parse SVG data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRequest request;
    request.sniff = c.sniff;
    const auto result = standin::decodeBytes(host_, bytesOf(c.bytes), request);
    EXPECT_EQ(result.stage, c.stage);
    EXPECT_THAT(result.reason, HasSubstr(c.reasonPart));
    EXPECT_TRUE(result.pixels.empty());
  }
  EXPECT_TRUE(host_.files().allClosedOnce());
}

TEST_F(DecodeRoad, EachResultCarriesOnlyItsOwnLogLines) {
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
    EXPECT_EQ(host_.files().stats(c.path).opens + host_.files().stats(c.path).failedOpens, 0);
  }
}

TEST_F(DecodeRoad, ARefusalNamesTheCauseTheAddonLoggedBeforeItsSummary) {
  // No size and nothing drawn: proposed at 512 x 512, refused at decode
  // with the summary line alone.
  const auto empty = standin::decodeBytes(host_, bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"));
  EXPECT_EQ(empty.stage, DecodeStage::DecodeRefused);
  EXPECT_EQ(empty.reason, "decode at 512x512 refused: Decode: Rendering SVG to 512x512 failed");

  std::ifstream in(TEST_DATA_DIR "/hostile/tile-empty-input.svg", std::ios::binary);
  const std::vector<std::uint8_t> crashing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto crashed = standin::decodeBytes(host_, crashing);
  EXPECT_EQ(crashed.stage, DecodeStage::DecodeRefused);
  EXPECT_THAT(crashed.reason, HasSubstr("crashed with signal 6"));
  EXPECT_THAT(crashed.reason, testing::Not(HasSubstr("Rendering SVG")));
}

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
  std::ofstream(path) << kRedSquare;
  const auto result = standin::decodeFile(host_, path);
  std::remove(path.c_str());
  ASSERT_TRUE(result.decoded()) << result.reason;
  EXPECT_EQ(host_.files().stats(path).opens, 1);
  EXPECT_TRUE(host_.files().allClosedOnce());
}

}  // namespace
