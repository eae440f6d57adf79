// The screen layout's reader over any JSON text, in its object and array forms: no crash, and a layout it accepts is
// written to a value that reads back to a layout written the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "screens/layout_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto layout = value->is_array() ? screens::layout_from_array(*value) : screens::layout_from_object(*value);
  if (!layout) return 0;
  const json::Value written = screens::layout_to_value(*layout);
  auto again = screens::layout_from_object(written);
  if (!again || !(screens::layout_to_value(*again) == written)) std::abort();
  return 0;
}
