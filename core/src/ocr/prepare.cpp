#include "ocr/prepare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ocr/light_rows.h"

namespace ocr {

namespace {

using Plane = std::vector<std::uint8_t>;  // one grey byte per pixel, rows packed

inline std::uint8_t max3(const std::uint8_t* p) { return std::max(p[0], std::max(p[1], p[2])); }
inline std::uint8_t min3(const std::uint8_t* p) { return std::min(p[0], std::min(p[1], p[2])); }

// Contrast stretch of bright text (16-bit arithmetic, so that the loops over pixels vectorise).
inline std::uint8_t contrast_grey(const std::uint8_t* p) {
  const std::uint8_t hi = max3(p), lo = min3(p);
  const std::uint8_t e = std::max<std::uint8_t>(hi - lo >= 81 ? hi : lo, 150);
  const auto stretched = static_cast<std::uint16_t>((e - 150) * 255);
  return static_cast<std::uint8_t>(255 - stretched / 105);
}

// Grey values of the source picture for the mode, each written by `put(i, grey)` for pixel i.
template <class Put>
void grey_pixels(const RgbaPicture& pic, PrepMode mode, Put&& put) {
  const std::size_t n = static_cast<std::size_t>(pic.width) * pic.height;
  const std::uint8_t* src = pic.rgba.data();
  switch (mode) {
    case PrepMode::Brightest:
      for (std::size_t i = 0; i < n; ++i) put(i, static_cast<std::uint8_t>(255 - max3(src + i * 4)));
      break;
    case PrepMode::Contrast:
      for (std::size_t i = 0; i < n; ++i) put(i, contrast_grey(src + i * 4));
      break;
    case PrepMode::Darkest:
      for (std::size_t i = 0; i < n; ++i) put(i, static_cast<std::uint8_t>(255 - min3(src + i * 4)));
      break;
    case PrepMode::Strokes: {
      const Plane mask = stroke_mask(pic);
      for (std::size_t i = 0; i < n; ++i) put(i, static_cast<std::uint8_t>(mask[i] == 0 ? 255 : 0));
      break;
    }
  }
}

// Grey values of the source picture (not yet enlarged) for the mode.
Plane grey_plane(const RgbaPicture& pic, PrepMode mode) {
  Plane g(static_cast<std::size_t>(pic.width) * pic.height);
  grey_pixels(pic, mode, [&g](std::size_t i, std::uint8_t v) { g[i] = v; });
  return g;
}

// The grey value as an opaque RGBA pixel (g, g, g, 255).
inline void put_grey_rgba(std::uint8_t* out, std::size_t i, std::uint8_t g) {
  static_assert(std::endian::native == std::endian::little);
  const std::uint32_t px = g * 0x010101u | 0xff000000u;
  std::memcpy(out + i * 4, &px, 4);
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
  {
    const std::uint8_t* __restrict src = pic.rgba.data();
    std::uint8_t* __restrict dst = v.data();
    for (std::size_t i = 0; i < n; ++i) dst[i] = max3(src + i * 4);
  }
  const std::uint32_t r = (H / 9 < 4) ? 3 : std::min<std::uint32_t>(H / 9, 12);
  // Rows counted to the nearest dark pixel above or below (1 for a dark neighbour), capped at kFar; the loops over a
  // row's pixels are branch-free so that they vectorise.
  constexpr std::uint8_t kFar = 255;

  // Below each pixel, rows from the bottom up with a running count per column.
  Plane below(n);
  {
    Plane dist(W, kFar);
    std::uint8_t* __restrict d = dist.data();
    for (std::uint32_t y = H; y-- > 0;) {
      const std::size_t row = static_cast<std::size_t>(y) * W;
      const std::uint8_t* __restrict vr = v.data() + row;
      std::uint8_t* __restrict out = below.data() + row;
      for (std::uint32_t x = 0; x < W; ++x) {
        out[x] = d[x];
        d[x] = vr[x] < 130 ? 1 : static_cast<std::uint8_t>(std::min<std::uint8_t>(d[x], kFar - 1) + 1);
      }
    }
  }
  // Per row: a dark pixel at most r columns to the left and to the right, and the running count from above.
  Plane above(W, kFar), dark(W), left(W), right(W);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W;
    const std::uint8_t* __restrict vr = v.data() + row;
    std::uint8_t* __restrict dk = dark.data();
    std::uint8_t* __restrict lf = left.data();
    std::uint8_t* __restrict rt = right.data();
    for (std::uint32_t x = 0; x < W; ++x) dk[x] = vr[x] < 130;
    std::fill(left.begin(), left.end(), 0);
    std::fill(right.begin(), right.end(), 0);
    for (std::uint32_t k = 1; k <= r && k < W; ++k) {
      for (std::uint32_t x = k; x < W; ++x) lf[x] |= dk[x - k];
      for (std::uint32_t x = 0; x + k < W; ++x) rt[x] |= dk[x + k];
    }
    const std::uint8_t* __restrict br = below.data() + row;
    std::uint8_t* __restrict ab = above.data();
    std::uint8_t* __restrict mr = mask.data() + row;
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t across = lf[x] & rt[x];
      const std::uint8_t down = static_cast<std::uint8_t>((ab[x] <= r) & (br[x] <= r));
      mr[x] = static_cast<std::uint8_t>((vr[x] >= 170) & (across | down));
      ab[x] = dk[x] ? 1 : static_cast<std::uint8_t>(std::min<std::uint8_t>(ab[x], kFar - 1) + 1);
    }
  }

  // 8-connected components: drop specks of at most 11 pixels and marks lower than N rows. A mask pixel reached by
  // the walk is marked 2 until the walk is over.
  const std::uint32_t min_rows = std::max<std::uint32_t>(H / 16, 5);
  struct At {
    std::uint32_t x, y;
  };
  std::vector<At> stack;
  std::vector<std::size_t> comp;
  for (std::size_t start = 0; start < n; ++start) {
    const void* next = std::memchr(mask.data() + start, 1, n - start);
    if (next == nullptr) break;
    start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - mask.data());
    stack.assign(1, At{static_cast<std::uint32_t>(start % W), static_cast<std::uint32_t>(start / W)});
    comp.clear();
    mask[start] = 2;
    std::uint32_t top = H, bottom = 0;
    while (!stack.empty()) {
      const At at = stack.back();
      stack.pop_back();
      const std::size_t i = static_cast<std::size_t>(at.y) * W + at.x;
      comp.push_back(i);
      top = std::min(top, at.y);
      bottom = std::max(bottom, at.y);
      const std::uint32_t x0 = at.x > 0 ? at.x - 1 : 0, x1 = at.x + 1 < W ? at.x + 1 : at.x;
      const std::uint32_t y0 = at.y > 0 ? at.y - 1 : 0, y1 = at.y + 1 < H ? at.y + 1 : at.y;
      for (std::uint32_t ny = y0; ny <= y1; ++ny) {
        std::uint8_t* nrow = mask.data() + static_cast<std::size_t>(ny) * W;
        for (std::uint32_t nx = x0; nx <= x1; ++nx) {
          if (nrow[nx] == 1) {
            nrow[nx] = 2;
            stack.push_back(At{nx, ny});
          }
        }
      }
    }
    if (comp.size() <= 11 || bottom - top + 1 < min_rows) {
      for (std::size_t i : comp) mask[i] = 0;
    }
  }
  for (std::uint8_t& m : mask) m = m != 0;

  // Grow once into bright inner pixels beside the mask as it was before this step.
  if (W >= 3 && H >= 3) {
    Plane grown = mask;
    for (std::uint32_t y = 1; y + 1 < H; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W;
      const std::uint8_t* m = mask.data() + row;
      const std::uint8_t* up = m - W;
      const std::uint8_t* down = m + W;
      const std::uint8_t* vr = v.data() + row;
      std::uint8_t* __restrict g = grown.data() + row;
      for (std::uint32_t x = 1; x + 1 < W; ++x) {
        const std::uint8_t beside = m[x - 1] | m[x + 1] | up[x] | down[x];
        g[x] = static_cast<std::uint8_t>(m[x] | (beside & (vr[x] >= 150)));
      }
    }
    mask.swap(grown);
  }
  return mask;
}

namespace {

// A prepared picture whose pixels are the first width x height x 4 bytes of a buffer that only grows.
struct PreparedIn {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * height * 4; }
};

std::uint8_t* grown_to(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

PreparedIn prepare_into(const RgbaPicture& picture, PrepMode mode, std::uint32_t max_side,
                        std::vector<std::uint8_t>& buffer) {
  PreparedIn out;
  if (!picture_fits(picture) || picture.width == 0 || picture.height == 0) return out;
  const std::uint32_t W = picture.width, H = picture.height;
  const unsigned up = H < 60 ? 1 : 0;
  // Sides are kept in 64 bits: a doubled side may pass 2^32.
  std::uint64_t pw = static_cast<std::uint64_t>(W) << up, ph = static_cast<std::uint64_t>(H) << up;

  if (!up && max_side >= pw && max_side >= ph) {  // as large as it is: grey pixels straight into the output
    out.width = W;
    out.height = H;
    std::uint8_t* dst = grown_to(buffer, out.bytes());
    grey_pixels(picture, mode, [dst](std::size_t i, std::uint8_t g) { put_grey_rgba(dst, i, g); });
    return out;
  }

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
  std::uint8_t* dst = grown_to(buffer, grey.size() * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) put_grey_rgba(dst, i, grey[i]);
  return out;
}

// The reading thread's picture buffer, lent to one read at a time: a read that starts while another on the same
// thread holds it (a recogniser that reads through these functions itself) gets a buffer of its own.
class LentBuffer {
 public:
  LentBuffer() : buffer_(lend()) {}
  ~LentBuffer() {
    if (buffer_ != &own_) {
      if (buffer_->size() > kKeptBytes) std::vector<std::uint8_t>().swap(*buffer_);
      in_use() = false;
    }
  }
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;
  std::vector<std::uint8_t>& operator*() { return *buffer_; }
  std::vector<std::uint8_t>* operator->() { return buffer_; }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;  // a larger one is given back after its read
  static bool& in_use() {
    thread_local bool used = false;
    return used;
  }
  std::vector<std::uint8_t>* lend() {
    thread_local std::vector<std::uint8_t> kept;
    if (in_use()) return &own_;
    in_use() = true;
    return &kept;
  }
  std::vector<std::uint8_t> own_;
  std::vector<std::uint8_t>* buffer_;
};

}  // namespace

PreparedPicture prepare_for_recognizer(const RgbaPicture& picture, PrepMode mode, std::uint32_t max_side) {
  PreparedPicture out;
  const PreparedIn in = prepare_into(picture, mode, max_side, out.rgba);
  out.rgba.resize(in.bytes());
  out.width = in.width;
  out.height = in.height;
  out.scale = in.scale;
  return out;
}

OcrResult<std::vector<OcrWord>> recognize_words_prepared(const Recognizer& recognizer, const RgbaPicture& picture,
                                                         PrepMode mode) {
  if (!picture_fits(picture)) return OcrError{kBadPictureSize, {}};
  if (picture.width == 0 || picture.height == 0) return std::vector<OcrWord>{};
  LentBuffer buffer;
  const PreparedIn prep = prepare_into(picture, mode, recognizer.max_side(), *buffer);
  WordsResult read = recognizer.recognize(PictureBytes(buffer->data(), prep.bytes()), prep.width, prep.height);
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
  LentBuffer buffer;
  const PreparedIn prep = prepare_into(picture, mode, recognizer.max_side(), *buffer);
  LinesResult read = recognizer.recognize_lines(PictureBytes(buffer->data(), prep.bytes()), prep.width, prep.height);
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

bool offers_regions(const Recognizer& recognizer) { return recognizer.recognize_regions({}, 0, 0, {}).has_value(); }

std::optional<std::vector<OcrWord>> recognize_regions(const Recognizer& recognizer, const RgbaPicture& picture,
                                                      const std::vector<PixelRect>& rects) {
  if (!picture_fits(picture) || !offers_regions(recognizer)) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
  LentBuffer buffer;
  std::uint8_t* swapped = grown_to(*buffer, bytes);
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::uint32_t px;
    std::memcpy(&px, picture.rgba.data() + i, 4);
    px = (px & 0xff00ff00u) | ((px & 0xffu) << 16) | ((px >> 16) & 0xffu);
    std::memcpy(swapped + i, &px, 4);
  }

  RegionsResult read = recognizer.recognize_regions(PictureBytes(swapped, bytes), picture.width, picture.height, rects);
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
