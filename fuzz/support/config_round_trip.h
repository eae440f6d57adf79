#pragma once
// The settings record's round trip that the fuzz targets check: normalised, written, read back and normalised again,
// it gives the same text.

#include <string>

#include "config/normalize.h"
#include "config/records.h"

namespace fuzz_support {

// False when the written record does not read back, or reads back to another text.
inline bool config_round_trips(config::Config c) {
  config::normalize(c);
  const std::string first = config::config_to_text(c);
  auto again = config::config_from_text(first);
  if (!again) return false;
  config::normalize(*again);
  return config::config_to_text(*again) == first;
}

}  // namespace fuzz_support
