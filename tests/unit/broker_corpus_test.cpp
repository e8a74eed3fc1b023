// Every corpus document renders to the same bytes whether the worker's files
// are opened by the file broker or by the worker itself: the broker changes
// who opens, never what is read. Each pass runs in a child of its own, so
// that each starts its own broker (or none).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "worker-client/renderer_client.h"
#include "reference_settings.h"
#include "worker-client/worker_pool.h"

namespace {

namespace fs = std::filesystem;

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

// FNV-1a over the rows; 0 for a refused render.
uint64_t PixelHash(const svg::Bitmap* bitmap, uint32_t width, uint32_t height) {
  if (bitmap == nullptr) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bitmap->Data() + y * bitmap->Stride();
    for (uint32_t x = 0; x < 4 * width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
  }
  return hash;
}

struct Pass {
  std::vector<uint64_t> hashes;
  bool broker_named_missing = false;
};

Pass RenderAll(const std::string& worker, const std::vector<Entry>& entries) {
  Pass pass;
  pass.hashes.resize(entries.size());
  svg::WorkerPool pool(worker, 4);
  std::atomic<size_t> next{0};
  std::atomic<bool> missing{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < entries.size(); i = next++) {
        const std::string bytes = ReadFile(std::string(CORPUS_DIR) + "/" + entries[i].svg);
        const svg::DocumentSource source{svg::NewDocumentId(),
                                         reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        const svg::RenderResult result =
            svg::RenderDocument(pool, source, entries[i].width, entries[i].height);
        if (result.notes.warning.find("file broker") != std::string::npos) missing = true;
        pass.hashes[i] = PixelHash(result.bitmap.get(), entries[i].width, entries[i].height);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  pass.broker_named_missing = missing;
  return pass;
}

// Runs a pass in a child, which sends its results back over a pipe.
Pass RenderAllInChild(const std::string& worker, const std::vector<Entry>& entries) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const Pass pass = RenderAll(worker, entries);
    std::vector<uint64_t> message = pass.hashes;
    message.push_back(pass.broker_named_missing ? 1 : 0);
    const size_t bytes = message.size() * sizeof(uint64_t);
    ::_exit(::write(ends[1], message.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
  }
  ::close(ends[1]);
  std::vector<uint64_t> message(entries.size() + 1);
  const size_t bytes = message.size() * sizeof(uint64_t);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::read(ends[0], reinterpret_cast<char*>(message.data()) + got, bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  if (got != bytes) return {};
  Pass pass;
  pass.broker_named_missing = message.back() == 1;
  message.pop_back();
  pass.hashes = message;
  return pass;
}

TEST(BrokerCorpus, EveryDocumentRendersTheSameWithTheBrokerAndWithout) {
  const std::vector<Entry> entries = ReadManifest();
  if (entries.empty()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR << ": nothing to run";
  // A worker program that will not be the broker: its workers open files
  // themselves. A root host's worker is nobody, and the checkout may lie in
  // a folder only root may enter: the program and the corpus fonts are
  // copied to one that the worker may enter, or the pass without the broker
  // would miss them.
  char pattern[] = "/tmp/svg-no-broker-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::chmod(pattern, 0755);
  const std::string folder = pattern;
  fs::create_directories(folder + "/corpus");
  fs::copy(std::string(CORPUS_DIR) + "/fonts", folder + "/corpus/fonts", fs::copy_options::recursive);
  std::string error;
  ASSERT_TRUE(fidelity::useReferenceSettings(folder + "/corpus", folder + "/fonts.conf", error)) << error;
  fs::copy_file(WORKER_PATH, folder + "/svg-decoder-worker");
  const std::string script = folder + "/worker";
  std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = --file-broker ] && exit 1\nexec " << folder
                        << "/svg-decoder-worker \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  ::chmod((folder + "/svg-decoder-worker").c_str(), 0755);

  const Pass brokered = RenderAllInChild(WORKER_PATH, entries);
  const Pass alone = RenderAllInChild(script, entries);
  fs::remove_all(folder);
  ASSERT_EQ(brokered.hashes.size(), entries.size());
  ASSERT_EQ(alone.hashes.size(), entries.size());
  EXPECT_FALSE(brokered.broker_named_missing);
  EXPECT_TRUE(alone.broker_named_missing) << "the second pass had a broker after all";
  size_t rendered = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(brokered.hashes[i], alone.hashes[i]) << entries[i].svg;
    if (brokered.hashes[i] != 0) ++rendered;
  }
  EXPECT_GT(rendered, entries.size() / 2);
}

}  // namespace
