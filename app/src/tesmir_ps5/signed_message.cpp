/*
 * Binds an asset's name, version and content hash into one text; signer and verifier must build it
 * byte for byte alike.
 */
#include "tesmir_ps5/signed_message.h"

#include <cstdint>

#include "http/sha256.h"

namespace updater {

std::string signed_message(std::string_view asset, std::string_view version, std::span<const unsigned char> bytes) {
  std::string m = "tesmir-pc-update-v1\n";
  m.append(asset).append("\n").append(version).append("\n");
  m += http::sha256_hex(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  m += "\n";
  return m;
}

}  // namespace updater
