// The Ed25519 check of signed downloads (page scripts and other signed content of the sync). In this namespace rather
// than `sync`, which the C library takes for its sync() function.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace content_sync {

// Trims both texts of white space, decodes them as canonical standard Base64 and verifies the bytes with pure Ed25519.
// The checks in order, with their errors: the key's Base64 (the decoder's message), 32 key bytes ("bad public key"),
// the signature's Base64, 64 signature bytes ("bad signature"), the key a curve point ("signature error: Cannot
// decompress Edwards point"), S below the group order and the equation ("the signature does not match").
base::Status verify_signature(std::span<const unsigned char> bytes, std::string_view signature,
                              std::string_view public_key);

}  // namespace content_sync
