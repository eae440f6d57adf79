// Logs on their way out of the PC: whatever the bytes, no run of 16 or more hexadecimal digits survives the masking,
// the masked text ends every line with a line feed, and the tail is never longer than its limit and is the end of
// the text. The first two bytes pick the tail's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log_mask/log_mask.h"

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = (std::size_t{data[0]} << 8 | data[1]) % 4096;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::string masked = tesmir::redact_log(text);
  std::size_t run = 0;
  for (const char c : masked) {
    run = is_hex(c) ? run + 1 : 0;
    if (run >= 16) std::abort();
  }
  if (!masked.empty() && masked.back() != '\n') std::abort();
  if (text.empty() != masked.empty()) std::abort();

  const std::string tail = tesmir::log_tail(text, limit);
  if (tail.size() > text.size() || text.substr(text.size() - tail.size()) != tail) std::abort();
  if (text.size() <= limit && tail != text) std::abort();
  if (text.size() > limit && tail.size() > limit) std::abort();
  return 0;
}
