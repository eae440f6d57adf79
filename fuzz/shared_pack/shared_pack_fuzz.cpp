// The shared pack's reader over any bytes, and over any text wrapped in a gzip stream (so that the line reader is
// reached, not only the inflater): no crash, every entry has a key and the source "reviewed".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content_sync/shared_pack.h"
#include "support/gzip/gzip.h"

namespace {

void check(const std::optional<content_sync::SharedPack>& pack) {
  if (!pack) return;
  for (const memory::Entry& e : pack->entries()) {
    if (e.en.empty() || e.source != "reviewed") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(content_sync::read_shared_pack(bytes));
  check(content_sync::read_shared_pack(test_support::gzip(bytes)));
  return 0;
}
