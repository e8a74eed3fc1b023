#include "svg_addon.h"

#include <atomic>
#include <memory>

#include "host_services.h"
#include "remote_document.h"
#include "svg_picture.h"
#include "wire/version.h"

CSvgAddon::CSvgAddon() {
  // Once per add-on object: a host's log tells which build it loaded.
  orvo::LogMessage(LOG_LEVEL_TRACE, "%s: %s %s", "ADDON_Create", svg::kPackageName, svg::kVersion);
  // The host creates the add-on long before its first picture, as a rule:
  // a worker started now is ready by then.
  svg::WarmRenderer();
}

CSvgAddon::~CSvgAddon() {
  // The renderer's workers live as long as the add-on object, not longer.
  svg::ShutdownRenderer();
}

ADDON_RESULT CSvgAddon::CreateInstance(orvo::addon::InstanceRecordRef& instance, void*& handle) {
  if (instance.Type() != INSTANCE_TYPE_IMAGE_DECODER) return ADDON_RESULT_NOT_IMPLEMENTED;
  // A single-instance refusal throws out of the base construction; the
  // half-built object's memory is released and the exception passes on.
  auto* picture = new SvgPicture(instance);
  handle = static_cast<orvo::addon::IAddonInstance*>(picture);
  return ADDON_RESULT_OK;
}
