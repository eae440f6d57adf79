#pragma once
// Frames folders and pictures as the developer tools read them. A frames folder is one the frame saver wrote (or one
// made by hand); its pictures are listed, sorted by path component by component, and decoded to 8-bit RGBA, which
// the tools hand to the recognisers exactly as the capture hands over its frames.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"
#include "tools/error.h"

namespace app {

using PathList = std::vector<std::filesystem::path>;

// Frame PNGs: the folder's entries whose extension is exactly "png" and whose file name does not end with
// "_overlay.png". Entries that cannot be read while listing are skipped; a folder that cannot be opened gives the
// I/O error. Sorted (sort_paths).
ToolResult<PathList> collect_frame_pngs(const std::filesystem::path& folder);

// Frame pictures: entries whose extension is exactly "png" or "jpg" and whose path does not end with "_overlay.png".
// Otherwise as collect_frame_pngs.
ToolResult<PathList> collect_frame_pictures(const std::filesystem::path& folder);

// The name of a frame in printed lines: its file name with the extension, malformed UTF-8 replaced by U+FFFD.
std::string frame_name(const std::filesystem::path& path);

// The picture file decoded to 8-bit RGBA; the decoder's error otherwise.
ToolResult<ocr::RgbaPicture> load_picture(const std::filesystem::path& path);

// Writes the bytes as the whole file, replacing it; the system's error text on failure.
ToolStatus write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace app
