// PNG files from 8-bit RGBA pictures (libpng). The JPEG encoder is game_icons::JpegEncoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace capture {

// Creates or truncates the file and writes the picture as an 8-bit RGBA PNG with default compression and filtering,
// through an 8192-byte write buffer. The byte count must be exactly w * h * 4 ("bad frame" otherwise, before any file
// is touched). The error's message is the text to show.
base::Status write_png_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t w,
                            std::uint32_t h);

}  // namespace capture
