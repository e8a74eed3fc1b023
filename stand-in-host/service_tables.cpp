/*
 * Connects the plain function pointers in the service tables to the log and file objects of one
 * HostServices. install() stores the object's address as the handle; each entry turns the handle
 * it receives back into that object and forwards the call.
 */
#include "service_tables.h"

#include "host_layout.h"

namespace standin {

namespace {

HostServices& servicesOf(void* handle) { return *static_cast<HostServices*>(handle); }

void logEntry(void* handle, std::int32_t level, const char* message) {
  servicesOf(handle).log().write(level, message);
}

void* openEntry(void* handle, const char* name, std::uint32_t flags) {
  return servicesOf(handle).files().open(name, flags);
}

std::int64_t readEntry(void* handle, void* file, void* buffer, std::uint64_t size) {
  return servicesOf(handle).files().read(file, buffer, size);
}

void closeEntry(void* handle, void* file) { servicesOf(handle).files().close(file); }

}  // namespace

void HostServices::install(RawBlock& hostServices, RawBlock& fileServices) {
  namespace hs = layout::host_services;
  namespace fs = layout::file_services;
  // The tables keep bare addresses, so this object and the file table's block must stay in place
  // while the add-on can call through them.
  hostServices.setPointer(hs::host_handle, this);
  hostServices.write<entry::Log>(hs::log, &logEntry);
  hostServices.setPointer(hs::file_services, fileServices.data());
  fileServices.write<entry::Open>(fs::open, &openEntry);
  fileServices.write<entry::Read>(fs::read, &readEntry);
  fileServices.write<entry::Close>(fs::close, &closeEntry);
}

}  // namespace standin
