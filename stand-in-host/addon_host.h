// The add-on-wide half of the stand-in host: the loaded library, the global
// record with the host's service tables, and the add-on's callback table.
#pragma once

#include <cstdint>
#include <string>

#include "addon_library.h"
#include "raw_block.h"
#include "service_tables.h"
#include "settings.h"

namespace standin {

class StandInHost {
 public:
  // Loads the add-on and lays out the host's blocks, every byte first set to
  // `fill`, then the host's own fields. Nothing is called yet.
  explicit StandInHost(const std::string& addonPath, std::uint8_t fill = 0);
  // Destroys the add-on object if the host created it and did not destroy it.
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  const AddonLibrary& library() const { return library_; }

  // ADDON_Create with the global record.
  std::int32_t create();
  void* addonObject() const;
  // destroy_addon with the published object; the host does not destroy it
  // again afterwards.
  void destroyAddon();
  // destroy_addon with any object, null included.
  void callDestroyAddon(void* object) const;

  // create_instance and destroy_instance with the add-on object and a record.
  std::int32_t createInstance(RawBlock& record) const;
  void destroyInstance(RawBlock& record) const;
  // The add-on object's setting entries (ADDON_CALLBACKS, offsets 32 to 56).
  Settings settings() const;

  // The single-instance pair of the global record; null and null leave the
  // single-instance way.
  void setSingleInstance(const void* record, void* object);
  void* singleInstanceObject() const;

  LogSink& log() { return services_.log(); }
  FileTable& files() { return services_.files(); }

  std::uint8_t fill() const { return fill_; }
  RawBlock& globalRecord() { return global_; }
  RawBlock& hostServices() { return hostServices_; }
  RawBlock& fileServices() { return fileServices_; }
  RawBlock& addonCallbacks() { return callbacks_; }
  const RawBlock& addonCallbacks() const { return callbacks_; }

 private:
  AddonLibrary library_;
  std::uint8_t fill_;
  HostServices services_;
  RawBlock global_;
  RawBlock hostServices_;
  RawBlock fileServices_;
  RawBlock callbacks_;
  bool addonLive_ = false;
};

}  // namespace standin
