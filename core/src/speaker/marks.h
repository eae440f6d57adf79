#pragma once
// Apostrophe and dash marks of speaker labels and names.

#include <string>
#include <string_view>

namespace speaker {

// Appends `text` to `out` with every apostrophe variant (' ` ´ ʼ ‘ ’) written as ' and every dash variant (- U+2010
// to U+2014, − ﹣ －) written as -; every other character is copied unchanged.
void unify_marks(std::string_view text, std::string& out);

// unify_marks, then every " - " becomes "-", then every "' " becomes "'", every " '" becomes "'", every "- " becomes
// "-" and every " -" becomes "-" (each replacement over the whole text, in this order). "Bae - Luxe" gives "Bae-Luxe".
std::string dash_marks(std::string_view text);

}  // namespace speaker
