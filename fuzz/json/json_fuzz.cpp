// The JSON reader over any bytes: no crash, and a value it accepts is written compact and pretty into texts that read
// back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  for (const std::string& written : {json::to_string(*value), json::to_pretty_string(*value)}) {
    auto again = json::parse(written);
    if (!again || !(*again == *value)) std::abort();
  }
  return 0;
}
