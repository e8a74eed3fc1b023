#include "setting_entries.h"

#include <cstdio>
#include <string>

#include "addon_base.h"
#include "addon_objects.h"
#include "cancellation.h"
#include "image_decoder.h"

namespace orvo {
namespace addon {
namespace {

// One entry serves the add-on object and every instance, as the host's
// tables have it. Which of the two the host hands over is told by the list of
// add-on objects: a pointer is converted only back to the type it was handed
// out as (an instance as IAddonInstance, see CInstanceImageDecoder).
ADDON_RESULT Deliver(void* object, const char* id, std::string text) {
  const SettingValue value(std::move(text));
  if (const AddonId addon = AddonIdOf(object)) {
    const HostCall call(addon);
    return static_cast<CAddonBase*>(object)->ChangeSetting(std::string(id), value);
  }
  auto* instance = static_cast<IAddonInstance*>(object);
  const HostCall call(instance->Addon());
  return instance->ChangeInstanceSetting(std::string(id), value);
}

std::string FloatText(float value) {
  char text[64];  // "%f" of the largest float takes 46 characters
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// A failure is the host's status alone; see cancellation.h for the rest.
template <typename Operation>
ADDON_RESULT Guarded(Operation operation) {
  return GuardedEntry(operation, [] { return ADDON_RESULT_FAILED; });
}

}  // namespace

ADDON_RESULT SettingString(void* object, const char* id, const char* value) {
  return Guarded([&] { return Deliver(object, id, value); });
}

// Taken as the byte it is: a C++ bool parameter would let the compiler assume
// 0 or 1, and a host may hand any nonzero byte for true.
ADDON_RESULT SettingBool(void* object, const char* id, uint8_t value) {
  return Guarded([&] { return Deliver(object, id, value != 0 ? "1" : "0"); });
}

ADDON_RESULT SettingInt(void* object, const char* id, int32_t value) {
  return Guarded([&] { return Deliver(object, id, std::to_string(value)); });
}

ADDON_RESULT SettingFloat(void* object, const char* id, float value) {
  return Guarded([&] { return Deliver(object, id, FloatText(value)); });
}

}  // namespace addon
}  // namespace orvo
