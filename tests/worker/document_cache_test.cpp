// The documents a worker keeps parsed between requests: found by id, the
// oldest let go beyond the bounds.

#include "worker/document_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using svg::renderer::DocumentCache;
using Bytes = std::vector<uint8_t>;

// Two documents of the same length that render apart.
Bytes Square(const char* colour) {
  const std::string text = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" ") +
                           "height=\"2\"><rect width=\"2\" height=\"2\" fill=\"" + colour +
                           "\"/></svg>";
  return Bytes(text.begin(), text.end());
}
const Bytes kRed = Square("#ff0000");
const Bytes kBlue = Square("#0000ff");

// The red channel of the document's first pixel: tells which bytes were parsed.
int RedOf(const svg::renderer::RsvgDocument* document) {
  if (document == nullptr) return -1;
  std::vector<uint8_t> pixels(4 * 2 * 2);
  return document->RenderInto(pixels.data(), 2, 2) ? pixels[2] : -1;
}

TEST(DocumentCache, FindsAKeptDocumentByItsIdWithoutParsingAgain) {
  DocumentCache cache(4, 1 << 20);
  EXPECT_EQ(RedOf(cache.Get(1, kRed)), 255);
  // The id stands for the bytes: what is kept under it is what renders.
  EXPECT_EQ(RedOf(cache.Get(1, kBlue)), 255);
  EXPECT_EQ(RedOf(cache.Get(2, kBlue)), 0);
  EXPECT_EQ(cache.Size(), 2u);
}

TEST(DocumentCache, LetsTheLeastRecentlyUsedGoBeyondItsBounds) {
  DocumentCache cache(2, 1 << 20);
  cache.Get(1, kRed);
  cache.Get(2, kRed);
  cache.Get(1, kRed);   // 2 is now the least recently used
  cache.Get(3, kRed);   // ... and goes
  cache.Shrink();
  EXPECT_EQ(RedOf(cache.Get(1, kBlue)), 255) << "kept";
  EXPECT_EQ(RedOf(cache.Get(2, kBlue)), 0) << "parsed again from the bytes";

  DocumentCache small(8, kRed.size() + 1);
  small.Get(1, kRed);
  small.Get(2, kRed);
  small.Shrink();
  EXPECT_EQ(small.Size(), 1u) << "bounded by bytes";
  DocumentCache tiny(8, 1);
  tiny.Get(1, kRed);
  tiny.Shrink();
  EXPECT_EQ(RedOf(tiny.Get(1, kBlue)), 255) << "the newest stays even alone over the bound";
}

TEST(DocumentCache, KeepsNothingThatIsNoDocument) {
  DocumentCache cache(4, 1 << 20);
  const std::string html = "<html/>";
  EXPECT_EQ(cache.Get(1, Bytes(html.begin(), html.end())), nullptr);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_FALSE(cache.DropOldest());
}

}  // namespace
