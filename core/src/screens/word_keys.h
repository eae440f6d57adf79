#pragma once
// The key forms under which the screen code compares words.

#include <string>
#include <string_view>

namespace screens {

// The alphabetic characters (Unicode Alphabetic) of a text in order; digits, spaces, punctuation and marks dropped.
std::string letters_only(std::string_view text);

// à á â ä å as a, è é ê ë as e, ì í ï as i, ò ó ô ö as o, ù ú ü as u; every other character (ã ç î ñ õ û among them)
// unchanged.
std::string fold_accents(std::string_view text);

// The key of a button word and of a menu text: its letters, lower-cased.
std::string letters_key(std::string_view text);

// The key of a menu word for the closest-word search: its letters, lower-cased, accents folded.
std::string word_key(std::string_view text);

}  // namespace screens
