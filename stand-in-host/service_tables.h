// The services the host offers the add-on: logging and file access. The
// object's address is the host_handle the add-on passes back on every call.
#pragma once

#include "file_table.h"
#include "log_sink.h"
#include "raw_block.h"

namespace standin {

class HostServices {
 public:
  LogSink& log() { return log_; }
  const LogSink& log() const { return log_; }
  FileTable& files() { return files_; }
  const FileTable& files() const { return files_; }

  // Places the handle and the host's entries at their offsets in the two
  // service tables, and links the file table from the host table.
  void install(RawBlock& hostServices, RawBlock& fileServices);

 private:
  LogSink log_;
  FileTable files_;
};

}  // namespace standin
