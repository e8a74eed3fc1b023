/*
 * Plays the host in memory: the constructor links the tables and passes itself as host_handle, by
 * which the log and file functions find their FakeHost again. Create stores the factory before
 * calling ADDON_Create, because CreateAddon runs whatever g_make_addon holds. The factory is
 * shared by all hosts in the process, so the latest Create decides.
 */
#include "fake_host.h"

#include <cstring>

std::function<orvo::addon::CAddonBase*()> g_make_addon;

orvo::addon::CAddonBase* orvo::addon::CreateAddon() { return g_make_addon(); }

namespace {

struct OpenFile {
  std::string content;
  size_t offset = 0;
};

FakeHost& Host(void* handle) { return *static_cast<FakeHost*>(handle); }

void Log(void* handle, int32_t level, const char* message) {
  Host(handle).log.push_back({level, message});
}

void* Open(void* handle, const char* name, uint32_t) {
  FakeHost& host = Host(handle);
  auto found = host.file_contents.find(name);
  // A failed open is not counted, so opens and closes can be compared.
  if (found == host.file_contents.end()) return nullptr;
  ++host.opens;
  return new OpenFile{found->second};
}

int64_t Read(void* handle, void* file, void* buffer, uint64_t size) {
  ++Host(handle).reads;
  auto& open = *static_cast<OpenFile*>(file);
  // Capped at what is left: a 16-byte read of a 6-byte file gives 6, the next one 0.
  const size_t count = std::min<size_t>(size, open.content.size() - open.offset);
  std::memcpy(buffer, open.content.data() + open.offset, count);
  open.offset += count;
  return static_cast<int64_t>(count);
}

void Close(void* handle, void* file) {
  ++Host(handle).closes;
  delete static_cast<OpenFile*>(file);
}

}  // namespace

FakeHost::FakeHost() {
  services.host_handle = this;
  services.log = Log;
  services.file_services = &files;
  files.open = Open;
  files.read = Read;
  files.close = Close;
  global.host_services = &services;
  global.addon_callbacks = &callbacks;
}

FakeHost::~FakeHost() { Destroy(); }

ADDON_RESULT FakeHost::Create(std::function<orvo::addon::CAddonBase*()> make) {
  g_make_addon = std::move(make);
  return ADDON_Create(&global);
}

void FakeHost::Destroy() {
  if (callbacks.destroy_addon != nullptr && global.addon_object != nullptr) {
    callbacks.destroy_addon(global.addon_object);
    // Cleared so that the destructor does nothing after a test has called Destroy itself.
    global.addon_object = nullptr;
  }
}

FakeHost::Instance::Instance(int32_t type) {
  info.type = type;
  record.info = &info;
  record.instance_callbacks = &settings;
  record.image_decoder = &decoder;
  decoder.callbacks = &entries;
}
