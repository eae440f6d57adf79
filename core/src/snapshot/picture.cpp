#include "snapshot/picture.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

#include "base/base64.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"

namespace snapshot {

namespace {

// A pixel edge limited to 0..size (negative or not a number: 0), cut toward zero.
std::uint64_t edge(double v, double size) {
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint64_t>(v > size ? size : v);
}

std::uint64_t pixel_count(std::uint32_t w, std::uint32_t h) { return static_cast<std::uint64_t>(w) * h; }

}  // namespace

capture::CapturedFrame blank_areas(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects) {
  capture::CapturedFrame out = picture;
  const std::uint64_t w = out.w;
  const std::uint64_t h = out.h;
  // Whole rows that the bytes hold: a short buffer is painted only where it has pixels.
  const std::uint64_t rows_held = w == 0 ? 0 : out.pixels.size() / 4 / w;
  for (const BlankRect& r : rects) {
    // Each edge in pixels, limited to the picture. The far edges are summed in pixels (x * W + w * W), so that
    // fractions such as -0.1 + 0.3 land on the whole column they name instead of one short of it.
    const double fw = static_cast<double>(w);
    const double fh = static_cast<double>(h);
    const auto c0 = edge(r.x * fw, fw);
    const auto c1 = edge(r.x * fw + r.w * fw, fw);
    const auto r0 = edge(r.y * fh, fh);
    auto r1 = edge(r.y * fh + r.h * fh, fh);
    if (!(c0 < c1 && r0 < r1)) continue;
    if (r1 > rows_held) r1 = rows_held;
    for (std::uint64_t row = r0; row < r1; ++row) {
      std::uint8_t* p = &out.pixels[static_cast<std::size_t>((row * w + c0) * 4)];
      for (std::uint64_t col = c0; col < c1; ++col, p += 4) {
        p[0] = kBlankRgb[0];
        p[1] = kBlankRgb[1];
        p[2] = kBlankRgb[2];
      }
    }
  }
  return out;
}

RgbPicture rgb_within_width(const capture::CapturedFrame& picture, std::uint32_t max_width) {
  const std::uint64_t pixels = pixel_count(picture.w, picture.h);
  const std::uint64_t n = picture.pixels.size();
  const std::uint64_t gathered = n / 4 * 3 + std::min<std::uint64_t>(n % 4, 3);
  if (pixels * 3 > gathered || pixels == 0) return {};
  RgbPicture rgb;
  if (picture.w > max_width && max_width > 0) {
    // Scaled straight from the RGBA bytes into RGB: the same filter and values as scaling the RGB bytes.
    const double scaled = std::round(static_cast<double>(max_width) * picture.h / picture.w);
    const auto out_h = static_cast<std::uint32_t>(std::max(1.0, scaled));
    std::span<const std::uint8_t> source = picture.pixels;
    std::vector<std::uint8_t> padded;
    if (n < pixels * 4) {  // the last pixel lacks its alpha byte
      padded.assign(picture.pixels.begin(), picture.pixels.end());
      padded.resize(static_cast<std::size_t>(pixels * 4), 0);
      source = padded;
    }
    rgb.rgb = game_icons::resize_triangle_pixels(source, picture.w, picture.h, 4, max_width, out_h, 3);
    rgb.width = max_width;
    rgb.height = out_h;
    return rgb;
  }
  rgb.width = picture.w;
  rgb.height = picture.h;
  rgb.rgb.resize(static_cast<std::size_t>(pixels * 3));
  const std::uint8_t* src = picture.pixels.data();
  std::uint8_t* dst = rgb.rgb.data();
  for (std::uint64_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
  return rgb;
}

base::Result<std::string> jpeg_base64(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality) {
  const RgbPicture rgb = rgb_within_width(picture, max_width);
  game_icons::JpegEncoder encoder;
  auto jpeg = encoder.encode_rgb(rgb.rgb, rgb.width, rgb.height, quality);
  if (!jpeg) return std::move(jpeg).error();
  return base::base64_encode(*jpeg);
}

base::Result<std::string> jpeg_data_url(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality) {
  auto text = jpeg_base64(picture, max_width, quality);
  if (!text) return std::move(text).error();
  return "data:image/jpeg;base64," + *text;
}

base::Result<std::vector<std::uint8_t>> encode_png_rgb(const capture::CapturedFrame& picture) {
  const RgbPicture rgb = rgb_within_width(picture, picture.w);
  auto png = game_icons::encode_png_rgb(rgb.rgb, rgb.width, rgb.height);
  if (!png) return base::Error("PNG encoding failed");
  return std::move(*png);
}

std::optional<DataUrlPicture> decode_data_url(std::string_view url) {
  if (url.size() > kMaxDataUrl) return std::nullopt;
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view head = url.substr(0, comma);
  std::string extension;
  if (head.find("image/png") != std::string_view::npos) {
    extension = "png";
  } else if (head.find("image/jpeg") != std::string_view::npos) {
    extension = "jpg";
  } else if (head.find("image/webp") != std::string_view::npos) {
    extension = "webp";
  } else if (head.find("image/bmp") != std::string_view::npos) {
    extension = "bmp";
  } else {
    return std::nullopt;
  }
  auto bytes = base::base64_decode(url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  return DataUrlPicture{std::move(*bytes), std::move(extension)};
}

}  // namespace snapshot
