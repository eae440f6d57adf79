/*
 * Turns a device name and a format choice into an open reader with a known picture size and pixel
 * layout, and turns delivered buffers into packed pictures. open_reader looks the name up, opens
 * the device, sets a native format picked by rank_formats and then trusts only what the device
 * reports back. YUY2 with a usable size is kept as sent, and anything else goes through the
 * reader's BGRX conversion. reread_format repeats that last decision for an open reader, without
 * asking for a conversion. copy_frame needs the size and bytes per pixel that match the format
 * settled there.
 */
#include "device/formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/order.h"

namespace device {

using capture_device::fourcc;

std::string debug_text(const PixelFormat& f) {
  if (f.kind == PixelFormat::Kind::Rgb32) return "Rgb32";
  return std::string("Yuy2(YuvColor { bt709: ") + (f.colour.bt709 ? "true" : "false") +
         ", full_range: " + (f.colour.full_range ? "true" : "false") + " })";
}

bool is_mjpeg(std::uint32_t code) { return code == capture_device::kMjpg || code == capture_device::kJpeg; }

// A code missing from this table counts as 8-bit and so gets the 8-bit bonus in rank_formats.
bool is_deep(std::uint32_t code) {
  static constexpr std::uint32_t kDeep[] = {
      fourcc('P', '0', '1', '0'), fourcc('P', '0', '1', '2'), fourcc('P', '0', '1', '6'), fourcc('Y', '2', '1', '0'),
      fourcc('Y', '2', '1', '2'), fourcc('Y', '2', '1', '6'), fourcc('v', '2', '1', '0'), fourcc('v', '2', '1', '6'),
      fourcc('Y', '4', '1', '0'), fourcc('Y', '4', '1', '6'), fourcc('v', '4', '1', '0'), fourcc('A', 'R', '3', '0'),
      fourcc('A', 'B', '3', '0'), fourcc('X', 'R', '3', '0'), fourcc('X', 'B', '3', '0'), fourcc('R', 'A', '3', '0'),
      fourcc('B', 'A', '3', '0'), fourcc('Y', '1', '0', ' '), fourcc('Y', '1', '2', ' '), fourcc('Y', '1', '6', ' ')};
  return std::find(std::begin(kDeep), std::end(kDeep), code) != std::end(kDeep);
}

std::vector<std::size_t> rank_formats(const std::vector<NativeFormat>& formats, bool four_k) {
  const std::int64_t cap = four_k ? 8294400 : 2073600;
  std::vector<std::pair<std::int64_t, std::uint64_t>> keyed;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto& f = formats[i];
    const std::int64_t pixels = static_cast<std::int64_t>(f.width) * f.height;
    // Above the cap the score falls as the picture grows. With the 2073600 cap, 3840 x 2160 scores
    // 2073600 - 6220800 / 4 = 518400, which is behind 1280 x 720 (921600) but ahead of 640 x 480
    // (307200).
    const std::int64_t size_score = pixels <= cap ? pixels : cap - (pixels - cap) / 4;
    const std::int64_t rate_score = static_cast<std::int64_t>(std::min(f.fps, 60.0) * 10.0);
    // The factor 1000 keeps size dominant, since rate and bonuses add at most 600 + 3 + 6 = 609. A
    // tenth of a frame per second counts 1, so the bonuses decide only between nearly equal rates:
    // at one size, uncompressed 8-bit at 60 fps gets 609, Motion JPEG at 60 gets 606 and
    // uncompressed 8-bit at 30 gets 309.
    const std::int64_t key = size_score * 1000 + rate_score + (is_mjpeg(f.code) ? 0 : 3) + (is_deep(f.code) ? 0 : 6);
    // Two uncompressed 8-bit formats of equal size and rate share a key, so only the one listed
    // first is tried. Keys are therefore unique when they reach the sort.
    const bool seen = std::any_of(keyed.begin(), keyed.end(), [&](const auto& k) { return k.first == key; });
    if (!seen) keyed.emplace_back(key, i);
  }
  sort_formats(keyed);
  std::vector<std::size_t> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(static_cast<std::size_t>(k.second));
  return out;
}

YuvColor yuv_color(const capture_device::CurrentFormat& format, std::uint32_t height) {
  YuvColor c;
  switch (format.matrix) {
    case capture_device::Matrix::Bt601:
      c.bt709 = false;
      break;
    case capture_device::Matrix::Bt709:
      c.bt709 = true;
      break;
    // Without a stated matrix, 720 lines give BT.709 and 576 lines give BT.601.
    case capture_device::Matrix::Unstated:
      c.bt709 = height >= 720;
      break;
  }
  c.full_range = format.range == capture_device::Range::Full;
  return c;
}

// Equal names are all kept in the list, but open_reader opens the first device that bears the
// name.
base::Result<std::vector<std::string>> list_devices(DeviceSystem& system) {
  auto entries = system.list();
  if (!entries) return std::move(entries).error();
  std::vector<std::string> names;
  for (auto& e : *entries) names.push_back(std::move(e.name));
  return names;
}

namespace {

// The lowest byte is the first character: 0x56595559 reads "YUYV".
std::string code_text(std::uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((code >> (8 * i)) & 0xff));
  return s;
}

// The variable's presence is what counts, so even an empty value turns the line on.
bool debug_on() { return std::getenv("QUORVEL_DEBUG") != nullptr; }

}  // namespace

// The reader belongs to the returned OpenedDevice; on each error return after the open it is
// destroyed with the local one.
base::Result<OpenedDevice> open_reader(DeviceSystem& system, const std::string& name, FormatChoice choice,
                                       bool four_k) {
  auto entries = system.list();
  if (!entries) return std::move(entries).error();
  const auto it = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.name == name; });
  if (it == entries->end()) return base::Error("capture device \"" + name + "\" not found (unplugged?)");
  auto opened = system.open(*it);
  if (!opened) return base::Error("could not open the device (in use by another app?)", opened.error());
  OpenedDevice out;
  out.reader = std::move(*opened);
  auto& reader = *out.reader;

  const auto formats = reader.native_formats();
  std::uint64_t most = 0;
  for (const auto& f : formats) {
    const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
    if (pixels >= most) {
      most = pixels;
      out.largest = {f.width, f.height};
    }
  }
  if (formats.empty()) out.largest = {0, 0};

  if (choice.kind == FormatChoice::Kind::Best) {
    const auto ranked = rank_formats(formats, four_k);
    // A caller counting the index up meets its end here; a device that lists no formats ends at
    // index 0.
    if (choice.index >= ranked.size()) return base::Error("no more formats to try");
    if (auto set = reader.set_native_format(ranked[choice.index]); !set) {
      return base::Error("the card won't send that format", set.error());
    }
  }

  // Asked again after the choice, because the size and code used below must be those the device
  // reports, not those requested.
  auto current = reader.current_format();
  if (!current) return std::move(current).error();
  if (debug_on()) {
    const std::string which =
        choice.kind == FormatChoice::Kind::Best ? "Best(" + std::to_string(choice.index) + ")" : "Current";
    double fps = 0;
    for (const auto& f : formats) {
      // The rate is looked up in the native list by code and size; the last match wins, and 0.0 is
      // printed when none matches.
      if (f.code == current->code && f.width == current->width && f.height == current->height) fps = f.fps;
    }
    std::fprintf(stderr, "[device] %s: %ux%u @ %.1f fps, subtype %s (largest (%u, %u))\n", which.c_str(),
                 current->width, current->height, fps, code_text(current->code).c_str(), out.largest.first,
                 out.largest.second);
  }
  // YUY2 packs two pixels into four bytes with shared colour samples, so an odd width doesn't come
  // out as whole pairs and takes the conversion path instead.
  if (current->code == capture_device::kYuyv && current->width != 0 && current->height != 0 &&
      current->width % 2 == 0) {
    out.width = current->width;
    out.height = current->height;
    out.format = PixelFormat{PixelFormat::Kind::Yuy2, yuv_color(*current, current->height)};
    return out;
  }
  if (auto converted = reader.convert_to_bgrx(current->width, current->height); !converted) {
    return base::Error("the device's picture can't be converted to RGB", converted.error());
  }
  // The conversion may settle on another size, so the reported one is read again, and the check
  // for a zero size comes after that.
  current = reader.current_format();
  if (!current) return std::move(current).error();
  if (current->width == 0 || current->height == 0) return base::Error("the device reports no picture size");
  out.width = current->width;
  out.height = current->height;
  out.format = PixelFormat{PixelFormat::Kind::Rgb32, {}};
  return out;
}

// Unlike open_reader this never requests a conversion: a YUY2 picture of odd width or any code
// other than the two handled gives none.
std::optional<ReadFormat> reread_format(OpenDevice& reader) {
  auto current = reader.current_format();
  if (!current || current->width == 0 || current->height == 0) return std::nullopt;
  if (current->code == capture_device::kYuyv && current->width % 2 == 0) {
    return ReadFormat{current->width, current->height,
                      PixelFormat{PixelFormat::Kind::Yuy2, yuv_color(*current, current->height)}};
  }
  if (current->code == capture_device::kBgrx) {
    return ReadFormat{current->width, current->height, PixelFormat{PixelFormat::Kind::Rgb32, {}}};
  }
  return std::nullopt;
}

base::Result<std::vector<std::uint8_t>> copy_frame(const Frame& frame, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bytes_per_pixel) {
  const std::size_t row = std::size_t{width} * bytes_per_pixel;
  const std::size_t size = row * height;
  const auto& buf = frame.bytes;
  if (frame.layout) {
    const std::ptrdiff_t pitch = frame.layout->pitch;
    const std::ptrdiff_t first = frame.layout->first;
    // A negative pitch means rows stored bottom-up, with `first` at the top row. For rows of 8
    // bytes, height 3, pitch -8 and first 16, the last row starts at 16 - 16 = 0.
    const std::ptrdiff_t last = height == 0 ? first : first + pitch * static_cast<std::ptrdiff_t>(height - 1);
    const std::size_t abs_pitch = static_cast<std::size_t>(pitch < 0 ? -pitch : pitch);
    // The rows in between lie between the first and the last, so checking these two covers them
    // all. The test for a negative offset must precede the cast to an unsigned type, which would
    // turn it into a huge number.
    const bool fits = height != 0 && abs_pitch >= row && std::min(first, last) >= 0 &&
                      static_cast<std::size_t>(std::max(first, last)) + row <= buf.size();
    if (!fits) {
      return base::Error("the frame is not " + std::to_string(width) + "×" + std::to_string(height));
    }
    std::vector<std::uint8_t> out(size);
    for (std::uint32_t i = 0; i < height; ++i) {
      std::memcpy(out.data() + i * row, buf.data() + first + static_cast<std::ptrdiff_t>(i) * pitch, row);
    }
    return out;
  }
  if (buf.size() < size) return base::Error("short frame");
  return std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(size));
}

base::Result<std::vector<std::uint8_t>> copy_frame(Frame&& frame, std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bytes_per_pixel) {
  const std::size_t row = std::size_t{width} * bytes_per_pixel;
  const std::size_t size = row * height;
  const bool packed = !frame.layout || (frame.layout->first == 0 &&
                                        frame.layout->pitch == static_cast<std::ptrdiff_t>(row) && height != 0);
  // Bytes beyond the picture are cut off by the resize. An empty picture, a gap between rows or a
  // short buffer falls through to the copying overload, which also words the errors.
  if (packed && size != 0 && frame.bytes.size() >= size) {
    frame.bytes.resize(size);
    return std::move(frame.bytes);
  }
  return copy_frame(static_cast<const Frame&>(frame), width, height, bytes_per_pixel);
}

}  // namespace device
