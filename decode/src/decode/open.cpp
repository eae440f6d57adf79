/*
 * Decides which decoder a stream gets, trying the hardware backend first when it applies and
 * carrying its error text into the note if software steps in.
 */
#include "decode/open.h"

#include "decode/decoders.h"

namespace decode {

Backends system_backends() {
  Backends b;
  b.hardware = [](bool h265, std::uint32_t w, std::uint32_t h) {
    LibavOptions o;
    o.hardware_only = true;
    return new_libavcodec(h265, w, h, o);
  };
  b.software = [] { return new_openh264(); };
  return b;
}

base::Result<Opened> open(bool hardware, bool h265, std::uint32_t width, std::uint32_t height,
                          const Backends& backends) {
  if (h265 || hardware) {
    auto hw = backends.hardware(h265, width, height);
    if (hw) return Opened{std::move(*hw), std::nullopt};
    // H.265 stops at the hardware error, since the software backend takes no codec argument and
    // makes only H.264 decoders.
    if (h265) return hw.error();
    auto sw = backends.software();
    if (!sw) return sw.error();
    return Opened{std::move(*sw), "hardware decoding unavailable (" + hw.error().text() + "): decoding on the CPU"};
  }
  auto sw = backends.software();
  if (!sw) return sw.error();
  return Opened{std::move(*sw), std::nullopt};
}

}  // namespace decode
