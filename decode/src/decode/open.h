// Choosing a console stream's decoder: the graphics chip's (libavcodec) when hardware decoding is asked for, OpenH264
// otherwise, and OpenH264 in its place when the hardware decoder can't be had for H.264.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "decode/picture.h"

namespace decode {

// The two ways to make a decoder; tests put scripted ones in their place.
struct Backends {
  std::function<base::Result<DecoderPtr>(bool h265, std::uint32_t width, std::uint32_t height)> hardware;
  std::function<base::Result<DecoderPtr>()> software;
};
// libavcodec on a VA-API device (an error without one) and OpenH264.
Backends system_backends();

struct Opened {
  DecoderPtr decoder;
  std::optional<std::string> note;  // said to the user; not an error
};

// Hardware H.265: the hardware decoder or its error. Hardware H.264: the hardware decoder, else OpenH264 with the
// note "hardware decoding unavailable ({why}): decoding on the CPU" (OpenH264's own error when it fails too).
// Software H.264: OpenH264. Software H.265: the hardware decoder (there is no software H.265).
base::Result<Opened> open(bool hardware, bool h265, std::uint32_t width, std::uint32_t height,
                          const Backends& backends = system_backends());

}  // namespace decode
