#include "snapshot/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "base/base64.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"
#include "resample/resample.h"

namespace snapshot {

namespace {

// A pixel edge limited to 0..size (negative or not a number: 0), cut toward zero.
std::uint64_t edge(double v, double size) {
  if (!(v > 0.0)) return 0;
  return static_cast<std::uint64_t>(v > size ? size : v);
}

std::uint64_t pixel_count(std::uint32_t w, std::uint32_t h) { return static_cast<std::uint64_t>(w) * h; }

}  // namespace

namespace {

// One blank area in whole pixels: columns [c0, c1) of rows [r0, r1).
struct PixelSpan {
  std::uint64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

// The areas in pixels of a w x h picture, those that cover no whole pixel left out.
std::vector<PixelSpan> pixel_spans(std::uint64_t w, std::uint64_t h, const std::vector<BlankRect>& rects) {
  std::vector<PixelSpan> out;
  for (const BlankRect& r : rects) {
    // Each edge in pixels, limited to the picture. The far edges are summed in pixels (x * W + w * W), so that
    // fractions such as -0.1 + 0.3 land on the whole column they name instead of one short of it.
    const double fw = static_cast<double>(w);
    const double fh = static_cast<double>(h);
    const PixelSpan s{edge(r.x * fw, fw), edge(r.x * fw + r.w * fw, fw), edge(r.y * fh, fh),
                      edge(r.y * fh + r.h * fh, fh)};
    if (s.c0 < s.c1 && s.r0 < s.r1) out.push_back(s);
  }
  return out;
}

// Paints the span's columns of one row (the RGBA bytes of the whole row) with the blank colour.
void paint_span(std::uint8_t* row, const PixelSpan& s) {
  std::uint8_t* p = row + s.c0 * 4;
  for (std::uint64_t col = s.c0; col < s.c1; ++col, p += 4) {
    p[0] = kBlankRgb[0];
    p[1] = kBlankRgb[1];
    p[2] = kBlankRgb[2];
  }
}

}  // namespace

capture::CapturedFrame blank_areas(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects) {
  capture::CapturedFrame out = picture;
  const std::uint64_t w = out.w;
  // Whole rows that the bytes hold: a short buffer is painted only where it has pixels.
  const std::uint64_t rows_held = w == 0 ? 0 : out.pixels.size() / 4 / w;
  for (const PixelSpan& s : pixel_spans(w, out.h, rects))
    for (std::uint64_t row = s.r0; row < std::min(s.r1, rows_held); ++row)
      paint_span(&out.pixels[static_cast<std::size_t>(row * w * 4)], s);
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

namespace {

// The size of a picture's RGB bytes: its own, or max_width wide and a height in proportion (at least 1) when wider.
struct RgbSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * height * 3; }
};

RgbSize rgb_size(const capture::CapturedFrame& picture, std::uint32_t max_width) {
  if (picture.w > max_width && max_width > 0) {
    const double scaled = std::round(static_cast<double>(max_width) * picture.h / picture.w);
    return {max_width, static_cast<std::uint32_t>(std::max(1.0, scaled))};
  }
  return {picture.w, picture.h};
}

// Whether the bytes hold every pixel of the picture whole (and it has any).
bool complete(const capture::CapturedFrame& picture) {
  const std::uint64_t pixels = pixel_count(picture.w, picture.h);
  return pixels > 0 && picture.pixels.size() / 4 >= pixels;
}

// Paints the span's columns of one RGBA row with the blank colour, four bytes a pixel; the alpha bytes are not kept
// (only the RGB bytes are read from a painted row).
void paint_span_rgb(std::uint8_t* row, const PixelSpan& s) {
  // Sixteen blank pixels at a time, then the rest.
  static constexpr auto kRun = [] {
    std::array<std::uint8_t, 64> run{};
    for (std::size_t i = 0; i < run.size(); i += 4) {
      run[i] = kBlankRgb[0];
      run[i + 1] = kBlankRgb[1];
      run[i + 2] = kBlankRgb[2];
      run[i + 3] = 255;
    }
    return run;
  }();
  std::uint8_t* p = row + s.c0 * 4;
  std::uint64_t bytes = (s.c1 - s.c0) * 4;
  for (; bytes >= kRun.size(); bytes -= kRun.size(), p += kRun.size()) std::memcpy(p, kRun.data(), kRun.size());
  std::memcpy(p, kRun.data(), static_cast<std::size_t>(bytes));
}

// The RGB bytes (of `size`) of a complete picture with the spans painted, written to `out`. The rows that a span
// crosses are copied into the buffer of the scaler's slot and painted on their way in; a painted row that an earlier
// window left in another slot moves over instead of being painted again (the slots after the one asked still hold
// the earlier window's rows). No painted copy of the whole picture is made.
void write_rgb(const capture::CapturedFrame& picture, const std::vector<PixelSpan>& spans, RgbSize size,
               std::uint8_t* out) {
  const std::uint64_t w = picture.w;
  const std::size_t row_bytes = static_cast<std::size_t>(w * 4);
  // The spans crossing each row; only rows from the first span's top to the last one's bottom have any.
  std::uint64_t top = picture.h, bottom = 0;
  for (const PixelSpan& s : spans) {
    top = std::min(top, s.r0);
    bottom = std::max(bottom, s.r1);
  }
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::int64_t> held;  // the row each buffer holds, -1 for none
  const resample::RowReader reader = [&](std::uint32_t y, std::size_t slot) -> const std::uint8_t* {
    const std::uint8_t* source = &picture.pixels[y * row_bytes];
    if (y < top || y >= bottom ||
        std::none_of(spans.begin(), spans.end(), [&](const PixelSpan& s) { return s.r0 <= y && y < s.r1; }))
      return source;
    if (rows.size() <= slot) {
      rows.resize(slot + 1);
      held.resize(slot + 1, -1);
    }
    for (std::size_t later = slot; later < held.size(); ++later) {
      if (held[later] != y) continue;
      std::swap(rows[slot], rows[later]);
      std::swap(held[slot], held[later]);
      return rows[slot].data();
    }
    rows[slot].assign(source, source + row_bytes);
    held[slot] = y;
    for (const PixelSpan& s : spans)
      if (s.r0 <= y && y < s.r1) paint_span_rgb(rows[slot].data(), s);
    return rows[slot].data();
  };
  if (size.width != picture.w) {
    const resample::RowSource source = [&](std::uint32_t y) { return &picture.pixels[y * row_bytes]; };
    resample::resize_rows(reader, picture.w, picture.h, 4, size.width, size.height, 0, size.height, out,
                          resample::Filter::triangle, 3, source);
    return;
  }
  std::uint8_t* dst = out;
  for (std::uint32_t y = 0; y < picture.h; ++y) {
    const std::uint8_t* src = reader(y, 0);
    for (std::uint64_t x = 0; x < w; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}

}  // namespace

RgbPicture rgb_within_width(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                            std::uint32_t max_width) {
  const std::vector<PixelSpan> spans = pixel_spans(picture.w, picture.h, rects);
  // A buffer that does not hold every pixel whole is read as the copy with the areas painted would be.
  if (spans.empty() || !complete(picture))
    return spans.empty() ? rgb_within_width(picture, max_width) : rgb_within_width(blank_areas(picture, rects), max_width);
  const RgbSize size = rgb_size(picture, max_width);
  RgbPicture rgb;
  rgb.width = size.width;
  rgb.height = size.height;
  rgb.rgb.resize(size.bytes());
  write_rgb(picture, spans, size, rgb.rgb.data());
  return rgb;
}

namespace {

base::Result<std::string> encode_base64(std::span<const std::uint8_t> rgb, RgbSize size, int quality) {
  game_icons::JpegEncoder encoder;
  auto jpeg = encoder.encode_rgb(rgb, size.width, size.height, quality);
  if (!jpeg) return std::move(jpeg).error();
  return base::base64_encode(*jpeg);
}

// The Base64 JPEG of a picture with the spans painted. A complete picture is scaled into a buffer that is not
// cleared first (every byte is written); other pictures as rgb_within_width reads them.
base::Result<std::string> encode_base64(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                                        std::uint32_t max_width, int quality) {
  if (!complete(picture)) {
    const RgbPicture rgb = rgb_within_width(picture, rects, max_width);
    return encode_base64(rgb.rgb, {rgb.width, rgb.height}, quality);
  }
  const RgbSize size = rgb_size(picture, max_width);
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size.bytes());
  write_rgb(picture, pixel_spans(picture.w, picture.h, rects), size, bytes.get());
  return encode_base64(std::span<const std::uint8_t>(bytes.get(), size.bytes()), size, quality);
}

}  // namespace

base::Result<std::string> jpeg_base64(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality) {
  return encode_base64(picture, {}, max_width, quality);
}

base::Result<std::string> jpeg_base64(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                                      std::uint32_t max_width, int quality) {
  return encode_base64(picture, rects, max_width, quality);
}

base::Result<std::string> jpeg_data_url(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality) {
  auto text = jpeg_base64(picture, max_width, quality);
  if (!text) return std::move(text).error();
  return "data:image/jpeg;base64," + *text;
}

base::Result<std::string> jpeg_data_url(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                                        std::uint32_t max_width, int quality) {
  auto text = jpeg_base64(picture, rects, max_width, quality);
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
