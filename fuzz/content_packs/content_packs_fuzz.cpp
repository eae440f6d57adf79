// The pack document's reader and the version marker over any bytes: no crash, every entry it gives has a key, a
// translation that is not blank and the source "reviewed".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_sync/packs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)content_sync::pack_version(bytes);
  const auto entries = content_sync::parse_pack(bytes);
  if (!entries) return 0;
  for (const memory::Entry& e : *entries) {
    if (e.en.empty() || e.ar.empty() || e.source != "reviewed" || e.n || !e.alt.empty()) std::abort();
  }
  return 0;
}
