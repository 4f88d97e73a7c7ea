// The bank registers of a planned cartridge (colmap_serve) in a save state, for the cartridge devices that serve
// through colmap (tools/media's banked device, the adapter cartridge): each device writes them inside its own section.
#pragma once

#include "core/colmap.h"
#include "core/savestate.h"

void colmap_serve_state_put(const colmap_serve* serve, savestate_put* put);
// Reads what colmap_serve_state_put wrote into serve. → 0, or -1 when the kind, length or bank count differ from
// `expected` (the image the device serves now) or the bank registers give windows colmap would never set.
int colmap_serve_state_get(colmap_serve* serve, savestate_get* get, const colmap_plan_info* expected);
