/*
 * Keeps grey pictures under the hash of their file bytes and looks for one of them in a rectangle
 * of a captured frame. The store is shared state behind a mutex, while decoding runs outside the
 * lock. A search clips the rectangle to the frame, turns it into grey floats once, then resamples
 * the picture for each usable scale, subtracts its mean and slides it over the area. A window's
 * variance comes from WindowSums and its product with the picture from window_dot, so only the
 * product visits every pixel of a window.
 */
#include "pagescript/picture_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/base64.h"
#include "http/sha256.h"
#include "image_decode/decode.h"
#include "json/writer.h"
#include "pagescript/frame_pixels.h"
#include "text/text.h"

namespace pagescript {

std::string add_picture(PictureStore& store, std::string_view base64) {
  if (base64.size() > kMaxPictureText) return {};
  auto bytes = base::base64_decode(text::trim(base64));
  if (!bytes) return {};
  std::string key = http::sha256_hex(*bytes);
  {
    // Looking the key up before the count check lets a picture that is already stored return its
    // key even when the store is full, and spares decoding it again.
    base::MutexLock lock(store.mutex);
    for (const StoredPicture& p : store.pictures) {
      if (p.key == key) return key;
    }
    if (store.pictures.size() >= kMaxStoredPictures) return {};
  }
  auto decoded = image_decode::decode_bytes(*bytes, kMaxPictureSide);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return {};
  auto picture = std::make_shared<GreyPicture>();
  picture->w = decoded->width;
  picture->h = decoded->height;
  picture->grey = image_decode::grey_bt709(*decoded);
  // The lock was free during decoding, so another thread may have stored the same bytes meanwhile;
  // this second look-up keeps one entry per key.
  base::MutexLock lock(store.mutex);
  for (const StoredPicture& p : store.pictures) {
    if (p.key == key) return key;
  }
  store.pictures.push_back({key, std::move(picture)});
  return key;
}

// The pointer is copied under the lock and shares ownership, so the caller can search the picture
// after the lock is gone.
std::shared_ptr<const GreyPicture> stored_picture(PictureStore& store, std::string_view key) {
  base::MutexLock lock(store.mutex);
  for (const StoredPicture& p : store.pictures) {
    if (p.key == key) return p.picture;
  }
  return nullptr;
}

// The area must lie inside the frame, as nothing is checked here; find_picture passes what
// fit_rect clipped. Pixels take four bytes, the fourth is skipped, and rows follow each other
// without padding. A pixel 100, 200, 50 gives 30 + 120 + 5 = 155.
std::vector<float> grey_area(const capture::CapturedFrame& frame, std::uint32_t x0, std::uint32_t y0,
                             std::uint32_t w, std::uint32_t h) {
  std::vector<float> out(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* p = frame.pixels.data() + (std::size_t{y0 + y} * frame.w + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x, p += 4) {
      out[std::size_t{y} * w + x] = 0.3f * p[0] + 0.6f * p[1] + 0.1f * p[2];
    }
  }
  return out;
}

// An empty list means scale 1, but a list whose values all fall outside the range gives an empty
// result, and find_picture then finds nothing. NaN fails both comparisons and is dropped.
std::vector<double> valid_scales(const std::vector<double>& scales) {
  if (scales.empty()) return {1.0};
  std::vector<double> out;
  for (double s : scales) {
    if (s >= 0.1 && s <= 4.0) out.push_back(s);
  }
  return out;
}

// Rounding down keeps the source index below the picture's size: from 4 columns to 2 it reads
// columns 0 and 2, from 2 to 4 it reads 0, 0, 1, 1.
std::vector<float> resample_template(const GreyPicture& picture, std::uint32_t w, std::uint32_t h) {
  std::vector<float> out(std::size_t{w} * h);
  for (std::uint32_t v = 0; v < h; ++v) {
    const std::uint64_t row = std::uint64_t{v} * picture.h / h;
    for (std::uint32_t u = 0; u < w; ++u) {
      const std::uint64_t col = std::uint64_t{u} * picture.w / w;
      out[std::size_t{v} * w + u] = picture.grey[row * picture.w + col];
    }
  }
  return out;
}

// A step of k in both directions divides the number of windows by about k², hence the square root.
// A 50 x 50 template in a 1000 x 1000 area has 951 x 951 windows, the work quotient is 75 and the
// step 9. The template must fit the area, or the unsigned subtractions wrap. Small searches give a
// quotient of 0, and the final 1 keeps the caller's loops moving.
std::uint32_t search_step(std::uint32_t aw, std::uint32_t ah, std::uint32_t w, std::uint32_t h, std::uint32_t least) {
  const std::uint64_t work = std::uint64_t{aw - w + 1} * (ah - h + 1) * w * h / 30000000;
  auto k = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(work))));
  return std::max<std::uint32_t>({k, least, 1u});
}

namespace {

// The window sums of the grey area: the sum and the sum of squares over any rectangle from two summed-area tables,
// in double precision (exact for these sizes), so each window costs four look-ups instead of two passes over it.
class WindowSums {
 public:
  // Row 0 and column 0 of both tables stay zero, so windows touching the top or left edge need no
  // special case.
  WindowSums(const std::vector<float>& grey, std::uint32_t w, std::uint32_t h)
      : stride_(std::size_t{w} + 1), sum_(stride_ * (h + 1), 0.0), squares_(stride_ * (h + 1), 0.0) {
    for (std::uint32_t y = 0; y < h; ++y) {
      double row = 0, row_sq = 0;
      for (std::uint32_t x = 0; x < w; ++x) {
        const double v = grey[std::size_t{y} * w + x];
        row += v;
        row_sq += v * v;
        sum_[(y + 1) * stride_ + x + 1] = sum_[y * stride_ + x + 1] + row;
        squares_[(y + 1) * stride_ + x + 1] = squares_[y * stride_ + x + 1] + row_sq;
      }
    }
  }
  double sum(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const { return box(sum_, x, y, w, h); }
  double squares(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
    return box(squares_, x, y, w, h);
  }

 private:
  // Takes the block up to the window's lower right corner, removes the parts left of and above it,
  // and adds back the corner removed twice. For rows 1 2 and 3 4, the single cell at x = 1, y = 1
  // is 10 - 4 - 3 + 1 = 4.
  double box(const std::vector<double>& t, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
    const std::size_t top = y * stride_, bottom = (std::size_t{y} + h) * stride_;
    return t[bottom + x + w] - t[bottom + x] - t[top + x + w] + t[top + x];
  }
  // Must stay declared before the tables, whose initialisers use it.
  std::size_t stride_;
  std::vector<double> sum_, squares_;
};

// Σ a·t over a window of the area (rows `stride` apart) and the zero-mean picture, in single precision: eight lanes
// of partial sums, then the rest one by one. Compiled twice: for processors with AVX2 and for the baseline.
using Lanes = float __attribute__((vector_size(32)));

// Forced inlining lets each caller compile this body for its own instruction set. A row of 45
// pixels takes one block of 32, one of 8 and 5 single steps.
[[gnu::always_inline]] inline float window_dot_body(const float* area, std::size_t stride, const float* t,
                                                    std::uint32_t w, std::uint32_t h) {
  // Four sums in flight, so that each addition need not wait for the one before.
  Lanes acc[4] = {};
  float tail = 0;
  for (std::uint32_t v = 0; v < h; ++v) {
    const float* a = area + v * stride;
    const float* tr = t + std::size_t{v} * w;
    std::uint32_t u = 0;
    for (; u + 32 <= w; u += 32) {
      for (int j = 0; j < 4; ++j) {
        Lanes x, y;
        // Copied rather than dereferenced, since a window may start at any column and need not be
        // aligned for a vector.
        std::memcpy(&x, a + u + 8 * j, sizeof x);
        std::memcpy(&y, tr + u + 8 * j, sizeof y);
        acc[j] += x * y;
      }
    }
    for (; u + 8 <= w; u += 8) {
      Lanes x, y;
      std::memcpy(&x, a + u, sizeof x);
      std::memcpy(&y, tr + u, sizeof y);
      acc[(u / 8) % 4] += x * y;
    }
    for (; u < w; ++u) tail += a[u] * tr[u];
  }
  const Lanes sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  float total = tail;
  for (int i = 0; i < 8; ++i) total += sum[i];
  return total;
}

// May run only on a processor with both AVX2 and FMA; window_dot checks for the two together.
[[gnu::target("avx2,fma")]] float window_dot_avx2(const float* area, std::size_t stride, const float* t,
                                                   std::uint32_t w, std::uint32_t h) {
  return window_dot_body(area, stride, t, w, h);
}

float window_dot_baseline(const float* area, std::size_t stride, const float* t, std::uint32_t w, std::uint32_t h) {
  return window_dot_body(area, stride, t, w, h);
}

using WindowDot = float (*)(const float*, std::size_t, const float*, std::uint32_t, std::uint32_t);

WindowDot window_dot() {
  static const WindowDot chosen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &window_dot_avx2 : &window_dot_baseline;
  }();
  return chosen;
}

}  // namespace

std::optional<std::string> find_picture(const capture::CapturedFrame& frame, const PxRect& rect,
                                        const FindOpts& opts, const GreyPicture& picture) {
  const FittedArea area = fit_rect(rect, frame);
  if (area.empty() || picture.w == 0 || picture.h == 0) return std::nullopt;
  const std::uint32_t aw = area.x1 - area.x0;
  const std::uint32_t ah = area.y1 - area.y0;
  const std::vector<float> grey = grey_area(frame, area.x0, area.y0, aw, ah);
  std::optional<WindowSums> sums;  // made for the first scale that fits
  const WindowDot dot = window_dot();
  struct Best {
    float score;
    std::uint32_t x, y, w, h;
  };
  std::optional<Best> best;
  for (double s : valid_scales(opts.scales)) {
    // Rounding a tiny picture down could give 0, so each side is at least one pixel.
    const auto tw = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.w * s)));
    const auto th = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.h * s)));
    if (tw > aw || th > ah) continue;
    std::vector<float> t = resample_template(picture, tw, th);
    const float n_px = static_cast<float>(std::size_t{tw} * th);
    float mean = 0;
    for (float v : t) mean += v;
    mean /= n_px;
    float norm = 0;
    for (float& v : t) {
      v -= mean;
      norm += v * v;
    }
    norm = std::sqrt(norm);
    // A template of nearly one grey value has no pattern to match, and dividing by its norm would
    // only magnify noise. A 1 x 1 template always ends here.
    if (norm < 1.0f) continue;
    if (!sums) sums.emplace(grey, aw, ah);
    const double count = static_cast<double>(std::size_t{tw} * th);
    const std::uint32_t k = search_step(aw, ah, tw, th, opts.step);
    for (std::uint32_t y = 0; y + th <= ah; y += k) {
      for (std::uint32_t x = 0; x + tw <= aw; x += k) {
        const double sa = sums->sum(x, y, tw, th);
        // The sum of squared deviations from the window's mean: for the values 10 and 20 it is 500
        // - 900 / 2 = 50. Rounding can push it slightly below zero, which the next line catches
        // before the root.
        const double var = sums->squares(x, y, tw, th) - sa * sa / count;
        const double d = std::sqrt(std::max(var, 0.0));
        float score = 0.0f;
        if (d >= 1.0) {
          // The window's mean need not be subtracted, because the template sums to about zero and
          // the mean cancels out.
          const float sat = dot(grey.data() + std::size_t{y} * aw + x, aw, t.data(), tw, th);
          score = static_cast<float>(sat / (d * norm));
        }
        // The strict comparison keeps the earliest of equal scores: first by scale order, then by
        // row, then by column.
        if (!best || score > best->score) best = Best{score, x, y, tw, th};
      }
    }
  }
  // Without a minimum the best window is returned however poor it is. The test uses the unrounded
  // score, so 0.7996 fails a minimum of 0.8 although it would be written as 0.8.
  if (!best || (opts.min && best->score < *opts.min)) return std::nullopt;
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("h");
  w.u64(best->h);
  w.key("score");
  w.f64(std::round(static_cast<double>(best->score) * 1000.0) / 1000.0);
  w.key("w");
  w.u64(best->w);
  w.key("x");
  // Window positions count from the clipped area, so its origin is added to get frame pixels.
  w.u64(area.x0 + best->x);
  w.key("y");
  w.u64(area.y0 + best->y);
  w.end_object();
  return out;
}

}  // namespace pagescript
