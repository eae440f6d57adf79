#pragma once
// The pictures of the views' "data:image/png;base64,..." texts, decoded whole by libpng, for tests that compare them
// with what was cut.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "image_decode/decode.h"
#include "json/value.h"

namespace engine_test {

// The picture of a PNG data URI; nothing for anything else (another prefix, bad Base64, a broken PNG).
inline std::optional<image_decode::Picture> decoded_uri(std::string_view uri) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (!uri.starts_with(prefix)) return std::nullopt;
  auto bytes = base::base64_decode(uri.substr(prefix.size()));
  if (!bytes) return std::nullopt;
  auto picture = image_decode::decode_bytes(*bytes);
  if (!picture) return std::nullopt;
  return std::move(picture).value();
}

inline std::optional<image_decode::Picture> decoded_uri(const json::Value& uri) {
  const std::string* text = uri.as_string();
  if (text == nullptr) return std::nullopt;
  return decoded_uri(std::string_view(*text));
}

// Whether every pixel of the picture is opaque and has the colour, within 2 for the scaling's rounding.
inline bool all_of_colour(const image_decode::Picture& p, std::array<std::uint8_t, 3> c) {
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(int(p.rgba[i + k]) - int(c[k])) > 2) return false;
    }
    if (p.rgba[i + 3] != 255) return false;
  }
  return !p.rgba.empty();
}

}  // namespace engine_test
