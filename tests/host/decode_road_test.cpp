// The host's whole road for one image (create, sniff, load, decode), as the
// command-line host, the benchmarks and the fuzzer walk it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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

TEST_F(DecodeRoad, AFileThatCannotBeReadIsRefusedBeforeTheAddonSeesIt) {
  const auto result = standin::decodeFile(host_, "/nonexistent/picture.svg");
  EXPECT_EQ(result.stage, DecodeStage::Unreadable);
  EXPECT_EQ(host_.files().stats("/nonexistent/picture.svg").failedOpens, 0);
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
