// When the add-on renders a picture ahead of the host's decode.
#include "render_ahead_policy.h"

#include <gtest/gtest.h>

namespace {

using svg::RenderAheadPolicy;

TEST(RenderAheadPolicy, TrustsAHostUntilItsLoadsGoUndecoded) {
  RenderAheadPolicy policy;
  EXPECT_TRUE(policy.Advised(256, 256));
  EXPECT_TRUE(policy.Advised(512, 512));
  EXPECT_FALSE(policy.Advised(513, 512)) << "thumbnails only";

  int misses = 0;
  while (policy.Advised(64, 64) && misses < 100) {
    policy.Record(false);
    ++misses;
  }
  EXPECT_LE(misses, 8) << "a host that only loads pays for a few renders at most";

  int hits = 0;
  while (!policy.Advised(64, 64) && hits < 100) {
    policy.Record(true);
    ++hits;
  }
  EXPECT_LE(hits, 8) << "a host that starts decoding what it loads gets them back";
}

TEST(RenderAheadPolicy, KeepsRenderingAheadForAHostThatMostlyDecodes) {
  RenderAheadPolicy policy;
  for (int i = 0; i < 100; ++i) policy.Record(i % 4 != 0);  // three of four decoded
  EXPECT_TRUE(policy.Advised(128, 128));
}

}  // namespace
