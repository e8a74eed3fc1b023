// The cases of the benchmark: each registers its benchmarks with Google
// Benchmark and adds its row to the summary.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "documents.h"
#include "summary.h"
#include "warm_buffer.h"

namespace bench {

struct Corpus {
  std::vector<Document> icons;        // bench/icons: icon-like documents of 48 x 48
  std::vector<Document> examples;     // examples/*.svg
  Document complex;                   // an illustration of some 2,500 elements
  Document text;                      // a page of text
  Document filter;                    // cards with drop shadows over a blurred backdrop
  Document flat;                      // one opaque fill
  Document translucent;               // one fill at half opacity: every pixel translucent
  std::vector<Document> realIcons;    // bench/real-icons: the size spread of real themes
  std::vector<Document> mixedFolder;  // those of them of 16, 48 and 64 px
  // A quarter of them, for a busy machine, where each pass takes many times
  // longer: the case stays a few seconds.
  std::vector<Document> busyIcons;
  std::vector<Document> themeIcons;  // installed themes' scalable icons, when present
  std::string themes;                // which themes those came from, for the summary
  std::vector<Document> tinyDocuments;  // plain drawings of the resvg suite, when given
};

// Throws std::runtime_error when a document is missing.
Corpus ReadCorpus();
// Fill in mixedFolder and busyIcons from realIcons, and themeIcons and themes from the
// installed icon themes.
void SortRealIcons(Corpus& corpus);
void FindThemeIcons(Corpus& corpus);
// Fill in tinyDocuments from the resvg suite at `suite` (nothing when empty).
void FindTinyDocuments(Corpus& corpus, const std::string& suite);

class Cases {
 public:
  // Registers a benchmark that runs once: its rounds (see turns.h) are its
  // own. An exception skips it with its message.
  void Register(const std::string& name, std::function<void(benchmark::State&)> run);
  void AddRow(Row row) { rows_.push_back(std::move(row)); }
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// The memory the single-threaded cases share: the host's buffer that every
// contender delivers into, and the in-process renderer's own surface.
WarmBuffer& HostBuffer();
WarmBuffer& RenderSurface();

// How a decode case runs besides its images and format.
struct DecodeOptions {
  Target target = Target::None();
  Basis basis = Basis::Wall;
  // The side of the square the host proposes at load (0: each image's own
  // size); the add-on then decodes at the image's size, as a host that
  // decodes at the size that comes back.
  std::uint32_t proposedSide = 0;
  unsigned busyPerCore = 0;  // spinning processes per processor while it runs
};

// A case of the add-on, in-process librsvg into the host's warm buffer (the
// yardstick) and into fresh surfaces, over `images`, one after the other.
void AddDecodeCase(Cases& cases, const std::string& label, const std::string& key,
                   std::vector<Image> images, std::int32_t format, DecodeOptions options);

// Each adds a group of cases, in the order the summary shows them.
void AddDecodeCases(Cases& cases, const Corpus& corpus);
void AddThumbnailCases(Cases& cases, const Corpus& corpus);
void AddConversionCases(Cases& cases, const Corpus& corpus);
void AddRealIconCases(Cases& cases, const Corpus& corpus);
void AddFixedCostCases(Cases& cases, const Corpus& corpus);
void AddFirstDecodeCases(Cases& cases, const Corpus& corpus);
void AddTinyDocumentCases(Cases& cases, const Corpus& corpus);

}  // namespace bench
