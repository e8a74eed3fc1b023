#include "setting_entries.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "addon_base.h"

namespace orvo {
namespace addon {
namespace {

// CAddonBase::ChangeSetting and IAddonInstance::ChangeInstanceSetting take the
// same place in their classes' virtual tables, right after the destructor and
// the create operation, with the same signature; that lets one entry serve
// both kinds of object without knowing which one the host hands it.
ADDON_RESULT Deliver(void* object, const char* id, std::string text) {
  const SettingValue value(std::move(text));
  return static_cast<CAddonBase*>(object)->ChangeSetting(std::string(id), value);
}

std::string FloatText(float value) {
  char text[64];  // "%f" of the largest float takes 46 characters
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

}  // namespace

ADDON_RESULT SettingString(void* object, const char* id, const char* value) try {
  return Deliver(object, id, value);
} catch (...) {
  return ADDON_RESULT_FAILED;
}

ADDON_RESULT SettingBool(void* object, const char* id, bool value) try {
  // The host may hand any nonzero byte for true; read the byte itself rather
  // than trusting it to be 0 or 1.
  unsigned char byte;
  std::memcpy(&byte, &value, 1);
  return Deliver(object, id, byte != 0 ? "1" : "0");
} catch (...) {
  return ADDON_RESULT_FAILED;
}

ADDON_RESULT SettingInt(void* object, const char* id, int32_t value) try {
  return Deliver(object, id, std::to_string(value));
} catch (...) {
  return ADDON_RESULT_FAILED;
}

ADDON_RESULT SettingFloat(void* object, const char* id, float value) try {
  return Deliver(object, id, FloatText(value));
} catch (...) {
  return ADDON_RESULT_FAILED;
}

}  // namespace addon
}  // namespace orvo
