// Text drawn inside the sandbox is the text drawn outside it, byte for byte.
// A system call that fontconfig, FreeType or pango need and the filter
// refuses does not fail a render: the glyphs come out as empty boxes, or in
// another font. Only a comparison shows it, so two children of a process
// that has not rendered yet draw the same text, one of them confined first.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"
#include "worker/rsvg_document.h"
#include "worker/warm_up.h"

namespace {

// Families, weights and styles that the warm-up does not load, and letters
// beyond Latin: each needs fontconfig to find and FreeType to open a font
// file after the filter is in place.
const std::string kText =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"112\">"
    "<rect width=\"200\" height=\"112\" fill=\"white\"/>"
    "<text x=\"4\" y=\"20\" font-family=\"sans-serif\" font-size=\"16\">Sandbox Ag 0123</text>"
    "<text x=\"4\" y=\"42\" font-family=\"serif\" font-weight=\"bold\" font-size=\"16\">Serif bold"
    "</text>"
    "<text x=\"4\" y=\"64\" font-family=\"monospace\" font-style=\"italic\" font-size=\"14\">"
    "mono italic()</text>"
    "<text x=\"4\" y=\"88\" font-size=\"18\">\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
    "\xd0\xb6\xd1\x83\xd0\xba</text>"
    "<text x=\"4\" y=\"106\" font-family=\"no such family\" font-size=\"12\">fallback</text>"
    "</svg>";
constexpr uint32_t kWidth = 200;
constexpr uint32_t kHeight = 112;
constexpr size_t kBytes = size_t{4} * kWidth * kHeight;

size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Memory that a child fills and its parent reads after it has ended.
class SharedPixels {
 public:
  SharedPixels()
      : data_(::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {}
  ~SharedPixels() {
    if (Valid()) ::munmap(data_, kBytes);
  }
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;
  bool Valid() const { return data_ != MAP_FAILED; }
  uint8_t* Data() const { return static_cast<uint8_t*>(data_); }
  std::vector<uint8_t> Copy() const { return {Data(), Data() + kBytes}; }

 private:
  void* data_;
};

enum ChildExit { kRendered = 0, kRenderFailed = 1, kLayersMissing = 2 };

[[noreturn]] void RenderInChild(bool confined, uint8_t* pixels) {
  if (confined) {
    const uint32_t missing = svg::sandbox::EnterSandbox([] { svg::renderer::WarmUpRenderer(); });
    // Only the filter matters here; a kernel without it would prove nothing.
    if ((missing & svg::sandbox::kSeccomp) != 0) ::_exit(kLayersMissing);
  }
  const auto document =
      svg::renderer::RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(kText.data()), kText.size());
  ::_exit(document && document->RenderInto(pixels, kWidth, kHeight) ? kRendered : kRenderFailed);
}

// The exit status of a child that renders kText into `pixels`.
int RenderedBy(bool confined, const SharedPixels& pixels) {
  const pid_t child = ::fork();
  if (child == 0) RenderInChild(confined, pixels.Data());
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SandboxedText, IsDrawnByteForByteAsWithoutTheSandbox) {
  // A thread pool of this process would be gone in the children, and a
  // render that waits for it would never end.
  ASSERT_EQ(ThreadCount(), 1u) << "the test must fork a single-threaded process";
  const SharedPixels plain;
  const SharedPixels confined;
  ASSERT_TRUE(plain.Valid() && confined.Valid());
  ASSERT_EQ(RenderedBy(false, plain), kRendered);
  const int status = RenderedBy(true, confined);
  if (status == kLayersMissing) GTEST_SKIP() << "this kernel has no seccomp filter to test";
  ASSERT_EQ(status, kRendered) << "the render inside the sandbox failed or the child died";

  const std::vector<uint8_t> expected = plain.Copy();
  const std::vector<uint8_t> actual = confined.Copy();
  const std::vector<uint8_t> white(kBytes, 0xff);
  ASSERT_NE(expected, white) << "no text was drawn even without the sandbox";
  size_t differing = 0;
  for (size_t i = 0; i < kBytes; ++i) differing += expected[i] != actual[i];
  EXPECT_EQ(differing, 0u) << "bytes of " << kBytes << " differ: the filter refuses a call that "
                           << "the text needs (scripts/sandbox-survey lists them)";
}

}  // namespace
