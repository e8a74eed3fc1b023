#include "addon_library.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace standin {

namespace {

// The add-on stays mapped after the last host lets go of it: the libraries
// it builds on are not made to be unloaded and loaded again within one
// process, and the tests load it many times.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

template <typename Fn>
Fn asFunction(void* address) {
  Fn fn;
  static_assert(sizeof fn == sizeof address, "function and data pointers differ in size");
  std::memcpy(&fn, &address, sizeof fn);
  return fn;
}

std::string loaderError() {
  const char* reason = dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

AddonLibrary::AddonLibrary(const std::string& path) : handle_(dlopen(path.c_str(), kLoadFlags)) {
  if (!handle_) throw std::runtime_error("cannot load add-on " + path + ": " + loaderError());
  try {
    typeVersion_ = asFunction<entry::TypeVersion>(exportAddress("ADDON_GetTypeVersion"));
    typeMinVersion_ = asFunction<entry::TypeVersion>(exportAddress("ADDON_GetTypeMinVersion"));
    create_ = asFunction<entry::Create>(exportAddress("ADDON_Create"));
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

AddonLibrary::~AddonLibrary() { dlclose(handle_); }

void* AddonLibrary::exportAddress(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) throw std::runtime_error(std::string("add-on lacks export ") + name + ": " + loaderError());
  return address;
}

}  // namespace standin
