/*
 * Decodes a list of files on several threads and writes each decoded picture as a PNG. The workers
 * take file indices from one shared counter and hand each outcome to the report, while the calling
 * thread waits for them, polls for signals and ticks the report. The report is therefore called
 * from several threads at once. After a first signal the workers finish the files they hold and
 * take no more; a second one returns without waiting for them.
 */
#include "batch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "png_io.h"
#include "refusal_words.h"
#include "straight_rgba.h"

namespace orvo_host {

namespace {

// Writes the PNG; answers an empty string or the reason it failed. The
// reason leaves the path out (the file's line names its PNG), so that the
// summary counts a full disk as one reason, not one per file.
std::string savePng(const standin::DecodeResult& result, std::int32_t format, const std::string& path) {
  std::error_code made;
  const auto folder = std::filesystem::path(path).parent_path();
  // A bare name such as "a.png" has an empty parent, which create_directories would reject. It
  // also returns false for a folder that already exists, so only the error code tells a failure.
  if (!folder.empty()) std::filesystem::create_directories(folder, made);
  if (made) return "cannot create the PNG's folder: " + made.message();
  const auto rgba =
      format == standin::kFormatArgb ? pictures::straightRgbaFromPremultipliedBgra(result.pixels) : result.pixels;
  std::string error;
  if (pictures::writePng(path, result.width, result.height, rgba, error)) return "";
  return "cannot write the PNG: " + error;
}

FileOutcome decodeOne(standin::StandInHost& host, const Options& options, const InputFile& file) {
  FileOutcome outcome;
  standin::DecodeRequest request;
  request.width = options.width;
  request.height = options.height;
  request.format = options.format;
  const auto result = standin::decodeFile(host, file.path, request);
  outcome.width = result.width;
  outcome.height = result.height;
  outcome.loadMs = result.loadMs;
  outcome.decodeMs = result.decodeMs;
  outcome.log = result.log;
  if (result.decoded()) {
    outcome.failure = savePng(result, options.format, file.output);
    // Set only when the decode worked and the PNG did not, so a failed decode names no unwritten
    // file.
    if (!outcome.failure.empty()) outcome.unwritten = file.output;
  }
  else if (result.stage == standin::DecodeStage::NotSupported) outcome.failure = explainedNotRecognised(file.path, result.reason);
  else outcome.failure = result.reason;
  return outcome;
}

// Whatever goes wrong with one file stays with that file.
FileOutcome decodeGuarded(standin::StandInHost& host, const Options& options, const InputFile& file) {
  // An exception that left a worker's thread function would end the whole process through
  // std::terminate.
  try {
    return decodeOne(host, options, file);
  } catch (const std::exception& e) {
    FileOutcome outcome;
    outcome.failure = e.what();
    return outcome;
  }
}

}  // namespace

BatchEnd runBatch(standin::StandInHost& host, const Options& options, const std::vector<InputFile>& files,
                  BatchReport& report, StopSignals& signals) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<unsigned> running{options.jobs};
  std::mutex mutex;
  std::condition_variable allDone;
  auto work = [&] {
    // The atomic increment gives each index to one worker. The stop flag is read only between
    // files, so a decode under way still gets reported.
    for (std::size_t i = next++; i < files.size() && !stop; i = next++) {
      report.fileDone(files[i], decodeGuarded(host, options, files[i]));
    }
    // Counting down under the mutex keeps the notification from falling between the waiter's check
    // and its sleep.
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) allDone.notify_one();
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < options.jobs; ++t) threads.emplace_back(work);
  BatchEnd end;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (allDone.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; })) break;
    }
    if (const int signal = signals.wait(std::chrono::milliseconds(0))) {
      if (end.signal != 0) {
        end.abandoned = true;
        for (auto& thread : threads) thread.detach();
        return end;
      }
      end.signal = signal;
      stop = true;
      report.stopping(signal, running);
    }
    report.tick();
  }
  for (auto& thread : threads) thread.join();
  return end;
}

}  // namespace orvo_host
