// The content-sync state file's reader over any bytes: no crash, and a state it accepts is written into a text that
// reads back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_sync/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto state = content_sync::state_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  auto again = content_sync::state_from_text(content_sync::state_to_text(*state));
  if (!again || !(*again == *state)) std::abort();
  return 0;
}
