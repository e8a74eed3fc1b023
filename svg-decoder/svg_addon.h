#pragma once

#include "addon_base.h"

// The add-on object: it makes picture instances for image-decoder records and
// refuses every other kind of instance.
class CSvgAddon : public orvo::addon::CAddonBase {
 public:
  CSvgAddon();
  ~CSvgAddon() override;

  ADDON_RESULT CreateInstance(orvo::addon::InstanceRecordRef& instance, void*& handle) override;
};
