#pragma once
// Picture files decoded to 8-bit RGBA: width x height pixels of 4 bytes (R, G, B, A), rows top to bottom, each row
// exactly 4 x width bytes. The format is told by the file's first bytes, not by its name. PNG (any colour type and
// bit depth; 16-bit channels are scaled to 8 bits with rounding, palette and grey pictures are expanded, a missing
// alpha channel is opaque; no gamma is applied) and JPEG (baseline and progressive; grey and colour) are read.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace image_decode {

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest picture accepted, in pixels (1 GiB of RGBA). Larger headers are refused before anything is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// The picture, or what went wrong with the causes below it (the I/O error, the codec's own text): "unsupported
// picture format" (neither PNG nor JPEG, or an empty file), "PNG decoding failed" / "JPEG decoding failed" with the
// codec's text as cause, "picture too large" (above kMaxPixels).
using Result = base::Result<Picture>;

Result decode_bytes(std::span<const std::uint8_t> bytes);
// The same with a limit on each side: a picture whose header gives a width or height above max_side is refused as
// "picture too large" before its pixels are decoded.
Result decode_bytes(std::span<const std::uint8_t> bytes, std::uint32_t max_side);

// The picture's 8-bit grey values, one per pixel: the luma 0.2126 R + 0.7152 G + 0.0722 B, rounded (alpha ignored).
std::vector<std::uint8_t> grey_bt709(const Picture& picture);

// Reads the whole file, then decode_bytes. A file that cannot be read gives "could not read {path}" with the
// system's error text as cause.
Result decode_file(const std::filesystem::path& path);

// The kind of picture the bytes hold by their signature: "png", "jpeg", or empty.
std::string sniff_format(std::span<const std::uint8_t> bytes);

}  // namespace image_decode
