// The settings file's reader over any bytes: no crash; a record it accepts is normalised, written, read back and
// normalised again, and that round trip is stable: the second text is the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/normalize.h"
#include "config/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = config::config_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  config::Config c = std::move(*read);
  config::normalize(c);
  const std::string first = config::config_to_text(c);
  auto again = config::config_from_text(first);
  if (!again) std::abort();
  config::normalize(*again);
  if (config::config_to_text(*again) != first) std::abort();
  return 0;
}
