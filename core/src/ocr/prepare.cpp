#include "ocr/prepare.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ocr/light_rows.h"

namespace ocr {

namespace {

using Plane = std::vector<std::uint8_t>;  // one grey byte per pixel, rows packed

inline std::uint8_t max3(const std::uint8_t* p) { return std::max(p[0], std::max(p[1], p[2])); }
inline std::uint8_t min3(const std::uint8_t* p) { return std::min(p[0], std::min(p[1], p[2])); }

std::uint8_t contrast_grey(const std::uint8_t* p) {
  const int hi = max3(p), lo = min3(p);
  const int e = std::max(hi - lo >= 81 ? hi : lo, 150);
  return static_cast<std::uint8_t>(255 - (e - 150) * 255 / 105);
}

// Grey values of the source picture (not yet enlarged) for the mode.
Plane grey_plane(const RgbaPicture& pic, PrepMode mode) {
  const std::size_t n = static_cast<std::size_t>(pic.width) * pic.height;
  Plane g(n);
  const std::uint8_t* src = pic.rgba.data();
  switch (mode) {
    case PrepMode::Brightest:
      for (std::size_t i = 0; i < n; ++i) g[i] = static_cast<std::uint8_t>(255 - max3(src + i * 4));
      break;
    case PrepMode::Contrast:
      for (std::size_t i = 0; i < n; ++i) g[i] = contrast_grey(src + i * 4);
      break;
    case PrepMode::Darkest:
      for (std::size_t i = 0; i < n; ++i) g[i] = static_cast<std::uint8_t>(255 - min3(src + i * 4));
      break;
    case PrepMode::Strokes: {
      const Plane mask = stroke_mask(pic);
      for (std::size_t i = 0; i < n; ++i) g[i] = mask[i] ? 0 : 255;
      break;
    }
  }
  return g;
}

// Each source pixel repeated into a 2 x 2 block.
Plane double_plane(const Plane& src, std::uint32_t w, std::uint32_t h) {
  const std::size_t w2 = static_cast<std::size_t>(w) * 2;
  Plane out(w2 * h * 2);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * 2 * w2;
    const std::uint8_t* s = src.data() + static_cast<std::size_t>(y) * w;
    for (std::uint32_t x = 0; x < w; ++x) row[2 * x] = row[2 * x + 1] = s[x];
    std::copy(row, row + w2, row + w2);
  }
  return out;
}

// Weights of a triangle filter that resamples `from` samples to `to` samples: for each output sample the first input
// index and the normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `count[i]` weights per output sample, packed
  std::vector<std::size_t> offset;
};

Taps triangle_taps(std::uint32_t from, std::uint32_t to) {
  Taps t;
  const double ratio = static_cast<double>(from) / to;
  const double sratio = ratio < 1.0 ? 1.0 : ratio;
  const double support = sratio;  // triangle support 1, widened by the ratio
  for (std::uint32_t o = 0; o < to; ++o) {
    const double centre = (o + 0.5) * ratio;
    long long left = static_cast<long long>(std::floor(centre - support));
    left = std::clamp<long long>(left, 0, static_cast<long long>(from) - 1);
    long long right = static_cast<long long>(std::ceil(centre + support));
    right = std::clamp<long long>(right, left + 1, static_cast<long long>(from));
    t.first.push_back(static_cast<std::uint32_t>(left));
    t.count.push_back(static_cast<std::uint32_t>(right - left));
    t.offset.push_back(t.weights.size());
    double sum = 0.0;
    const std::size_t start = t.weights.size();
    for (long long i = left; i < right; ++i) {
      const double d = std::abs((static_cast<double>(i) - (centre - 0.5)) / sratio);
      const double wgt = d < 1.0 ? 1.0 - d : 0.0;
      t.weights.push_back(static_cast<float>(wgt));
      sum += wgt;
    }
    for (std::size_t k = start; k < t.weights.size(); ++k) {
      t.weights[k] = sum > 0.0 ? static_cast<float>(t.weights[k] / sum) : 0.0f;
    }
  }
  return t;
}

// Resamples a grey plane with a separable triangle filter: vertical pass into floats, then horizontal with rounding.
Plane resize_triangle(const Plane& src, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
  const Taps tv = triangle_taps(sh, dh);
  const Taps th = triangle_taps(sw, dw);
  std::vector<float> mid(static_cast<std::size_t>(sw) * dh);
  for (std::uint32_t oy = 0; oy < dh; ++oy) {
    float* out = mid.data() + static_cast<std::size_t>(oy) * sw;
    std::fill(out, out + sw, 0.0f);
    for (std::uint32_t k = 0; k < tv.count[oy]; ++k) {
      const float wgt = tv.weights[tv.offset[oy] + k];
      const std::uint8_t* in = src.data() + static_cast<std::size_t>(tv.first[oy] + k) * sw;
      for (std::uint32_t x = 0; x < sw; ++x) out[x] += wgt * in[x];
    }
  }
  Plane dst(static_cast<std::size_t>(dw) * dh);
  for (std::uint32_t oy = 0; oy < dh; ++oy) {
    const float* in = mid.data() + static_cast<std::size_t>(oy) * sw;
    std::uint8_t* out = dst.data() + static_cast<std::size_t>(oy) * dw;
    for (std::uint32_t ox = 0; ox < dw; ++ox) {
      float acc = 0.0f;
      const float* wgt = th.weights.data() + th.offset[ox];
      const float* s = in + th.first[ox];
      for (std::uint32_t k = 0; k < th.count[ox]; ++k) acc += wgt[k] * s[k];
      out[ox] = static_cast<std::uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
    }
  }
  return dst;
}

std::uint32_t to_u32_floor(double v) {
  if (!(v > 0.0)) return 0;  // NaN and negatives
  v = std::floor(v);
  return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

std::uint32_t to_u32_ceil(double v) {
  if (!(v > 0.0)) return 0;
  v = std::ceil(v);
  return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

// Cut toward zero after clamping to the u32 range (NaN gives 0).
std::uint32_t to_u32_trunc(double v) { return to_u32_floor(v); }

std::uint32_t plus_one(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

}  // namespace

std::vector<std::uint8_t> stroke_mask(const RgbaPicture& pic) {
  if (!picture_fits(pic)) return {};
  const std::uint32_t W = pic.width, H = pic.height;
  const std::size_t n = static_cast<std::size_t>(W) * H;
  Plane mask(n, 0);
  if (n == 0) return mask;

  Plane v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = max3(pic.rgba.data() + i * 4);
  const std::uint32_t r = (H / 9 < 4) ? 3 : std::min<std::uint32_t>(H / 9, 12);
  auto dark = [&](std::size_t i) { return v[i] < 130; };

  // Distance to the nearest dark pixel below each pixel (capped), for the vertical test.
  constexpr std::uint8_t kFar = 255;
  Plane below(n, kFar);
  for (std::uint32_t x = 0; x < W; ++x) {
    std::uint32_t dist = kFar;
    for (std::uint32_t y = H; y-- > 0;) {
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      below[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(dist, kFar));
      dist = dark(i) ? 1 : std::min<std::uint32_t>(dist + 1, kFar);
    }
  }
  std::vector<std::uint32_t> above(W, kFar);  // running distance to the nearest dark pixel above, per column
  std::vector<std::uint32_t> right(W);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W;
    std::uint32_t dist = kFar;
    for (std::uint32_t x = W; x-- > 0;) {
      right[x] = dist;
      dist = dark(row + x) ? 1 : std::min<std::uint32_t>(dist + 1, kFar);
    }
    std::uint32_t left = kFar;
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t i = row + x;
      if (v[i] >= 170) {
        const bool across = left <= r && right[x] <= r;
        const bool down = above[x] <= r && below[i] <= r;
        if (across || down) mask[i] = 1;
      }
      left = dark(i) ? 1 : std::min<std::uint32_t>(left + 1, kFar);
      above[x] = dark(i) ? 1 : std::min<std::uint32_t>(above[x] + 1, kFar);
    }
  }

  // 8-connected components: drop specks of at most 11 pixels and marks lower than N rows.
  const std::uint32_t min_rows = std::max<std::uint32_t>(H / 16, 5);
  Plane seen(n, 0);
  std::vector<std::size_t> stack, comp;
  for (std::size_t start = 0; start < n; ++start) {
    if (!mask[start] || seen[start]) continue;
    stack.assign(1, start);
    comp.clear();
    seen[start] = 1;
    std::uint32_t top = H, bottom = 0;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      comp.push_back(i);
      const std::uint32_t y = static_cast<std::uint32_t>(i / W), x = static_cast<std::uint32_t>(i % W);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const long long nx = static_cast<long long>(x) + dx, ny = static_cast<long long>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          const std::size_t j = static_cast<std::size_t>(ny) * W + static_cast<std::size_t>(nx);
          if (mask[j] && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
      }
    }
    if (comp.size() <= 11 || bottom - top + 1 < min_rows) {
      for (std::size_t i : comp) mask[i] = 0;
    }
  }

  // Grow once into bright inner pixels beside the mask as it was before this step.
  if (W >= 3 && H >= 3) {
    Plane grown = mask;
    for (std::uint32_t y = 1; y + 1 < H; ++y) {
      for (std::uint32_t x = 1; x + 1 < W; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * W + x;
        if (mask[i] || v[i] < 150) continue;
        if (mask[i - 1] || mask[i + 1] || mask[i - W] || mask[i + W]) grown[i] = 1;
      }
    }
    mask.swap(grown);
  }
  return mask;
}

PreparedPicture prepare_for_recognizer(const RgbaPicture& picture, PrepMode mode, std::uint32_t max_side) {
  PreparedPicture out;
  if (!picture_fits(picture) || picture.width == 0 || picture.height == 0) return out;
  const std::uint32_t W = picture.width, H = picture.height;
  const unsigned up = H < 60 ? 1 : 0;
  // Sides are kept in 64 bits: a doubled side may pass 2^32.
  std::uint64_t pw = static_cast<std::uint64_t>(W) << up, ph = static_cast<std::uint64_t>(H) << up;

  Plane grey = grey_plane(picture, mode);
  if (up) grey = double_plane(grey, W, H);

  if (max_side >= pw && max_side >= ph) {
    out.scale = 1.0 / (1.0 + up);
  } else {
    while (pw > max_side || ph > max_side) {
      const std::uint64_t nw = std::max<std::uint64_t>(pw / 2, 1), nh = std::max<std::uint64_t>(ph / 2, 1);
      if (nw == pw && nh == ph) break;  // 1 x 1 and still too big for a zero largest side
      grey = resize_triangle(grey, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph),
                             static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh));
      pw = nw;
      ph = nh;
    }
    out.scale = static_cast<double>(W) / static_cast<double>(pw);
  }
  out.width = static_cast<std::uint32_t>(pw);
  out.height = static_cast<std::uint32_t>(ph);
  out.rgba.resize(grey.size() * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    std::uint8_t* p = out.rgba.data() + i * 4;
    p[0] = p[1] = p[2] = grey[i];
    p[3] = 255;
  }
  return out;
}

OcrResult<std::vector<OcrWord>> recognize_words_prepared(const Recognizer& recognizer, const RgbaPicture& picture,
                                                         PrepMode mode) {
  if (!picture_fits(picture)) return OcrError{kBadPictureSize, {}};
  if (picture.width == 0 || picture.height == 0) return std::vector<OcrWord>{};
  const PreparedPicture prep = prepare_for_recognizer(picture, mode, recognizer.max_side());
  WordsResult read = recognizer.recognize(prep.rgba, prep.width, prep.height);
  if (!read.ok()) return read.error();
  std::vector<OcrWord> words;
  words.reserve(read.value().size());
  const double s = prep.scale;
  for (auto& rw : read.value()) {
    OcrWord w;
    w.text = std::move(rw.text);
    w.x = to_u32_floor(rw.x * s);
    w.y = to_u32_floor(rw.y * s);
    w.w = plus_one(to_u32_ceil(rw.w * s));
    w.h = plus_one(to_u32_ceil(rw.h * s));
    w.line = rw.line;
    words.push_back(std::move(w));
  }
  return words;
}

LinesResult recognize_lines_prepared(const Recognizer& recognizer, const RgbaPicture& picture, PrepMode mode) {
  if (!picture_fits(picture)) return OcrError{kBadPictureSize, {}};
  if (picture.width == 0 || picture.height == 0) return std::vector<RecognizedLine>{};
  const PreparedPicture prep = prepare_for_recognizer(picture, mode, recognizer.max_side());
  LinesResult read = recognizer.recognize_lines(prep.rgba, prep.width, prep.height);
  if (!read.ok()) return read;
  const double s = prep.scale;
  for (auto& line : read.value()) {
    line.x0 *= s;
    line.y0 *= s;
    line.x1 *= s;
    line.y1 *= s;
    line.height *= s;
  }
  return read;
}

std::optional<std::vector<OcrWord>> recognize_regions(const Recognizer& recognizer, const RgbaPicture& picture,
                                                      const std::vector<PixelRect>& rects) {
  if (!picture_fits(picture)) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
  std::vector<std::uint8_t> swapped(picture.rgba.begin(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(bytes));
  for (std::size_t i = 0; i + 3 < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);

  RegionsResult read = recognizer.recognize_regions(swapped, picture.width, picture.height, rects);
  if (!read || !read->ok()) return std::nullopt;

  std::vector<std::optional<std::pair<double, double>>> bands;
  bands.reserve(rects.size());
  for (const auto& r : rects) bands.push_back(speaker::ink_band(picture, r));

  std::vector<OcrWord> words;
  words.reserve(read->value().size());
  for (auto& rw : read->value()) {
    double y = rw.y, h = rw.h;
    const auto* band = rw.line < bands.size() && bands[rw.line] ? &*bands[rw.line] : nullptr;
    if (band != nullptr) {
      y = band->first - 0.1 * band->second;
      h = 1.2 * band->second;
    } else {
      const double hh = std::max((rw.h - 2.0) / 1.5, 1.0);
      y = rw.y + (rw.h - hh) / 2.0;
      h = hh;
    }
    OcrWord w;
    w.text = std::move(rw.text);
    w.x = to_u32_trunc(rw.x);
    w.y = to_u32_trunc(y);
    w.w = std::max<std::uint32_t>(to_u32_trunc(rw.w), 1);
    // Nearest integer, halves away from zero, and at least 1.
    w.h = std::max<std::uint32_t>(to_u32_trunc(std::round(h)), 1);
    w.line = rw.line;
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace ocr
