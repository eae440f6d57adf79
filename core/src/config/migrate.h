// The one-shot upgrades of a settings record read from an older file, keyed by defaults_version.
#pragma once

#include <cstdint>

#include "config/types.h"

namespace config {

// The settings version that the upgrades bring a record to.
inline constexpr std::uint32_t kDefaultsVersion = 9;

// Runs every upgrade step newer than the record's defaults_version and stamps it with kDefaultsVersion. True when a
// step changed the record or the version was older; a record already at the version (or newer) is left unchanged.
bool migrate_defaults(Config& c);

}  // namespace config
