#pragma once
// Tidying of translated lines before they are shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace phone {

// One line of a translated item's text with the stray symbols left by the reader taken out: tokens (split at single
// spaces) whose core (without ASCII punctuation other than "@" at either end) is "©", "®" or "@" go; on a line with
// Arabic-script letters, stray symbol tokens also go from the end (last item, or a line shorter than the item's text)
// and then from the start (first item, or a shorter line) while more than one token remains.
std::string tidy_rtl_line(std::string_view line, std::size_t index, std::size_t count, std::size_t item_bytes);

}  // namespace phone
