#include "decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "instance.h"

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string systemError(int code) { return std::error_code(code, std::generic_category()).message(); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file's bytes, or an empty string with the system's reason in `error`.
// A folder is refused before reading, so that it never looks like an empty
// file; so is anything that is not a plain file and could block the read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
    error = systemError(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? systemError(EISDIR) : "not a regular file";
    return false;
  }
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count == 0) return true;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = systemError(errno);
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
}

// An in-memory file that exists for one decode.
class MemoryFile {
 public:
  MemoryFile(FileTable& files, std::string name, const std::vector<std::uint8_t>& bytes)
      : files_(files), name_(std::move(name)) {
    files_.addFile(name_, bytes);
  }
  ~MemoryFile() { files_.removeFile(name_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

 private:
  FileTable& files_;
  std::string name_;
};

// One walk down the road on one fresh instance. Each step answers false when
// the add-on refused, with the stage and reason filled in.
class Road {
 public:
  Road(StandInHost& host, const DecodeRequest& request, DecodeResult& result)
      : request_(request), result_(result), capture_(host.log()), instance_(host, kTypeImageDecoder) {}

  void walk(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (create() && sniff(name) && load(name, bytes)) decode();
    result_.log = capture_.lines();
  }

 private:
  bool create() {
    const std::int32_t status = instance_.create();
    if (status == kResultOk) return true;
    return refuse(DecodeStage::NoInstance, "create-instance answered " + std::to_string(status));
  }

  bool sniff(const std::string& name) {
    if (!request_.sniff || instance_.supportedFormat(name.c_str())) return true;
    result_.stage = DecodeStage::NotSupported;
    result_.reason = "not recognised as an SVG document";
    return false;
  }

  bool load(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    stepStart_ = capture_.lines().size();
    std::uint32_t width = request_.width;
    std::uint32_t height = request_.height;
    const auto start = Clock::now();
    const bool loaded = instance_.load(name.c_str(), bytes.data(), bytes.size(), width, height);
    result_.loadMs = millisecondsSince(start);
    if (!loaded) return refuse(DecodeStage::LoadRefused, "load refused", "LoadImageFromMemory");
    result_.proposedWidth = width;
    result_.proposedHeight = height;
    const bool ownSize = request_.decodeWidth != 0 && request_.decodeHeight != 0;
    result_.width = ownSize ? request_.decodeWidth : width;
    result_.height = ownSize ? request_.decodeHeight : height;
    return true;
  }

  void decode() {
    stepStart_ = capture_.lines().size();
    const std::uint32_t pitch = 4 * result_.width;
    std::vector<std::uint8_t> pixels(std::uint64_t{pitch} * result_.height);
    const auto start = Clock::now();
    const bool decoded =
        instance_.decode(pixels.data(), pixels.size(), result_.width, result_.height, pitch, request_.format);
    result_.decodeMs = millisecondsSince(start);
    if (!decoded) {
      const auto size = std::to_string(result_.width) + "x" + std::to_string(result_.height);
      refuse(DecodeStage::DecodeRefused, "decode at " + size + " refused", "Decode");
      return;
    }
    result_.stage = DecodeStage::Decoded;
    result_.pixels = std::move(pixels);
  }

  // The add-on says why better than the host can. It logs the cause first
  // and a summary that names only the step last ("Rendering SVG to WxH
  // failed"), so the first error line of the failed step is the one to show.
  // Its lines begin with the operation the host called, which `what`
  // already names: that prefix is left out.
  bool refuse(DecodeStage stage, const std::string& what, const std::string& operation = "") {
    result_.stage = stage;
    result_.reason = what;
    const auto& lines = capture_.lines();
    for (std::size_t i = stepStart_; i < lines.size(); ++i) {
      if (lines[i].level >= 3) {
        const std::string prefix = operation + ": ";
        const bool named = !operation.empty() && lines[i].text.rfind(prefix, 0) == 0;
        result_.reason += ": " + (named ? lines[i].text.substr(prefix.size()) : lines[i].text);
        break;
      }
    }
    return false;
  }

  const DecodeRequest& request_;
  DecodeResult& result_;
  LogSink::Capture capture_;
  Instance instance_;
  std::size_t stepStart_ = 0;  // the first log line of the step under way
};

DecodeResult decodeNamed(StandInHost& host, const std::string& name, const std::vector<std::uint8_t>& bytes,
                         const DecodeRequest& request) {
  if (host.addonObject() == nullptr) throw std::logic_error("decoding needs an add-on created by the host");
  DecodeResult result;
  Road(host, request, result).walk(name, bytes);
  return result;
}

}  // namespace

DecodeResult decodeFile(StandInHost& host, const std::string& path, const DecodeRequest& request) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readWholeFile(path, bytes, error)) {
    DecodeResult result;
    result.reason = "cannot read the file: " + error;
    return result;
  }
  return decodeNamed(host, path, bytes, request);
}

DecodeResult decodeBytes(StandInHost& host, const std::vector<std::uint8_t>& bytes, const DecodeRequest& request) {
  // One in-memory name per thread: concurrent decodes must not see each
  // other's bytes when the add-on opens the file by name.
  const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  const std::string name = "memory-" + std::to_string(thread) + ".svg";
  MemoryFile file(host.files(), name, bytes);
  return decodeNamed(host, name, bytes, request);
}

}  // namespace standin
