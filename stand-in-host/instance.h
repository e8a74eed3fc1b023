// One instance as the host keeps it: the instance record with its info, its
// setting table and its image-decoder record and table, plus calls through the
// entries the add-on bound there.
#pragma once

#include <cstdint>

#include "addon_host.h"
#include "raw_block.h"
#include "settings.h"

namespace standin {

class Instance {
 public:
  // Lays out the blocks (each first set to the host's fill) for an instance
  // of `type`, with `owner` as owner_instance and instance_object null.
  Instance(StandInHost& host, std::int32_t type, void* owner = nullptr);
  // Destroys the add-on's object if this record's creation made one that
  // has not been destroyed yet.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  std::int32_t create();
  void destroy();
  void* object() const;

  // The entries the add-on bound into this record's tables, called with
  // instance_object. An entry that was never bound throws std::logic_error.
  Settings settings() const;
  bool supportedFormat(const char* name) const;
  bool readTag(const char* name, RawBlock& tag) const;
  bool load(const char* description, const void* data, std::uint64_t size, std::uint32_t& width,
            std::uint32_t& height) const;
  bool decode(std::uint8_t* pixels, std::uint64_t size, std::uint32_t width, std::uint32_t height,
              std::uint32_t pitch, std::int32_t format) const;

  RawBlock& record() { return record_; }
  RawBlock& info() { return info_; }
  RawBlock& instanceCallbacks() { return instanceCallbacks_; }
  RawBlock& imgdecRecord() { return imgdecRecord_; }
  RawBlock& imgdecCallbacks() { return imgdecCallbacks_; }

 private:
  template <typename Fn>
  Fn imageEntry(std::size_t offset) const;

  StandInHost* host_;
  RawBlock record_;
  RawBlock info_;
  RawBlock instanceCallbacks_;
  RawBlock imgdecRecord_;
  RawBlock imgdecCallbacks_;
  bool ownsObject_ = false;
};

}  // namespace standin
