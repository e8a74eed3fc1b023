/*
 * Builds an instance's memory blocks, links them by address and calls the add-on through whatever
 * it stored in them. The constructor only prepares the blocks; create() hands the record to the
 * add-on, and the later calls read the object and the entry from the blocks afresh each time.
 * Until an entry is bound, calling it throws. ownsObject_ ties create(), destroy() and the
 * destructor together, deciding whether cleanup still has to call the add-on.
 */
#include "instance.h"

#include "host_layout.h"

namespace standin {

namespace ir = layout::instance_record;
namespace ii = layout::instance_info;
namespace ic = layout::imgdec_callbacks;

Instance::Instance(StandInHost& host, std::int32_t type, void* owner)
    : host_(&host),
      record_(ir::size, host.fill()),
      info_(ii::size, host.fill()),
      instanceCallbacks_(layout::instance_callbacks::size, host.fill()),
      imgdecRecord_(layout::imgdec_record::size, host.fill()),
      imgdecCallbacks_(ic::size, host.fill()) {
  info_.write(ii::type, type);
  info_.setPointer(ii::owner_instance, owner);
  record_.setPointer(ir::info, info_.data());
  // Null has to replace the fill here: create() takes a non-null value in this field as an object
  // the add-on made.
  record_.setPointer(ir::instance_object, nullptr);
  record_.setPointer(ir::instance_callbacks, instanceCallbacks_.data());
  record_.setPointer(ir::image_decoder, imgdecRecord_.data());
  imgdecRecord_.setPointer(layout::imgdec_record::callbacks, imgdecCallbacks_.data());
}

Instance::~Instance() {
  if (!ownsObject_) return;
  // A destructor is implicitly noexcept, so an exception leaving it would end the process.
  try {
    destroy();
  } catch (...) {
    // destroy_instance is bound by ADDON_Create; without it there is nothing to call.
  }
}

std::int32_t Instance::create() {
  const std::int32_t status = host_->createInstance(record_);
  void* created = object();
  // An object bound in the single-instance way belongs to another record.
  const bool borrowed = created != nullptr && created == host_->singleInstanceObject();
  ownsObject_ = status == kResultOk && created != nullptr && !borrowed;
  return status;
}

void Instance::destroy() {
  host_->destroyInstance(record_);
  // In the single-instance way the add-on keeps every object, so this record
  // still owns what it created.
  if (host_->singleInstanceObject() == nullptr) ownsObject_ = false;
}

void* Instance::object() const { return record_.pointerAt(ir::instance_object); }

// The result points at this instance's table and keeps the object read now, so it must not outlive
// the instance and has to be fetched again after create().
Settings Instance::settings() const {
  return Settings(instanceCallbacks_, layout::instance_callbacks::setting_string, object());
}

template <typename Fn>
Fn Instance::imageEntry(std::size_t offset) const {
  return imgdecCallbacks_.entryAt<Fn>(offset);
}

bool Instance::supportedFormat(const char* name) const {
  // Truth arrives as a raw byte, so a returned 2 counts as true just like 1.
  return imageEntry<entry::SupportedFormat>(ic::supported_format)(object(), name) != 0;
}

bool Instance::readTag(const char* name, RawBlock& tag) const {
  return imageEntry<entry::ReadTag>(ic::read_tag)(object(), name, tag.data()) != 0;
}

bool Instance::load(const char* description, const void* data, std::uint64_t size, std::uint32_t& width,
                    std::uint32_t& height) const {
  auto bytes = static_cast<const std::uint8_t*>(data);
  return imageEntry<entry::LoadImage>(ic::load_image_from_memory)(object(), description, bytes, size, &width,
                                                                  &height) != 0;
}

bool Instance::decode(std::uint8_t* pixels, std::uint64_t size, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pitch, std::int32_t format) const {
  return imageEntry<entry::Decode>(ic::decode)(object(), pixels, size, width, height, pitch, format) != 0;
}

}  // namespace standin
