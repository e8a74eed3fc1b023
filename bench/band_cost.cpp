// svg-band-cost: whether librsvg draws a horizontal band of a page (a surface
// over the band's rows of the one canvas, translated to the band) in
// proportionally less processor time than the whole page. For each of the
// bench's pages and a 4096 x 4096 filter page, split into 2, 4 and 8 bands:
// the processor time of all bands and of the dearest band against the whole
// page's (process time, so that librsvg's filter threads count), medians over
// rounds that take turns, and the largest difference of any pixel from the
// whole page's render.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Page {
  const char* file;
  int side;
  int rounds;
};

const Page kPages[] = {
    {"complex.svg", 2048, 5},     {"text.svg", 1024, 7},   {"filter.svg", 1024, 5},
    {"flat.svg", 4096, 5},        {"translucent.svg", 4096, 5},
    {"filter.svg", 4096, 3},  // the filter page at 4096: blurs of 160 device pixels
};

const int kBandCounts[] = {1, 2, 4, 8};

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct HandleUnref {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, HandleUnref>;

HandlePtr Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return HandlePtr(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()),
                                             bytes.size(), nullptr));
}

// Draws rows [top, bottom) of the page at side x side into those rows of the
// canvas; returns the processor time it took.
double DrawBand(RsvgHandle* handle, uint8_t* canvas, int side, int top, int bottom) {
  const int stride = 4 * side;
  const double start = ProcessSeconds();
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      canvas + static_cast<size_t>(top) * stride, CAIRO_FORMAT_ARGB32, side, bottom - top, stride);
  cairo_t* context = cairo_create(surface);
  cairo_translate(context, 0, -top);
  double width = 0, height = 0;
  rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
  cairo_scale(context, side / width, side / height);
  const RsvgRectangle viewport{0, 0, width, height};
  rsvg_handle_render_document(handle, context, &viewport, nullptr);
  cairo_destroy(context);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return ProcessSeconds() - start;
}

struct Split {
  double total = 0;    // all bands
  double dearest = 0;  // the band that took longest
};

Split Draw(RsvgHandle* handle, uint8_t* canvas, int side, int bands) {
  std::memset(canvas, 0, size_t{4} * side * side);
  Split split;
  for (int band = 0; band < bands; ++band) {
    const double used = DrawBand(handle, canvas, side, band * side / bands, (band + 1) * side / bands);
    split.total += used;
    split.dearest = std::max(split.dearest, used);
  }
  return split;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

void MeasurePage(const std::string& folder, const Page& page) {
  const HandlePtr handle = Load(folder + page.file);
  if (!handle) {
    std::printf("%s: cannot load\n", page.file);
    return;
  }
  const size_t bytes = size_t{4} * page.side * page.side;
  std::vector<uint8_t> whole(bytes), canvas(bytes);
  Draw(handle.get(), whole.data(), page.side, 1);  // warms caches and the filter pool
  constexpr int kKinds = sizeof(kBandCounts) / sizeof(kBandCounts[0]);
  std::vector<double> total_ratio[kKinds], dearest_ratio[kKinds], whole_time;
  for (int round = 0; round < page.rounds; ++round) {
    Split splits[kKinds];
    for (int turn = 0; turn < kKinds; ++turn) {
      const int kind = (turn + round) % kKinds;
      splits[kind] = Draw(handle.get(), canvas.data(), page.side, kBandCounts[kind]);
    }
    whole_time.push_back(splits[0].total);
    for (int kind = 1; kind < kKinds; ++kind) {
      total_ratio[kind].push_back(splits[kind].total / splits[0].total);
      dearest_ratio[kind].push_back(splits[kind].dearest / splits[0].total);
    }
  }
  std::printf("%-16s %4d  whole %8.1f ms", page.file, page.side, Median(whole_time) * 1e3);
  for (int kind = 1; kind < kKinds; ++kind) {
    Draw(handle.get(), canvas.data(), page.side, kBandCounts[kind]);
    std::printf("  | %d: all %.2f, dearest %.2f (1/%d = %.2f), diff %d", kBandCounts[kind],
                Median(total_ratio[kind]), Median(dearest_ratio[kind]), kBandCounts[kind],
                1.0 / kBandCounts[kind], LargestDifference(whole, canvas));
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = std::string(BENCH_DIR) + "/pages/";
  std::printf("processor time of the bands / the whole page's; medians over rounds that take turns\n");
  for (const Page& page : kPages) {
    if (argc > 1 && std::strstr(page.file, argv[1]) == nullptr) continue;
    MeasurePage(folder, page);
  }
  return 0;
}
