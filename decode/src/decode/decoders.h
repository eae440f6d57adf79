// The two decoders of console video. OpenH264 decodes H.264 on the CPU ("OpenH264"). libavcodec decodes H.264 and
// H.265, on the graphics chip through VA-API where the system has a render node and the driver takes the stream, on
// the CPU otherwise; it stands where a console client asks for hardware decoding ("libavcodec (VA-API)" or
// "libavcodec").
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "decode/picture.h"

namespace decode {

// "video decoder: {why}" when the library can't make a decoder.
base::Result<DecoderPtr> new_openh264();

struct LibavOptions {
  // Look for a VA-API render node (/dev/dri/renderD*); without one, or when VA-API can't be set up, decode on the CPU.
  bool try_vaapi = true;
  std::string render_node;  // empty: the first render node found
};
// A libavcodec decoder for H.264 or H.265; the size is a hint only. Fails when libavcodec has no such decoder.
base::Result<DecoderPtr> new_libavcodec(bool h265, std::uint32_t width, std::uint32_t height,
                                        const LibavOptions& options = {});

}  // namespace decode
