#include "game_icons/icons.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game_icons/embedded.h"
#include "game_icons/picture_codec.h"
#include "text/utf8.h"

namespace game_icons {
namespace {

struct Table {
  IconTable icons;
  std::vector<std::string> names;
  TemplateTable templates;  // in the order of names
};

// One separable pass of the triangle filter: `n_in` samples become `n_out` samples. Every output sample has `count`
// weights in fixed point (1/kOne each, summing to kOne) over the inputs from `first`; a window shorter than `count`
// (at an edge) is padded with zero weights, which adds nothing. Outputs in [halves_from, halves_to) halve the input:
// their window starts at 2 * i - 1 and has the weights kHalving.
constexpr int kWeightBits = 14;
constexpr std::int32_t kOne = 1 << kWeightBits;
// The vertical pass keeps 5 bits below the byte: at most 255 * 32, so that even eight of them add up within 16 bits.
constexpr int kMidBits = 5;
constexpr std::int32_t kHalving[4] = {kOne / 8, kOne * 3 / 8, kOne * 3 / 8, kOne / 8};

struct Taps {
  std::size_t count = 0;
  std::vector<std::size_t> first;
  std::vector<std::int32_t> weights;  // `count` for each output
  std::uint32_t halves_from = 0, halves_to = 0;
  const std::int32_t* of(std::uint32_t i) const { return &weights[i * count]; }
  bool halving(std::uint32_t i) const {
    return count == 4 && std::equal(kHalving, kHalving + 4, of(i));
  }
};

Taps triangle_taps(std::uint32_t n_in, std::uint32_t n_out) {
  Taps t;
  const double ratio = static_cast<double>(n_in) / n_out;
  const double scale = std::max(ratio, 1.0);
  std::vector<std::int64_t> starts(n_out);
  std::vector<std::vector<double>> windows(n_out);
  for (std::uint32_t i = 0; i < n_out; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - scale));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + scale));
    const std::int64_t a = std::max<std::int64_t>(lo, 0);
    const std::int64_t b = std::min<std::int64_t>(hi, n_in);  // excluded
    for (std::int64_t j = a; j < b; ++j)
      windows[i].push_back(std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / scale)));
    starts[i] = a;
    t.count = std::max(t.count, windows[i].size());
  }
  t.first.resize(n_out);
  t.weights.assign(static_cast<std::size_t>(n_out) * t.count, 0);
  for (std::uint32_t i = 0; i < n_out; ++i) {
    const std::vector<double>& w = windows[i];
    double sum = 0;
    for (double v : w) sum += v;
    // Windows lie inside the input, so a padded one moves back to end at its last sample at the latest.
    const auto first = std::min<std::int64_t>(starts[i], static_cast<std::int64_t>(n_in - t.count));
    t.first[i] = static_cast<std::size_t>(first);
    std::int32_t* q = &t.weights[i * t.count + static_cast<std::size_t>(starts[i] - first)];
    if (!(sum > 0)) continue;
    // Rounded weights, the rounding's remainder given to the largest so that they sum to exactly kOne.
    std::int32_t total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      q[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kOne));
      total += q[k];
      if (w[k] > w[largest]) largest = k;
    }
    q[largest] += kOne - total;
  }
  // An exact halving: every output but the two at the edges has the window 2i-1 .. 2i+2 with weights 1, 3, 3, 1.
  if (n_in == 2 * static_cast<std::uint64_t>(n_out) && n_out >= 3) {
    bool all = true;
    for (std::uint32_t i = 1; i + 1 < n_out && all; ++i) all = t.first[i] == 2 * i - 1 && t.halving(i);
    if (all) {
      t.halves_from = 1;
      t.halves_to = n_out - 1;
    }
  }
  return t;
}

Table build_table() {
  Table t;
  for (const EmbeddedIcon& e : embedded_icons()) {
    const auto pic = decode_png(e.png);
    if (!pic) continue;
    const auto small = resize_triangle(pic->rgba, pic->width, pic->height, kGrid, kGrid);
    IconTemplate tpl;
    tpl.url = png_data_url(e.png);
    tpl.luma.resize(kCells);
    tpl.alpha.resize(kCells);
    for (int i = 0; i < kCells; ++i) {
      const std::uint8_t* p = &small[static_cast<std::size_t>(i) * 4];
      tpl.luma[i] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
      tpl.alpha[i] = p[3] / 255.0f;
    }
    tpl.aspect = static_cast<float>(pic->width) / static_cast<float>(std::max<std::uint32_t>(pic->height, 1));
    t.icons.emplace(e.name, std::move(tpl));
    t.names.emplace_back(e.name);
  }
  std::vector<std::pair<std::string, IconTemplate>> templates;
  for (const std::string& name : t.names) templates.emplace_back(name, t.icons.at(name));
  t.templates = TemplateTable(std::move(templates));
  return t;
}

const Table& table() {
  static const Table t = build_table();
  return t;
}

float luminance(const std::uint8_t* p) { return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f; }

std::string float_text(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

void debug_line(std::int64_t cx, std::int64_t cy, std::int64_t cw, std::int64_t ch,
                const std::vector<IconScore>& scores) {
  const char* v = std::getenv("QRV_ICON_DEBUG");
  if (v == nullptr || !text::is_valid_utf8(v)) return;
  std::string line = "ICONDBG (" + std::to_string(cx) + ", " + std::to_string(cy) + ", " + std::to_string(cw) +
                     ", " + std::to_string(ch) + ") -> [";
  for (std::size_t i = 0; i < scores.size() && i < 3; ++i) {
    if (i) line += ", ";
    line += "(\"" + scores[i].name + "\", " + float_text(scores[i].score) + ")";
  }
  line += "]\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t out_w, std::uint32_t out_h) {
  return resize_triangle_pixels(rgba, w, h, 4, out_w, out_h);
}

namespace {

// The vertical pass of one output row: each byte of the row's `w * c` becomes the weighted sum of the bytes below
// one another in the window's rows, with kMidBits below the byte (rounded).
void vertical_row(const std::uint8_t* first_row, std::size_t row, const Taps& vt, std::uint32_t oy, bool halving,
                  std::uint16_t* __restrict mid) {
  if (halving) {  // weights 1, 3, 3, 1 eighths: the sum times 4 is the rounded general value exactly
    const std::uint8_t* __restrict s0 = first_row;
    const std::uint8_t* __restrict s1 = s0 + row;
    const std::uint8_t* __restrict s2 = s1 + row;
    const std::uint8_t* __restrict s3 = s2 + row;
    for (std::size_t i = 0; i < row; ++i)
      mid[i] = static_cast<std::uint16_t>((s0[i] + 3 * (s1[i] + s2[i]) + s3[i]) << (kMidBits - 3));
    return;
  }
  const std::int32_t* wts = vt.of(oy);
  constexpr std::int32_t kHalf = 1 << (kWeightBits - kMidBits - 1);
  for (std::size_t i = 0; i < row; ++i) {
    std::int32_t acc = kHalf;
    const std::uint8_t* p = first_row + i;
    for (std::size_t k = 0; k < vt.count; ++k, p += row) acc += wts[k] * *p;
    mid[i] = static_cast<std::uint16_t>(acc >> (kWeightBits - kMidBits));
  }
}

constexpr int kOutShift = kWeightBits + kMidBits;
constexpr std::int32_t kOutHalf = 1 << (kOutShift - 1);

// The horizontal pass of one output row from the row of vertical sums (C values a pixel), writing the first OC
// channels. The halving outputs add 1, 3, 3, 1 times their samples, which is the general sum divided by kOne / 8;
// that sum is formed for every sample in one sweep along the row (`scratch`, whose values fit 16 bits), then every
// other pixel's is taken.
template <std::size_t C, std::size_t OC>
void horizontal_row(const std::uint16_t* __restrict src, std::uint32_t w, std::uint32_t out_w, const Taps& ht,
                    bool use_halving, std::uint8_t* __restrict scratch, std::uint8_t* __restrict dst) {
  const std::uint32_t from = use_halving ? ht.halves_from : 0;
  const std::uint32_t to = use_halving ? ht.halves_to : 0;
  auto general = [&](std::uint32_t ox) {
    const std::int32_t* wts = ht.of(ox);
    const std::uint16_t* p = src + ht.first[ox] * C;
    std::int32_t acc[OC];
    for (std::size_t ch = 0; ch < OC; ++ch) acc[ch] = kOutHalf;
    for (std::size_t k = 0; k < ht.count; ++k, p += C)
      for (std::size_t ch = 0; ch < OC; ++ch) acc[ch] += wts[k] * p[ch];
    for (std::size_t ch = 0; ch < OC; ++ch) dst[ox * OC + ch] = static_cast<std::uint8_t>(acc[ch] >> kOutShift);
  };
  for (std::uint32_t ox = 0; ox < std::min(from, out_w); ++ox) general(ox);
  if (from < to) {
    // scratch[i]: the rounded output of the window starting at sample i (windows that end inside the row).
    constexpr int kShift = kOutShift - kWeightBits + 3;
    constexpr std::uint16_t kHalf = 1 << (kShift - 1);
    const std::size_t n = (static_cast<std::size_t>(w) - 3) * C;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t sum =
          static_cast<std::uint16_t>(src[i] + 3 * (src[i + C] + src[i + 2 * C]) + src[i + 3 * C] + kHalf);
      scratch[i] = static_cast<std::uint8_t>(sum >> kShift);
    }
    std::uint32_t ox = from;
    if constexpr (C == 4 && OC == 3) {
      // Four bytes at a time: the fourth lands on the next pixel's first, which is written after it.
      for (; ox + 1 < to; ++ox) std::memcpy(dst + ox * 3, scratch + (2 * static_cast<std::size_t>(ox) - 1) * 4, 4);
    }
    for (; ox < to; ++ox) {
      const std::uint8_t* p = scratch + (2 * static_cast<std::size_t>(ox) - 1) * C;
      std::uint8_t* d = dst + static_cast<std::size_t>(ox) * OC;
      for (std::size_t ch = 0; ch < OC; ++ch) d[ch] = p[ch];
    }
  }
  for (std::uint32_t ox = std::max(to, from); ox < out_w; ++ox) general(ox);
}

void horizontal_row_any(const std::uint16_t* src, std::size_t c, std::size_t oc, std::uint32_t out_w, const Taps& ht,
                        std::uint8_t* dst) {
  for (std::uint32_t ox = 0; ox < out_w; ++ox) {
    const std::int32_t* wts = ht.of(ox);
    for (std::size_t ch = 0; ch < oc; ++ch) {
      std::int32_t acc = kOutHalf;
      for (std::size_t k = 0; k < ht.count; ++k) acc += wts[k] * src[(ht.first[ox] + k) * c + ch];
      dst[ox * oc + ch] = static_cast<std::uint8_t>(acc >> kOutShift);
    }
  }
}

std::vector<std::uint8_t> resize(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                 std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                 std::uint32_t out_channels, bool use_halving) {
  const std::size_t c = channels;
  const std::size_t oc = out_channels == 0 ? c : std::min<std::size_t>(out_channels, c);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h * oc, 0);
  if (w == 0 || h == 0 || out_w == 0 || out_h == 0 || c == 0 || c > 8 ||
      pixels.size() / c < static_cast<std::uint64_t>(w) * h) {
    return out;
  }
  // Row by row: the vertical sums of one output row, then that row's horizontal pass. All in integers, so the
  // order of the sums changes nothing and a channel comes out the same whatever the number of channels.
  const std::size_t row = static_cast<std::size_t>(w) * c;
  const Taps vt = triangle_taps(h, out_h);
  const Taps ht = triangle_taps(w, out_w);
  std::vector<std::uint16_t> mid(row);
  std::vector<std::uint8_t> scratch(row);
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    vertical_row(&pixels[vt.first[oy] * row], row, vt, oy, use_halving && vt.halving(oy), mid.data());
    std::uint8_t* dst = &out[static_cast<std::size_t>(oy) * out_w * oc];
    if (c == 4 && oc == 4) {
      horizontal_row<4, 4>(mid.data(), w, out_w, ht, use_halving, scratch.data(), dst);
    } else if (c == 4 && oc == 3) {
      horizontal_row<4, 3>(mid.data(), w, out_w, ht, use_halving, scratch.data(), dst);
    } else if (c == 3 && oc == 3) {
      horizontal_row<3, 3>(mid.data(), w, out_w, ht, use_halving, scratch.data(), dst);
    } else {
      horizontal_row_any(mid.data(), c, oc, out_w, ht, dst);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_triangle_pixels(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                 std::uint32_t h, std::uint32_t channels, std::uint32_t out_w,
                                                 std::uint32_t out_h, std::uint32_t out_channels) {
  return resize(pixels, w, h, channels, out_w, out_h, out_channels, true);
}

std::vector<std::uint8_t> resize_triangle_pixels_general(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                         std::uint32_t h, std::uint32_t channels,
                                                         std::uint32_t out_w, std::uint32_t out_h,
                                                         std::uint32_t out_channels) {
  return resize(pixels, w, h, channels, out_w, out_h, out_channels, false);
}

TemplateTable::TemplateTable(std::vector<std::pair<std::string, IconTemplate>> templates) {
  for (auto& [name, tpl] : templates) {
    Item it;
    it.name = std::move(name);
    it.tpl = std::move(tpl);
    const std::size_t m = it.tpl.luma.size();
    it.prepared = m == it.tpl.alpha.size() && m > 0;
    if (it.prepared) {
      it.pc.resize(m);
      it.qc.resize(m);
      double pm = 0, qm = 0;
      for (std::size_t i = 0; i < m; ++i) {
        it.pc[i] = 1.0 - it.tpl.alpha[i];
        it.qc[i] = static_cast<double>(it.tpl.luma[i]) * it.tpl.alpha[i];
        pm += it.pc[i];
        qm += it.qc[i];
      }
      pm /= static_cast<double>(m);
      qm /= static_cast<double>(m);
      for (std::size_t i = 0; i < m; ++i) {
        it.pc[i] -= pm;
        it.qc[i] -= qm;
        it.spp += it.pc[i] * it.pc[i];
        it.spq += it.pc[i] * it.qc[i];
        it.sqq += it.qc[i] * it.qc[i];
      }
    }
    items_.push_back(std::move(it));
  }
}

std::vector<std::pair<std::string, float>> correlate_templates(const TemplateTable& table, float aspect, float fill,
                                                               std::span<const float> s) {
  std::vector<std::pair<std::string, float>> out;
  const std::size_t n = s.size();
  // The centred grid, made when the first template of the grid's own length is met.
  thread_local std::vector<double> centred;
  double sxx = 0;
  bool centred_ready = false;
  for (const TemplateTable::Item& it : table.items()) {
    if (!(std::abs(it.tpl.aspect / aspect - 1.0f) < 0.35f)) continue;
    float score = 0.0f;
    if (it.prepared && it.pc.size() == n) {
      // Both lists of one length: the correlation of the grid with F * p + q from the prepared sums.
      if (!centred_ready) {
        double mean = 0;
        for (float v : s) mean += v;
        mean /= static_cast<double>(n);
        centred.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          centred[i] = s[i] - mean;
          sxx += centred[i] * centred[i];
        }
        centred_ready = true;
      }
      double gp = 0, gq = 0;
      for (std::size_t i = 0; i < n; ++i) {
        gp += centred[i] * it.pc[i];
        gq += centred[i] * it.qc[i];
      }
      const double f = fill;
      const double sxy = f * gp + gq;
      const double syy = f * f * it.spp + 2 * f * it.spq + it.sqq;
      score = (syy <= 1e-6 || sxx <= 1e-6) ? 0.0f : static_cast<float>(sxy / std::sqrt(syy * sxx));
    } else {
      // Lists of unequal length: blended values over the shorter list, means over n, sums over min(n, m).
      const std::size_t m = std::min(it.tpl.luma.size(), it.tpl.alpha.size());
      float sum_s = 0.0f, sum_b = 0.0f;
      for (float v : s) sum_s += v;
      for (std::size_t j = 0; j < m; ++j) sum_b += it.tpl.luma[j] * it.tpl.alpha[j] + (1.0f - it.tpl.alpha[j]) * fill;
      const float ms = sum_s / static_cast<float>(n);
      const float mb = sum_b / static_cast<float>(n);
      float xy = 0.0f, xx = 0.0f, yy = 0.0f;
      for (std::size_t j = 0; j < std::min(n, m); ++j) {
        const float ds = s[j] - ms;
        const float db = it.tpl.luma[j] * it.tpl.alpha[j] + (1.0f - it.tpl.alpha[j]) * fill - mb;
        xy += ds * db;
        xx += ds * ds;
        yy += db * db;
      }
      score = (yy <= 0.000001f || xx <= 0.000001f) ? 0.0f : xy / std::sqrt(yy * xx);
    }
    out.emplace_back(it.name, score);
  }
  return out;
}

const TemplateTable& builtin_templates() { return table().templates; }

const IconTable& builtin_icons() { return table().icons; }

const std::vector<std::string>& builtin_icon_names() { return table().names; }

std::optional<std::vector<IconScore>> score_icon(const ocr::RgbaPicture& picture, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t w, std::uint32_t h) {
  const std::int64_t W = picture.width, H = picture.height;
  if (w < 6 || h < 6) return std::nullopt;
  if (std::int64_t{x} + w > W || std::int64_t{y} + h > H) return std::nullopt;
  if (!ocr::picture_fits(picture)) return std::nullopt;
  const std::uint8_t* px = picture.rgba.data();
  auto at = [&](std::int64_t cx, std::int64_t cy) { return px + (cy * W + cx) * 4; };

  // Grown box and its background colour (per-channel median of the outer rows and columns).
  const std::int64_t m = std::max<std::int64_t>(h / 8, 2);
  const std::int64_t gx0 = std::max<std::int64_t>(std::int64_t{x} - m, 0);
  const std::int64_t gx1 = std::min<std::int64_t>(std::int64_t{x} + w + m, W - 1);
  const std::int64_t gy0 = std::max<std::int64_t>(std::int64_t{y} - m, 0);
  const std::int64_t gy1 = std::min<std::int64_t>(std::int64_t{y} + h + m, H - 1);
  std::vector<std::uint8_t> ch[3];
  auto take = [&](std::int64_t cx, std::int64_t cy) {
    const std::uint8_t* p = at(cx, cy);
    for (int c = 0; c < 3; ++c) ch[c].push_back(p[c]);
  };
  for (std::int64_t cx = gx0; cx <= gx1; ++cx) {
    take(cx, gy0);
    take(cx, gy1);
  }
  for (std::int64_t cy = gy0; cy <= gy1; ++cy) {
    take(gx0, cy);
    take(gx1, cy);
  }
  int bg[3];
  for (int c = 0; c < 3; ++c) {
    std::sort(ch[c].begin(), ch[c].end());
    bg[c] = ch[c][ch[c].size() / 2];
  }

  // Foreground box: the pixels that differ from the background by more than 70 (sum over the channels).
  std::int64_t fx0 = INT64_MAX, fy0 = INT64_MAX, fx1 = -1, fy1 = -1;
  for (std::int64_t cy = gy0; cy <= gy1; ++cy) {
    for (std::int64_t cx = gx0; cx <= gx1; ++cx) {
      const std::uint8_t* p = at(cx, cy);
      if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 70) {
        fx0 = std::min(fx0, cx);
        fx1 = std::max(fx1, cx);
        fy0 = std::min(fy0, cy);
        fy1 = std::max(fy1, cy);
      }
    }
  }
  std::int64_t cx = x, cy = y, cw = w, chh = h;
  if (fx1 >= 0) {
    const std::int64_t fw = fx1 - fx0 + 1, fh = fy1 - fy0 + 1;
    if (fw <= std::int64_t{w} + 2 * m && fh <= std::int64_t{h} + 2 * m && fw >= 6 && fh >= 6) {
      cx = fx0;
      cy = fy0;
      cw = fw;
      chh = fh;
    }
  }

  const Table& tab = table();
  std::vector<IconScore> scores;
  std::vector<float> ring;
  std::vector<float> grid(kCells);
  for (std::int64_t K = 0; K <= 3; ++K) {
    for (std::int64_t c = 0; c <= 3; ++c) {
      for (std::int64_t N = 0; N <= 2; ++N) {
        const std::int64_t left = std::max<std::int64_t>(cx - K, 0);
        const std::int64_t width = std::min<std::int64_t>(cw + K + c, W - left);
        const std::int64_t top = std::max<std::int64_t>(cy - N, 0);
        const std::int64_t height = std::min<std::int64_t>(chh + 2 * N, H - top);
        if (width < 6 || height < 6) continue;

        // Background level: the median luminance of the one-pixel ring around the variant.
        ring.clear();
        const std::int64_t rx0 = std::max<std::int64_t>(left - 1, 0), rx1 = std::min(left + width, W - 1);
        const std::int64_t ry0 = std::max<std::int64_t>(top - 1, 0), ry1 = std::min(top + height, H - 1);
        for (std::int64_t rx = rx0; rx <= rx1; ++rx) {
          ring.push_back(luminance(at(rx, ry0)));
          ring.push_back(luminance(at(rx, ry1)));
        }
        for (std::int64_t ry = ry0; ry <= ry1; ++ry) {
          ring.push_back(luminance(at(rx0, ry)));
          ring.push_back(luminance(at(rx1, ry)));
        }
        sort_border_lumas(ring);
        const float U = ring[ring.size() / 2];

        // 32 x 32 grid of mean luminances.
        for (std::int64_t r = 0; r < kGrid; ++r) {
          const std::int64_t ya = height * r / kGrid + top;
          const std::int64_t yb = std::min(std::max(height * (r + 1) / kGrid + top, ya + 1), H);
          for (std::int64_t q = 0; q < kGrid; ++q) {
            const std::int64_t xa = width * q / kGrid + left;
            const std::int64_t xb = std::min(std::max(width * (q + 1) / kGrid + left, xa + 1), W);
            float sum = 0.0f;
            std::int64_t n = 0;
            for (std::int64_t py = ya; py < yb; ++py)
              for (std::int64_t qx = xa; qx < xb; ++qx, ++n) sum += luminance(at(qx, py));
            grid[static_cast<std::size_t>(r * kGrid + q)] = n > 0 ? sum / static_cast<float>(n) : U;
          }
        }
        const float a = static_cast<float>(width) / static_cast<float>(height);
        for (auto& [name, score] : correlate_templates(tab.templates, a, U, grid)) {
          auto it = std::find_if(scores.begin(), scores.end(), [&](const IconScore& s) { return s.name == name; });
          if (it == scores.end()) {
            scores.push_back({std::move(name), score});
          } else if (!std::isnan(score) && (std::isnan(it->score) || score > it->score)) {
            it->score = score;
          }
        }
      }
    }
  }
  sort_scores_desc(scores);
  debug_line(cx, cy, cw, chh, scores);
  return scores;
}

std::optional<std::string> accepted_match(const std::vector<IconScore>& scores) {
  if (scores.empty() || !(scores[0].score >= 0.7f)) return std::nullopt;
  if (scores.size() > 1 && !(scores[0].score - scores[1].score >= 0.05f)) return std::nullopt;
  return scores[0].name;
}

}  // namespace game_icons
