/*
 * Hands out numbered handles for named files and keeps counts per name. An open looks for a memory
 * file first and then, if allowed, a real one; reads and closes find the open file by its number.
 * One mutex guards the maps, counters and flags, and stays held during the reads themselves, so
 * calls from several threads run one after another.
 */
#include "file_table.h"

#include <algorithm>
#include <cstring>

namespace standin {

struct FileTable::MemoryFile {
  std::vector<std::uint8_t> bytes;
  bool unreadable = false;
};

// Exactly one source is set: `real` for a file on disk, otherwise `memory`. Sharing the memory
// file keeps its bytes alive for this handle after the name is replaced or removed.
struct FileTable::OpenFile {
  std::string name;
  std::shared_ptr<const MemoryFile> memory;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> real{nullptr, &std::fclose};
  std::uint64_t position = 0;

  std::int64_t read(void* buffer, std::uint64_t size) {
    if (real) return static_cast<std::int64_t>(std::fread(buffer, 1, size, real.get()));
    if (memory->unreadable) return -1;
    // Position never passes the end, so this cannot wrap. With 10 bytes and position 8, a read of
    // 4 yields 2 and the next one 0.
    const std::uint64_t left = memory->bytes.size() - position;
    const std::uint64_t count = std::min(size, left);
    if (count > 0) std::memcpy(buffer, memory->bytes.data() + position, count);
    position += count;
    return static_cast<std::int64_t>(count);
  }
};

// Defined here because destroying the map of open files needs the complete OpenFile type.
FileTable::FileTable() = default;
FileTable::~FileTable() = default;

void FileTable::addFile(const std::string& name, std::vector<std::uint8_t> bytes) {
  auto file = std::make_shared<MemoryFile>();
  file->bytes = std::move(bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  memoryFiles_[name] = std::move(file);
}

void FileTable::addUnreadableFile(const std::string& name) {
  auto file = std::make_shared<MemoryFile>();
  file->unreadable = true;
  std::lock_guard<std::mutex> lock(mutex_);
  memoryFiles_[name] = std::move(file);
}

void FileTable::removeFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  memoryFiles_.erase(name);
}

void FileTable::setRealFilesServed(bool served) {
  std::lock_guard<std::mutex> lock(mutex_);
  realFiles_ = served;
}

// The caller must hold mutex_; locking it again here would deadlock.
std::unique_ptr<FileTable::OpenFile> FileTable::openFile(const std::string& name) const {
  auto file = std::make_unique<OpenFile>();
  file->name = name;
  auto memory = memoryFiles_.find(name);
  if (memory != memoryFiles_.end()) {
    file->memory = memory->second;
    return file;
  }
  if (!realFiles_) return nullptr;
  file->real.reset(std::fopen(name.c_str(), "rb"));
  if (!file->real) return nullptr;
  return file;
}

void* FileTable::open(const char* name, std::uint32_t flags) {
  const std::string key = name ? name : "";
  std::lock_guard<std::mutex> lock(mutex_);
  // Flags are recorded before the outcome is known, so failed opens contribute theirs too. A null
  // name is counted under the empty key.
  FileStats& stats = stats_[key];
  stats.flags |= flags;
  auto file = name ? openFile(key) : nullptr;
  if (!file) {
    ++stats.failedOpens;
    return nullptr;
  }
  ++stats.opens;
  const std::uintptr_t handle = nextHandle_++;
  open_[handle] = std::move(file);
  return reinterpret_cast<void*>(handle);
}

std::int64_t FileTable::read(void* file, void* buffer, std::uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(reinterpret_cast<std::uintptr_t>(file));
  if (it == open_.end()) return -1;
  FileStats& stats = stats_[it->second->name];
  ++stats.reads;
  // Records the size asked for, not delivered: asking 65536 of a 10-byte file records 65536.
  stats.largestRead = std::max(stats.largestRead, size);
  return it->second->read(buffer, size);
}

void FileTable::close(void* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(reinterpret_cast<std::uintptr_t>(file));
  if (it == open_.end()) {
    ++strayCloses_;
    return;
  }
  // The name must be read before the erase, which destroys the open file and closes any real one
  // behind it.
  ++stats_[it->second->name].closes;
  open_.erase(it);
}

FileStats FileTable::stats(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stats_.find(name);
  return it == stats_.end() ? FileStats{} : it->second;
}

int FileTable::strayCloses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return strayCloses_;
}

int FileTable::openHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

bool FileTable::allClosedOnce() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.empty() && strayCloses_ == 0;
}

// Open handles survive a reset, so closing one afterwards gives its name a close without an open.
void FileTable::resetStats() {
  std::lock_guard<std::mutex> lock(mutex_);
  stats_.clear();
  strayCloses_ = 0;
}

}  // namespace standin
