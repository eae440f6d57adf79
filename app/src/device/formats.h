// Opening a capture device and choosing its format: the ranking of native formats, the colour of a YUY2 picture, the
// open with a format choice (YUY2 as the device sends it, else 32-bit BGRX converted), the format again after the
// device changed its picture, and the copy of one picture out of a delivered buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "v4l2/devices.h"

namespace device {

using capture_device::DeviceSystem;
using capture_device::Frame;
using capture_device::NativeFormat;
using capture_device::OpenDevice;

struct YuvColor {
  bool bt709 = false;       // false: BT.601
  bool full_range = false;  // false: studio range
  friend bool operator==(const YuvColor&, const YuvColor&) = default;
};

// How frames are delivered: YUY2 as the device sends it, or 32-bit BGRX.
struct PixelFormat {
  enum class Kind { Yuy2, Rgb32 } kind = Kind::Rgb32;
  YuvColor colour;
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};
// "Rgb32", or "Yuy2(YuvColor { bt709: true, full_range: false })".
std::string debug_text(const PixelFormat& f);

// Which format to ask for: the n-th of the ranked list, or the device's current one.
struct FormatChoice {
  enum class Kind { Best, Current } kind = Kind::Best;
  std::size_t index = 0;
  static FormatChoice best(std::size_t n) { return {Kind::Best, n}; }
  static FormatChoice current() { return {Kind::Current, 0}; }
};

struct OpenedDevice {
  std::unique_ptr<OpenDevice> reader;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format;
  std::pair<std::uint32_t, std::uint32_t> largest{0, 0};  // the native size with the most pixels (the last of equals)
};

// Whether a format is Motion JPEG, or deeper than 8 bits a sample.
bool is_mjpeg(std::uint32_t code);
bool is_deep(std::uint32_t code);

// The indices of the formats in the order they are tried: the largest picture up to the cap (1920 x 1080, or
// 3840 x 2160 with four_k) first, a quarter of the excess taken off above it, then the rate (capped at 60), then
// uncompressed and 8-bit formats; a format with the key of an earlier one is left out.
std::vector<std::size_t> rank_formats(const std::vector<NativeFormat>& formats, bool four_k);

// BT.709 when stated, BT.601 when stated, else by the height (720 lines and more: BT.709); full range only when stated.
YuvColor yuv_color(const capture_device::CurrentFormat& format, std::uint32_t height);

// The device list's names.
base::Result<std::vector<std::string>> list_devices(DeviceSystem& system);

// Opens the device with this exact name and the chosen format.
base::Result<OpenedDevice> open_reader(DeviceSystem& system, const std::string& name, FormatChoice choice,
                                       bool four_k);

struct ReadFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format;
};
// The delivered format after the device changed its picture; none when it can't be read as YUY2 or BGRX.
std::optional<ReadFormat> reread_format(OpenDevice& reader);

// The picture as width x bytes_per_pixel x height bytes, rows top to bottom without gaps: "the frame is not {}×{}"
// when the stated rows don't fit the buffer, "short frame" when a plain buffer is too short.
base::Result<std::vector<std::uint8_t>> copy_frame(const Frame& frame, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bytes_per_pixel);
// The same from a frame the caller gives up: rows already packed from the buffer's start are taken over without a
// copy.
base::Result<std::vector<std::uint8_t>> copy_frame(Frame&& frame, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bytes_per_pixel);

}  // namespace device
