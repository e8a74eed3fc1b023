// What orvo-host prints while a batch runs: a line per file as it finishes
// (or only per failed file), a progress line on a terminal, a closing
// summary, and the list of failed files in OUT/failures.tsv.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "input_files.h"
#include "log_sink.h"

namespace orvo_host {

struct FileOutcome {
  std::string failure;    // empty when the PNG was written
  std::string unwritten;  // the PNG that could not be written, or ""
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double loadMs = 0;
  double decodeMs = 0;
  std::vector<standin::LogLine> log;  // what the add-on logged for this file
};

struct ReportStyle {
  bool progress = false;         // redraw a progress line on `err` (a terminal)
  bool verbose = false;          // the add-on's log lines under each file's line
  bool successLines = true;      // a line for each decoded file, not only failed ones
  std::string failureList;       // where the failed files are listed ("" for nowhere)
};

// "3 links to folders not followed".
std::string folderLinksText(std::size_t links);

class BatchReport {
 public:
  // The batch of `inputs.files`; the folders its search could not list and
  // the links it did not follow are reported with it.
  BatchReport(const Inputs& inputs, ReportStyle style, std::ostream& out, std::ostream& err);

  // Prints a line for each folder that could not be searched, before the
  // first file's.
  void reportUnsearched();

  // From any thread, once per file.
  void fileDone(const InputFile& file, const FileOutcome& outcome);
  // Redraws the progress line, so that the elapsed time moves during a long
  // decode. Called now and then by the thread that waits for the batch.
  void tick();
  // A stop signal came: no new file starts, `inFlight` decodes finish.
  void stopping(int signal, unsigned inFlight);
  // Writes the failure list and, for a batch of more than one file, one
  // that was stopped, or a search that left something out, the summary.
  // Answers the number of files and folders that failed.
  std::size_t finish(unsigned jobs, int signal, bool abandoned);

 private:
  struct Timed {
    double ms;
    std::string path;
  };
  struct Failed {
    std::string path;
    std::string reason;
  };

  void printFileLine(const InputFile& file, const FileOutcome& outcome);
  void printSummary(unsigned jobs, int signal, bool abandoned);
  void printFailures();
  void printSearch();
  // Says so on `err`, and keeps why for the summary, when the list could not
  // be written.
  void writeFailureList();
  void drawProgress();
  void clearProgress();
  double elapsedSeconds() const;

  const std::size_t total_;
  const std::vector<UnsearchedFolder> unsearched_;
  const std::size_t folderLinks_;
  const bool searchStopped_;
  const ReportStyle style_;
  std::ostream& out_;
  std::ostream& err_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::map<std::string, std::size_t> reasons_;  // failures by reason, numbers left out
  std::vector<Failed> failed_;                  // in the order they finished
  std::vector<Timed> slowest_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastDrawn_;
  std::chrono::steady_clock::time_point lastDone_;  // when a file last finished
  std::string listError_;  // why the failure list could not be written, or ""
  bool stopping_ = false;
};

}  // namespace orvo_host
