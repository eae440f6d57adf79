// The reader of the offline-seen file over any bytes: no crash, and lines it accepts are written into a text that
// reads back to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_sync/seen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = tesmir_seen::parse_seen_file(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!lines) return 0;
  const auto again = tesmir_seen::parse_seen_file(tesmir_seen::seen_file_text(*lines));
  if (!again || *again != *lines) std::abort();
  return 0;
}
