/*
 * Hands a log line to the writing thread's innermost capture, to the retained list and to the
 * callback. The list, the callback and the retained flag are shared between threads under the
 * mutex, while the capture chain is thread-local and needs no lock.
 */
#include "log_sink.h"

namespace standin {

namespace {
thread_local LogSink::Capture* activeCapture = nullptr;
}  // namespace

std::string levelName(std::int32_t level) {
  switch (level) {
    case 0: return "trace";
    case 1: return "info";
    case 2: return "warning";
    case 3: return "error";
    case 4: return "fatal";
    default: return "level " + std::to_string(level);
  }
}

void LogSink::write(std::int32_t level, const char* text) {
  // The add-on promises a string; a null one is recorded, not followed.
  LogLine line{level, text ? text : "<null message>"};
  // Only the innermost capture is checked: if it watches another sink, an outer capture on this
  // one misses the line.
  if (activeCapture && activeCapture->sink_ == this) activeCapture->lines_.push_back(line);
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (retained_) lines_.push_back(line);
    callback = callback_;
  }
  // Runs on a copy after the lock is released, so a callback may use this sink without
  // deadlocking.
  if (callback) callback(line);
}

std::vector<LogLine> LogSink::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void LogSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void LogSink::setCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

void LogSink::setRetained(bool retained) {
  std::lock_guard<std::mutex> lock(mutex_);
  retained_ = retained;
}

LogSink::Capture::Capture(const LogSink& sink) : sink_(&sink), outer_(activeCapture) { activeCapture = this; }

LogSink::Capture::~Capture() { activeCapture = outer_; }

}  // namespace standin
