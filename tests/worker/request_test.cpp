// The worker's request handling, driven in-process over a socket pair: what
// it accepts, what it refuses, and what it answers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "wire/memory_mapping.h"
#include "wire/protocol.h"
#include "wire/render_ahead_policy.h"
#include "wire/renderer_limits.h"
#include "wire/unique_fd.h"
#include "worker/request_channel.h"
#include "worker/request_handler.h"

namespace {

using svg::UniqueFd;
using svg::protocol::Operation;
using svg::protocol::Request;
using svg::protocol::Status;
using svg::renderer::IncomingRequest;
using svg::renderer::ReceiveResult;

// The fill covers the whole 30 x 20 page, so a correct render is red at whatever pixel a test
// samples. The 3:2 shape gives the expected sizes below: fitted inside 6 x 6 it becomes 6 x 4.
const std::string kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
    "<rect width=\"30\" height=\"20\" fill=\"red\"/></svg>";

using Bgra = std::array<uint8_t, 4>;
// Bytes in memory order: blue, green, red, alpha. Opaque red is therefore 0, 0, 255, 255.
const Bgra kRed{0, 0, 255, 255};
const Bgra kBlue{255, 0, 0, 255};
const Bgra kTransparent{0, 0, 0, 0};

// `index` counts pixels from the start of the mapping, not bytes: pixel 23 begins at byte 92.
// Nothing checks the range, so the caller keeps it inside the mapping.
Bgra Pixel(const svg::MemoryMapping& pixels, size_t index) {
  Bgra pixel;
  std::memcpy(pixel.data(), pixels.Data() + 4 * index, 4);
  return pixel;
}

// Both ends of the connection live in this process: `client_` plays the add-on, `worker_` is what
// the worker's code reads. Receive() fills `request_` and Handle() answers from it, so they are
// called in that order. `canvas_` and `documents_` last from one request to the next within a
// test.
class RequestTest : public testing::Test {
 protected:
  // Some tests call this again halfway through to get a fresh pair. It replaces only the two
  // sockets; `canvas_`, `documents_` and `request_` keep what they hold.
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_.Reset(ends[0]);
    worker_.Reset(ends[1]);
  }

  // Writes raw bytes as the add-on would, with an optional descriptor on the first.
  void Send(const void* data, size_t size, int passed_fd = -1) {
    // iovec has no const form, hence the cast; sendmsg only reads from the buffer.
    iovec io{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // The buffer is read through cmsghdr, so it needs that alignment. CMSG_SPACE counts the
    // padding after the descriptor, while the CMSG_LEN stored in the header does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passed_fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passed_fd, sizeof(int));
    }
    // A stream socket may take fewer bytes than offered; the test insists on all of them in one
    // call, since a cut message would look like a fault of the receiver.
    ASSERT_EQ(::sendmsg(client_.Get(), &message, MSG_NOSIGNAL), static_cast<ssize_t>(size));
  }

  // The header's size field is sent as given and not corrected to the document's length, which
  // lets a test announce more than it sends.
  void SendRequest(Request header, const std::string& document, int passed_fd = -1) {
    Send(&header, sizeof(header), passed_fd);
    if (!document.empty()) Send(document.data(), document.size());
  }

  ReceiveResult Receive() { return svg::renderer::ReceiveRequest(worker_.Get(), &request_); }
  svg::protocol::Response Handle() {
    return svg::renderer::HandleRequest(request_, &canvas_, &documents_);
  }

  // Sends, receives and handles one render; the status it answers.
  Status RenderOnce(const std::string& document, uint32_t width, uint32_t height, uint32_t flags,
                    int canvas_fd) {
    Request header = Header(Operation::kRender, document.size(), width, height);
    header.flags = flags;
    SendRequest(header, document, canvas_fd);
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning Status cannot do.
    EXPECT_EQ(Receive(), ReceiveResult::kRequest);
    return Handle().status;
  }

  // The values are positional and must follow the order of Request's fields. Width and height stay
  // zero for a plain measure, and each header takes the next id.
  Request Header(Operation operation, size_t size, uint32_t width = 0, uint32_t height = 0) {
    return {svg::protocol::kMagic, svg::protocol::kVersion, operation, width, height, 0, size,
            next_id_++, 0, 0, svg::protocol::kAnyProcessor, 0};
  }

  // Growing an empty memfd fills it with zeros, so a canvas starts out transparent and a red pixel
  // can only come from a render.
  static UniqueFd Memory(size_t bytes) {
    UniqueFd memory(::memfd_create("test-bitmap", MFD_CLOEXEC));
    EXPECT_EQ(::ftruncate(memory.Get(), static_cast<off_t>(bytes)), 0);
    return memory;
  }

  static inline uint64_t next_id_ = 1;
  UniqueFd client_;
  UniqueFd worker_;
  IncomingRequest request_;
  svg::renderer::Canvas canvas_;
  svg::renderer::DocumentCache documents_{4, 1 << 20};
};

TEST_F(RequestTest, MeasureAnswersTheIntrinsicSize) {
  SendRequest(Header(Operation::kMeasure, kRedSquare.size()), kRedSquare);
  ASSERT_EQ(Receive(), ReceiveResult::kRequest);
  const auto response = Handle();
  EXPECT_EQ(response.status, Status::kOk);
  EXPECT_EQ(response.width, 30.0f);
  EXPECT_EQ(response.height, 20.0f);
}

// A measure offered the render renders at the size the add-on's advice gives
// for the load: the size it proposes for the asked size, or the asked size
// (stretched), as the pattern's bits say, when the canvas holds it; the
// measurement stands either way.
TEST_F(RequestTest, AMeasureRendersAheadAtTheAdvisedSize) {
  using Patterns = svg::RenderAheadPolicy::Patterns;
  // A grid of 6x6 cells decodes this square's 6x4 proposal at 6x6.
  svg::RenderAheadPolicy grid;
  // One load recorded three times gives the policy its advice. The cases below expect it to apply
  // at an asked size of 6 and to leave an asked size of 60 at the proposal.
  for (int load = 0; load < 3; ++load) grid.Record({6, 6, 6, 4}, {6, 6});
  const uint64_t all = ~uint64_t{0};
  const std::string sizeless = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  // `document` is a reference, so the loop can tell by address whether a case uses kRedSquare.
  struct Case {
    const char* name;
    const std::string& document;
    uint32_t asked;  // square
    Patterns advised;
    size_t canvas_bytes;
    uint32_t rendered_width;
    uint32_t rendered_height;
  };
  // The proposal for 30 x 20 asked at 6 scales by the smaller of 6/30 and 6/20, giving 6 x 4.
  // Asked at 60 the scale would be 2, but the proposal stays 30 x 20. The last canvas has 95 bytes
  // where 6 x 4 pixels need 96.
  const Case cases[] = {
      {"the proposal, fit inside the asked size", kRedSquare, 6, {all, all}, 6 * 6 * 4, 6, 4},
      {"the proposal, never enlarged", kRedSquare, 60, {all, 0}, 60 * 60 * 4, 30, 20},
      {"nothing advised", kRedSquare, 6, {0, 0}, 6 * 6 * 4, 0, 0},
      {"the asked size, where decodes came at it", kRedSquare, 6, grid.AdvisedPatterns(),
       6 * 6 * 4, 6, 6},
      {"another pattern's advice unchanged", kRedSquare, 60, grid.AdvisedPatterns(),
       60 * 60 * 4, 30, 20},
      {"no usable size", sizeless, 6, {all, all}, 6 * 6 * 4, 0, 0},
      {"canvas too small", kRedSquare, 6, {all, 0}, 6 * 4 * 4 - 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd memory = Memory(c.canvas_bytes);
    Request header = Header(Operation::kMeasure, c.document.size(), c.asked, c.asked);
    header.flags = svg::protocol::kRenderAhead;
    header.ahead_at_proposal = c.advised.at_proposal;
    header.ahead_at_asked = c.advised.at_asked;
    SendRequest(header, c.document, memory.Get());
    ASSERT_EQ(Receive(), ReceiveResult::kRequest);
    const auto response = Handle();
    // The status is kOk in every case, also when nothing could be rendered ahead: only the
    // rendered size tells the two apart.
    EXPECT_EQ(response.status, Status::kOk);
    EXPECT_EQ(response.width, &c.document == &kRedSquare ? 30.0f : 0.0f);
    EXPECT_EQ(response.rendered_width, c.rendered_width);
    EXPECT_EQ(response.rendered_height, c.rendered_height);
    // A rendered width of zero means that no pixels were drawn, so there is nothing to map.
    if (c.rendered_width == 0) continue;
    const size_t pixel_count = size_t{c.rendered_width} * c.rendered_height;
    // Rows are packed at the rendered width, not at the asked one. 30 x 20 in a canvas for 60 x 60
    // fills the first 600 pixels, and the last of them is pixel 599.
    const svg::MemoryMapping pixels(memory.Get(), 4 * pixel_count, PROT_READ);
    ASSERT_TRUE(pixels.Valid());
    EXPECT_EQ(Pixel(pixels, 0), kRed);
    EXPECT_EQ(Pixel(pixels, pixel_count - 1), kRed);
  }
}

TEST_F(RequestTest, RenderDrawsIntoThePassedCanvas) {
  const UniqueFd memory = Memory(svg::protocol::BitmapBytes(6, 4));
  EXPECT_EQ(RenderOnce(kRedSquare, 6, 4, 0, memory.Get()), Status::kOk);
  const svg::MemoryMapping pixels(memory.Get(), 6 * 4 * 4, PROT_READ);
  ASSERT_TRUE(pixels.Valid());
  EXPECT_EQ(Pixel(pixels, 0), kRed);
  // 6 x 4 makes 24 pixels, so 23 is the bottom right corner; red at both ends shows that the
  // square was scaled to the whole canvas.
  EXPECT_EQ(Pixel(pixels, 23), kRed);
}

TEST_F(RequestTest, AKeptCanvasIsReusedAndClearedFirst) {
  const UniqueFd memory = Memory(svg::protocol::BitmapBytes(4, 4));
  // Mapped once, before the first render; the later renders pass no descriptor and are read
  // through this same mapping.
  const svg::MemoryMapping pixels(memory.Get(), 4 * 4 * 4, PROT_READ);
  ASSERT_EQ(RenderOnce(kRedSquare, 4, 4, svg::protocol::kKeepCanvas, memory.Get()), Status::kOk);
  const std::string left_half =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
      "<rect width=\"2\" height=\"4\" fill=\"blue\"/></svg>";
  ASSERT_EQ(RenderOnce(left_half, 4, 4, svg::protocol::kKeepCanvas, -1), Status::kOk);
  EXPECT_EQ(Pixel(pixels, 0), kBlue);
  // Pixel 3 ends the first row, in the half that the blue rectangle leaves out. Without clearing
  // it would still be red.
  EXPECT_EQ(Pixel(pixels, 3), kTransparent) << "nothing left of the red square";

  // A smaller render in the same canvas uses its start, rows 4 * width apart.
  ASSERT_EQ(RenderOnce(kRedSquare, 2, 1, 0, -1), Status::kOk);
  // Pixels 0 and 1 are the whole 2 x 1 image. Pixel 2 was transparent in the render before, so red
  // there would mean drawing past the image's end.
  EXPECT_EQ(Pixel(pixels, 0), kRed);
  EXPECT_EQ(Pixel(pixels, 1), kRed);
  EXPECT_EQ(Pixel(pixels, 2), kTransparent);
  // The render just before went without kKeepCanvas, which gave the canvas up once it was done.
  EXPECT_EQ(RenderOnce(kRedSquare, 2, 1, 0, -1), Status::kRenderFailed)
      << "a canvas not kept is gone";
}

TEST_F(RequestTest, ANewCanvasIsTakenEvenWhenTheDocumentFails) {
  const UniqueFd memory = Memory(svg::protocol::BitmapBytes(6, 4));
  EXPECT_EQ(RenderOnce("<html/>", 6, 4, svg::protocol::kKeepCanvas, memory.Get()),
            Status::kParseFailed);
  // No descriptor comes with this render, so it can succeed only on the canvas that arrived with
  // the failed document.
  EXPECT_EQ(RenderOnce(kRedSquare, 6, 4, svg::protocol::kKeepCanvas, -1), Status::kOk);
}

TEST_F(RequestTest, AnswersLibraryFailuresAsSuch) {
  const std::string not_svg = "<html/>";
  SendRequest(Header(Operation::kMeasure, not_svg.size()), not_svg);
  ASSERT_EQ(Receive(), ReceiveResult::kRequest);
  EXPECT_EQ(Handle().status, Status::kParseFailed);

  const std::string sizeless = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  // The canvas is large enough for 8 x 8, so the failure below comes from the document, which
  // parses but has no size to scale from.
  const UniqueFd memory = Memory(svg::protocol::BitmapBytes(8, 8));
  SendRequest(Header(Operation::kRender, sizeless.size(), 8, 8), sizeless, memory.Get());
  ASSERT_EQ(Receive(), ReceiveResult::kRequest);
  EXPECT_EQ(Handle().status, Status::kRenderFailed);
}

TEST_F(RequestTest, RenderFailsWithoutACanvasLargeEnough) {
  EXPECT_EQ(RenderOnce(kRedSquare, 6, 4, 0, -1), Status::kRenderFailed) << "no canvas yet";
  const UniqueFd memory = Memory(svg::protocol::BitmapBytes(6, 4) - 1);
  EXPECT_EQ(RenderOnce(kRedSquare, 6, 4, 0, memory.Get()), Status::kRenderFailed);
}

TEST_F(RequestTest, ServesRequestsOneAfterAnother) {
  for (int i = 0; i < 3; ++i) {
    SendRequest(Header(Operation::kMeasure, kRedSquare.size()), kRedSquare);
    ASSERT_EQ(Receive(), ReceiveResult::kRequest) << "request " << i;
    EXPECT_EQ(request_.document.size(), kRedSquare.size());
  }
  // Closing between two requests is an ordinary end, kPeerClosed. Closing inside one is
  // kBadRequest, as RefusesTruncatedRequests shows.
  client_.Reset();
  EXPECT_EQ(Receive(), ReceiveResult::kPeerClosed);
}

TEST_F(RequestTest, RefusesBadHeaders) {
  const uint32_t too_wide = svg::limits::kMaxBitmapSide + 1;
  struct Case {
    const char* name;
    Request header;
    bool pass_memory;
  };
  Request foreign = Header(Operation::kMeasure, 0);
  foreign.magic ^= 1;
  Request stale = Header(Operation::kMeasure, 0);
  stale.version += 1;
  Request unknown = Header(Operation::kMeasure, 0);
  unknown.operation = static_cast<Operation>(7);
  // The height is given and the case passes memory, so the zero width is the only thing left to
  // refuse.
  Request unasked = Header(Operation::kMeasure, 0, 0, 4);
  unasked.flags = svg::protocol::kRenderAhead;
  const Case cases[] = {
      {"foreign magic", foreign, false},
      {"other version", stale, false},
      {"unknown operation", unknown, false},
      {"document beyond the cap", Header(Operation::kMeasure, svg::limits::kMaxDocumentBytes + 1),
       false},
      {"measure with a descriptor", Header(Operation::kMeasure, 0), true},
      {"measure to render ahead without an asked width", unasked, true},
      {"render of zero width", Header(Operation::kRender, 0, 0, 4), true},
      {"render beyond the side limit", Header(Operation::kRender, 0, 4, too_wide), true},
  };
  for (const auto& c : cases) {
    // A new pair for each case: nothing that a refused request left on the socket can reach the
    // next one.
    SetUp();
    const UniqueFd memory = Memory(64);
    // No document follows, even where the header announces one. The client end stays open, so a
    // receiver that went on to read the document would wait instead of refusing.
    SendRequest(c.header, "", c.pass_memory ? memory.Get() : -1);
    EXPECT_EQ(Receive(), ReceiveResult::kBadRequest) << c.name;
  }
}

TEST_F(RequestTest, RefusesTruncatedRequests) {
  const Request header = Header(Operation::kMeasure, kRedSquare.size());
  Send(&header, sizeof(header) / 2);
  // Closing the client end turns the missing half into an end of stream; with the socket open the
  // receiver would wait for the rest.
  client_.Reset();
  EXPECT_EQ(Receive(), ReceiveResult::kBadRequest) << "header cut short";

  SetUp();
  // The header announces the full length and only 10 bytes follow.
  SendRequest(header, kRedSquare.substr(0, 10));
  client_.Reset();
  EXPECT_EQ(Receive(), ReceiveResult::kBadRequest) << "document cut short";
}

TEST_F(RequestTest, ResponseArrivesWhole) {
  const svg::protocol::Response sent{
      svg::protocol::kMagic, svg::protocol::kVersion, Status::kOk, 1.5f, 2.5f, 0, 7, 9, {}, 0, 0};
  ASSERT_TRUE(svg::renderer::SendResponse(worker_.Get(), sent));
  svg::protocol::Response received{};
  ASSERT_EQ(::recv(client_.Get(), &received, sizeof(received), MSG_WAITALL),
            static_cast<ssize_t>(sizeof(received)));
  EXPECT_EQ(std::memcmp(&sent, &received, sizeof(sent)), 0);

  client_.Reset();
  // Writing to a closed peer raises SIGPIPE by default, which would end the whole test process
  // before this check could report.
  EXPECT_FALSE(svg::renderer::SendResponse(worker_.Get(), sent)) << "no SIGPIPE, just false";
}

// A wait that fails (here refused, as by a filter that names the wrong call
// for the architecture) has seen no request: the worker trims its heap and
// reads as usual, instead of taking the failure for a request waiting.
TEST_F(RequestTest, AWaitThatFailsIsNoRequestWaiting) {
  // The request is on the socket before the fork, and the wait of zero milliseconds proves it
  // readable. A false from the child can then only come from the refused wait.
  SendRequest(Header(Operation::kMeasure, kRedSquare.size()), kRedSquare);
  ASSERT_TRUE(svg::renderer::AwaitRequest(worker_.Get(), std::chrono::milliseconds(0)));
  // A loaded seccomp filter cannot be removed, so it goes into a child and the test process keeps
  // its own poll.
  const pid_t child = ::fork();
  if (child == 0) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    bool refused = filter != nullptr &&
                   seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ppoll), 0) == 0;
#ifdef __NR_poll
    // The C library may wait through either call, so both are refused; architectures without a
    // poll system call, such as arm64, have only ppoll.
    refused = refused && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(poll), 0) == 0;
#endif
    refused = refused && seccomp_load(filter) == 0;
    // The exit code carries the result: 2 if the filter could not be set up, 1 if the failed wait
    // passed for a request, 0 if it did not. _exit keeps the child out of gtest's own shutdown.
    if (!refused) ::_exit(2);
    ::_exit(svg::renderer::AwaitRequest(worker_.Get(), std::chrono::seconds(10)) ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the test could not refuse the wait";
  EXPECT_NE(WEXITSTATUS(status), 1) << "a failed wait was taken for a request";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
