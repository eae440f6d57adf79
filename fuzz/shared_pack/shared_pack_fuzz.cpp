// The shared pack's reader over any bytes, and over any text wrapped in a gzip stream (so that the line reader is
// reached, not only the inflater): no crash, every entry has a key and the source "reviewed".
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content_sync/shared_pack.h"

namespace {

std::string gzip(std::string_view plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

void check(const std::optional<std::vector<memory::Entry>>& entries) {
  if (!entries) return;
  for (const memory::Entry& e : *entries) {
    if (e.en.empty() || e.source != "reviewed") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(content_sync::read_shared_pack(bytes));
  check(content_sync::read_shared_pack(gzip(bytes)));
  return 0;
}
