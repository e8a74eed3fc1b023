/*
 * Connects the host's C calls to the add-on's C++ objects. ADDON_Create makes and lists the add-on
 * object, whose base constructor fills the host's callback table; later calls arrive through that
 * table. The entries here set a HostCall naming the object concerned, so that logging and
 * GlobalRecord() reach the right host, and run their work inside GuardedEntry. Instances are kept
 * in the host's instance record as IAddonInstance pointers behind void*, which each cast here
 * relies on.
 */
#include "addon_base.h"

#include "addon_objects.h"
#include "cancellation.h"
#include "exception_text.h"
#include "image_decoder.h"
#include "setting_entries.h"

namespace {

struct VersionEntry {
  int32_t type;
  const char* version;
};

const VersionEntry kTypeVersions[] = {
    {0, "2.0.4"},
    {5, "1.1.11"},
    {111, "3.1.0"},
};

const VersionEntry kTypeMinVersions[] = {
    {0, "2.0.3"},   {1, "5.15.0"}, {2, "1.1.0"},  {3, "1.0.4"},   {4, "1.0.0"},
    {5, "1.1.11"},  {6, "1.0.0"},  {102, "4.0.0"}, {103, "3.0.0"}, {104, "8.2.0"},
    {105, "3.4.0"}, {106, "3.0.0"}, {107, "9.2.0"}, {108, "2.2.0"}, {109, "5.0.0"},
    {110, "3.0.1"}, {111, "3.1.0"}, {112, "2.1.0"}, {113, "1.1.0"},
};

// Scans linearly and falls back to "0.0.0" for a type the table lacks: type 1 gives "5.15.0" from
// kTypeMinVersions but "0.0.0" from kTypeVersions. The result points to a string literal, so the
// caller neither frees it nor loses it later.
template <size_t N>
const char* LookUp(const VersionEntry (&table)[N], int32_t type) {
  for (const VersionEntry& entry : table) {
    if (entry.type == type) return entry.version;
  }
  return "0.0.0";
}

using orvo::addon::AddonIdOf;
using orvo::addon::CAddonBase;
using orvo::addon::HostCall;
using orvo::addon::HostRecordHold;
using orvo::addon::GuardedEntry;
using orvo::addon::ForcedUnwind;
using orvo::addon::IAddonInstance;
using orvo::addon::InstanceRecordRef;

// The type of an instance object is the type of the record it keeps.
int32_t TypeOf(void* instance_object) {
  return static_cast<IAddonInstance*>(instance_object)->Record()->info->type;
}

// Through the record of the add-on object that the host's call concerns.
void LogDirect(int32_t level, const char* message) {
  // The hold stays until log returns, so the record cannot be unlisted during the call.
  const HostRecordHold record;
  if (record.Get() == nullptr) return;
  ADDON_HOST_SERVICES& host = *record.Get()->host_services;
  host.log(host.host_handle, level, message);
}

// Reports the exception being handled, which must not reach the host;
// reporting itself may fail only for lack of memory, and then the host gets
// the status alone.
void LogCurrentException() {
  try {
    LogDirect(LOG_LEVEL_ERROR, orvo::addon::CurrentExceptionText());
  } catch (const ForcedUnwind&) {
    throw;
  } catch (...) {
  }
}

// Its record stays listed until the object is gone: the destructor may log.
void DestroyAddonEntry(void* addon) {
  GuardedEntry(
      [addon] {
        if (addon == nullptr) return;
        // The id is looked up while the object is still listed; afterwards AddonIdOf would answer
        // 0.
        const HostCall call(AddonIdOf(addon));
        delete static_cast<CAddonBase*>(addon);
        orvo::addon::UnregisterAddon(addon);
      },
      [] {});
}

ADDON_RESULT CreateInstanceChecked(CAddonBase& addon, ADDON_INSTANCE_RECORD* record) {
  ADDON_RESULT status;
  const ADDON_GLOBAL_RECORD& global = *orvo::addon::GlobalRecord();
  // The host is asking for the instance that already exists for this very record, so nothing new
  // is made.
  if (global.single_instance_record == record && global.single_instance_object != nullptr &&
      TypeOf(global.single_instance_object) == record->info->type) {
    record->instance_object = global.single_instance_object;
    status = ADDON_RESULT_OK;
  } else {
    InstanceRecordRef instance{record};
    // Starting from NOT_IMPLEMENTED sends a record without an owner straight to the add-on. An
    // owner that answers anything else, such as FAILED, has the last word and the add-on is not
    // asked.
    status = ADDON_RESULT_NOT_IMPLEMENTED;
    if (void* owner = record->info->owner_instance) {
      status = static_cast<IAddonInstance*>(owner)->CreateChildInstance(instance,
                                                                        record->instance_object);
    }
    if (status == ADDON_RESULT_NOT_IMPLEMENTED) {
      status = addon.CreateInstance(instance, record->instance_object);
    }
  }

  // A null object with an error passes that error on; null together with OK becomes FAILED, so the
  // host never sees success without an object.
  if (record->instance_object == nullptr) {
    if (status != ADDON_RESULT_OK) return status;
    LogDirect(LOG_LEVEL_FATAL,
              "orvo::addon::CAddonBase CreateInstance returned an empty instance pointer, but "
              "reported OK!");
    return ADDON_RESULT_FAILED;
  }
  // The object may have been built on another record. If this record asks for type 111 and the
  // object's own record says 5, the object is deleted and the host gets FAILED.
  if (TypeOf(record->instance_object) != record->info->type) {
    LogDirect(LOG_LEVEL_FATAL,
              "orvo::addon::CAddonBase CreateInstance difference between given and returned");
    delete static_cast<IAddonInstance*>(record->instance_object);
    record->instance_object = nullptr;
    return ADDON_RESULT_FAILED;
  }
  return status;
}

// What an entry point that answers a status answers when it failed.
ADDON_RESULT FailedAfterLogging() {
  LogCurrentException();
  return ADDON_RESULT_FAILED;
}

ADDON_RESULT CreateInstanceEntry(void* addon, ADDON_INSTANCE_RECORD* record) {
  const HostCall call(AddonIdOf(addon));
  return GuardedEntry(
      [&] { return CreateInstanceChecked(*static_cast<CAddonBase*>(addon), record); },
      FailedAfterLogging);
}

void ReleaseInstanceChecked(void* addon_object, ADDON_INSTANCE_RECORD* record) {
  // A single instance is not released through this entry.
  if (orvo::addon::GlobalRecord()->single_instance_object != nullptr) return;
  void* object = record->instance_object;
  // The add-on object serving as its own instance is left to destroy_addon.
  if (object == addon_object) return;
  CAddonBase& addon = *static_cast<CAddonBase*>(addon_object);
  InstanceRecordRef instance{record};
  addon.ReleaseInstance(instance, object);
  // The field is read again after ReleaseInstance: an override that deletes the object itself must
  // also null the field, or it is deleted twice.
  if (void* remaining = record->instance_object) delete static_cast<IAddonInstance*>(remaining);
}

void DestroyInstanceEntry(void* addon_object, ADDON_INSTANCE_RECORD* record) {
  const HostCall call(AddonIdOf(addon_object));
  GuardedEntry([&] { ReleaseInstanceChecked(addon_object, record); }, [] {});
}

}  // namespace

const char* ADDON_GetTypeVersion(int32_t type) { return LookUp(kTypeVersions, type); }

const char* ADDON_GetTypeMinVersion(int32_t type) { return LookUp(kTypeMinVersions, type); }

// Each object keeps the record it was made with: a second ADDON_Create (a
// host that reloads, two hosts in one process) leaves the first object's alone.
ADDON_RESULT ADDON_Create(ADDON_GLOBAL_RECORD* record) {
  // The object is not listed while it is being constructed, so its constructor finds the record
  // through this call.
  const HostCall creating(0, record);
  return orvo::addon::GuardedEntry(
      [record]() -> ADDON_RESULT {
        CAddonBase* addon = orvo::addon::CreateAddon();
        if (addon == nullptr) return ADDON_RESULT_FAILED;
        // From here the new id, not the creating record, selects the host.
        const HostCall call(orvo::addon::RegisterAddon(addon, record));
        // Stored before Initialize, so the host holds the object even if that fails.
        record->addon_object = addon;
        return addon->Initialize();
      },
      FailedAfterLogging);
}

namespace orvo {
namespace addon {

// The lock is released before the caller gets the pointer; use HostRecordHold where the record
// must be held.
ADDON_GLOBAL_RECORD* GlobalRecord() { return HostRecordHold().Get(); }

// Needs a non-null GlobalRecord(), which the HostCall in ADDON_Create provides.
CAddonBase::CAddonBase() {
  ADDON_CALLBACKS& table = *GlobalRecord()->addon_callbacks;
  table.reserved_entry = nullptr;
  table.destroy_addon = DestroyAddonEntry;
  table.create_instance = CreateInstanceEntry;
  table.destroy_instance = DestroyInstanceEntry;
  table.setting_string = SettingString;
  table.setting_bool = SettingBool;
  table.setting_int = SettingInt;
  table.setting_float = SettingFloat;
}

ADDON_RESULT CAddonBase::ChangeSetting(const std::string&, const SettingValue&) {
  return ADDON_RESULT_UNHANDLED;
}

ADDON_RESULT CAddonBase::CreateInstance(InstanceRecordRef&, void*&) {
  return ADDON_RESULT_NOT_IMPLEMENTED;
}

// Doing nothing leaves the deletion to ReleaseInstanceChecked.
void CAddonBase::ReleaseInstance(InstanceRecordRef&, void*) {}

}  // namespace addon
}  // namespace orvo
