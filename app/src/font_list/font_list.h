// The installed font families for the style pickers: each family once, named as the picker shows it, with the
// language codes its regular face can write.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app_records/lists.h"
#include "fonts/faces.h"

namespace font_list {

// One installed font family: its name and the language codes it can write, in the coverage table's order; list_fonts
// writes each as its record ({"name", "covers"}).
using FontEntry = app::FontInfo;

// The characters of the coverage table, row after row, in the order `font_entries` reads the faces' flags.
std::span<const char32_t> font_probe_chars();

// The families of `faces` (each `has` in font_probe_chars' order): named by their "en" name, else their first;
// names beginning with "@" and blank ones left out; covers from the face nearest to regular, upright and normal
// width; sorted by lower-cased name (stable) and a name equal to the one before dropped.
std::vector<FontEntry> font_entries(const std::vector<fonts::Face>& faces);

// The system's families (fontconfig), as list_fonts replies them.
std::vector<FontEntry> list_fonts();

}  // namespace font_list
