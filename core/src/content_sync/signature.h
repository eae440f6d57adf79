// The Ed25519 check of signed downloads (page scripts and other signed content of the sync). In this namespace rather
// than `sync`, which the C library takes for its sync() function.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace content_sync {

// Trims both texts, decodes them as standard Base64 (32 bytes of public key, 64 of signature) and verifies the bytes
// with Ed25519. Malformed input and a mismatch are errors.
base::Status verify_signature(std::span<const unsigned char> bytes, std::string_view signature,
                              std::string_view public_key);

}  // namespace content_sync
