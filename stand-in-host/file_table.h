// The host's file access as the add-on sees it: files served from memory or
// from the real file system, with a record of every open and close so that
// tests can tell a leaked or doubly closed handle from a clean one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// What the add-on did with the files of one name.
struct FileStats {
  int opens = 0;         // opens that handed out a handle
  int failedOpens = 0;   // opens answered with null
  int closes = 0;        // closes of a handle that was open
  int reads = 0;
  std::uint64_t largestRead = 0;  // largest byte count asked for in one read
  std::uint32_t flags = 0;        // every flag bit the opens passed
};

class FileTable {
 public:
  FileTable();
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Memory files take precedence over real files of the same name.
  void addFile(const std::string& name, std::vector<std::uint8_t> bytes);
  // Opens, but every read answers -1.
  void addUnreadableFile(const std::string& name);
  void removeFile(const std::string& name);
  void setRealFilesServed(bool served);

  // The three services, as the host's entries call them.
  void* open(const char* name, std::uint32_t flags);
  std::int64_t read(void* file, void* buffer, std::uint64_t size);
  void close(void* file);

  FileStats stats(const std::string& name) const;
  // Closes of null, of a handle never handed out, or of one already closed.
  int strayCloses() const;
  int openHandles() const;
  // Every handle handed out was closed exactly once and no other close came.
  bool allClosedOnce() const;
  void resetStats();

 private:
  struct MemoryFile;
  struct OpenFile;

  std::unique_ptr<OpenFile> openFile(const std::string& name) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const MemoryFile>> memoryFiles_;
  bool realFiles_ = true;
  // Handles are numbers that are never reused, so a late second close of a
  // handle cannot hit a newer file that happens to share an address.
  std::map<std::uintptr_t, std::unique_ptr<OpenFile>> open_;
  std::uintptr_t nextHandle_ = 1;
  std::map<std::string, FileStats> stats_;
  int strayCloses_ = 0;
};

}  // namespace standin
