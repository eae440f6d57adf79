// Small UTF-8 helpers of the settings checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace config::text {

// One decoded character: its code point (or, for a byte that starts no valid sequence, 0xFFFFFFFF) and its
// bytes in the source.
struct Char {
  char32_t cp;
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view s);
bool is_white_space(char32_t cp);           // Unicode White_Space
bool is_control(char32_t cp);               // U+0000..U+001F, U+007F..U+009F
bool is_bidi_control(char32_t cp);          // U+202A..U+202E, U+2066..U+2069
// Trims Unicode white space from both ends: the text module's trim, named here for the settings checks.
using ::text::trim;

}  // namespace config::text
