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
};

enum class DecodeStage { Decoded, Unreadable, NoInstance, NotSupported, LoadRefused, DecodeRefused };

struct DecodeResult {
  DecodeStage stage = DecodeStage::Unreadable;
  std::string reason;  // empty when decoded
  std::uint32_t width = 0;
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
