#pragma once
// The worker's standard error: a memory file that the add-on made and reads
// back after each request, so that what the libraries print (Pango's
// warnings, a Rust panic message) reaches the host's log and never the
// host's own descriptors.

#include <cstdint>

namespace svg::renderer {

class ErrorOutput {
 public:
  // Empties the file if the last request (or the start-up) left text in it:
  // the add-on has read it by the time a new request arrives.
  void StartRequest();

  // Bytes written since StartRequest(), at most UINT32_MAX.
  uint32_t Written();

 private:
  bool dirty_ = true;  // the start-up may have written something
};

}  // namespace svg::renderer
