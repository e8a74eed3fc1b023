#include "addon_objects.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace orvo {
namespace addon {
namespace {

struct Listed {
  AddonId id;
  const void* object;
  ADDON_GLOBAL_RECORD* record;
};

// Readers are the host service calls, which hold the lock for the length of
// the host's call; writers list and unlist objects. A plain C lock with a
// static initialiser: nothing that an exit() destroys under running threads.
pthread_rwlock_t g_lock = PTHREAD_RWLOCK_INITIALIZER;
// Never destroyed, for the same reason.
std::vector<Listed>& Objects() {
  static auto* objects = new std::vector<Listed>;
  return *objects;
}
AddonId g_next_id = 1;

// The calling thread's host call, in thread-specific values rather than
// thread_local: a library loaded with dlopen gets its thread_local storage
// lazily from the C library, which a sanitizer's exit-time checks cannot
// walk. Without the keys (the process ran out of them) a call counts as
// concerning the newest object.
pthread_key_t g_call_addon;
pthread_key_t g_call_creating;
bool g_have_keys = false;
pthread_once_t g_keys_once = PTHREAD_ONCE_INIT;

void MakeKeys() {
  g_have_keys = ::pthread_key_create(&g_call_addon, nullptr) == 0;
  if (g_have_keys && ::pthread_key_create(&g_call_creating, nullptr) != 0) {
    ::pthread_key_delete(g_call_addon);
    g_have_keys = false;
  }
}

bool HaveKeys() noexcept {
  ::pthread_once(&g_keys_once, MakeKeys);
  return g_have_keys;
}

AddonId CallAddon() noexcept {
  return HaveKeys() ? reinterpret_cast<uintptr_t>(::pthread_getspecific(g_call_addon)) : 0;
}

ADDON_GLOBAL_RECORD* CallCreating() noexcept {
  return HaveKeys() ? static_cast<ADDON_GLOBAL_RECORD*>(::pthread_getspecific(g_call_creating))
                    : nullptr;
}

// Fails only without memory for the thread's values: the call then counts
// as concerning the newest object.
void SetCall(AddonId addon, ADDON_GLOBAL_RECORD* creating) noexcept {
  if (!HaveKeys()) return;
  ::pthread_setspecific(g_call_addon, reinterpret_cast<void*>(static_cast<uintptr_t>(addon)));
  ::pthread_setspecific(g_call_creating, creating);
}

// A child forked while another thread held the lock has only the forking
// thread: the lock starts afresh there.
void ResetInChild() { new (&g_lock) pthread_rwlock_t(PTHREAD_RWLOCK_INITIALIZER); }
pthread_once_t g_fork_handler = PTHREAD_ONCE_INIT;

void Lock(bool write) noexcept {
  ::pthread_once(&g_fork_handler, [] { ::pthread_atfork(nullptr, nullptr, ResetInChild); });
  if (write) {
    ::pthread_rwlock_wrlock(&g_lock);
  } else {
    ::pthread_rwlock_rdlock(&g_lock);
  }
}

class Hold {
 public:
  explicit Hold(bool write) noexcept { Lock(write); }
  ~Hold() { ::pthread_rwlock_unlock(&g_lock); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

ADDON_GLOBAL_RECORD* RecordFor(AddonId addon) noexcept {
  const std::vector<Listed>& objects = Objects();
  if (objects.empty()) return nullptr;
  for (const Listed& listed : objects) {
    if (listed.id == addon) return listed.record;
  }
  return objects.back().record;  // the newest
}

}  // namespace

AddonId RegisterAddon(const void* object, ADDON_GLOBAL_RECORD* record) {
  const Hold hold(true);
  const AddonId id = g_next_id++;
  Objects().push_back({id, object, record});
  return id;
}

void UnregisterAddon(const void* object) noexcept {
  const Hold hold(true);
  std::vector<Listed>& objects = Objects();
  objects.erase(std::remove_if(objects.begin(), objects.end(),
                               [object](const Listed& listed) { return listed.object == object; }),
                objects.end());
}

AddonId AddonIdOf(const void* object) noexcept {
  if (object == nullptr) return 0;
  const Hold hold(false);
  for (const Listed& listed : Objects()) {
    if (listed.object == object) return listed.id;
  }
  return 0;
}

HostCall::HostCall(AddonId addon, ADDON_GLOBAL_RECORD* creating) noexcept
    : previous_addon_(CallAddon()), previous_creating_(CallCreating()) {
  SetCall(addon, creating);
}

HostCall::~HostCall() { SetCall(previous_addon_, previous_creating_); }

AddonId CurrentAddon() noexcept { return CallAddon(); }

HostRecordHold::HostRecordHold() noexcept {
  Lock(false);
  // The object being made is not listed yet; its record is the host's call's.
  ADDON_GLOBAL_RECORD* creating = CallCreating();
  record_ = creating != nullptr ? creating : RecordFor(CallAddon());
}

HostRecordHold::~HostRecordHold() { ::pthread_rwlock_unlock(&g_lock); }

}  // namespace addon
}  // namespace orvo
