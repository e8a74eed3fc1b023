// Decodes a batch of files on a number of threads and writes their PNGs.
#pragma once

#include "batch_report.h"
#include "cli_options.h"
#include "input_files.h"
#include "stand_in_host.h"
#include "stop_signals.h"

namespace orvo_host {

struct BatchEnd {
  int signal = 0;          // SIGINT or SIGTERM that stopped the batch, or 0
  bool abandoned = false;  // a second signal came: decodes are still running
};

// Each file goes down the whole road on an instance of its own; `jobs`
// threads take the files in turn, as a host decoding thumbnails would. The
// calling thread keeps the report's progress line moving meanwhile and takes
// the stop signals: at the first, no new file is started and the decodes in
// flight finish (each is bounded by the add-on's deadline); at a second, it
// answers at once with `abandoned` set, the threads still running, for the
// caller to report and leave with _exit.
BatchEnd runBatch(standin::StandInHost& host, const Options& options, const std::vector<InputFile>& files,
                  BatchReport& report, StopSignals& signals);

}  // namespace orvo_host
