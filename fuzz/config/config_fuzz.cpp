// The settings file's reader over any bytes: no crash; a record it accepts is normalised, written, read back and
// normalised again, and that round trip is stable: the second text is the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/config_round_trip.h"
#include "config/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = config::config_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  if (!fuzz_support::config_round_trips(std::move(*read))) std::abort();
  return 0;
}
