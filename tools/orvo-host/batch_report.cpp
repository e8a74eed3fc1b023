/*
 * Turns the course of a batch into text: file lines and the summary go to `out_`, the progress
 * line and notices to `err_`. The public methods that run during the batch or close it take
 * `mutex_` and leave the printing to private helpers that expect it held; the mutex is not
 * recursive, so a helper must not call back into one of those public methods. `fileDone` feeds the
 * counters, failures and slowest list which `drawProgress` and, at the end, `finish` read. Since
 * both streams may share one terminal, the progress line is erased before other text is printed.
 */
#include "batch_report.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

#include "escaped_text.h"
#include "file_in_place.h"

namespace orvo_host {

namespace {

constexpr std::size_t kSlowestShown = 5;
// Caps the failed files and, separately, the unsearched folders listed in the summary; the failure
// list on disk has them all.
constexpr std::size_t kFailuresShown = 10;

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
  // Each run of digits becomes a single N: "4096 bytes, limit 1024" turns into "N bytes, limit N",
  // while "1.5" gives "N.N" because the dot ends the run.
  std::string kind;
  for (std::size_t i = 0; i < reason.size(); ++i) {
    // The cast matters: `isdigit` is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    if (!std::isdigit(static_cast<unsigned char>(reason[i]))) kind += reason[i];
    else if (i == 0 || !std::isdigit(static_cast<unsigned char>(reason[i - 1]))) kind += 'N';
  }
  return kind;
}

}  // namespace

std::string folderLinksText(std::size_t links) {
  return std::to_string(links) + (links == 1 ? " link" : " links") + " to folders not followed";
}

namespace {

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

// `lastDone_` copies `start_`, which works because `start_` is declared earlier in the class and
// so is initialised first. Before any file finishes, waiting time therefore counts from the start.
// The streams are held by reference and must outlive the report.
BatchReport::BatchReport(const Inputs& inputs, ReportStyle style, std::ostream& out, std::ostream& err)
    : total_(inputs.files.size()),
      unsearched_(inputs.unsearched),
      folderLinks_(inputs.folderLinks),
      searchStopped_(inputs.stopped),
      style_(std::move(style)),
      out_(out),
      err_(err),
      start_(std::chrono::steady_clock::now()),
      lastDone_(start_) {}

void BatchReport::reportUnsearched() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& folder : unsearched_) {
    out_ << escapedText(folder.path) << "  failed: " << escapedText(folder.reason) << "\n";
  }
  out_.flush();
}

double BatchReport::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The count goes up before anything is printed, so the first file to finish shows as [1/N]; the
// numbers follow the order of finishing, not that of the input.
void BatchReport::fileDone(const InputFile& file, const FileOutcome& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  lastDone_ = std::chrono::steady_clock::now();
  if (!outcome.failure.empty()) {
    failed_.push_back({file.path, outcome.failure});
    ++reasons_[withoutNumbers(outcome.failure)];
  }
  // Failed files compete here too, with whatever times their outcome carries. Sorting in
  // descending order and dropping the last entry keeps the list at five or fewer, so the sort
  // stays cheap however large the batch is.
  slowest_.push_back({outcome.loadMs + outcome.decodeMs, file.path});
  std::sort(slowest_.begin(), slowest_.end(), [](const Timed& a, const Timed& b) { return a.ms > b.ms; });
  if (slowest_.size() > kSlowestShown) slowest_.pop_back();
  // The progress line is erased only when a file line is due; otherwise `drawProgress` overwrites
  // it in place.
  if (!outcome.failure.empty() || style_.successLines) {
    clearProgress();
    printFileLine(file, outcome);
  }
  drawProgress();
}

void BatchReport::printFileLine(const InputFile& file, const FileOutcome& outcome) {
  if (total_ > 1) out_ << "[" << done_ << "/" << total_ << "] ";
  out_ << escapedText(file.path);
  if (!outcome.failure.empty()) {
    out_ << "  failed: " << escapedText(outcome.failure);
    if (!outcome.unwritten.empty()) out_ << "  (" << escapedText(outcome.unwritten) << ")";
    out_ << "\n";
  } else {
    out_ << "  " << outcome.width << "x" << outcome.height << "  load " << formatMs(outcome.loadMs) << "  decode "
         << formatMs(outcome.decodeMs) << "  -> " << escapedText(file.output);
    if (!file.note.empty()) out_ << "  (" << escapedText(file.note) << ")";
    out_ << "\n";
  }
  if (style_.verbose) {
    for (const auto& line : outcome.log) {
      out_ << "    add-on [" << standin::levelName(line.level) << "] " << escapedText(line.text) << "\n";
    }
  }
  // Flushed so that the line is out before `drawProgress` writes to the other stream.
  out_.flush();
}

void BatchReport::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  drawProgress();
}

void BatchReport::stopping(int signal, unsigned inFlight) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearProgress();
  // From here on `drawProgress` leaves out the time left, as the remaining files will not be
  // started.
  stopping_ = true;
  err_ << "orvo-host: " << signalName(signal) << ": starting no new file; waiting for " << inFlight
       << " decode(s) in flight (again to abandon them)\n"
       << std::flush;
}

// "120/83385 done, 2 failed, 1450 files/s, about 57 s left, 0.1 s", at most
// ten times a second.
void BatchReport::drawProgress() {
  // Nothing is drawn once the last file is done; a line still showing then is erased by `finish`.
  if (!style_.progress || done_ == total_) return;
  const auto now = std::chrono::steady_clock::now();
  // The limit holds only while a line is showing. After `clearProgress` the next call redraws at
  // once, so the progress line does not vanish for a moment after each printed file.
  if (progressShown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  const double elapsed = elapsedSeconds();
  err_ << "\r\033[K" << done_ << "/" << total_ << " done, " << failed_.size() << " failed";
  // No rate without a finished file, since it would be zero and the division below needs more; the
  // first half second is skipped as too short to judge by.
  if (done_ > 0 && elapsed > 0.5) {
    const double rate = static_cast<double>(done_) / elapsed;
    char text[32];
    std::snprintf(text, sizeof text, rate < 10 ? "%.1f" : "%.0f", rate);
    err_ << ", " << text << " files/s";
    // A file slower than the rate says is in flight: the rate no longer
    // tells when the batch ends.
    const double left = static_cast<double>(total_ - done_) / rate;
    // With 100 of 130 files done after 20 s, the rate is 5 files/s and 6 s are left; if the last
    // file finished 7 s ago, the estimate is dropped.
    const double waited = std::chrono::duration<double>(now - lastDone_).count();
    if (!stopping_ && left >= waited) err_ << ", about " << formatSeconds(left) << " left";
  }
  err_ << ", " << formatSeconds(elapsed) << std::flush;
  progressShown_ = true;
}

void BatchReport::clearProgress() {
  if (!progressShown_) return;
  err_ << "\r\033[K" << std::flush;
  progressShown_ = false;
}

// The lock is held to the end, so a decode that finishes meanwhile cannot change the counts
// halfway through the summary. Unsearched folders add to the answer, so a batch whose files all
// decoded can still answer more than zero.
std::size_t BatchReport::finish(unsigned jobs, int signal, bool abandoned) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearProgress();
  // Must come before the summary, because `printFailures` reads `listError_` to say whether the
  // list exists.
  writeFailureList();
  const bool searchNotes = !unsearched_.empty() || folderLinks_ != 0 || searchStopped_;
  if (total_ > 1 || signal != 0 || searchNotes) printSummary(jobs, signal, abandoned);
  return failed_.size() + unsearched_.size();
}

void BatchReport::printSummary(unsigned jobs, int signal, bool abandoned) {
  out_ << "\n";
  // A stopped search decoded nothing, so the counts, failures and slowest files below are skipped.
  if (searchStopped_) {
    out_ << "interrupted by " << signalName(signal) << " during the file search: " << total_
         << " file(s) found until then, none decoded\n";
    printSearch();
    out_.flush();
    return;
  }
  if (signal != 0) {
    out_ << "interrupted by " << signalName(signal) << ": " << (total_ - done_) << " file(s) not decoded"
         << (abandoned ? ", decodes in flight abandoned" : "") << "\n";
  }
  out_ << "decoded " << (done_ - failed_.size()) << " of " << total_ << " files in "
       << formatSeconds(elapsedSeconds()) << " (" << jobs << (jobs == 1 ? " thread" : " threads") << ")\n";
  printSearch();
  if (!failed_.empty()) printFailures();
  if (!slowest_.empty()) out_ << "slowest:\n";
  for (const auto& timed : slowest_) out_ << "  " << formatMs(timed.ms) << "  " << escapedText(timed.path) << "\n";
  out_.flush();
}

void BatchReport::printFailures() {
  out_ << "failed " << failed_.size() << ":\n";
  std::vector<std::pair<std::string, std::size_t>> reasons(reasons_.begin(), reasons_.end());
  // The map yields the reasons in alphabetical order and the stable sort keeps that order among
  // equal counts, so the output does not depend on which thread finished first.
  std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [reason, count] : reasons) out_ << "  " << count << " x " << escapedText(reason) << "\n";
  const std::size_t shown = std::min(failed_.size(), kFailuresShown);
  out_ << "failed files";
  if (shown < failed_.size()) out_ << " (the first " << shown << ")";
  if (!style_.failureList.empty() && listError_.empty()) out_ << ", all in " << escapedText(style_.failureList);
  if (!listError_.empty()) {
    out_ << "; " << escapedText(style_.failureList) << " could not be written: " << escapedText(listError_);
  }
  out_ << ":\n";
  for (std::size_t i = 0; i < shown; ++i) {
    out_ << "  " << escapedText(failed_[i].path) << "  " << escapedText(failed_[i].reason) << "\n";
  }
}

// The folders the search could not list, and how many links it did not
// follow.
void BatchReport::printSearch() {
  if (!unsearched_.empty()) {
    out_ << unsearched_.size() << (unsearched_.size() == 1 ? " folder" : " folders") << " could not be searched:\n";
    // With 13 folders, ten are printed and the rest become "and 3 more".
    const std::size_t shown = std::min(unsearched_.size(), kFailuresShown);
    for (std::size_t i = 0; i < shown; ++i) {
      out_ << "  " << escapedText(unsearched_[i].path) << "  " << escapedText(unsearched_[i].reason) << "\n";
    }
    if (shown < unsearched_.size()) out_ << "  and " << (unsearched_.size() - shown) << " more\n";
  }
  if (folderLinks_ != 0) out_ << folderLinksText(folderLinks_) << " (name a linked folder to decode its files)\n";
}

// One line per failed file or folder, its path and reason escaped and apart
// by a tab. A run without failures removes the list an earlier run left, so
// that the list never describes another run.
void BatchReport::writeFailureList() {
  // An empty name also leaves an existing list alone, which a search stopped by a signal relies
  // on: it clears the name.
  if (style_.failureList.empty()) return;
  if (failed_.empty() && unsearched_.empty()) {
    std::remove(style_.failureList.c_str());
    return;
  }
  pictures::FileInPlace file(style_.failureList);
  auto writeLine = [&](const std::string& path, const std::string& reason) {
    // Without a stream the lines are dropped here; the failure is dealt with once, after `commit`.
    if (file.stream() == nullptr) return;
    const std::string line = escapedText(path) + "\t" + escapedText(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), file.stream());
  };
  for (const auto& folder : unsearched_) writeLine(folder.path, folder.reason);
  for (const auto& failed : failed_) writeLine(failed.path, failed.reason);
  if (file.commit()) return;
  listError_ = file.error();
  // An older list would describe another run.
  std::remove(style_.failureList.c_str());
  err_ << "orvo-host: cannot write " << escapedText(style_.failureList) << ": " << escapedText(listError_) << "\n";
}

}  // namespace orvo_host
