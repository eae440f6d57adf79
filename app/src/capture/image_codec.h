// PNG files and JPEG bytes from 8-bit RGBA pictures (libpng and libjpeg-turbo).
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

// A JPEG encoder for RGBA pictures; keeps its encoder between pictures. Not for use by two threads at once.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes w * h RGBA pixels (sides 1 ... 65,535) at the given quality with 4:2:0 chroma: the JPEG bytes, or the
  // error ("JPEG encoder unavailable", "bad picture size", "bad frame", or the encoder's text).
  base::Result<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                                 int quality);

 private:
  void* handle_ = nullptr;
};

}  // namespace capture
