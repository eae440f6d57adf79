// The faces of the installed fonts as the font system lists them, with the facts a font picker needs: the family
// names with their languages, the face's weight, width and slant, and which of a set of characters it has.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts {

// fontconfig's scales: weight 80 is regular, width 100 normal, slant 0 upright.
inline constexpr int kRegularWeight = 80;
inline constexpr int kNormalWidth = 100;
inline constexpr int kUpright = 0;

struct Face {
  // (family name, its language such as "en"; empty when the font gives none), in the font's own order.
  std::vector<std::pair<std::string, std::string>> families;
  int weight = kRegularWeight;
  int width = kNormalWidth;
  int slant = kUpright;
  // One flag per asked character, in the order asked.
  std::vector<bool> has;
};

// Every face of the current font configuration, in the font system's order; empty when it cannot be read.
std::vector<Face> list_faces(std::span<const char32_t> probes);

// The family the font system draws `family` with for text in `lang` (a language code such as "fa"): the family
// itself when it is installed, else the one its substitutions and defaults lead to; "" when it cannot tell.
std::string matched_family(std::string_view family, std::string_view lang);

}  // namespace fonts
