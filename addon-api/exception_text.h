#pragma once
// What the entries report when an operation throws: they catch everything,
// and this names what they caught.

#include <exception>

namespace orvo {
namespace addon {

// The text of the exception being handled; call it only inside a catch
// handler. The text lives as long as that handler.
inline const char* CurrentExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace addon
}  // namespace orvo
