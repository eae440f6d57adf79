/*
 * Finds coloured pictures of about the text's size on the phone cut-out and tries to name them.
 * find_emoji flood-fills the small RGB copy into blobs, merges pieces that belong together,
 * filters them by size and shape, and passes each survivor through name_emoji. That reduces the
 * picture to a fingerprint and compares it with a table built once from the built-in pictures. A
 * blob without a name is kept only if it is vivid and its surroundings are even.
 */
#include "phone_read/emoji.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <utility>

#include "base/base64.h"
#include "game_icons/picture_codec.h"
#include "phone_read/orderings.h"
#include "resample/resample.h"

namespace phone_read {

namespace {

// Bounds are inclusive, in cut-out pixels. saturation is the sum over the counted pixels, not the
// mean, so that two blobs can be merged by adding.
struct Blob {
  std::uint32_t left, top, right, bottom;
  std::uint64_t count;
  double saturation;
};

// Blue must stay below the larger of red and green, which excludes blue as well as magentas whose
// blue equals their red.
bool is_emoji_pixel(const std::uint8_t* p) {
  return is_strongly_coloured(p[0], p[1], p[2]) && p[2] < std::max(p[0], p[1]);
}

double saturation_of(const std::uint8_t* p) {
  const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
  return static_cast<double>(mx - mn) / std::max(mx, 1);
}

// Written as a negated comparison so that NaN also gives 0; converting an out-of-range double
// would be undefined.
std::uint32_t truncate_to(double v, std::uint32_t hi) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint32_t>(v);
}

// Shared by the whole process, so later calls continue the numbering instead of overwriting
// earlier dumps.
std::atomic<std::uint32_t> g_dump_counter{0};

const std::vector<std::pair<std::string, std::vector<float>>>& reference_fingerprints() {
  // Built on first use; C++ guarantees that concurrent first callers wait for a single
  // initialisation. Entries that fail to decode or give no fingerprint are left out, so positions
  // here may differ from those in emoji_references().
  static const auto table = [] {
    std::vector<std::pair<std::string, std::vector<float>>> out;
    for (const EmojiReference& ref : emoji_references()) {
      const auto png = base::base64_decode(ref.png_base64);
      if (!png) continue;
      const auto decoded = game_icons::decode_png(*png);
      if (!decoded) continue;
      RgbPicture pic{decoded->width, decoded->height, {}};
      pic.rgb.reserve(std::size_t{pic.width} * pic.height * 3);
      // The condition means i + 4 <= size, so only whole RGBA pixels are read; alpha is dropped.
      for (std::size_t i = 0; i + 3 < decoded->rgba.size() + 1; i += 4) {
        pic.rgb.insert(pic.rgb.end(), decoded->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                       decoded->rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
      }
      if (auto fp = emoji_fingerprint(pic)) out.emplace_back(ref.emoji, std::move(*fp));
    }
    return out;
  }();
  return table;
}

}  // namespace

bool is_strongly_coloured(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Both limits must be exceeded: (101, 60, 60) passes with a spread of 41, (100, 60, 60) fails
  // the spread, and (255, 160, 160) has a spread of 95 but fails the 40 % share.
  return mx - mn > 40 && (mx - mn) * 100 > mx * 40;
}

// Cropping to the coloured box first makes the result independent of the margin around the
// picture, and dividing by the mean takes out overall brightness.
std::optional<std::vector<float>> emoji_fingerprint(const RgbPicture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgb.size() < std::size_t{picture.width} * picture.height * 3) {
    return std::nullopt;
  }
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = &picture.rgb[(std::size_t{y} * picture.width + x) * 3];
      if (!is_strongly_coloured(p[0], p[1], p[2])) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // UINT32_MAX in left means that no coloured pixel was seen; testing it first keeps left + 4 from
  // wrapping. The bounds are inclusive, so a difference of 4 is a side of 5.
  if (left == UINT32_MAX || right < left + 4 || bottom < top + 4) return std::nullopt;
  const std::uint32_t w = right - left + 1, h = bottom - top + 1;
  std::vector<std::uint8_t> crop;
  crop.reserve(std::size_t{w} * h * 3);
  for (std::uint32_t y = top; y <= bottom; ++y) {
    const std::uint8_t* row = &picture.rgb[(std::size_t{y} * picture.width + left) * 3];
    crop.insert(crop.end(), row, row + std::size_t{w} * 3);
  }
  const auto small = resample::resize(crop, w, h, 3, 12, 12, resample::Filter::triangle);
  std::vector<float> fp(small.begin(), small.end());
  float sum = 0;
  for (float v : fp) sum += v;
  // 432 is 12 * 12 * 3, the length of the fingerprint.
  const float mean = sum / 432.0f;
  if (!(mean > 1.0f)) return std::nullopt;
  for (float& v : fp) v /= mean;
  return fp;
}

std::optional<std::string> name_emoji_among(const std::vector<float>& fingerprint,
                                            const std::vector<std::pair<std::string, std::vector<float>>>& table) {
  if (fingerprint.empty() || table.empty()) return std::nullopt;
  std::vector<EmojiMatch> matches;
  for (std::size_t r = 0; r < table.size(); ++r) {
    const auto& ref = table[r].second;
    const std::size_t n = std::min(fingerprint.size(), ref.size());
    float d = 0;
    for (std::size_t k = 0; k < n; ++k) d += std::abs(fingerprint[k] - ref[k]);
    matches.emplace_back(d / static_cast<float>(fingerprint.size()), r);
  }
  sort_by_f32(matches);
  const auto& best = matches.front();
  float second = std::numeric_limits<float>::max();
  // One emoji may have several pictures in the table, so the runner-up is the nearest entry with
  // another name. When there is none, second stays at the maximum and only the absolute limit
  // counts.
  for (const auto& m : matches) {
    if (table[m.second].first != table[best.second].first) {
      second = m.first;
      break;
    }
  }
  // With a best distance of 0.2, a runner-up at 0.3 allows 0.21 and the name is given; one at 0.25
  // allows 0.175 and the result is none.
  if (best.first <= 0.3f && best.first <= 0.7f * second) return table[best.second].first;
  return std::nullopt;
}

std::optional<std::string> name_emoji(const RgbPicture& picture) {
  const auto fp = emoji_fingerprint(picture);
  if (!fp) return std::nullopt;
  return name_emoji_among(*fp, reference_fingerprints());
}

std::vector<EmojiHit> find_emoji(const PhoneCutout& cut, double line_height) {
  if (cut.crop_w == 0 || cut.scale == 0) return {};
  // The row count comes from the buffer's size, so every row below this count is fully present in
  // rgb.
  const std::uint32_t rows = static_cast<std::uint32_t>(std::min<std::size_t>(cut.rgb.size() / 3 / cut.crop_w, UINT32_MAX));
  const double scale = cut.scale;
  // The box edges and line height arrive in enlarged pixels while the search runs on the small
  // copy: a line height of 40 at scale 2 is a cell of 20.
  const double cell = std::isfinite(line_height) ? line_height / scale : 0.0;
  const std::uint32_t x_start = truncate_to(cut.left / scale, cut.crop_w);
  const std::uint32_t x_end = truncate_to(cut.right / scale, cut.crop_w);
  const std::uint32_t y_end = truncate_to(cut.bottom / scale, rows);
  // Also catches a line height that is not finite, which became a cell of 0. Past this point rw
  // and rows are above zero.
  if (x_end <= x_start + 4 || !(cell >= 4.0) || y_end < 8) return {};
  const std::uint32_t rw = x_end - x_start;
  auto px = [&cut](std::uint32_t x, std::uint32_t y) { return &cut.rgb[(std::size_t{y} * cut.crop_w + x) * 3]; };

  // blobs of emoji pixels; an explicit stack for the fill
  std::vector<std::uint8_t> seen(std::size_t{rw} * y_end, 0);
  std::vector<Blob> blobs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  // The columns are limited to the phone, but the rows start at the top of the cut-out and so
  // include the area above it.
  for (std::uint32_t y = 0; y < y_end; ++y) {
    for (std::uint32_t x = x_start; x < x_end; ++x) {
      std::uint8_t& s0 = seen[std::size_t{y} * rw + (x - x_start)];
      if (s0 != 0 || !is_emoji_pixel(px(x, y))) continue;
      // Pixels are marked when pushed, not when popped, so none enters the stack twice and count
      // stays exact.
      s0 = 1;
      Blob b{x, y, x, y, 0, 0.0};
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++b.count;
        b.saturation += saturation_of(px(cx, cy));
        b.left = std::min(b.left, cx);
        b.right = std::max(b.right, cx);
        b.top = std::min(b.top, cy);
        b.bottom = std::max(b.bottom, cy);
        auto visit = [&](std::uint32_t nx, std::uint32_t ny) {
          std::uint8_t& s = seen[std::size_t{ny} * rw + (nx - x_start)];
          if (s == 0 && is_emoji_pixel(px(nx, ny))) {
            s = 1;
            stack.emplace_back(nx, ny);
          }
        };
        // Four neighbours, without diagonals. Each bound is tested first because the coordinates
        // are unsigned and seen covers only this window.
        if (cx > x_start) visit(cx - 1, cy);
        if (cx + 1 < x_end) visit(cx + 1, cy);
        if (cy > 0) visit(cx, cy - 1);
        if (cy + 1 < y_end) visit(cx, cy + 1);
      }
      if (b.count > 5) blobs.push_back(b);
    }
  }
  // The search starts over after each merge because the grown box may now touch blobs it missed
  // before. Each merge removes one blob, so the loop ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < blobs.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < blobs.size() && !merged; ++j) {
        Blob& a = blobs[i];
        const Blob& b = blobs[j];
        // Worked out as double because separated boxes give a negative overlap. Columns 10..19 and
        // 12..30 overlap by 7, and half the narrower width is 5, so they qualify if the vertical
        // gap is at most 0.3 of a cell.
        const double overlap = static_cast<double>(std::min(a.right, b.right)) - std::max(a.left, b.left);
        const double narrow = std::min(a.right - a.left, b.right - b.left);
        const double gap = static_cast<double>(std::max(a.top, b.top)) - std::min(a.bottom, b.bottom);
        if (overlap >= (narrow + 1) / 2 && gap <= 0.3 * cell) {
          // The union replaces the earlier blob before the later one is erased: b refers into the
          // vector and must be read first, while a, at a lower index, stays valid.
          a = {std::min(a.left, b.left), std::min(a.top, b.top),     std::max(a.right, b.right),
               std::max(a.bottom, b.bottom), a.count + b.count, a.saturation + b.saturation};
          blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }

  const bool debug = std::getenv("QUORVEL_EMOJI_DEBUG") != nullptr;
  const char* dump = std::getenv("QUORVEL_EMOJI_DUMP");
  std::vector<EmojiHit> hits;
  for (const Blob& b : blobs) {
    const double width = b.right - b.left + 1, height = b.bottom - b.top + 1;
    const double fill = static_cast<double>(b.count) / (width * height);
    const double mean_sat = b.saturation / static_cast<double>(b.count);
    if (debug && b.count > 30) {
      std::fprintf(stderr, "[emoji] at %u %u size %.0fx%.0f (letters %.0f) filled %.2f colour %.2f\n", b.left, b.top,
                   width, height, cell, fill, mean_sat);
    }
    // For a cell of 20 this admits widths of 10 to 38 and heights of 15 to 32, with neither side
    // over twice the other and at least 30 % of the box coloured.
    if (!(width >= 0.5 * cell && height >= 0.75 * cell && height <= 1.6 * cell && width <= 1.9 * cell &&
          height <= 2 * width && width <= 2 * height && static_cast<double>(b.count) >= 0.3 * width * height)) {
      continue;
    }
    // Two pixels of margin go into the PNG, clipped to the cut-out; the box returned with the hit
    // remains the blob's own.
    const std::uint32_t x0 = b.left >= 2 ? b.left - 2 : 0, y0 = b.top >= 2 ? b.top - 2 : 0;
    const std::uint32_t x1 = std::min(b.right + 2, cut.crop_w - 1), y1 = std::min(b.bottom + 2, rows - 1);
    RgbPicture pic{x1 - x0 + 1, y1 - y0 + 1, {}};
    for (std::uint32_t y = y0; y <= y1; ++y) pic.rgb.insert(pic.rgb.end(), px(x0, y), px(x1, y) + 3);
    const std::optional<std::string> name = name_emoji(pic);
    if (!name) {
      // An unknown shape has to earn its place by colour and by even surroundings; a named one
      // skips both tests.
      if (mean_sat < 0.55) continue;
      // calm surroundings: the rows 3 to 6 pixels above and below the box
      std::vector<double> ring;
      // Signed 64-bit positions, since subtracting the distance can go below zero before clamping.
      // Near the top or bottom edge the clamped rows repeat the edge row.
      for (std::int64_t dist = 3; dist <= 6; ++dist) {
        const std::int64_t xa = std::max<std::int64_t>(0, std::int64_t{b.left} - dist);
        const std::int64_t xb = std::min<std::int64_t>(cut.crop_w - 1, std::int64_t{b.right} + dist);
        for (std::int64_t yy : {std::int64_t{b.top} - dist, std::int64_t{b.bottom} + dist}) {
          const std::int64_t yc = std::clamp<std::int64_t>(yy, 0, rows - 1);
          for (std::int64_t xx = xa; xx <= xb; ++xx) {
            const std::uint8_t* p = px(static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yc));
            ring.push_back((3 * p[0] + 6 * p[1] + p[2]) / 10);
          }
        }
      }
      double sum = 0;
      for (double v : ring) sum += v;
      const double mean = ring.empty() ? 0 : sum / static_cast<double>(ring.size());
      double var = 0;
      for (double v : ring) var += (v - mean) * (v - mean);
      // The allowed deviation grows with brightness: a ring with mean 200 may deviate by up to 30,
      // a black one by 6.
      if (!ring.empty() && std::sqrt(var / static_cast<double>(ring.size())) > 0.12 * mean + 6) continue;
    }
    const auto png = game_icons::encode_png_rgb(pic.rgb, pic.width, pic.height);
    if (!png) continue;
    if (debug) {
      std::fprintf(stderr, "[emoji]   kept at %u %u as %s\n", b.left, b.top,
                   name ? ("Some(\"" + *name + "\")").c_str() : "None");
    }
    if (dump != nullptr && !name) {
      const std::uint32_t k = g_dump_counter.fetch_add(1);
      char file[32];
      std::snprintf(file, sizeof file, "unknown_%03u.png", k);
      // If the file cannot be opened, the write does nothing and the hit is still returned.
      std::ofstream f(std::filesystem::path(dump) / file, std::ios::binary);
      f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    // The box is scaled back to enlarged pixels, the unit in which line_height came in.
    hits.push_back({game_icons::png_data_url(*png), b.left * scale, b.top * scale, width * scale, height * scale,
                    name});
  }
  return hits;
}

}  // namespace phone_read
