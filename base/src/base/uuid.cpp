/*
 * Draws 16 random bytes from the kernel, stamps the version and variant bits over them and prints
 * them as hex.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>

namespace base {

std::string new_uuid_v4() {
  std::uint8_t b[16] = {};
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // Only the marked bits change: 0xAB in byte 6 becomes 0x4B, 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace base
