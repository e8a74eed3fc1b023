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
  std::vector<Document> icons;     // bench/icons: icon-like documents of 48 x 48
  std::vector<Document> examples;  // examples/*.svg
  Document complex;                // an illustration of some 2,500 elements
  Document text;                   // a page of text
  Document filter;                 // cards with drop shadows over a blurred backdrop
  Document flat;                   // one opaque fill
};

// Throws std::runtime_error when a document is missing.
Corpus ReadCorpus();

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

// Each adds a group of cases, in the order the summary shows them.
void AddDecodeCases(Cases& cases, const Corpus& corpus);
void AddThumbnailCases(Cases& cases, const Corpus& corpus);
void AddConversionCases(Cases& cases, const Corpus& corpus);
void AddFixedCostCases(Cases& cases, const Corpus& corpus);

}  // namespace bench
