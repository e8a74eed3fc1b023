/*
 * Lays out the memory blocks that host and add-on share and calls the add-on through them. The
 * constructor links the blocks by address, create() lets the add-on publish its object in the
 * global record, and later calls look up their entry in the callback table each time. A flag
 * remembers whether a published object still awaits destruction.
 */
#include "addon_host.h"

#include "host_layout.h"

namespace standin {

namespace gr = layout::global_record;
namespace ac = layout::addon_callbacks;

StandInHost::StandInHost(const std::string& addonPath, std::uint8_t fill)
    : library_(addonPath),
      fill_(fill),
      global_(gr::size, fill),
      hostServices_(layout::host_services::size, fill),
      fileServices_(layout::file_services::size, fill),
      callbacks_(ac::size, fill) {
  services_.install(hostServices_, fileServices_);
  // These slots need an explicit null, since a nonzero fill would otherwise read as an address.
  global_.setPointer(gr::single_instance_record, nullptr);
  global_.setPointer(gr::addon_object, nullptr);
  global_.setPointer(gr::single_instance_object, nullptr);
  global_.setPointer(gr::host_services, hostServices_.data());
  global_.setPointer(gr::addon_callbacks, callbacks_.data());
}

StandInHost::~StandInHost() {
  if (!addonLive_) return;
  try {
    destroyAddon();
  } catch (...) {
    // An add-on that never bound destroy_addon leaves nothing the host can do.
  }
}

std::int32_t StandInHost::create() {
  const std::int32_t status = library_.create(global_.data());
  // Liveness follows the published slot and not the status, so an object left behind by a failing
  // create is still destroyed. Null or leftover fill bytes count as no object.
  addonLive_ = addonObject() != nullptr && !global_.holdsFill(gr::addon_object, sizeof(void*));
  return status;
}

void* StandInHost::addonObject() const { return global_.pointerAt(gr::addon_object); }

void StandInHost::destroyAddon() {
  // Cleared before the call, so that if the call throws, the destructor does not try again.
  addonLive_ = false;
  callDestroyAddon(addonObject());
}

void StandInHost::callDestroyAddon(void* object) const {
  // Does not touch addonLive_: passing the live object here leaves the destructor to destroy it
  // once more, so use destroyAddon for that one.
  callbacks_.entryAt<entry::DestroyAddon>(ac::destroy_addon)(object);
}

std::int32_t StandInHost::createInstance(RawBlock& record) const {
  return callbacks_.entryAt<entry::CreateInstance>(ac::create_instance)(addonObject(), record.data());
}

void StandInHost::destroyInstance(RawBlock& record) const {
  callbacks_.entryAt<entry::DestroyInstance>(ac::destroy_instance)(addonObject(), record.data());
}

Settings StandInHost::settings() const { return Settings(callbacks_, ac::setting_string, addonObject()); }

void StandInHost::setSingleInstance(const void* record, void* object) {
  global_.setPointer(gr::single_instance_record, record);
  global_.setPointer(gr::single_instance_object, object);
}

void* StandInHost::singleInstanceObject() const { return global_.pointerAt(gr::single_instance_object); }

}  // namespace standin
