// The whole road of one image through the add-on, as a host walks it: create
// an instance, ask supported_format, load the bytes with the host's size
// proposal, decode at the size the add-on proposes, destroy the instance.
// Shared by the tests, the command-line host, the benchmarks and the fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "addon_host.h"
#include "host_layout.h"
#include "log_sink.h"

namespace standin {

struct DecodeRequest {
  std::uint32_t width = 0;  // the host's size proposal; 0 x 0 proposes nothing
  std::uint32_t height = 0;
  std::int32_t format = kFormatArgb;
  bool sniff = true;  // ask supported_format first and stop when it says no
  // The size to decode at; 0 x 0 decodes at the size the add-on proposes.
  // A host that lays out a grid of thumbnails may ask for its own size.
  std::uint32_t decodeWidth = 0;
  std::uint32_t decodeHeight = 0;
};

enum class DecodeStage { Decoded, Unreadable, NoInstance, NotSupported, LoadRefused, DecodeRefused };

struct DecodeResult {
  DecodeStage stage = DecodeStage::Unreadable;
  // Empty when decoded. Otherwise what the host saw, then the most specific
  // error line the add-on logged in the step that failed, without the name
  // of the host's operation it begins with (for a file that could not be
  // read, the system's error text).
  std::string reason;
  std::uint32_t proposedWidth = 0;  // what the load proposed, 0 x 0 before it
  std::uint32_t proposedHeight = 0;
  std::uint32_t width = 0;  // the decode size
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height, rows 4 x width bytes apart
  std::vector<LogLine> log;          // what the add-on logged during this decode
  double loadMs = 0;
  double decodeMs = 0;

  bool decoded() const { return stage == DecodeStage::Decoded; }
};

// The host must have created the add-on. Safe to call from several threads on
// one host at once.
DecodeResult decodeFile(StandInHost& host, const std::string& path, const DecodeRequest& request = {});
DecodeResult decodeBytes(StandInHost& host, const std::vector<std::uint8_t>& bytes,
                         const DecodeRequest& request = {});

}  // namespace standin
