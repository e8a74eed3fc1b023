#include "worker/warm_up.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/unique_fd.h"
#include "worker/rsvg_document.h"

namespace svg::renderer {
namespace {

// Text in the generic family, a data: PNG (blue, 2 x 2) and a narrow blur,
// which librsvg computes on the calling thread.
constexpr std::string_view kWarmUpDocument =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")svg"
    R"svg( width="32" height="32">)svg"
    R"svg(<filter id="blur"><feGaussianBlur stdDeviation="1"/></filter>)svg"
    R"svg(<text x="2" y="20" font-family="sans-serif" font-size="12">Ag</text>)svg"
    R"svg(<image x="20" y="20" width="8" height="8" xlink:href="data:image/png;base64,)svg"
    R"svg(iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEElEQVR4nGNgYPj/)svg"
    R"svg(H4KhDAA/0gf5tBJPzQAAAABJRU5ErkJggg=="/>)svg"
    R"svg(<rect x="2" y="24" width="8" height="6" filter="url(#blur)"/>)svg"
    R"svg(</svg>)svg";

// A blur of 2 device pixels or more is a box blur, which librsvg spreads over
// a pool of threads that it starts the first time: here, so that no document
// starts threads once the system call filter is in place, and before anything
// pins the worker, so that the pool has a thread for every processor.
constexpr std::string_view kFilterPoolDocument =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">)svg"
    R"svg(<filter id="wide"><feGaussianBlur stdDeviation="3"/></filter>)svg"
    R"svg(<rect x="8" y="8" width="16" height="16" filter="url(#wide)"/>)svg"
    R"svg(</svg>)svg";

// Matches the width and height in the document above, so RenderInto, which stretches to the size
// given, draws unscaled.
constexpr uint32_t kSide = 32;

bool Render(std::string_view text) {
  const auto document = renderer::RsvgDocument::Parse(reinterpret_cast<const uint8_t*>(text.data()),
                                                      text.size());
  if (!document) return false;
  std::vector<uint8_t> pixels(size_t{4} * kSide * kSide, 0);
  return document->RenderInto(pixels.data(), kSide, kSide);
}

void* WaitForClose(void* fd) {
  char byte;
  while (::read(*static_cast<int*>(fd), &byte, 1) > 0) {
  }
  return nullptr;
}

// pango starts short-lived threads of its own while it lays out text (one to
// sort fonts, say), and fails the process when it cannot.
constexpr size_t kSpareThreads = 4;
constexpr size_t kProbeStackBytes = 64 * 1024;

// librsvg's pool has a thread for each processor the worker may run on, and a
// pool that cannot start them all aborts the process. Where the host's limit
// on threads leaves too few for the pool and pango's spare ones, the worker
// starts none: it then serves what needs no pool, and only a wide blur fails,
// inside the request that holds it.
bool ThreadsForThePool() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  int fd = read_end.Get();
  // The threads only wait: a small stack keeps the probe from reserving
  // 8 MiB of the worker's address space for each.
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, kProbeStackBytes);
  std::vector<pthread_t> started;
  const size_t wanted = static_cast<size_t>(CPU_COUNT(&allowed)) + kSpareThreads;
  while (started.size() < wanted) {
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, WaitForClose, &fd) != 0) break;
    started.push_back(thread);
  }
  ::pthread_attr_destroy(&attributes);
  write_end.Reset();
  for (pthread_t thread : started) ::pthread_join(thread, nullptr);
  return started.size() == wanted;
}

}  // namespace

bool WarmUpRenderer() {
  const bool rendered = Render(kWarmUpDocument);
  if (ThreadsForThePool()) Render(kFilterPoolDocument);
  return rendered;
}

}  // namespace svg::renderer
