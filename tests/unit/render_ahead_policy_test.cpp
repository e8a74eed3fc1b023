// When the add-on renders a picture ahead of the host's decode.
#include "render_ahead_policy.h"

#include <gtest/gtest.h>

namespace {

using svg::LoadPattern;
using svg::RenderAheadPolicy;

constexpr LoadPattern kAnswered64{64, 64, 64, 64};  // asked 64x64, told 64x64
constexpr LoadPattern kNarrow64{64, 64, 48, 64};    // asked 64x64, told 48x64

// How many loads of `pattern` recorded as `hit` until the advice flips.
int LoadsUntilAdviceFlips(RenderAheadPolicy& policy, const LoadPattern& pattern, bool hit) {
  const bool before = policy.Advised(pattern);
  int loads = 0;
  while (policy.Advised(pattern) == before && loads < 100) {
    policy.Record(pattern, hit);
    ++loads;
  }
  return loads;
}

TEST(RenderAheadPolicy, TrustsAHostUntilItsLoadsGoUndecoded) {
  RenderAheadPolicy policy;
  EXPECT_TRUE(policy.Advised({256, 256, 256, 256}));
  EXPECT_TRUE(policy.Advised({512, 512, 512, 512}));
  EXPECT_FALSE(policy.Advised({1024, 1024, 513, 512})) << "thumbnails only";

  EXPECT_LE(LoadsUntilAdviceFlips(policy, kAnswered64, false), 3)
      << "a host that only loads pays for a few renders at most";
  EXPECT_LE(LoadsUntilAdviceFlips(policy, kAnswered64, true), 3)
      << "a host that starts decoding what it loads gets them back";
}

TEST(RenderAheadPolicy, KeepsRenderingAheadForAHostThatMostlyDecodes) {
  RenderAheadPolicy policy;
  for (int i = 0; i < 100; ++i) {
    policy.Record(kAnswered64, i % 4 != 0);  // three of four decoded
    EXPECT_TRUE(policy.Advised(kAnswered64)) << "after load " << i;
  }
}

// A grid of square thumbnails: the square pictures are decoded at the size
// proposed, the others at the grid's own size.
TEST(RenderAheadPolicy, JudgesEachPatternOfAMixedFolderOnItsOwn) {
  RenderAheadPolicy policy;
  for (int i = 0; i < 20; ++i) {
    policy.Record(kAnswered64, true);
    policy.Record(kNarrow64, false);
  }
  EXPECT_TRUE(policy.Advised(kAnswered64));
  EXPECT_FALSE(policy.Advised(kNarrow64));
}

}  // namespace
