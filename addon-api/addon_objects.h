#pragma once
// The add-on objects alive in this process, each with the host's global
// record that ADDON_Create was given for it. A process may hold more than
// one: a host that reloads the add-on, a test host, two hosts in one process.
// Each object reaches the host through its own record, and a record is never
// used once its object is destroyed: the host may free it then.
//
// Every entry point says which add-on object the host's call concerns (see
// HostCall); the host services follow that object's record. Where no entry
// point says (a thread of the add-on's own), the newest live object's record
// serves.

#include <cstdint>

#include "addon_records.h"

namespace orvo {
namespace addon {

// Names one add-on object for as long as the process lives; never reused.
// 0 names none.
using AddonId = uint64_t;

// Lists `object` with its record; throws std::bad_alloc without memory.
AddonId RegisterAddon(const void* object, ADDON_GLOBAL_RECORD* record);
// Takes it off the list, once no host service call through its record is
// under way.
void UnregisterAddon(const void* object) noexcept;
// The id of a listed add-on object; 0 for any other pointer.
AddonId AddonIdOf(const void* object) noexcept;

// For the length of one host call into the add-on, on the calling thread:
// the add-on object it concerns (0: the newest live one), and, while
// ADDON_Create constructs it, the record it was given.
class HostCall {
 public:
  explicit HostCall(AddonId addon, ADDON_GLOBAL_RECORD* creating = nullptr) noexcept;
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

 private:
  AddonId previous_addon_;
  ADDON_GLOBAL_RECORD* previous_creating_;
};

// The add-on object the calling thread's host call concerns; 0 when none.
AddonId CurrentAddon() noexcept;

// The record the calling thread's host call goes through, held for as long
// as this lives: its object cannot be taken off the list meanwhile. Null
// when no add-on object is alive.
class HostRecordHold {
 public:
  HostRecordHold() noexcept;
  ~HostRecordHold();
  HostRecordHold(const HostRecordHold&) = delete;
  HostRecordHold& operator=(const HostRecordHold&) = delete;

  ADDON_GLOBAL_RECORD* Get() const noexcept { return record_; }

 private:
  ADDON_GLOBAL_RECORD* record_;
};

}  // namespace addon
}  // namespace orvo
