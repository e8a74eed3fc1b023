// Decodes a batch of files on a number of threads and writes their PNGs.
#pragma once

#include "batch_report.h"
#include "cli_options.h"
#include "input_files.h"
#include "stand_in_host.h"

namespace orvo_host {

// Each file goes down the whole road on an instance of its own; `jobs`
// threads take the files in turn, as a host decoding thumbnails would. The
// calling thread keeps the report's progress line moving meanwhile.
void runBatch(standin::StandInHost& host, const Options& options, const std::vector<InputFile>& files,
              BatchReport& report);

}  // namespace orvo_host
