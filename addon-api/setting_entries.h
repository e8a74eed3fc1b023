#pragma once
// The four setting-change entries. The same functions sit in ADDON_CALLBACKS
// (called with the add-on object) and in every instance's
// ADDON_INSTANCE_CALLBACKS (called with the instance object).

#include "addon_records.h"

namespace orvo {
namespace addon {

ADDON_RESULT SettingString(void* object, const char* id, const char* value);
ADDON_RESULT SettingBool(void* object, const char* id, uint8_t value);
ADDON_RESULT SettingInt(void* object, const char* id, int32_t value);
ADDON_RESULT SettingFloat(void* object, const char* id, float value);

}  // namespace addon
}  // namespace orvo
