#pragma once
// The payload of "help": the translated help box as the overlay draws it, and the translation of help lines that
// begin with button icons.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "helpbox/reader.h"
#include "json/value.h"

namespace helpbox {

// The view of a reading with its translated text `ar` ({n} where icon n goes): exactly the keys "rect" (fractions of
// the frame), "ar", "fg" ("#rrggbb"), "pitch" (a fraction of the frame's height) and "icons" (PNG data URLs of the
// icons cut from the frame, 40 pixels high; an icon under 4 pixels either way, once clipped, is left out).
json::Value help_view(const HelpBoxRead& read, const Frame& frame, std::string_view ar);

// A copy of the text with every non-overlapping occurrence of the two-byte pattern, left to right, replaced by the
// one byte.
std::string replace_pair(std::string_view text, std::string_view pattern, char replacement);

// The translation of one text holding `n` icon marks ⟦1⟧..⟦n⟧ (n may be 0), or nothing (yet).
using MenuTranslation = std::function<std::optional<std::string>(const std::string& text, std::size_t n)>;

// The translation of a help line that begins with icon marks: the rest of the line is translated with its own marks
// renumbered from 1 and given back the box's numbers; the leading icons stand before it as {n}, one blank between.
std::optional<std::string> translate_icon_line(std::string_view line, const MenuTranslation& translate);

}  // namespace helpbox
