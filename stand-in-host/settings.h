// The four setting-change entries of one table (ADDON_CALLBACKS for the
// add-on object, ADDON_INSTANCE_CALLBACKS for an instance), called with the
// object they belong to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raw_block.h"

namespace standin {

class Settings {
 public:
  // `firstEntry` is the offset of the string entry; bool, int and float
  // follow it 8 bytes apart in both tables.
  Settings(const RawBlock& table, std::size_t firstEntry, void* object);

  std::int32_t string(const char* id, const char* value) const;
  // A raw byte, so that values other than 0 and 1 can be handed over.
  std::int32_t boolean(const char* id, std::uint8_t value) const;
  std::int32_t integer(const char* id, std::int32_t value) const;
  std::int32_t floating(const char* id, float value) const;

 private:
  const RawBlock* table_;
  std::size_t first_;
  void* object_;
};

}  // namespace standin
