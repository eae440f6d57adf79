// RFC 4648 Base64 with the standard alphabet ("+", "/") and "=" padding: the one encoder and strict decoder of the
// program (picture data addresses, console keys, sealed values).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// The bytes in standard Base64, padded with "=" to whole groups of four.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Standard Base64 (padded to whole groups of four, "=" only at the very end, no stray bits under the padding); none
// for anything else, white space included. The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same decoding with the reason of a refusal: "Invalid symbol {byte}, offset {n}.", "Invalid padding",
// "Invalid last symbol {byte}, offset {n}." (stray bits under the padding) or "Invalid input length".
Result<std::vector<std::uint8_t>> base64_decode_checked(std::string_view text);

}  // namespace base
