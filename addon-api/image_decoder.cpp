/*
 * Bridges the host's image decoder callbacks to the virtual methods of CInstanceImageDecoder.
 * Constructing an instance writes the setting callbacks first, then its own pointer and the
 * decoder callbacks, into the host's record. Each decoder callback then passes through Guarded,
 * which selects the add-on object the instance belongs to and turns exceptions into false. Tags
 * take a detour through a local ImageTag and are copied into the host's record only on success.
 */
#include "image_decoder.h"

#include <cstring>
#include <stdexcept>

#include "cancellation.h"
#include "exception_text.h"
#include "host_services.h"
#include "setting_entries.h"

#if !defined(_WIN32)
// The Windows C runtime names this function _strdup; elsewhere the POSIX name serves.
#define _strdup strdup
#endif

namespace orvo {
namespace addon {
namespace {

// The void* was made from an IAddonInstance*, so it must be cast back to exactly that type before
// the downcast, which can then adjust the address if the base is not at offset 0.
CInstanceImageDecoder& Decoder(void* instance) {
  return *static_cast<CInstanceImageDecoder*>(static_cast<IAddonInstance*>(instance));
}

// Nothing may cross into the host: an operation's exception becomes a false
// answer and one line in the host's log.
template <typename Operation>
bool Guarded(void* instance, const char* name, Operation operation) {
  // The instance remembers its add-on object, so even with several alive the log line goes to the
  // host that owns this one.
  const HostCall call(static_cast<IAddonInstance*>(instance)->Addon());
  return GuardedEntry(operation, [name] {
    try {
      // If Decode throws std::runtime_error("bad header"), the line reads "Decode: bad header".
      LogMessage(LOG_LEVEL_ERROR, "%s: %s", name, CurrentExceptionText());
    } catch (...) {
    }
    return false;
  });
}

bool SupportedFormat(void* instance, const char* file_name) {
  // The string is built inside the lambda so that running out of memory is caught too; file_name
  // must not be null.
  return Guarded(instance, "IsSupportedFile",
                 [&] { return Decoder(instance).IsSupportedFile(std::string(file_name)); });
}

bool ReadTag(void* instance, const char* file_name, ADDON_IMG_TAG* record) {
  return Guarded(instance, "ReadImageTags", [&] {
    ImageTag tag;
    // On false the host's record stays untouched and holds no texts to free.
    if (!Decoder(instance).ReadImageTags(std::string(file_name), tag)) return false;
    CopyTagToRecord(tag, *record);
    return true;
  });
}

bool LoadImageFromMemory(void* instance, const char* description, const uint8_t* data,
                         uint64_t data_size, uint32_t* width, uint32_t* height) {
  return Guarded(instance, "LoadImageFromMemory", [&] {
    return Decoder(instance).LoadImageFromMemory(std::string(description), data, data_size,
                                                 *width, *height);
  });
}

// The sizes are passed on as received, so keeping within buffer_size is up to the decoder's own
// Decode.
bool Decode(void* instance, uint8_t* pixels, uint64_t buffer_size, uint32_t width,
            uint32_t height, uint32_t pitch, int32_t format) {
  return Guarded(instance, "Decode", [&] {
    return Decoder(instance).Decode(pixels, buffer_size, width, height, pitch, format);
  });
}

}  // namespace

// CurrentAddon() is the id set by CreateInstanceEntry, so instances are to be constructed during
// that call. The record pointer is kept, not copied, and must outlive the instance.
IAddonInstance::IAddonInstance(const InstanceRecordRef& instance)
    : m_record(instance.record), m_addon(CurrentAddon()) {
  ADDON_INSTANCE_CALLBACKS& table = *m_record->instance_callbacks;
  table.setting_string = SettingString;
  table.setting_bool = SettingBool;
  table.setting_int = SettingInt;
  table.setting_float = SettingFloat;
}

ADDON_RESULT IAddonInstance::CreateChildInstance(InstanceRecordRef&, void*&) {
  return ADDON_RESULT_NOT_IMPLEMENTED;
}

ADDON_RESULT IAddonInstance::ChangeInstanceSetting(const std::string&, const SettingValue&) {
  return ADDON_RESULT_UNHANDLED;
}

CInstanceImageDecoder::CInstanceImageDecoder(const InstanceRecordRef& instance)
    : IAddonInstance(instance) {
  // The throw ends in CreateInstanceEntry, which logs the text and answers FAILED.
  if (GlobalRecord()->single_instance_object != nullptr) {
    throw std::logic_error(
        "orvo::addon::CInstanceImageDecoder: Creation of multiple together with single instance "
        "way is not allowed!");
  }
  ADDON_INSTANCE_RECORD& record = *instance.record;
  // Converted to the base before it becomes void*, to match the casts in Decoder and
  // addon_base.cpp.
  record.instance_object = static_cast<IAddonInstance*>(this);
  ADDON_IMGDEC_CALLBACKS& table = *record.image_decoder->callbacks;
  table.supported_format = SupportedFormat;
  table.read_tag = ReadTag;
  // Qualified because the member function of the same name hides the free function here.
  table.load_image_from_memory = addon::LoadImageFromMemory;
  table.decode = addon::Decode;
}

bool CInstanceImageDecoder::IsSupportedFile(const std::string&) { return true; }

bool CInstanceImageDecoder::ReadImageTags(const std::string&, ImageTag&) { return false; }

// Writes every field but the alignment bytes. Text pointers already in the record are overwritten,
// not freed.
void CopyTagToRecord(const ImageTag& tag, ADDON_IMG_TAG& record) {
  record.width = tag.width;
  record.height = tag.height;
  // Going through int32_t cuts off the fraction: 2.75 is stored as 2.0.
  record.distance = static_cast<float>(static_cast<int32_t>(tag.distance));
  record.orientation = tag.orientation;
  record.color = tag.color;
  record.process = tag.process;
  record.exposure_time = tag.exposure_time;
  record.exposure_bias = tag.exposure_bias;
  record.exposure_program = tag.exposure_program;
  record.light_source = tag.light_source;
  record.timestamp = tag.timestamp;
  record.focal_length = tag.focal_length;
  record.focal_length_35mm = tag.focal_length_35mm;
  record.iso_equivalent = tag.iso_equivalent;
  record.exposure_mode = tag.exposure_mode;
  record.aperture = tag.aperture;
  record.digital_zoom = tag.digital_zoom;
  record.flash = tag.flash;
  record.gps_present = tag.gps_present;
  // Without a position, whatever the tag holds in these fields is replaced by neutral values.
  const bool gps = tag.gps_present;
  record.latitude_ref = gps ? tag.latitude_ref : ' ';
  record.longitude_ref = gps ? tag.longitude_ref : ' ';
  for (int i = 0; i < 3; ++i) {
    record.latitude[i] = gps ? tag.latitude[i] : 0.0f;
    record.longitude[i] = gps ? tag.longitude[i] : 0.0f;
  }
  record.altitude_ref = gps ? tag.altitude_ref : 0;
  record.altitude = gps ? tag.altitude : 0.0f;
  // Each text is a heap block of its own that the host owns and frees; a copy
  // that cannot be made is stored as null.
  record.camera_make = _strdup(tag.camera_make.c_str());
  record.camera_model = _strdup(tag.camera_model.c_str());
  record.date_time = _strdup(tag.date_time.c_str());
  record.description = _strdup(tag.description.c_str());
  // An empty text still gets a block holding just the terminator, so null means only that the copy
  // failed.
  record.comment = _strdup(tag.comment.c_str());
}

}  // namespace addon
}  // namespace orvo
