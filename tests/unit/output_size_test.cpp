// The size the add-on proposes from a document's intrinsic size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wire/output_size.h"

namespace {

struct SizeCase {
  double w, h;                  // intrinsic
  uint32_t in_width, in_height;  // the host's proposal
  uint32_t out_width, out_height;
};

// 8192x2048 without a proposal is halved to 4096x1024 by the bound of 4096. 1000x500 in 300x300 is
// scaled by 0.3 to 300x150, but it is not enlarged to fill 1920x1080, and a proposal with one zero
// side is ignored. An unusable size becomes 512x512 and is still fitted, so 0x300 in 256x128 gives
// 128x128. 100.5 rounds up to 101, and 0.2 is raised to 1.
TEST(ProposeSize, FollowsTheOrderDefaultBoundFitRound) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SizeCase cases[] = {
      {100, 50, 0, 0, 100, 50},
      {8192, 2048, 0, 0, 4096, 1024},
      {4096, 3000, 0, 0, 4096, 3000},
      {1000, 500, 1920, 1080, 1000, 500},
      {1000, 500, 300, 300, 300, 150},
      {1000, 500, 300, 0, 1000, 500},
      {1000, 500, 0, 300, 1000, 500},
      {100.4, 100.5, 0, 0, 100, 101},
      {0.2, 0.2, 0, 0, 1, 1},
      {4096, 1, 100, 100, 100, 1},
      {0, 300, 256, 128, 128, 128},
      {-5, 300, 0, 0, 512, 512},
      {300, 0, 0, 0, 512, 512},
      // Sizes beyond single precision or not numbers at all are no size.
      {inf, 100, 0, 0, 512, 512},
      {100, nan, 0, 0, 512, 512},
  };
  for (const SizeCase& c : cases) {
    // Overwritten through references, so copies keep the case intact for the message.
    uint32_t width = c.in_width, height = c.in_height;
    svg::ProposeSize(c.w, c.h, width, height);
    EXPECT_EQ(width, c.out_width) << c.w << "x" << c.h << " in " << c.in_width << "x"
                                  << c.in_height;
    EXPECT_EQ(height, c.out_height) << c.w << "x" << c.h << " in " << c.in_width << "x"
                                    << c.in_height;
  }
}

// Width is the limiting side: a proposal of 8x11 scales by about 0.008 to 8x3. Rounding up must
// not carry a side past the proposal.
TEST(ProposeSize, NeverExceedsTheHostsProposal) {
  for (uint32_t side = 1; side < 64; side += 7) {
    uint32_t width = side, height = side + 3;
    svg::ProposeSize(999.9, 333.3, width, height);
    EXPECT_LE(width, side);
    EXPECT_LE(height, side + 3);
  }
}

}  // namespace
