#pragma once
// The add-on object's base class, the three exported entry points and the
// add-on-wide entries that the host calls through ADDON_CALLBACKS.

#include <memory>
#include <string>

#include "addon_records.h"

#if defined(__GNUC__)
#define ADDON_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ADDON_EXPORT extern "C"
#endif

ADDON_EXPORT const char* ADDON_GetTypeVersion(int32_t type);
ADDON_EXPORT const char* ADDON_GetTypeMinVersion(int32_t type);
ADDON_EXPORT ADDON_RESULT ADDON_Create(ADDON_GLOBAL_RECORD* record);

namespace orvo {
namespace addon {

// The host's global record that the calling thread's host call goes through
// (that of the add-on object it concerns, see addon_objects.h), valid for the
// length of that call; null when no add-on object is alive.
ADDON_GLOBAL_RECORD* GlobalRecord();

// One host instance record, passed by reference for the length of one call.
struct InstanceRecordRef {
  ADDON_INSTANCE_RECORD* record;

  int32_t Type() const { return record->info->type; }
};

// A setting's new value, as text.
class SettingValue {
 public:
  explicit SettingValue(std::string text) : m_text(std::move(text)) {}
  const std::string& GetString() const { return m_text; }

 private:
  std::string m_text;
};

class CAddonBase {
 public:
  CAddonBase();
  CAddonBase(const CAddonBase&) = delete;
  CAddonBase& operator=(const CAddonBase&) = delete;

  // The setting entries reach ChangeSetting here and ChangeInstanceSetting on
  // instances through the same slot, so the order of these declarations matters.
  virtual ~CAddonBase() = default;
  virtual ADDON_RESULT Initialize() { return ADDON_RESULT_OK; }
  virtual ADDON_RESULT ChangeSetting(const std::string& id, const SettingValue& value);
  virtual ADDON_RESULT CreateInstance(InstanceRecordRef& instance, void*& handle);
  virtual void ReleaseInstance(InstanceRecordRef& instance, void* object);

 private:
  std::shared_ptr<void> m_shared;
};

// Made by ADDON_Create; each add-on (and each test build) defines it.
CAddonBase* CreateAddon();

}  // namespace addon
}  // namespace orvo
