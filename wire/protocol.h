#pragma once
// The requests between the add-on and its renderer worker, over a stream
// socket pair. Each request stands alone: a fixed-size request header, then
// the document's bytes; the worker answers with one fixed-size response.
// Every request names its document by an id that the add-on gave it; a worker
// keeps the documents it parsed recently and renders a document it still
// holds without parsing it again. Pixels never cross the socket:
// the worker draws into a canvas, a memfd that both sides map. A render
// request may carry a new canvas on its first byte (SCM_RIGHTS), replacing
// the worker's current one; without one the current canvas is reused, which
// saves faulting in fresh pages for every render (about 12 us a page here).
// A measure may also render the document at the size the host is expected to
// decode it at, so that a thumbnail costs one trip to the worker, not two.
// Both sides are built together; the version number catches a stale worker
// left next to a newer add-on.

#include <cstddef>
#include <cstdint>

namespace svg::protocol {

inline constexpr uint32_t kMagic = 0x52475653;  // "SVGR" in memory order
inline constexpr uint32_t kVersion = 6;

// The worker finds its end of the socket pair here, and a memory file for
// its standard error on descriptor 2.
inline constexpr int kWorkerSocketFd = 3;
// Its channel to the file broker, when it has one (sandbox/broker/): closed
// once the broker holds what the worker hands it.
inline constexpr int kBrokerSocketFd = 4;
// What the add-on passes stays above both, so that moving one into place
// never overwrites another.
inline constexpr int kHighestFixedFd = kBrokerSocketFd;

enum class Operation : uint32_t {
  kMeasure = 1,  // parse (or find) the document; answer the intrinsic size (and see kRenderAhead)
  kRender = 2,   // parse (or find) the document; render at width x height into the canvas
};

// Request flags.
inline constexpr uint32_t kKeepCanvas = 1;  // render: keep the canvas mapped afterwards
// Measure: then render into the canvas at the size the add-on's render-ahead
// advice gives for this load (wire/render_ahead_policy.h): the size it
// proposes to a host that asked for width x height (svg-decoder/
// output_size.h), or that asked size, as the pattern bits say. A measure with
// this flag may carry a canvas, which it keeps.
inline constexpr uint32_t kRenderAhead = 2;

struct Request {
  uint32_t magic;
  uint32_t version;
  Operation operation;
  uint32_t width;   // render; measure with kRenderAhead: the host's asked size
  uint32_t height;
  uint32_t flags;
  uint64_t document_size;
  // Unique within the add-on's process: the same id always comes with the
  // same bytes.
  uint64_t document_id;
  // Measure with kRenderAhead: bit n set when load patterns of slot n are
  // rendered ahead at the proposal, or else at the asked size.
  uint64_t ahead_at_proposal;
  uint64_t ahead_at_asked;
  // The processor the worker's main thread is to run on from now on, while
  // the add-on holds its calling thread there for a short request (the two
  // then hand over on one processor, without waking another); kAnyProcessor:
  // wherever the worker was started to run.
  uint32_t processor;
  uint32_t reserved;  // 0
};
static_assert(sizeof(Request) == 64);

inline constexpr uint32_t kAnyProcessor = 0xffffffffu;

enum class Status : uint32_t {
  kOk = 0,
  kParseFailed = 1,   // not an SVG document; `reason` has librsvg's words
  kRenderFailed = 2,  // parsed, but no bitmap was drawn; `reason` says why
  kOutOfMemory = 3,   // an allocation hit the worker's limit; it exits after answering
};

// Room for the reason, its terminating zero included.
inline constexpr size_t kReasonBytes = 224;

struct Response {
  uint32_t magic;
  uint32_t version;
  Status status;
  // Measure: the intrinsic size, each side finite and not negative. A side
  // that has no usable size is 0 (the add-on then proposes its default size
  // and refuses to render), and `reason` says why. Anything else is no
  // measurement, and the add-on takes it for a broken worker.
  float width;
  float height;
  uint32_t flags;
  // Bytes the libraries wrote to the worker's standard error during the
  // request (a memory file that the add-on reads back); cleared before the
  // next request.
  uint32_t diagnostic_bytes;
  // The layers of the worker's confinement that the kernel did not offer
  // (bits of wire/sandbox_layers.h).
  uint32_t missing_layers;
  // Why a parse or render failed, or why a measured side is 0: text for the
  // host's log, ended by a zero byte, cut to fit. The add-on escapes it like
  // any text from the worker.
  char reason[kReasonBytes];
  // Measure with kRenderAhead: the size of the bitmap now in the canvas;
  // 0 x 0 when none was rendered (not advised, no usable size, no room, or
  // the render failed: the decode's own render then says why).
  uint32_t rendered_width;
  uint32_t rendered_height;
};
static_assert(sizeof(Response) == 264);

// Response flags.
// The worker ends after this answer: the request left library state that
// later documents should not meet. Its result stands.
inline constexpr uint32_t kWorkerRetiring = 1;

// Exit codes of the worker that the add-on can tell apart from crashes.
inline constexpr int kExitPeerClosed = 0;
inline constexpr int kExitRetired = 67;
inline constexpr int kExitBadRequest = 64;
inline constexpr int kExitOutOfMemory = 65;
inline constexpr int kExitNotStartedByAddon = 66;

inline constexpr uint64_t BitmapBytes(uint32_t width, uint32_t height) {
  return uint64_t{4} * width * height;
}

}  // namespace svg::protocol
