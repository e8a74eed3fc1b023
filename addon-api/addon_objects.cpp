#include "addon_objects.h"

#include <pthread.h>

#include <algorithm>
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

thread_local AddonId t_addon = 0;
thread_local ADDON_GLOBAL_RECORD* t_creating = nullptr;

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
    : previous_addon_(t_addon), previous_creating_(t_creating) {
  t_addon = addon;
  t_creating = creating;
}

HostCall::~HostCall() {
  t_addon = previous_addon_;
  t_creating = previous_creating_;
}

AddonId CurrentAddon() noexcept { return t_addon; }

HostRecordHold::HostRecordHold() noexcept {
  Lock(false);
  // The object being made is not listed yet; its record is the host's call's.
  record_ = t_creating != nullptr ? t_creating : RecordFor(t_addon);
}

HostRecordHold::~HostRecordHold() { ::pthread_rwlock_unlock(&g_lock); }

}  // namespace addon
}  // namespace orvo
