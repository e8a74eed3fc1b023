// The host's side of the binary interface: byte offsets of every field the
// add-on reads or writes, the sizes the stand-in host gives its blocks, and the
// shapes of the functions placed in the tables.
//
// Deliberately written apart from the add-on's own record declarations: the
// stand-in host lays its blocks out from these numbers alone, so a slip in
// either copy shows up as a failing call instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

namespace layout {

// Each block is larger than the last field the add-on knows, so that a write
// past the end of a record lands in bytes the host can check.
namespace global_record {
constexpr std::size_t single_instance_record = 0;
constexpr std::size_t addon_object = 8;
constexpr std::size_t single_instance_object = 16;
constexpr std::size_t host_services = 24;
constexpr std::size_t addon_callbacks = 32;
constexpr std::size_t size = 64;
}  // namespace global_record

namespace host_services {
constexpr std::size_t host_handle = 0;
constexpr std::size_t log = 24;
constexpr std::size_t file_services = 56;
constexpr std::size_t size = 96;
}  // namespace host_services

namespace file_services {
constexpr std::size_t open = 216;
constexpr std::size_t read = 232;
constexpr std::size_t close = 304;
constexpr std::size_t size = 384;
}  // namespace file_services

namespace addon_callbacks {
constexpr std::size_t reserved_entry = 0;
constexpr std::size_t destroy_addon = 8;
constexpr std::size_t create_instance = 16;
constexpr std::size_t destroy_instance = 24;
constexpr std::size_t setting_string = 32;
constexpr std::size_t setting_bool = 40;
constexpr std::size_t setting_int = 48;
constexpr std::size_t setting_float = 56;
constexpr std::size_t size = 96;
}  // namespace addon_callbacks

namespace instance_record {
constexpr std::size_t info = 0;
constexpr std::size_t instance_object = 8;
constexpr std::size_t instance_callbacks = 16;
constexpr std::size_t image_decoder = 24;
constexpr std::size_t size = 64;
}  // namespace instance_record

namespace instance_info {
constexpr std::size_t type = 0;
constexpr std::size_t owner_instance = 32;
constexpr std::size_t size = 64;
}  // namespace instance_info

namespace instance_callbacks {
constexpr std::size_t setting_string = 0;
constexpr std::size_t setting_bool = 8;
constexpr std::size_t setting_int = 16;
constexpr std::size_t setting_float = 24;
constexpr std::size_t size = 64;
}  // namespace instance_callbacks

namespace imgdec_record {
constexpr std::size_t callbacks = 8;
constexpr std::size_t size = 32;
}  // namespace imgdec_record

namespace imgdec_callbacks {
constexpr std::size_t supported_format = 0;
constexpr std::size_t read_tag = 8;
constexpr std::size_t load_image_from_memory = 16;
constexpr std::size_t decode = 24;
constexpr std::size_t size = 64;
}  // namespace imgdec_callbacks

// The tag record has a fixed total size: the add-on fills all of it.
namespace img_tag {
constexpr std::size_t size = 160;
}  // namespace img_tag

}  // namespace layout

// Status codes, instance type and pixel formats in the host's numbering.
constexpr std::int32_t kResultOk = 0;
constexpr std::int32_t kResultUnhandled = 4;
constexpr std::int32_t kResultFailed = 5;
constexpr std::int32_t kResultNotImplemented = 6;
constexpr std::int32_t kTypeImageDecoder = 111;
constexpr std::int32_t kFormatArgb = 1;
constexpr std::int32_t kFormatRgba = 3;

// Shapes of the functions that cross the boundary. Truth values travel as one
// byte; they are typed as bytes here so that the host sees exactly what the
// add-on put there (nonzero is true) and can hand over values other than 0/1.
namespace entry {
using TypeVersion = const char* (*)(std::int32_t type);
using Create = std::int32_t (*)(void* global_record);

using DestroyAddon = void (*)(void* addon);
using CreateInstance = std::int32_t (*)(void* addon, void* record);
using DestroyInstance = void (*)(void* addon, void* record);
using SettingString = std::int32_t (*)(void* object, const char* id, const char* value);
using SettingBool = std::int32_t (*)(void* object, const char* id, std::uint8_t value);
using SettingInt = std::int32_t (*)(void* object, const char* id, std::int32_t value);
using SettingFloat = std::int32_t (*)(void* object, const char* id, float value);

using SupportedFormat = std::uint8_t (*)(void* instance, const char* name);
using ReadTag = std::uint8_t (*)(void* instance, const char* name, void* tag);
using LoadImage = std::uint8_t (*)(void* instance, const char* description, const std::uint8_t* data,
                                   std::uint64_t size, std::uint32_t* width, std::uint32_t* height);
using Decode = std::uint8_t (*)(void* instance, std::uint8_t* pixels, std::uint64_t size, std::uint32_t width,
                                std::uint32_t height, std::uint32_t pitch, std::int32_t format);

using Log = void (*)(void* host, std::int32_t level, const char* message);
using Open = void* (*)(void* host, const char* name, std::uint32_t flags);
using Read = std::int64_t (*)(void* host, void* file, void* buffer, std::uint64_t size);
using Close = void (*)(void* host, void* file);
}  // namespace entry

}  // namespace standin
