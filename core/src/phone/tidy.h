#pragma once
// Tidying of text read from the phone and of translated lines before they are shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace phone {

// One line of a translated item's text with the stray symbols left by the reader taken out: tokens (split at single
// spaces) whose core (without ASCII punctuation other than "@" at either end) is "©", "®" or "@" go; on a line with
// Arabic-script letters, stray symbol tokens also go from the end (last item, or a line shorter than the item's text)
// and then from the start (first item, or a shorter line) while more than one token remains.
std::string tidy_rtl_line(std::string_view line, std::size_t index, std::size_t count, std::size_t item_bytes);

// A token read with a zero for the O of "Ok" or "Okay": "0k", "0K" or "0kay", with any trailing run of , . ! ?, has
// its zero made "O" (0kay?! -> Okay?!); every other token comes back unchanged.
std::string fix_ok_word(std::string_view token);

}  // namespace phone
