#pragma once
// The instance base classes. Constructing an image decoder binds the host's
// instance tables to the entries that lead back to its virtual operations.

#include <cstdint>
#include <string>

#include "addon_base.h"
#include "addon_objects.h"

namespace orvo {
namespace addon {

class IAddonInstance {
 public:
  explicit IAddonInstance(const InstanceRecordRef& instance);
  IAddonInstance(const IAddonInstance&) = delete;
  IAddonInstance& operator=(const IAddonInstance&) = delete;

  // Keep ChangeInstanceSetting in the same virtual slot as
  // CAddonBase::ChangeSetting: the setting entries serve both.
  virtual ~IAddonInstance() = default;
  virtual ADDON_RESULT CreateChildInstance(InstanceRecordRef& instance, void*& handle);
  virtual ADDON_RESULT ChangeInstanceSetting(const std::string& id, const SettingValue& value);

  ADDON_INSTANCE_RECORD* Record() const { return m_record; }
  // The add-on object that made it (addon_objects.h), whose host it logs to;
  // 0 for one made outside a create-instance call.
  AddonId Addon() const { return m_addon; }

 private:
  ADDON_INSTANCE_RECORD* m_record;  // first: the entries read the type through it
  AddonId m_addon;
};

// Image tags in the add-on's own form. Value 14 (flash) stands between 13 and
// 15 here; the host's record keeps it after 18.
class ImageTag {
 public:
  int32_t width = 0;
  int32_t height = 0;
  float distance = 0;
  int32_t orientation = 0;
  int32_t color = 0;
  int32_t process = 0;
  float exposure_time = 0;
  float exposure_bias = 0;
  int32_t exposure_program = 0;
  int32_t light_source = 0;
  int64_t timestamp = 0;
  float focal_length = 0;
  int32_t focal_length_35mm = 0;
  int32_t flash = 0;
  int32_t iso_equivalent = 0;
  int32_t exposure_mode = 0;
  float aperture = 0;
  float digital_zoom = 0;
  bool gps_present = false;
  char latitude_ref = ' ';
  float latitude[3] = {0, 0, 0};
  char longitude_ref = ' ';
  float longitude[3] = {0, 0, 0};
  int32_t altitude_ref = 0;
  float altitude = 0;
  std::string camera_make;
  std::string camera_model;
  std::string date_time;
  std::string description;
  std::string comment;
};

class CInstanceImageDecoder : public IAddonInstance {
 public:
  // Throws std::logic_error while the host runs the add-on as a single instance.
  explicit CInstanceImageDecoder(const InstanceRecordRef& instance);

  virtual bool IsSupportedFile(const std::string& filename);
  virtual bool ReadImageTags(const std::string& filename, ImageTag& tag);
  virtual bool LoadImageFromMemory(const std::string& description, const uint8_t* buffer,
                                   uint64_t bufSize, uint32_t& width, uint32_t& height) = 0;
  virtual bool Decode(uint8_t* pixels, uint64_t bufSize, uint32_t width, uint32_t height,
                      uint32_t pitch, int32_t format) = 0;
};

// Writes a tag into the host's record the way the read-tag entry does.
void CopyTagToRecord(const ImageTag& tag, ADDON_IMG_TAG& record);

}  // namespace addon
}  // namespace orvo
