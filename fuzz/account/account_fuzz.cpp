// What a browser hands the sign-in's loopback callback: the request as received (its first line read into a path and
// a decoded query) and the percent decoding of any text. Every decoded text must be valid UTF-8, and only replacement
// characters can make it longer than its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/site.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tesmir::percent_decode(bytes);
  if (!text::is_valid_utf8(decoded)) std::abort();
  // A replacement character (3 bytes) stands for at least one byte; an escape for three.
  if (decoded.size() > 3 * size) std::abort();

  if (const auto r = tesmir::parse_callback_request(bytes)) {
    if (r->path.find(' ') != std::string::npos || r->path.find('?') != std::string::npos) std::abort();
    if (r->path.find('\n') != std::string::npos) std::abort();
    for (const auto& [name, value] : r->query)
      if (!text::is_valid_utf8(name) || !text::is_valid_utf8(value)) std::abort();
    (void)tesmir::site_token_ok(r->query.count("token") ? r->query.at("token") : std::string(), "tsk_");
  }
  return 0;
}
