// When, and at which size, the add-on renders a picture ahead of the host's
// decode.
#include "wire/render_ahead_policy.h"

#include <gtest/gtest.h>

namespace {

using svg::LoadPattern;
using svg::PixelSize;
using svg::RenderAheadPolicy;

constexpr LoadPattern kAnswered64{64, 64, 64, 64};  // asked 64x64, told 64x64
constexpr LoadPattern kNarrow64{64, 64, 48, 64};    // asked 64x64, told 48x64
constexpr PixelSize kNone{};

// How many loads of `pattern` decoded at `decoded` until the advice changes.
int LoadsUntilAdviceChanges(RenderAheadPolicy& policy, const LoadPattern& pattern,
                            PixelSize decoded) {
  const PixelSize before = policy.Advice(pattern);
  int loads = 0;
  while (policy.Advice(pattern) == before && loads < 100) {
    policy.Record(pattern, decoded);
    ++loads;
  }
  return loads;
}

TEST(RenderAheadPolicy, TrustsAHostUntilItsLoadsGoUndecoded) {
  RenderAheadPolicy policy;
  EXPECT_EQ(policy.Advice({256, 256, 256, 256}), (PixelSize{256, 256}));
  EXPECT_EQ(policy.Advice({512, 512, 512, 512}), (PixelSize{512, 512}));
  EXPECT_EQ(policy.Advice({1024, 1024, 513, 512}), kNone) << "thumbnails only";
  EXPECT_EQ(policy.Advice({0, 0, 100, 50}), (PixelSize{100, 50})) << "nothing asked";

  EXPECT_LE(LoadsUntilAdviceChanges(policy, kAnswered64, kNone), 3)
      << "a host that only loads pays for a few renders at most";
  EXPECT_EQ(policy.Advice(kAnswered64), kNone);
  EXPECT_LE(LoadsUntilAdviceChanges(policy, kAnswered64, {64, 64}), 3)
      << "a host that starts decoding what it loads gets them back";
}

TEST(RenderAheadPolicy, KeepsRenderingAheadForAHostThatMostlyDecodes) {
  RenderAheadPolicy policy;
  for (int i = 0; i < 100; ++i) {
    policy.Record(kNarrow64, i % 4 != 0 ? PixelSize{48, 64} : kNone);  // three of four decoded
    EXPECT_EQ(policy.Advice(kNarrow64), (PixelSize{48, 64})) << "after load " << i;
  }
}

// A folder of mixed sizes under one asked size: a host that decodes at the
// answer gets the told size rendered ahead, a grid of square thumbnails its
// own size, a host that decodes at sizes of its own nothing; each pattern is
// judged on its own.
TEST(RenderAheadPolicy, RendersEachPatternAtTheSizeItsDecodesCameAt) {
  constexpr LoadPattern kSmall64{64, 64, 16, 16};
  constexpr LoadPattern kWide64{64, 64, 64, 32};
  RenderAheadPolicy policy;
  for (int i = 0; i < 20; ++i) {
    policy.Record(kAnswered64, {64, 64});
    policy.Record(kNarrow64, {64, 64});  // the grid's cell
    policy.Record(kSmall64, {16, 16});   // at the answer
    policy.Record(kWide64, {40, 20});    // the host's own choice
  }
  EXPECT_EQ(policy.Advice(kAnswered64), (PixelSize{64, 64}));
  EXPECT_EQ(policy.Advice(kNarrow64), (PixelSize{64, 64}));
  EXPECT_EQ(policy.Advice(kSmall64), (PixelSize{16, 16}));
  EXPECT_EQ(policy.Advice(kWide64), kNone);
  EXPECT_EQ(RenderAheadPolicy::Advice(policy.AdvisedPatterns(), kNarrow64), (PixelSize{64, 64}))
      << "the bits a worker gets advise as the policy does";
}

}  // namespace
