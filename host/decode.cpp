/*
 * Takes one image through a fresh add-on instance and returns the outcome as a value. Bytes come
 * from a real file or from a name registered in the host's file table, and both ways meet in
 * decodeNamed, which lets Road run create, sniff, load and decode in that order until one is
 * refused. The steps share one DecodeResult: load leaves in it the size that decode uses, and a
 * refusal leaves its stage and reason there. A missing add-on object throws instead.
 */
#include "decode.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "instance.h"

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// An in-memory file that exists for one decode.
class MemoryFile {
 public:
  // The table gets its own copy of the bytes, and the destructor takes the name out again even
  // when the decode throws.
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
  // Members are built in declaration order, so the log capture is running before the instance
  // exists and ends only after the instance is gone. The request and result are held by reference
  // and must outlive the Road.
  Road(StandInHost& host, const DecodeRequest& request, DecodeResult& result)
      : request_(request), result_(result), capture_(host.log()), instance_(host, kTypeImageDecoder) {}

  void walk(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The log is copied after a refusal too, but before the instance is destroyed, so lines logged
    // during that destruction are not in the result.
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
    // Only the name is handed over here, so the name must already lead to the bytes. A no is an
    // answer and not an error, hence no log line is added to the reason.
    if (!request_.sniff || instance_.supportedFormat(name.c_str())) return true;
    result_.stage = DecodeStage::NotSupported;
    result_.reason = "not recognised as an SVG document";
    return false;
  }

  bool load(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    result_.width = request_.width;
    result_.height = request_.height;
    const auto start = Clock::now();
    // Width and height go in as the proposal and may come back changed; decode then reads them
    // from the result.
    const bool loaded = instance_.load(name.c_str(), bytes.data(), bytes.size(), result_.width, result_.height);
    result_.loadMs = millisecondsSince(start);
    return loaded || refuse(DecodeStage::LoadRefused, "load refused");
  }

  void decode() {
    const std::uint32_t pitch = 4 * result_.width;
    // Widening before the multiplication keeps the product in 64 bits: 40000 x 40000 has a pitch
    // of 160000 and needs 6400000000 bytes, more than 32 bits hold.
    std::vector<std::uint8_t> pixels(std::uint64_t{pitch} * result_.height);
    const auto start = Clock::now();
    const bool decoded =
        instance_.decode(pixels.data(), pixels.size(), result_.width, result_.height, pitch, request_.format);
    result_.decodeMs = millisecondsSince(start);
    if (!decoded) {
      const auto size = std::to_string(result_.width) + "x" + std::to_string(result_.height);
      refuse(DecodeStage::DecodeRefused, "decode at " + size + " refused");
      return;
    }
    result_.stage = DecodeStage::Decoded;
    // Pixels are handed over only on success, so a refused decode leaves the result's buffer
    // empty.
    result_.pixels = std::move(pixels);
  }

  // The add-on's last error line says why better than the host can.
  bool refuse(DecodeStage stage, const std::string& what) {
    result_.stage = stage;
    result_.reason = what;
    const auto lines = capture_.lines();
    // Searches from the newest line back and stops at the first of level 3 or above: with levels
    // 3, 1, 3 the third line's text is appended.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->level >= 3) {
        result_.reason += ": " + line->text;
        break;
      }
    }
    return false;
  }

  const DecodeRequest& request_;
  DecodeResult& result_;
  LogSink::Capture capture_;
  Instance instance_;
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
  if (!readWholeFile(path, bytes)) {
    // The stage stays at its default, Unreadable, so only the reason needs filling in.
    DecodeResult result;
    result.reason = "cannot read the file";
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
