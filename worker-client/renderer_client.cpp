#include "renderer_client.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "canvas.h"
#include "in_flight.h"
#include "processor_hold.h"
#include "wire/protocol.h"
#include "wire/renderer_limits.h"
#include "worker_diagnostics.h"

namespace svg {
namespace {

using protocol::Status;
using WorkerPtr = std::unique_ptr<WorkerProcess>;

WorkerPtr Acquire(WorkerPool& pool, WorkerNotes* notes, uint64_t preferred = 0) {
  std::string start_failure;
  WorkerPtr worker = pool.Acquire(&start_failure, preferred);
  if (!worker) notes->failure = "the renderer worker could not be started: " + start_failure;
  return worker;
}

protocol::Request MakeRequest(protocol::Operation operation, const DocumentSource& document,
                              uint32_t width = 0, uint32_t height = 0, uint32_t flags = 0) {
  return {protocol::kMagic, protocol::kVersion, operation, width, height, flags, document.size,
          document.id,      0,                  0,         protocol::kAnyProcessor, 0};
}

// The pixels in a worker's canvas. The worker stays out of the pool while the
// bitmap lives, so that no other render overwrites them. Giving it back
// cannot fail (see WorkerPool::Release). A bitmap rendered ahead by a
// measure also holds that render's place ahead.
class LeasedBitmap final : public Bitmap {
 public:
  LeasedBitmap(WorkerPool& pool, WorkerPtr worker, uint32_t width, uint32_t height,
               bool place_ahead = false)
      : pool_(pool),
        worker_(std::move(worker)),
        width_(width),
        height_(height),
        place_ahead_(place_ahead) {}
  ~LeasedBitmap() override {
    // A place taken before a fork is not one of this process's.
    const bool gives_place_back = place_ahead_ && worker_->OwnedHere();
    pool_.Release(std::move(worker_));
    if (gives_place_back) pool_.EndAhead();
  }

  bool OwnedHere() const override { return worker_->OwnedHere(); }
  LeasedBitmap(const LeasedBitmap&) = delete;
  LeasedBitmap& operator=(const LeasedBitmap&) = delete;

  const uint8_t* Data() const override { return worker_->canvas->Pixels(); }
  size_t Stride() const override { return size_t{4} * width_; }
  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }

 private:
  WorkerPool& pool_;
  WorkerPtr worker_;
  uint32_t width_;
  uint32_t height_;
  bool place_ahead_;
};

// Gives the worker a canvas of at least `bytes`; the descriptor to pass along
// when it is new, -1 when the worker already holds it; null canvas on failure.
int ProvideCanvas(WorkerProcess& worker, uint64_t bytes, std::string* failure) {
  if (worker.canvas && worker.canvas->Bytes() >= bytes) return -1;
  std::string canvas_failure;
  worker.canvas.reset();
  {
    // A fork waits until the new canvas's descriptor is listed.
    NewWorkerDescriptors making;
    worker.canvas = Canvas::Create(bytes, &canvas_failure);
  }
  if (!worker.canvas) {
    *failure = "no memory for the rendered bitmap: " + canvas_failure;
    return -1;
  }
  return worker.canvas->Descriptor();
}

bool ValidSide(uint32_t side) { return side >= 1 && side <= limits::kMaxBitmapSide; }

// A place ahead, given back when this goes unless something that outlives
// it (a bitmap rendered ahead) took it over.
class PlaceAhead {
 public:
  explicit PlaceAhead(WorkerPool& pool, bool taken = false) : pool_(pool), taken_(taken) {}
  ~PlaceAhead() {
    if (taken_) pool_.EndAhead();
  }
  PlaceAhead(const PlaceAhead&) = delete;
  PlaceAhead& operator=(const PlaceAhead&) = delete;

  bool Take() { return taken_ = pool_.TakePlaceAhead(); }
  void HandOver() { taken_ = false; }

 private:
  WorkerPool& pool_;
  bool taken_;
};

// Lets the measure render ahead too, when a place ahead is free and the
// worker has (or gets) a canvas for the size the host asked for, which no
// render ahead exceeds. Sets the request's fields and the new canvas's
// descriptor (or -1); an offer not made costs only the render ahead.
void MakeOffer(WorkerProcess& worker, const RenderAheadOffer& offer, PlaceAhead* place,
               protocol::Request* request, int* canvas_fd) {
  // The worker takes an asked side beyond the bitmap side limit for a bad
  // request.
  if (!ValidSide(offer.asked_width) || !ValidSide(offer.asked_height)) return;
  if (!place->Take()) return;
  std::string no_canvas;
  *canvas_fd = ProvideCanvas(
      worker, protocol::BitmapBytes(offer.asked_width, offer.asked_height), &no_canvas);
  if (!worker.canvas) return;
  request->flags = protocol::kRenderAhead;
  request->width = offer.asked_width;
  request->height = offer.asked_height;
  request->ahead_at_proposal = offer.at_proposal;
  request->ahead_at_asked = offer.at_asked;
}

// What a worker says it rendered with a measure fits what it was offered
// and its canvas.
bool RenderedAsOffered(const protocol::Response& response, const protocol::Request& request,
                       const WorkerProcess& worker) {
  const uint32_t width = response.rendered_width;
  const uint32_t height = response.rendered_height;
  if (width == 0 && height == 0) return true;
  return (request.flags & protocol::kRenderAhead) != 0 && width >= 1 &&
         width <= request.width && height >= 1 && height <= request.height && worker.canvas &&
         worker.canvas->Bytes() >= protocol::BitmapBytes(width, height);
}

// The worker's reason, as untrusted text: it need not end where it should.
std::string ReasonOf(const protocol::Response& response) {
  const size_t length = ::strnlen(response.reason, sizeof(response.reason));
  return EscapedLine(std::string(response.reason, length), kMaxDiagnosticLineLength);
}

// What a refusal says, with librsvg's words when the worker gave them.
std::string Refusal(const char* what, const std::string& reason) {
  return reason.empty() ? "" : std::string(what) + ": " + reason;
}

// A measurement is finite and not negative: the worker says why a side is
// 0 rather than answering anything else.
bool Measurement(float side) { return std::isfinite(side) && side >= 0.0f; }

std::string SizeText(float width, float height) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g x %g", static_cast<double>(width),
                static_cast<double>(height));
  return text;
}

// Sends a render to `worker`, giving it a canvas first; null (with the
// reason in notes, if any) when it could not be sent.
std::unique_ptr<InFlight> SendRender(WorkerPool& pool, WorkerPtr worker,
                                     const DocumentSource& document, uint32_t width,
                                     uint32_t height, WorkerNotes* notes,
                                     uint32_t processor = protocol::kAnyProcessor) {
  const int canvas_fd =
      ProvideCanvas(*worker, protocol::BitmapBytes(width, height), &notes->failure);
  if (!worker->canvas) {
    pool.Release(std::move(worker));
    return nullptr;
  }
  // The pool decides later whether the canvas stays; the worker keeps its
  // mapping until it is sent another.
  auto request =
      MakeRequest(protocol::Operation::kRender, document, width, height, protocol::kKeepCanvas);
  request.processor = processor;
  return InFlight::Send(std::move(worker), request, document.data, canvas_fd, notes);
}

RenderResult FinishRender(WorkerPool& pool, InFlight& render, ProcessorHold* hold = nullptr) {
  RenderResult result;
  const auto response = render.Finish(&result.notes);
  if (!response) return result;
  if (hold != nullptr && hold->Held()) hold->Judge(render.WorkerTimeUsed());
  WorkerPtr worker = render.TakeWorker();
  if (response->status != Status::kOk) {
    result.notes.refusal = Refusal("the document could not be rendered", ReasonOf(*response));
  }
  if (response->status != Status::kOk || worker->canvas->Pixels() == nullptr) {
    // Whatever the worker did with the canvas, the next render sends a new one.
    worker->canvas.reset();
    pool.Release(std::move(worker));
    return result;
  }
  result.bitmap = std::make_unique<LeasedBitmap>(pool, std::move(worker),
                                                 render.Request().width, render.Request().height);
  return result;
}

}  // namespace

uint64_t NewDocumentId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// `offered`: whether the worker was offered the render ahead.
MeasureResult MeasureOnce(WorkerPool& pool, const DocumentSource& document,
                          const RenderAheadOffer* offer, bool* offered) {
  MeasureResult result;
  *offered = false;
  const TurnGate::Turn turn = pool.WaitForTurn();
  WorkerPtr worker = Acquire(pool, &result.notes);
  if (!worker) return result;
  protocol::Request request = MakeRequest(protocol::Operation::kMeasure, document);
  PlaceAhead place(pool);
  int canvas_fd = -1;
  if (offer != nullptr) MakeOffer(*worker, *offer, &place, &request, &canvas_fd);
  *offered = (request.flags & protocol::kRenderAhead) != 0;
  ProcessorHold hold(pool.ProcessorHoldOff(),
                     *offered ? uint64_t{request.width} * request.height : 0,
                     pool.RunningRequests());
  request.processor = hold.Processor();
  auto measure = InFlight::Send(std::move(worker), request, document.data, canvas_fd,
                                &result.notes);
  if (!measure) return result;
  const auto response = measure->Finish(&result.notes);
  if (!response) return result;
  if (hold.Held()) hold.Judge(measure->WorkerTimeUsed());
  const bool parsed = response->status == Status::kOk;
  if (parsed && (!Measurement(response->width) || !Measurement(response->height))) {
    // Not pooled: dropping it kills it.
    result.notes.failure = "the renderer worker answered a size of " +
                           SizeText(response->width, response->height) +
                           ", which no document measures, and was killed";
    return result;
  }
  if (parsed && !RenderedAsOffered(*response, request, measure->Worker())) {
    result.notes.failure = "the renderer worker answered a rendered size of " +
                           SizeText(static_cast<float>(response->rendered_width),
                                    static_cast<float>(response->rendered_height)) +
                           ", which it was not offered, and was killed";
    return result;
  }
  result.worker = measure->Worker().serial;
  if (parsed && response->rendered_width != 0) {
    place.HandOver();
    result.rendered =
        std::make_unique<LeasedBitmap>(pool, measure->TakeWorker(), response->rendered_width,
                                       response->rendered_height, /*place_ahead=*/true);
  } else if (parsed) {
    result.held = std::make_unique<HeldWorker>(pool, measure->TakeWorker());
  } else {
    pool.Release(measure->TakeWorker());
  }
  result.parsed = parsed;
  if (result.parsed) {
    result.width = response->width;
    result.height = response->height;
    result.unusable = ReasonOf(*response);
  } else {
    result.notes.refusal = Refusal("librsvg could not parse the document", ReasonOf(*response));
  }
  return result;
}

}  // namespace

MeasureResult MeasureDocument(WorkerPool& pool, const DocumentSource& document,
                              const RenderAheadOffer* offer) {
  bool offered = false;
  MeasureResult result = MeasureOnce(pool, document, offer, &offered);
  // A worker that failed while it may have been rendering ahead (a crash, a
  // hang, an allocation beyond its limit) leaves the fault to the render:
  // the measure alone is tried again, on another worker, and the decode's own
  // render meets the fault and reports it.
  if (offered && !result.parsed && !result.notes.failure.empty()) {
    result = MeasureOnce(pool, document, nullptr, &offered);
  }
  return result;
}

RenderResult RenderDocument(WorkerPool& pool, const DocumentSource& document, uint32_t width,
                            uint32_t height, uint64_t preferred,
                            std::unique_ptr<RenderAhead> unwanted) {
  RenderResult result;
  if (!ValidSide(width) || !ValidSide(height)) return result;
  const TurnGate::Turn turn = pool.WaitForTurn();
  // Its picture is dropped, and its worker goes back to the pool, where the
  // render below takes it (the most recently used, when not the preferred).
  if (unwanted) CollectRender(std::move(unwanted));
  WorkerPtr worker = Acquire(pool, &result.notes, preferred);
  if (!worker) return result;
  ProcessorHold hold(pool.ProcessorHoldOff(), uint64_t{width} * height, pool.RunningRequests());
  auto render = SendRender(pool, std::move(worker), document, width, height, &result.notes,
                           hold.Processor());
  if (!render) return result;
  return FinishRender(pool, *render, &hold);
}

RenderAhead::RenderAhead(WorkerPool& pool, std::unique_ptr<InFlight> render, uint32_t width,
                         uint32_t height)
    : pool_(pool), render_(std::move(render)), width_(width), height_(height) {}

RenderAhead::~RenderAhead() {
  // Draining cannot fail (see WorkerPool::Drain).
  if (render_) pool_.Drain(std::move(render_));
}

bool RenderAhead::OwnedHere() const { return render_ && render_->OwnedHere(); }

std::unique_ptr<RenderAhead> StartRenderAhead(WorkerPool& pool, const DocumentSource& document,
                                              uint32_t width, uint32_t height,
                                              uint64_t preferred,
                                              std::unique_ptr<HeldWorker> held) {
  if (!ValidSide(width) || !ValidSide(height)) return nullptr;
  WorkerPtr worker;
  if (held) {
    // A worker held since before a fork is the parent's: it goes untouched.
    if (!held->OwnedHere() || !pool.TakePlaceAhead()) return nullptr;
    worker = held->Take();
  } else {
    worker = pool.AcquireAhead(preferred);
  }
  if (!worker) return nullptr;
  // A failure here is met again, with its reason, by the decode's own render.
  WorkerNotes ignored;
  auto render = SendRender(pool, std::move(worker), document, width, height, &ignored);
  if (!render) {
    pool.EndAhead();
    return nullptr;
  }
  return std::unique_ptr<RenderAhead>(new RenderAhead(pool, std::move(render), width, height));
}

RenderResult CollectRender(std::unique_ptr<RenderAhead> ahead) {
  RenderResult result;
  if (!ahead->OwnedHere()) {
    // Sent by the process this one was forked from: never read here, and its
    // place ahead is not one of this process's.
    result.notes.failure = "the render sent ahead belongs to the process this one was forked from";
    return result;
  }
  // Given back whatever happens to its answer.
  const PlaceAhead place(ahead->pool_, /*taken=*/true);
  std::unique_ptr<InFlight> render = std::move(ahead->render_);
  return FinishRender(ahead->pool_, *render);
}

}  // namespace svg
