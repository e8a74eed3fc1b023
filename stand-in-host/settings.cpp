/*
 * Calls a setting entry by its distance from the first one, passing the stored object along. With
 * a first entry at 32, the bool, int and float entries are read at 40, 48 and 56; an unbound one
 * throws.
 */
#include "settings.h"

#include "host_layout.h"

namespace standin {

Settings::Settings(const RawBlock& table, std::size_t firstEntry, void* object)
    : table_(&table), first_(firstEntry), object_(object) {}

std::int32_t Settings::string(const char* id, const char* value) const {
  return table_->entryAt<entry::SettingString>(first_)(object_, id, value);
}

std::int32_t Settings::boolean(const char* id, std::uint8_t value) const {
  return table_->entryAt<entry::SettingBool>(first_ + 8)(object_, id, value);
}

std::int32_t Settings::integer(const char* id, std::int32_t value) const {
  return table_->entryAt<entry::SettingInt>(first_ + 16)(object_, id, value);
}

std::int32_t Settings::floating(const char* id, float value) const {
  return table_->entryAt<entry::SettingFloat>(first_ + 24)(object_, id, value);
}

}  // namespace standin
