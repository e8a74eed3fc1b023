#pragma once
// The worker's end of the request socket: reads one request (header, document
// bytes and, for a render, possibly a new canvas) and writes one response.

#include <chrono>
#include <cstdint>
#include <vector>

#include "wire/protocol.h"
#include "wire/unique_fd.h"

namespace svg::renderer {

struct IncomingRequest {
  protocol::Request header{};
  std::vector<uint8_t> document;
  UniqueFd canvas;  // a new canvas, render requests only
};

enum class ReceiveResult {
  kRequest,
  kPeerClosed,  // clean end of stream before a request began
  kBadRequest,  // anything else: a truncated, foreign or out-of-limit request
};

ReceiveResult ReceiveRequest(int socket, IncomingRequest* request);

// Waits up to `timeout` for a request (or the add-on's hang-up) to arrive;
// false when none did or the wait itself failed. Reads nothing.
bool AwaitRequest(int socket, std::chrono::milliseconds timeout);

bool SendResponse(int socket, const protocol::Response& response);

}  // namespace svg::renderer
