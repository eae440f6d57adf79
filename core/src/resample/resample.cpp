#include "resample/resample.h"

#include "resample/halve_wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace resample {
namespace {

// One separable pass: `n_in` samples become `n_out` samples. Every output sample has `count` weights in fixed point
// (1/kOne each, summing to kOne) over the inputs from `first`; a window shorter than `count` (at an edge) is padded
// with zero weights, which adds nothing. With the triangle filter, outputs in [halves_from, halves_to) halve the
// input: their window starts at 2 * i - 1 and has the weights kHalving.
constexpr int kWeightBits = 14;
constexpr std::int32_t kOne = 1 << kWeightBits;
// The vertical pass keeps 5 bits below the byte. With the triangle filter (no negative weights) that is at most
// 255 * 32, so that even eight of them add up within 16 bits.
constexpr int kMidBits = 5;
constexpr std::int32_t kHalving[4] = {kOne / 8, kOne * 3 / 8, kOne * 3 / 8, kOne / 8};
constexpr int kOutShift = kWeightBits + kMidBits;
constexpr std::int32_t kOutHalf = 1 << (kOutShift - 1);

struct Taps {
  std::size_t count = 0;
  std::vector<std::size_t> first;
  std::vector<std::int32_t> weights;  // `count` for each output
  std::uint32_t halves_from = 0, halves_to = 0;
  const std::int32_t* of(std::uint32_t i) const { return &weights[i * count]; }
  bool halving(std::uint32_t i) const { return count == 4 && std::equal(kHalving, kHalving + 4, of(i)); }
};

Taps make_taps(Filter filter, std::uint32_t n_in, std::uint32_t n_out) {
  Taps t;
  const double ratio = static_cast<double>(n_in) / n_out;
  const double scale = std::max(ratio, 1.0);
  const double reach = support(filter) * scale;
  // Each output's window [a, b) inside the input; the widest sets the count of weights.
  std::vector<std::int64_t> starts(n_out), ends(n_out);
  for (std::uint32_t i = 0; i < n_out; ++i) {
    const double centre = (i + 0.5) * ratio;
    starts[i] = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - reach)), 0);
    ends[i] = std::max(starts[i], std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + reach)), n_in));
    t.count = std::max(t.count, static_cast<std::size_t>(ends[i] - starts[i]));
  }
  t.first.resize(n_out);
  t.weights.assign(static_cast<std::size_t>(n_out) * t.count, 0);
  std::vector<double> w(t.count);
  for (std::uint32_t i = 0; i < n_out; ++i) {
    const double centre = (i + 0.5) * ratio;
    const std::size_t n = static_cast<std::size_t>(ends[i] - starts[i]);
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      w[k] = kernel(filter, (static_cast<double>(starts[i] + static_cast<std::int64_t>(k)) + 0.5 - centre) / scale);
      sum += w[k];
    }
    // Windows lie inside the input, so a padded one moves back to end at its last sample at the latest.
    const auto first = std::min<std::int64_t>(starts[i], static_cast<std::int64_t>(n_in - t.count));
    t.first[i] = static_cast<std::size_t>(first);
    std::int32_t* q = &t.weights[i * t.count + static_cast<std::size_t>(starts[i] - first)];
    if (!(sum > 0)) continue;
    // Rounded weights, the rounding's remainder given to the largest so that they sum to exactly kOne.
    std::int32_t total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < n; ++k) {
      q[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kOne));
      total += q[k];
      if (w[k] > w[largest]) largest = k;
    }
    q[largest] += kOne - total;
  }
  // An exact halving: every output but the two at the edges has the window 2i-1 .. 2i+2 with weights 1, 3, 3, 1.
  if (filter == Filter::triangle && n_in == 2 * static_cast<std::uint64_t>(n_out) && n_out >= 3) {
    bool all = true;
    for (std::uint32_t i = 1; i + 1 < n_out && all; ++i) all = t.first[i] == 2 * i - 1 && t.halving(i);
    if (all) {
      t.halves_from = 1;
      t.halves_to = n_out - 1;
    }
  }
  return t;
}

// The vertical pass of one output row: each byte of the row's `w * c` becomes the weighted sum of the bytes below
// one another in the window's rows (`rows`, one a weight), with kMidBits below the byte (rounded down from half).
template <typename Mid>
void vertical_row(const std::uint8_t* const* rows, std::size_t row, const Taps& vt, std::uint32_t oy, bool halving,
                  std::int32_t* __restrict acc, Mid* __restrict mid) {
  if (halving) {  // weights 1, 3, 3, 1 eighths: the sum times 4 is the rounded general value exactly
    const std::uint8_t* __restrict s0 = rows[0];
    const std::uint8_t* __restrict s1 = rows[1];
    const std::uint8_t* __restrict s2 = rows[2];
    const std::uint8_t* __restrict s3 = rows[3];
    for (std::size_t i = 0; i < row; ++i)
      mid[i] = static_cast<Mid>((s0[i] + 3 * (s1[i] + s2[i]) + s3[i]) << (kMidBits - 3));
    return;
  }
  const std::int32_t* wts = vt.of(oy);
  constexpr std::int32_t kHalf = 1 << (kWeightBits - kMidBits - 1);
  // One window row at a time over the whole row of sums (in `acc`, `row` entries), which the compiler does in
  // vector lanes; the sums are integers, so their order changes nothing.
  std::fill(acc, acc + row, kHalf);
  for (std::size_t k = 0; k < vt.count; ++k) {
    const std::int32_t wk = wts[k];
    if (wk == 0) continue;
    const std::uint8_t* __restrict p = rows[k];
    for (std::size_t i = 0; i < row; ++i) acc[i] += wk * p[i];
  }
  for (std::size_t i = 0; i < row; ++i) {
    if constexpr (std::is_signed_v<Mid>) {
      mid[i] = static_cast<Mid>(std::clamp<std::int32_t>(acc[i] >> (kWeightBits - kMidBits), 0, 255 << kMidBits));
    } else {
      mid[i] = static_cast<Mid>(acc[i] >> (kWeightBits - kMidBits));
    }
  }
}

// The horizontal pass of one output row from the row of vertical sums (C values a pixel), writing the first OC
// channels. The halving outputs add 1, 3, 3, 1 times their samples, which is the general sum divided by kOne / 8;
// that sum is formed for every sample in one sweep along the row (`scratch`, whose values fit 16 bits), then every
// other pixel's is taken. Triangle filter only (no negative weights).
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
#if defined(__GNUC__) && !defined(__clang__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (C == 4 && (OC == 3 || OC == 4)) {
      // Two outputs at a time from the six pixels of their windows, four channels in one vector; eight bytes are
      // written, those past the two pixels land on the next one, which is written after them.
      using Sums = std::uint16_t __attribute__((vector_size(16)));
      const Sums lows = {0, 1, 2, 3, 8, 9, 10, 11};
      const Sums highs = {4, 5, 6, 7, 12, 13, 14, 15};
      std::uint32_t ox = from;
      for (; ox + 1 < to; ox += 2) {
        const std::uint16_t* p = src + (2 * static_cast<std::size_t>(ox) - 1) * 4;
        Sums a, b, c;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 8, sizeof b);
        std::memcpy(&c, p + 16, sizeof c);
        const Sums sum = (__builtin_shuffle(a, b, lows) +
                          3 * (__builtin_shuffle(a, b, highs) + __builtin_shuffle(b, c, lows)) +
                          __builtin_shuffle(b, c, highs) + kHalf) >>
                         kShift;
        // The eight sums (below 256 now) as bytes: R G B A of both pixels; with three kept, the alphas left out.
        std::uint64_t rgba2;
#if defined(__SSE2__)
        const __m128i packed = _mm_packus_epi16(reinterpret_cast<__m128i>(sum), reinterpret_cast<__m128i>(sum));
        rgba2 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
#else
        std::uint64_t q[2];
        std::memcpy(q, &sum, sizeof q);
        rgba2 = 0;
        for (int i = 0; i < 2; ++i)
          rgba2 |= ((q[i] & 0xFF) | ((q[i] >> 8) & 0xFF00) | ((q[i] >> 16) & 0xFF0000) | ((q[i] >> 24) & 0xFF000000))
                   << (32 * i);
#endif
        const std::uint64_t bytes = OC == 4 ? rgba2 : (rgba2 & 0xFFFFFF) | ((rgba2 >> 8) & 0xFFFFFF000000);
        std::memcpy(dst + static_cast<std::size_t>(ox) * OC, &bytes, sizeof bytes);
      }
      for (; ox < to; ++ox) {
        const std::uint16_t* p = src + (2 * static_cast<std::size_t>(ox) - 1) * 4;
        for (std::size_t ch = 0; ch < OC; ++ch)
          dst[static_cast<std::size_t>(ox) * OC + ch] = static_cast<std::uint8_t>(
              static_cast<std::uint16_t>(p[ch] + 3 * (p[4 + ch] + p[8 + ch]) + p[12 + ch] + kHalf) >> kShift);
      }
      for (ox = std::max(to, from); ox < out_w; ++ox) general(ox);
      return;
    }
#endif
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

// The horizontal pass for any number of channels; with negative weights (Mid signed) the result is clamped.
template <typename Mid>
void horizontal_row_any(const Mid* src, std::size_t c, std::size_t oc, std::uint32_t out_w, const Taps& ht,
                        std::uint8_t* dst) {
  for (std::uint32_t ox = 0; ox < out_w; ++ox) {
    const std::int32_t* wts = ht.of(ox);
    const Mid* p = src + ht.first[ox] * c;
    for (std::size_t ch = 0; ch < oc; ++ch) {
      std::int32_t acc = kOutHalf;
      for (std::size_t k = 0; k < ht.count; ++k) acc += wts[k] * p[k * c + ch];
      dst[ox * oc + ch] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(acc >> kOutShift, 0, 255));
    }
  }
}

// The horizontal pass of the filters with negative lobes for C values a pixel, all kept, clamped.
template <std::size_t C>
void horizontal_row_signed(const std::int32_t* __restrict src, std::uint32_t out_w, const Taps& ht,
                           std::uint8_t* __restrict dst) {
  for (std::uint32_t ox = 0; ox < out_w; ++ox) {
    const std::int32_t* wts = ht.of(ox);
    const std::int32_t* p = src + ht.first[ox] * C;
    std::int32_t acc[C];
    for (std::size_t ch = 0; ch < C; ++ch) acc[ch] = kOutHalf;
    for (std::size_t k = 0; k < ht.count; ++k, p += C)
      for (std::size_t ch = 0; ch < C; ++ch) acc[ch] += wts[k] * p[ch];
    for (std::size_t ch = 0; ch < C; ++ch)
      dst[ox * C + ch] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(acc[ch] >> kOutShift, 0, 255));
  }
}

// Output ox of an exact halving in both directions from its window's four rows of RGBA pixels: the 4 x 4 pixels
// from 2 ox - 1 weighted 1, 3, 3, 1 each way, the sum S rounded as the two passes round it, (S + 32) >> 6.
void halve_pixel(const std::uint8_t* const* rows, std::uint32_t ox, std::size_t oc, std::uint8_t* dst) {
  constexpr std::uint32_t kRow[4] = {1, 3, 3, 1};
  const std::size_t x0 = (2 * static_cast<std::size_t>(ox) - 1) * 4;
  for (std::size_t ch = 0; ch < oc; ++ch) {
    std::uint32_t sum = 32;
    for (std::size_t r = 0; r < 4; ++r) {
      const std::uint8_t* p = rows[r] + x0 + ch;
      sum += kRow[r] * (p[0] + 3u * (p[4] + p[8]) + p[12]);
    }
    dst[static_cast<std::size_t>(ox) * oc + ch] = static_cast<std::uint8_t>(sum >> 6);
  }
}

// Output ox of a halving row by its own horizontal weights (an edge output), from the vertical halving sums of
// the pixels under them: the bytes of the two passes.
void edge_pixel(const std::uint8_t* const* rows, const Taps& ht, std::uint32_t ox, std::size_t oc,
                std::uint8_t* dst) {
  const std::int32_t* wts = ht.of(ox);
  const std::size_t x0 = ht.first[ox] * 4;
  for (std::size_t ch = 0; ch < oc; ++ch) {
    std::int32_t acc = kOutHalf;
    for (std::size_t k = 0; k < ht.count; ++k) {
      const std::size_t i = x0 + k * 4 + ch;
      const std::int32_t mid = (rows[0][i] + 3 * (rows[1][i] + rows[2][i]) + rows[3][i]) << (kMidBits - 3);
      acc += wts[k] * mid;
    }
    dst[static_cast<std::size_t>(ox) * oc + ch] = static_cast<std::uint8_t>(acc >> kOutShift);
  }
}

// One output row of an RGBA picture halved both ways (its window a halving one, `rows` its four rows): the inner
// outputs on wide vectors as far as they go, the rest one at a time. The bytes of the two passes.
void halve_row_wide(const std::uint8_t* const* rows, const std::uint8_t* const* ahead, std::uint32_t w,
                    std::uint32_t out_w, const Taps& ht, std::size_t oc, std::uint8_t* dst) {
  const std::uint32_t from = ht.halves_from, to = ht.halves_to;
  for (std::uint32_t ox = 0; ox < from; ++ox) edge_pixel(rows, ht, ox, oc, dst);
  for (std::uint32_t ox = wide::halve_row_avx2(rows, ahead, w, from, to, oc, dst); ox < to; ++ox)
    halve_pixel(rows, ox, oc, dst);
  for (std::uint32_t ox = to; ox < out_w; ++ox) edge_pixel(rows, ht, ox, oc, dst);
}

// Output rows [first_row, end_row) of the scaled picture into `out` (first_row's first), its rows read through `rows`.
void run_rows(const RowReader& rows, std::uint32_t w, std::uint32_t h, std::size_t c, std::uint32_t out_w,
              std::uint32_t out_h, Filter filter, std::size_t oc, bool use_halving, bool use_wide,
              std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out, const RowSource& source) {
  // Row by row: the vertical sums of one output row, then that row's horizontal pass. All in integers, so the
  // order of the sums changes nothing and a channel comes out the same whatever the number of channels.
  const std::size_t row = static_cast<std::size_t>(w) * c;
  const Taps vt = make_taps(filter, h, out_h);
  const Taps ht = make_taps(filter, w, out_w);
  std::vector<const std::uint8_t*> window(vt.count);
  std::vector<std::int32_t> acc(row);
  const auto read_window = [&](std::uint32_t oy) {
    for (std::size_t k = 0; k < vt.count; ++k) window[k] = rows(static_cast<std::uint32_t>(vt.first[oy] + k), k);
  };
  if (filter != Filter::triangle) {
    std::vector<std::int32_t> mid(row);
    for (std::uint32_t oy = first_row; oy < end_row; ++oy) {
      read_window(oy);
      vertical_row(window.data(), row, vt, oy, false, acc.data(), mid.data());
      std::uint8_t* dst = out + static_cast<std::size_t>(oy - first_row) * out_w * oc;
      if (c == 4 && oc == 4) {
        horizontal_row_signed<4>(mid.data(), out_w, ht, dst);
      } else {
        horizontal_row_any(mid.data(), c, oc, out_w, ht, dst);
      }
    }
    return;
  }
  // RGBA halved both ways: the inner rows in one pass over their windows on wide vectors, when the processor has them.
  const bool wide_rows = use_halving && use_wide && c == 4 && (oc == 3 || oc == 4) && ht.halves_from < ht.halves_to &&
                         wide::has_avx2();
  std::vector<std::uint16_t> mid(row);
  std::vector<std::uint8_t> scratch(row);
  for (std::uint32_t oy = first_row; oy < end_row; ++oy) {
    read_window(oy);
    if (wide_rows && vt.halving(oy)) {
      // The last two rows of the next window, which this one lacks, fetched ahead.
      const std::uint8_t* ahead[2] = {nullptr, nullptr};
      if (source && oy + 1 < end_row)
        for (std::size_t k = 0; k < 2; ++k) ahead[k] = source(static_cast<std::uint32_t>(vt.first[oy + 1] + 2 + k));
      halve_row_wide(window.data(), ahead, w, out_w, ht, oc,
                     out + static_cast<std::size_t>(oy - first_row) * out_w * oc);
      continue;
    }
    vertical_row(window.data(), row, vt, oy, use_halving && vt.halving(oy), acc.data(), mid.data());
    std::uint8_t* dst = out + static_cast<std::size_t>(oy - first_row) * out_w * oc;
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
}

std::size_t kept_channels(std::uint32_t channels, std::uint32_t out_channels) {
  return out_channels == 0 ? channels : std::min(out_channels, channels);
}

std::vector<std::uint8_t> run(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                              std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h, Filter filter,
                              std::uint32_t out_channels, bool use_halving, bool use_wide) {
  const std::size_t c = channels;
  const std::size_t oc = kept_channels(channels, out_channels);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h * oc, 0);
  if (w == 0 || h == 0 || out_w == 0 || out_h == 0 || c == 0 || c > 8 ||
      pixels.size() / c < static_cast<std::uint64_t>(w) * h) {
    return out;
  }
  const std::size_t row = static_cast<std::size_t>(w) * c;
  const RowReader rows = [&](std::uint32_t y, std::size_t) { return &pixels[y * row]; };
  const RowSource source = [&](std::uint32_t y) { return &pixels[y * row]; };
  run_rows(rows, w, h, c, out_w, out_h, filter, oc, use_halving, use_wide, 0, out_h, out.data(), source);
  return out;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

}  // namespace

double support(Filter filter) {
  switch (filter) {
    case Filter::triangle: return 1.0;
    case Filter::catmull_rom: return 2.0;
    case Filter::lanczos3: return 3.0;
  }
  return 1.0;
}

double kernel(Filter filter, double x) {
  x = std::abs(x);
  switch (filter) {
    case Filter::triangle: return x < 1.0 ? 1.0 - x : 0.0;
    case Filter::catmull_rom:  // Mitchell-Netravali cubic with B = 0, C = 1/2
      if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
      if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
      return 0.0;
    case Filter::lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

std::vector<std::uint8_t> resize(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                 std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h, Filter filter,
                                 std::uint32_t out_channels) {
  return run(pixels, w, h, channels, out_w, out_h, filter, out_channels, true, true);
}

void resize_rows(const RowReader& rows, std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t out_w,
                 std::uint32_t out_h, std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out, Filter filter,
                 std::uint32_t out_channels, const RowSource& source) {
  if (w == 0 || h == 0 || out_w == 0 || out_h == 0 || channels == 0 || channels > 8) return;
  end_row = std::min(end_row, out_h);
  if (first_row >= end_row) return;
  run_rows(rows, w, h, channels, out_w, out_h, filter, kept_channels(channels, out_channels), true, true, first_row,
           end_row, out, source);
}

std::vector<std::uint8_t> resize_general(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                         Filter filter, std::uint32_t out_channels) {
  return run(pixels, w, h, channels, out_w, out_h, filter, out_channels, false, false);
}

std::vector<std::uint8_t> resize_baseline(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                          Filter filter, std::uint32_t out_channels) {
  return run(pixels, w, h, channels, out_w, out_h, filter, out_channels, true, false);
}

bool wide_vectors() { return wide::has_avx2(); }

}  // namespace resample
