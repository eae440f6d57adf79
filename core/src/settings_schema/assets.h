// Where the schema finds the web interface's files (the fonts style sheet): the web interface built into the program,
// unless set_asset_dir() names a folder to read them from instead (tests name the source tree's ui folder or a
// folder of their own).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace settings_schema {

// An empty path goes back to the built-in interface.
void set_asset_dir(std::filesystem::path dir);
std::filesystem::path asset_dir();

// The text of fonts.css (built in, or from the folder that set_asset_dir() named), invalid UTF-8 replaced by U+FFFD;
// the empty text when there is none.
std::string fonts_style_sheet();

// The bytes as UTF-8 text: each invalid sequence (its longest valid-looking start, or one byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace settings_schema
