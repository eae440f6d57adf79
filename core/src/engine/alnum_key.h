#pragma once
// The key under which the engine compares read lines: what is left of a text once case and everything but its letters
// and digits are taken away, so "Hello, there!" and "hello there" are the same line.

#include <string>
#include <string_view>

namespace engine {

// The text lower-cased (full Unicode case mapping) with only its letters and digits kept: ASCII letters and digits,
// characters above U+00A9 that are alphabetic, and characters above U+00B1 that are numeric.
std::string alnum_key(std::string_view text);

}  // namespace engine
