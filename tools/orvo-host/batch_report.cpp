#include "batch_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>

namespace orvo_host {

namespace {

constexpr std::size_t kSlowestShown = 5;

std::string formatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

std::string formatSeconds(double seconds) {
  char text[32];
  if (seconds < 60) std::snprintf(text, sizeof text, "%.1f s", seconds);
  else std::snprintf(text, sizeof text, "%dm %02ds", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  return text;
}

// Failures that differ only in their numbers (sizes, limits) count as one
// reason in the summary.
std::string withoutNumbers(const std::string& reason) {
  std::string kind;
  for (std::size_t i = 0; i < reason.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(reason[i]))) kind += reason[i];
    else if (i == 0 || !std::isdigit(static_cast<unsigned char>(reason[i - 1]))) kind += 'N';
  }
  return kind;
}

}  // namespace

BatchReport::BatchReport(std::size_t total, ReportStyle style, std::ostream& out, std::ostream& err)
    : total_(total), style_(style), out_(out), err_(err), start_(std::chrono::steady_clock::now()) {}

double BatchReport::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BatchReport::fileDone(const InputFile& file, const FileOutcome& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (!outcome.failure.empty()) {
    ++failed_;
    ++failures_[withoutNumbers(outcome.failure)];
  }
  slowest_.push_back({outcome.loadMs + outcome.decodeMs, file.path});
  std::sort(slowest_.begin(), slowest_.end(), [](const Timed& a, const Timed& b) { return a.ms > b.ms; });
  if (slowest_.size() > kSlowestShown) slowest_.pop_back();
  clearProgress();
  printFileLine(file, outcome);
  drawProgress();
}

void BatchReport::printFileLine(const InputFile& file, const FileOutcome& outcome) {
  if (total_ > 1) out_ << "[" << done_ << "/" << total_ << "] ";
  out_ << file.path;
  if (!outcome.failure.empty()) {
    out_ << "  failed: " << outcome.failure << "\n";
  } else {
    out_ << "  " << outcome.width << "x" << outcome.height << "  load " << formatMs(outcome.loadMs) << "  decode "
         << formatMs(outcome.decodeMs) << "  -> " << file.output;
    if (!file.note.empty()) out_ << "  (" << file.note << ")";
    out_ << "\n";
  }
  if (style_.verbose) {
    for (const auto& line : outcome.log) out_ << "    add-on [" << standin::levelName(line.level) << "] " << line.text << "\n";
  }
  out_.flush();
}

void BatchReport::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  drawProgress();
}

void BatchReport::drawProgress() {
  if (!style_.progress || done_ == total_) return;
  err_ << "\r\033[K" << done_ << "/" << total_ << " done, " << failed_ << " failed, "
       << formatSeconds(elapsedSeconds()) << std::flush;
  progressShown_ = true;
}

void BatchReport::clearProgress() {
  if (!progressShown_) return;
  err_ << "\r\033[K" << std::flush;
  progressShown_ = false;
}

std::size_t BatchReport::finish(unsigned jobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearProgress();
  if (total_ <= 1) return failed_;
  out_ << "\ndecoded " << (done_ - failed_) << " of " << total_ << " files in " << formatSeconds(elapsedSeconds())
       << " (" << jobs << (jobs == 1 ? " thread" : " threads") << ")\n";
  if (failed_ > 0) {
    out_ << "failed " << failed_ << ":\n";
    std::vector<std::pair<std::string, std::size_t>> reasons(failures_.begin(), failures_.end());
    std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [reason, count] : reasons) out_ << "  " << count << " x " << reason << "\n";
  }
  out_ << "slowest:\n";
  for (const auto& timed : slowest_) out_ << "  " << formatMs(timed.ms) << "  " << timed.path << "\n";
  out_.flush();
  return failed_;
}

}  // namespace orvo_host
