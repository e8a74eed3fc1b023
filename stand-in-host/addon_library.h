// The add-on's shared library, loaded the way the host loads it, with its three
// exports looked up by their plain names.
#pragma once

#include <cstdint>
#include <string>

#include "host_layout.h"

namespace standin {

class AddonLibrary {
 public:
  // Throws std::runtime_error with the loader's reason when the library or
  // one of its exports cannot be found.
  explicit AddonLibrary(const std::string& path);
  ~AddonLibrary();
  AddonLibrary(const AddonLibrary&) = delete;
  AddonLibrary& operator=(const AddonLibrary&) = delete;

  const char* typeVersion(std::int32_t type) const { return typeVersion_(type); }
  const char* typeMinVersion(std::int32_t type) const { return typeMinVersion_(type); }
  std::int32_t create(void* globalRecord) const { return create_(globalRecord); }

  // Address of a symbol the library exports; throws when there is none.
  void* exportAddress(const char* name) const;

 private:

  void* handle_;
  entry::TypeVersion typeVersion_;
  entry::TypeVersion typeMinVersion_;
  entry::Create create_;
};

}  // namespace standin
