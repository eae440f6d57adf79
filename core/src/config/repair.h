// Repairs of game profiles, areas and styles: numbers clamped into range (a NaN or an infinity takes the
// default), texts that are not allowed replaced, list and map entries that cannot be kept dropped.
// They never fail and are idempotent.
#pragma once

#include "config/types.h"

namespace config {

void normalize_style(Style& style);
void normalize_area(Area& area);
void normalize_profile(Profile& profile);

}  // namespace config
