// Where the add-on's log lines end up: a list kept by the host, an optional
// callback, and per-thread captures so that concurrent decodes each see their
// own lines.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct LogLine {
  std::int32_t level;
  std::string text;
};

// Name of a level in the host's numbering ("trace", "error", ...).
std::string levelName(std::int32_t level);

class LogSink {
 public:
  using Callback = std::function<void(const LogLine&)>;

  // Called by the host's log entry, from whatever thread the add-on runs on.
  void write(std::int32_t level, const char* text);

  std::vector<LogLine> lines() const;
  void clear();
  void setCallback(Callback callback);
  // Long runs (fuzzing, benchmarks) turn the list off so it does not grow
  // without bound; captures and the callback still see every line.
  void setRetained(bool retained);

  // Collects the lines written to `sink` on the constructing thread while it
  // lives. Captures nest; the innermost one receives the lines.
  class Capture {
   public:
    explicit Capture(const LogSink& sink);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }

   private:
    friend class LogSink;
    const LogSink* sink_;
    Capture* outer_;
    std::vector<LogLine> lines_;
  };

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  Callback callback_;
  bool retained_ = true;
};

}  // namespace standin
