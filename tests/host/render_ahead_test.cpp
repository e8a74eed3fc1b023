// A thumbnail costs one trip to the worker: the load starts the render at the
// size it proposes, and a decode at that size collects it. Whatever the host
// does instead (decode at another size, load again, never decode), it gets
// the right pixels, and renders ahead hold no more than a few workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "picture_test_support.h"

namespace {

using picture_test::decode;
using picture_test::load;
using picture_test::PictureTest;
using picture_test::Size;

// Left half red, right half blue, at any size.
const std::string kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)"
    R"(<rect width="20" height="20" fill="#ff0000"/><rect x="20" width="20" height="20" )"
    R"(fill="#0000ff"/></svg>)";

// Premultiplied BGRA: red at the left edge, blue at the right, in every row.
void ExpectHalves(const picture_test::Decoded& decoded, Size size) {
  ASSERT_TRUE(decoded.ok);
  for (std::uint32_t y : {0u, size.height - 1}) {
    const std::uint8_t* row = decoded.pixels.data() + std::size_t{4} * size.width * y;
    EXPECT_THAT(std::vector<std::uint8_t>(row, row + 4), testing::ElementsAre(0, 0, 255, 255));
    const std::uint8_t* last = row + 4 * (size.width - 1);
    EXPECT_THAT(std::vector<std::uint8_t>(last, last + 4), testing::ElementsAre(255, 0, 0, 255));
  }
}

class RenderAhead : public PictureTest {};

TEST_F(RenderAhead, EveryWayAHostGoesOnGivesTheRightPixels) {
  struct Case {
    const char* name;
    Size decode_at;   // 0 x 0: at the proposed size
    int extra_loads;  // loads of the same picture before its decode
  };
  const Case cases[] = {
      {"decode at the proposed size", {0, 0}, 0},
      {"decode at another size", {64, 16}, 0},
      {"decode larger than a thumbnail", {1200, 600}, 0},
      {"load again before the decode", {0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = newPicture();
    Size proposed{0, 0};
    for (int i = 0; i <= c.extra_loads; ++i) {
      proposed = {0, 0};
      ASSERT_TRUE(load(*picture, kHalves, proposed));
    }
    ASSERT_EQ(proposed, (Size{40, 20}));
    const Size size = c.decode_at.width == 0 ? proposed : c.decode_at;
    ExpectHalves(decode(*picture, size, standin::kFormatArgb), size);
    // And again on the same picture, now with nothing ahead.
    ExpectHalves(decode(*picture, size, standin::kFormatArgb), size);
  }
}

TEST_F(RenderAhead, PicturesDestroyedUndecodedLeaveTheNextDecodesRight) {
  for (int i = 0; i < 20; ++i) {
    auto picture = newPicture();
    Size proposed{0, 0};
    ASSERT_TRUE(load(*picture, kHalves, proposed));
  }
  auto picture = newPicture();
  Size proposed{0, 0};
  ASSERT_TRUE(load(*picture, kHalves, proposed));
  ExpectHalves(decode(*picture, proposed, standin::kFormatArgb), proposed);
}

// A host that loads many pictures to learn their sizes and decodes none must
// not tie up a worker per picture.
TEST_F(RenderAhead, AHostThatLoadsManyAndDecodesNoneHoldsFewWorkers) {
  std::vector<std::unique_ptr<standin::Instance>> pictures;
  for (int i = 0; i < 40; ++i) {
    pictures.push_back(newPicture());
    Size proposed{0, 0};
    ASSERT_TRUE(load(*pictures.back(), kHalves, proposed));
  }
  const long turns = std::max(2L, sysconf(_SC_NPROCESSORS_ONLN));
  // The idle workers (two per turn and two), those rendering ahead (one per
  // turn at most), and the one that served the last load.
  EXPECT_LE(static_cast<long>(host_test::children().size()), (2 * turns + 2) + turns + 1);
  Size size{40, 20};
  ExpectHalves(decode(*pictures.front(), size, standin::kFormatArgb), size);
}

// One host thread needs one worker: the worker that measured a picture
// renders it ahead, and a decode at another size waits for that render and
// renders again on the same worker rather than parsing on a second one.
TEST_F(RenderAhead, OneHostThreadKeepsToOneWorkerWhateverSizeItDecodesAt) {
  for (const Size decode_at : {Size{64, 16}, Size{0, 0}, Size{20, 10}, Size{64, 16}}) {
    auto picture = newPicture();
    Size proposed{0, 0};
    ASSERT_TRUE(load(*picture, kHalves, proposed));
    const Size size = decode_at.width == 0 ? proposed : decode_at;
    ExpectHalves(decode(*picture, size, standin::kFormatArgb), size);
  }
  EXPECT_EQ(host_test::children().size(), 1u);
}

}  // namespace
