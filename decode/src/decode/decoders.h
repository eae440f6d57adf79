// The two decoders of console video. OpenH264 decodes H.264 on the CPU ("OpenH264"). libavcodec decodes H.264 and
// H.265, on the graphics chip through VA-API where the system has a render node and the driver takes the stream, on
// the CPU otherwise. It is the hardware decoder a console client asks for ("libavcodec (VA-API)"): opened that way it
// fails without a VA-API device, so the caller's fall-back and notes apply; a stream the driver then refuses is still
// decoded, on the CPU, and the decoder's name says so ("libavcodec").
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
  // Fail instead of decoding on the CPU when there is no render node, libavcodec has no VA-API decoding of the
  // codec, or the VA-API device can't be opened (the texts say which). Implies try_vaapi.
  bool hardware_only = false;
};
// A libavcodec decoder for H.264 or H.265; the size is a hint only. Fails when libavcodec has no such decoder, and
// with `hardware_only` when the graphics chip's decoding can't be set up.
base::Result<DecoderPtr> new_libavcodec(bool h265, std::uint32_t width, std::uint32_t height,
                                        const LibavOptions& options = {});

}  // namespace decode
