#pragma once
// The area reading: one area of the settings read on every frame of a folder with the rules the engine applies to
// subtitles frame after frame (stacking, the area's own text box, stillness, the game's text panel and the place a
// text was last found), printing every line read, each box found and the text finally kept.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/error.h"
#include "tools/print.h"

namespace app {

ToolStatus tool_read_lines(const std::filesystem::path& folder, const std::string& area_id, const ToolOutput& io);

// A frame's time from its file name: the part after the last "_", without a trailing ".png" (and, with `strip_jpg`,
// then without a trailing ".jpg"), then without a trailing "ms", read as a whole number of milliseconds with an
// optional leading "+"; 0 when it does not read. "name_12345ms.png" is 12345.
std::uint64_t frame_time_ms(std::string_view file_name, bool strip_jpg = false);

}  // namespace app
