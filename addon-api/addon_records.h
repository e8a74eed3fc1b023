/*
 * Lays out the memory shared across the binary boundary as two trees. The global record leads to
 * the host's services, and through them to file access, and to the callback table that the add-on
 * fills when its object is constructed. Each instance record leads to its type and owner, its
 * setting callbacks and, for image decoders, a further callback table. Objects cross as void* and
 * come back as the first argument of the callbacks. The asserted offsets assume 8-byte pointers,
 * so a target with 4-byte pointers does not compile.
 */
#pragma once
// The records and function tables that the add-on and the Orvo host exchange.
// The host is built separately, so every offset below is fixed: each one is
// checked by a static_assert next to its record. Fields named host_* belong to
// the host; the add-on never reads or writes them.

#include <cstddef>
#include <cstdint>

extern "C" {

// A fixed-width integer, so that the size of a status does not depend on how a compiler sizes
// enums.
typedef int32_t ADDON_RESULT;
// The numbers are part of the interface and have gaps, so none may be renumbered. UNHANDLED is the
// default answer to a setting; NOT_IMPLEMENTED is the default answer to instance creation and lets
// the search move on from the owner to the add-on.
enum : ADDON_RESULT {
  ADDON_RESULT_OK = 0,
  ADDON_RESULT_UNHANDLED = 4,
  ADDON_RESULT_FAILED = 5,
  ADDON_RESULT_NOT_IMPLEMENTED = 6,
};

enum : int32_t {
  LOG_LEVEL_TRACE = 0,
  LOG_LEVEL_WARNING = 2,
  LOG_LEVEL_ERROR = 3,
  LOG_LEVEL_FATAL = 4,
};

// The same number selects the "3.1.0" entries in the version tables of addon_base.cpp.
enum : int32_t { INSTANCE_TYPE_IMAGE_DECODER = 111 };

// Decode receives the format as a plain int32_t, so the type does not limit it to these two
// values.
enum : int32_t {
  ADDON_IMG_FMT_A8R8G8B8 = 1,
  ADDON_IMG_FMT_RGBA8 = 3,
};

struct ADDON_INSTANCE_RECORD;
struct ADDON_IMG_TAG;

// The byte arrays stand for entries the add-on does not call and keep the others in place: open at
// 216 takes 8 bytes, 8 more are skipped, and read lands on 232; 232 + 8 + 64 puts close at 304.
struct ADDON_FILE_SERVICES {
  uint8_t host_entries_0[216];
  // CFile::Open takes a null result as failure.
  void* (*open)(void* host_handle, const char* file_name, uint32_t flags);
  uint8_t host_entries_1[8];
  // Signed, unlike size; CFile::Read hands the result on unchanged.
  int64_t (*read)(void* host_handle, void* file, void* buffer, uint64_t size);
  uint8_t host_entries_2[64];
  void (*close)(void* host_handle, void* file);
};
static_assert(offsetof(ADDON_FILE_SERVICES, open) == 216);
static_assert(offsetof(ADDON_FILE_SERVICES, read) == 232);
static_assert(offsetof(ADDON_FILE_SERVICES, close) == 304);

struct ADDON_HOST_SERVICES {
  // Passed back as the first argument of log and of the file services.
  void* host_handle;
  uint8_t host_entries_0[16];
  void (*log)(void* host_handle, int32_t level, const char* message);
  uint8_t host_entries_1[24];
  ADDON_FILE_SERVICES* file_services;
};
static_assert(offsetof(ADDON_HOST_SERVICES, host_handle) == 0);
static_assert(offsetof(ADDON_HOST_SERVICES, log) == 24);
static_assert(offsetof(ADDON_HOST_SERVICES, file_services) == 56);

// Filled by the CAddonBase constructor. The first parameter of destroy_addon, create_instance and
// destroy_instance is cast straight to CAddonBase, so it must be the pointer stored in
// addon_object.
struct ADDON_CALLBACKS {
  // Set to null by the add-on; it still occupies the first 8 bytes, so removing it would shift
  // every entry below.
  void* reserved_entry;
  void (*destroy_addon)(void* addon);
  ADDON_RESULT (*create_instance)(void* addon, ADDON_INSTANCE_RECORD* instance);
  void (*destroy_instance)(void* addon, ADDON_INSTANCE_RECORD* instance);
  ADDON_RESULT (*setting_string)(void* object, const char* id, const char* value);
  // The value is the host's byte: any nonzero byte means true.
  ADDON_RESULT (*setting_bool)(void* object, const char* id, uint8_t value);
  ADDON_RESULT (*setting_int)(void* object, const char* id, int32_t value);
  ADDON_RESULT (*setting_float)(void* object, const char* id, float value);
};
static_assert(offsetof(ADDON_CALLBACKS, reserved_entry) == 0);
static_assert(offsetof(ADDON_CALLBACKS, destroy_addon) == 8);
static_assert(offsetof(ADDON_CALLBACKS, create_instance) == 16);
static_assert(offsetof(ADDON_CALLBACKS, destroy_instance) == 24);
static_assert(offsetof(ADDON_CALLBACKS, setting_string) == 32);
static_assert(offsetof(ADDON_CALLBACKS, setting_bool) == 40);
static_assert(offsetof(ADDON_CALLBACKS, setting_int) == 48);
static_assert(offsetof(ADDON_CALLBACKS, setting_float) == 56);

// While single_instance_object is set, destroy_instance releases nothing and constructing a
// separate image decoder throws.
struct ADDON_GLOBAL_RECORD {
  ADDON_INSTANCE_RECORD* single_instance_record;
  void* addon_object;
  void* single_instance_object;
  ADDON_HOST_SERVICES* host_services;
  ADDON_CALLBACKS* addon_callbacks;
};
static_assert(offsetof(ADDON_GLOBAL_RECORD, single_instance_record) == 0);
static_assert(offsetof(ADDON_GLOBAL_RECORD, addon_object) == 8);
static_assert(offsetof(ADDON_GLOBAL_RECORD, single_instance_object) == 16);
static_assert(offsetof(ADDON_GLOBAL_RECORD, host_services) == 24);
static_assert(offsetof(ADDON_GLOBAL_RECORD, addon_callbacks) == 32);

struct ADDON_INSTANCE_INFO {
  int32_t type;
  uint8_t host_fields[28];
  // Null when the add-on itself is to make the instance; otherwise it is cast to IAddonInstance
  // and asked first.
  void* owner_instance;
};
static_assert(offsetof(ADDON_INSTANCE_INFO, type) == 0);
static_assert(offsetof(ADDON_INSTANCE_INFO, owner_instance) == 32);

// Same signatures as the setting entries in ADDON_CALLBACKS, but filled by the IAddonInstance
// constructor for one instance.
struct ADDON_INSTANCE_CALLBACKS {
  ADDON_RESULT (*setting_string)(void* object, const char* id, const char* value);
  // The value is the host's byte: any nonzero byte means true.
  ADDON_RESULT (*setting_bool)(void* object, const char* id, uint8_t value);
  ADDON_RESULT (*setting_int)(void* object, const char* id, int32_t value);
  ADDON_RESULT (*setting_float)(void* object, const char* id, float value);
};
static_assert(offsetof(ADDON_INSTANCE_CALLBACKS, setting_string) == 0);
static_assert(offsetof(ADDON_INSTANCE_CALLBACKS, setting_bool) == 8);
static_assert(offsetof(ADDON_INSTANCE_CALLBACKS, setting_int) == 16);
static_assert(offsetof(ADDON_INSTANCE_CALLBACKS, setting_float) == 24);

// Filled by the CInstanceImageDecoder constructor. An exception in any of these is answered as
// false, so the host cannot tell it from a plain refusal.
struct ADDON_IMGDEC_CALLBACKS {
  bool (*supported_format)(void* instance, const char* file_name);
  bool (*read_tag)(void* instance, const char* file_name, ADDON_IMG_TAG* tag);
  // The width and height pointers are dereferenced unchecked, so neither may be null.
  bool (*load_image_from_memory)(void* instance, const char* description, const uint8_t* data,
                                 uint64_t data_size, uint32_t* width, uint32_t* height);
  bool (*decode)(void* instance, uint8_t* pixels, uint64_t buffer_size, uint32_t width,
                 uint32_t height, uint32_t pitch, int32_t format);
};
static_assert(offsetof(ADDON_IMGDEC_CALLBACKS, supported_format) == 0);
static_assert(offsetof(ADDON_IMGDEC_CALLBACKS, read_tag) == 8);
static_assert(offsetof(ADDON_IMGDEC_CALLBACKS, load_image_from_memory) == 16);
static_assert(offsetof(ADDON_IMGDEC_CALLBACKS, decode) == 24);

struct ADDON_IMGDEC_RECORD {
  void* host_field;
  ADDON_IMGDEC_CALLBACKS* callbacks;
};
static_assert(offsetof(ADDON_IMGDEC_RECORD, callbacks) == 8);

struct ADDON_INSTANCE_RECORD {
  ADDON_INSTANCE_INFO* info;
  // Must be null when creation starts unless an object is already there: CreateInstanceChecked
  // takes null afterwards to mean that none was made.
  void* instance_object;
  ADDON_INSTANCE_CALLBACKS* instance_callbacks;
  ADDON_IMGDEC_RECORD* image_decoder;
};
static_assert(offsetof(ADDON_INSTANCE_RECORD, info) == 0);
static_assert(offsetof(ADDON_INSTANCE_RECORD, instance_object) == 8);
static_assert(offsetof(ADDON_INSTANCE_RECORD, instance_callbacks) == 16);
static_assert(offsetof(ADDON_INSTANCE_RECORD, image_decoder) == 24);

// Image tags as the host receives them. The add-on fills the record only when
// its tag reader answers true; the texts are heap copies the host then owns.
struct ADDON_IMG_TAG {
  int32_t width;
  int32_t height;
  // Holds whole numbers only, since CopyTagToRecord drops the fraction.
  float distance;
  int32_t orientation;
  int32_t color;
  int32_t process;
  float exposure_time;
  float exposure_bias;
  int32_t exposure_program;
  int32_t light_source;
  int64_t timestamp;
  float focal_length;
  int32_t focal_length_35mm;
  int32_t iso_equivalent;
  int32_t exposure_mode;
  float aperture;
  float digital_zoom;
  int32_t flash;
  // When false, the position fields below hold blanks and zeros.
  bool gps_present;
  char latitude_ref;
  // Spells out the padding: the two chars end at 78, and the floats start at 80.
  uint8_t alignment_0[2];
  float latitude[3];
  char longitude_ref;
  uint8_t alignment_1[3];
  float longitude[3];
  int32_t altitude_ref;
  float altitude;
  // Fills 116 to 119, so that the pointers start at 120, a multiple of 8.
  uint8_t alignment_2[4];
  // This and the four texts below come from strdup, so they are released with free().
  char* camera_make;
  char* camera_model;
  char* date_time;
  char* description;
  char* comment;
};
static_assert(offsetof(ADDON_IMG_TAG, distance) == 8);
static_assert(offsetof(ADDON_IMG_TAG, exposure_time) == 24);
static_assert(offsetof(ADDON_IMG_TAG, timestamp) == 40);
static_assert(offsetof(ADDON_IMG_TAG, focal_length) == 48);
static_assert(offsetof(ADDON_IMG_TAG, focal_length_35mm) == 52);
static_assert(offsetof(ADDON_IMG_TAG, iso_equivalent) == 56);
static_assert(offsetof(ADDON_IMG_TAG, digital_zoom) == 68);
static_assert(offsetof(ADDON_IMG_TAG, flash) == 72);
static_assert(offsetof(ADDON_IMG_TAG, gps_present) == 76);
static_assert(offsetof(ADDON_IMG_TAG, latitude_ref) == 77);
static_assert(offsetof(ADDON_IMG_TAG, latitude) == 80);
static_assert(offsetof(ADDON_IMG_TAG, longitude_ref) == 92);
static_assert(offsetof(ADDON_IMG_TAG, longitude) == 96);
static_assert(offsetof(ADDON_IMG_TAG, altitude_ref) == 108);
static_assert(offsetof(ADDON_IMG_TAG, altitude) == 112);
static_assert(offsetof(ADDON_IMG_TAG, camera_make) == 120);
static_assert(offsetof(ADDON_IMG_TAG, comment) == 152);
// Five 8-byte pointers from 120 end at 160, so there is no tail padding.
static_assert(sizeof(ADDON_IMG_TAG) == 160);

}  // extern "C"
