// The add-on object that ADDON_Create makes for this library.
#include "svg_addon.h"

orvo::addon::CAddonBase* orvo::addon::CreateAddon() { return new CSvgAddon; }
