// Where the schema finds the web interface's files (the fonts style sheet).
//
// The folder is "ui" beside the running program unless set_asset_dir() names another one; tests name the source
// tree's ui folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace settings_schema {

void set_asset_dir(std::filesystem::path dir);
std::filesystem::path asset_dir();

// The text of fonts.css in the asset folder, invalid UTF-8 replaced by U+FFFD; the empty text when there is none.
std::string fonts_style_sheet();

// The bytes as UTF-8 text: each invalid sequence (its longest valid-looking start, or one byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace settings_schema
