#pragma once
// What the worker does with one request: parse the document, then measure it
// or render it into the request's shared bitmap.

#include "worker/protocol.h"
#include "worker/request_channel.h"

namespace svg::renderer {

protocol::Response HandleRequest(const IncomingRequest& request);

}  // namespace svg::renderer
