/*
 * Spreads the documents over worker threads that share one host. Each worker takes the next index
 * from an atomic counter, stores its result at that index and reports progress under a mutex. The
 * results are returned once the workers have been joined.
 */
#include "corpus_run.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fidelity {

std::vector<DocumentCheck> checkCorpus(const std::vector<CorpusDocument>& documents, const RunSettings& settings,
                                       const Progress& progress) {
  standin::StandInHost host(settings.addon);
  host.log().setRetained(false);  // each result carries its own lines
  const std::int32_t status = host.create();
  if (status != standin::kResultOk) throw std::runtime_error("ADDON_Create answered " + std::to_string(status));

  // Sized before the threads start: each writes only its own elements, so no lock is needed and
  // the manifest's order is kept.
  std::vector<DocumentCheck> checks(documents.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex mutex;
  auto work = [&] {
    for (std::size_t i = next++; i < documents.size(); i = next++) {
      checks[i] = checkDocument(host, settings.corpusDir, documents[i], settings.rule, settings.picturesDir);
      std::lock_guard<std::mutex> lock(mutex);
      progress(++done, checks[i]);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < settings.jobs; ++t) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  return checks;
}

}  // namespace fidelity
