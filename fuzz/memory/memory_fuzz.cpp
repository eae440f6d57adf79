// A translation-memory line over any bytes: no crash, and an entry it reads is written to a line that reads back to
// the same entry, and that line is written the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "memory/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto entry = memory::entry_from_line(line);
  if (!entry) return 0;
  const std::string written = memory::entry_to_line(*entry);
  auto again = memory::entry_from_line(written);
  if (!again || !(*again == *entry)) std::abort();
  if (memory::entry_to_line(*again) != written) std::abort();
  return 0;
}
