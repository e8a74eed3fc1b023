// Every corpus document renders to the same bytes in a worker whose files
// the file broker opens as with librsvg in this very process, where nothing
// is brokered or confined: the broker changes who opens, never what is
// read. Each pass runs in a child of its own, so that the worker pass starts
// its own broker and the in-process pass leaves this process as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reference_settings.h"
#include "worker-client/renderer_client.h"
#include "worker-client/worker_pool.h"
#include "worker/rsvg_document.h"

namespace {

struct Entry {
  std::string svg;
  uint32_t width = 0;
  uint32_t height = 0;
};

std::vector<Entry> ReadManifest() {
  std::vector<Entry> entries;
  std::ifstream manifest(std::string(CORPUS_DIR) + "/manifest.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    Entry entry;
    std::string png;
    if (fields >> entry.svg >> png >> entry.width >> entry.height) entries.push_back(entry);
  }
  return entries;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// FNV-1a over the rows of premultiplied BGRA; 0 for a refused render.
uint64_t PixelHash(const uint8_t* pixels, size_t stride, uint32_t width, uint32_t height) {
  if (pixels == nullptr) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * stride;
    for (uint32_t x = 0; x < 4 * width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
  }
  return hash;
}

using Pass = std::vector<uint64_t>;

Pass RenderInWorkers(const std::vector<Entry>& entries) {
  Pass hashes(entries.size());
  svg::WorkerPool pool(WORKER_PATH, 4);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < entries.size(); i = next++) {
        const std::string bytes = ReadFile(std::string(CORPUS_DIR) + "/" + entries[i].svg);
        const svg::DocumentSource source{svg::NewDocumentId(),
                                         reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        const svg::RenderResult result =
            svg::RenderDocument(pool, source, entries[i].width, entries[i].height);
        hashes[i] = result.bitmap ? PixelHash(result.bitmap->Data(), result.bitmap->Stride(),
                                              entries[i].width, entries[i].height)
                                  : 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return hashes;
}

uint64_t RenderOneInProcess(const Entry& entry) {
  const std::string bytes = ReadFile(std::string(CORPUS_DIR) + "/" + entry.svg);
  const auto document = svg::renderer::RsvgDocument::Parse(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<uint8_t> pixels(size_t{4} * entry.width * entry.height, 0);
  const bool rendered = document && document->RenderInto(pixels.data(), entry.width, entry.height);
  return rendered ? PixelHash(pixels.data(), size_t{4} * entry.width, entry.width, entry.height) : 0;
}

// Some documents abort librsvg (which is why it runs in a worker): a child
// renders from `first` on and reports each hash as it goes; where it dies,
// that document counts as refused and a new child goes on after it.
Pass RenderInProcess(const std::vector<Entry>& entries) {
  Pass hashes(entries.size(), 0);
  size_t first = 0;
  while (first < entries.size()) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ends[0]);
      for (size_t i = first; i < entries.size(); ++i) {
        const uint64_t hash = RenderOneInProcess(entries[i]);
        if (::write(ends[1], &hash, sizeof(hash)) != sizeof(hash)) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    uint64_t hash = 0;
    while (first < entries.size() && ::read(ends[0], &hash, sizeof(hash)) == sizeof(hash)) {
      hashes[first++] = hash;
    }
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    ++first;  // the one it died on, if any
  }
  return hashes;
}

// Runs a pass in a child, which sends its results back over a pipe.
Pass InChild(const std::function<Pass()>& pass, size_t count) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const Pass hashes = pass();
    const size_t bytes = hashes.size() * sizeof(uint64_t);
    ::_exit(::write(ends[1], hashes.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
  }
  ::close(ends[1]);
  Pass hashes(count);
  const size_t bytes = count * sizeof(uint64_t);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::read(ends[0], reinterpret_cast<char*>(hashes.data()) + got, bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return got == bytes ? hashes : Pass{};
}

TEST(BrokerCorpus, EveryDocumentRendersAsInProcessThroughTheBroker) {
  const std::vector<Entry> entries = ReadManifest();
  if (entries.empty()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR << ": nothing to run";
  std::string error;
  ASSERT_TRUE(fidelity::useReferenceSettings(
      CORPUS_DIR, testing::TempDir() + "broker-corpus-fonts/fonts.conf", error))
      << error;
  const Pass brokered = InChild([&] { return RenderInWorkers(entries); }, entries.size());
  const Pass in_process = RenderInProcess(entries);
  ASSERT_EQ(brokered.size(), entries.size());
  ASSERT_EQ(in_process.size(), entries.size());
  size_t rendered = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(brokered[i], in_process[i]) << entries[i].svg;
    if (brokered[i] != 0) ++rendered;
  }
  EXPECT_GT(rendered, entries.size() / 2);
}

}  // namespace
