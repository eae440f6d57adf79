#include "capture/convert.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "base/thread_annotations.h"
#include "capture/image_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace capture {

namespace {

// Whether `bytes` covers h rows `stride` apart, the last one row_bytes long, with stride >= row_bytes.
bool covers_rows(std::size_t bytes, std::uint64_t h, std::uint64_t stride, std::uint64_t row_bytes) {
  if (h == 0 || stride < row_bytes) return false;
  unsigned __int128 need = static_cast<unsigned __int128>(h - 1) * stride + row_bytes;
  return need <= bytes;
}

std::uint8_t clamp_u8(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Index into a table of `size` entries from a float; NaN and negatives give 0, values past the end the last entry.
std::size_t table_index(float v, std::size_t size) {
  if (!(v > 0)) return 0;
  const float last = static_cast<float>(size - 1);
  if (v >= last) return size - 1;
  return static_cast<std::size_t>(v);
}

}  // namespace

Yuy2Coefficients yuy2_coefficients(bool bt709, bool full_range) {
  const double cr_r = bt709 ? 1.5748 : 1.402;
  const double cb_g = bt709 ? 0.1873 : 0.3441;
  const double cr_g = bt709 ? 0.4681 : 0.7141;
  const double cb_b = bt709 ? 1.8556 : 1.772;
  const double g = full_range ? 1.0 : 255.0 / 224.0;
  auto fix = [g](double c) { return static_cast<std::int32_t>(std::round(c * g * 1024.0)); };
  Yuy2Coefficients k;
  k.cr_r = fix(cr_r);
  k.cb_g = fix(cb_g);
  k.cr_g = fix(cr_g);
  k.cb_b = fix(cb_b);
  k.luma_scale = full_range ? 1024 : 1192;
  k.luma_offset = full_range ? 0 : -16;
  return k;
}

std::vector<std::uint8_t> yuy2_to_rgba(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h,
                                       bool bt709, bool full_range) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  if (pixels == 0 || yuy2.size() / 2 < pixels) return {};
  std::vector<std::uint8_t> out(pixels * 4, 0);
  yuy2_to_rgba_into(yuy2, w, h, bt709, full_range, out);
  return out;
}

bool yuy2_to_rgba_into(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h, bool bt709,
                       bool full_range, std::span<std::uint8_t> out) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  if (pixels == 0 || yuy2.size() / 2 < pixels || out.size() / 4 < pixels) return false;
  const Yuy2Coefficients k = yuy2_coefficients(bt709, full_range);
  if (pixels % 2 == 1) std::memset(out.data() + (pixels - 1) * 4, 0, 4);
  const std::size_t pairs = pixels / 2;
  const std::uint8_t* in = yuy2.data();
  std::uint8_t* o = out.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pairs (eight pixels) at a time, in the same 32-bit integer arithmetic as the loop below: each pixel's
  // luma is paired with its U or V so that one multiply-add gives L + coefficient * chroma.
  const __m128i zero = _mm_setzero_si128();
  const __m128i offsets = _mm_setr_epi16(static_cast<short>(-k.luma_offset), 128, static_cast<short>(-k.luma_offset),
                                         128, static_cast<short>(-k.luma_offset), 128,
                                         static_cast<short>(-k.luma_offset), 128);
  const auto pair16 = [](std::int32_t a, std::int32_t b) {
    return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) & 0xFFFF)));
  };
  const __m128i k_r = pair16(k.luma_scale, k.cr_r);    // with (y, v)
  const __m128i k_gu = pair16(k.luma_scale, -k.cb_g);  // with (y, u)
  const __m128i k_gv = pair16(0, -k.cr_g);             // with (y, v)
  const __m128i k_b = pair16(k.luma_scale, k.cb_b);    // with (y, u)
  const __m128i round = _mm_set1_epi32(512);
  const __m128i alpha = _mm_set1_epi32(255);
  const auto four_pixels = [&](__m128i yuyv) {  // [y0 u0 y1 v0 y2 u1 y3 v1] as signed 16-bit, offsets removed
    const __m128i yu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(yuyv, _MM_SHUFFLE(1, 2, 1, 0)), _MM_SHUFFLE(1, 2, 1, 0));
    const __m128i yv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(yuyv, _MM_SHUFFLE(3, 2, 3, 0)), _MM_SHUFFLE(3, 2, 3, 0));
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv, k_r), round), 10);
    const __m128i g =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yu, k_gu), _mm_madd_epi16(yv, k_gv)), round), 10);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, k_b), round), 10);
    // Saturating packs clamp to 0...255: planar [R0..R3 G0..G3 B0..B3 A0..A3], then interleaved.
    const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(r, g), _mm_packs_epi32(b, alpha));
    const __m128i rb_ga = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 8));
    return _mm_unpacklo_epi8(rb_ga, _mm_srli_si128(rb_ga, 8));
  };
  for (; i + 4 <= pairs; i += 4, in += 16, o += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), offsets);
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), offsets);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), four_pixels(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), four_pixels(hi));
  }
#endif
  for (; i < pairs; ++i, in += 4, o += 8) {
    const std::int32_t u = static_cast<std::int32_t>(in[1]) - 128;
    const std::int32_t v = static_cast<std::int32_t>(in[3]) - 128;
    const std::int32_t dr = k.cr_r * v + 512;
    const std::int32_t dg = 512 - (k.cb_g * u + k.cr_g * v);
    const std::int32_t db = k.cb_b * u + 512;
    const std::int32_t l0 = (static_cast<std::int32_t>(in[0]) + k.luma_offset) * k.luma_scale;
    const std::int32_t l1 = (static_cast<std::int32_t>(in[2]) + k.luma_offset) * k.luma_scale;
    o[0] = clamp_u8((l0 + dr) >> 10);
    o[1] = clamp_u8((l0 + dg) >> 10);
    o[2] = clamp_u8((l0 + db) >> 10);
    o[3] = 255;
    o[4] = clamp_u8((l1 + dr) >> 10);
    o[5] = clamp_u8((l1 + dg) >> 10);
    o[6] = clamp_u8((l1 + db) >> 10);
    o[7] = 255;
  }
  return true;
}

std::vector<std::uint8_t> bgrx_to_yuy2(std::span<const std::uint8_t> bgrx, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t we = w & ~1u;
  if (we == 0 || h == 0 || bgrx.size() / 4 / we < h) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(we) * h * 2);
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint8_t* in = bgrx.data() + static_cast<std::size_t>(r) * we * 4;
    std::uint8_t* o = out.data() + static_cast<std::size_t>(r) * we * 2;
    for (std::uint32_t x = 0; x < we; x += 2, in += 8, o += 4) {
      const std::int32_t b0 = in[0], g0 = in[1], r0 = in[2];
      const std::int32_t b1 = in[4], g1 = in[5], r1 = in[6];
      const std::int32_t ra = (r0 + r1) >> 1, ga = (g0 + g1) >> 1, ba = (b0 + b1) >> 1;
      o[0] = static_cast<std::uint8_t>((187 * r0 + 629 * g0 + 63 * b0 + 16896) >> 10);
      o[1] = static_cast<std::uint8_t>((450 * ba - 347 * ga - 103 * ra + 131584) >> 10);
      o[2] = static_cast<std::uint8_t>((187 * r1 + 629 * g1 + 63 * b1 + 16896) >> 10);
      o[3] = static_cast<std::uint8_t>((450 * ra - 409 * ga - 41 * ba + 131584) >> 10);
    }
  }
  return out;
}

Yuy2Picture yuy2_half(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h) {
  Yuy2Picture out;
  if (!covers_rows(yuy2.size(), h, static_cast<std::uint64_t>(w) * 2, static_cast<std::uint64_t>(w) * 2)) return out;
  const std::uint32_t groups = w / 4;
  out.w = groups * 2;
  out.h = h / 2;
  out.bytes.assign(static_cast<std::size_t>(out.w) * out.h * 2, 0);
  for (std::uint32_t j = 0; j < out.h; ++j) {
    const std::uint8_t* in = yuy2.data() + static_cast<std::size_t>(j) * w * 4;
    std::uint8_t* o = out.bytes.data() + static_cast<std::size_t>(j) * out.w * 2;
    for (std::uint32_t g = 0; g < groups; ++g, in += 8, o += 4) {
      o[0] = in[0];
      o[1] = static_cast<std::uint8_t>((in[1] + in[5] + 1) >> 1);
      o[2] = in[4];
      o[3] = static_cast<std::uint8_t>((in[3] + in[7] + 1) >> 1);
    }
  }
  if (out.w == 0 || out.h == 0) out = Yuy2Picture{};
  return out;
}

// ---- HDR ----

namespace {

float half_to_float(std::uint16_t code) {
  const std::uint32_t sign = code >> 15;
  const std::uint32_t exp = (code >> 10) & 0x1F;
  const std::uint32_t mant = code & 0x3FF;
  float v;
  if (exp == 0) {
    v = std::ldexp(static_cast<float>(mant), -24);
  } else if (exp == 31) {
    v = mant == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else {
    v = std::ldexp(static_cast<float>(1024 + mant), static_cast<int>(exp) - 25);
  }
  return sign ? -v : v;
}

}  // namespace

std::vector<float> resample_weights(float s, std::uint16_t first, std::uint16_t last, bool empty) {
  std::vector<float> out;
  if (empty || first > last) return out;
  out.reserve(static_cast<std::size_t>(last) - first + 1);
  for (std::uint32_t c = first; c <= last; ++c) {
    const float v = half_to_float(static_cast<std::uint16_t>(c)) * s;
    out.push_back(v > 0 && std::isfinite(v) ? v : 0.0f);
  }
  return out;
}

std::vector<std::uint8_t> plane_to_bytes(std::span<const float> values, std::span<const std::uint8_t> table) {
  std::vector<std::uint8_t> out(values.size(), 0);
  if (table.empty()) return out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = std::fmin(values[i], 1.0f);
    out[i] = table[table_index(std::floor(v * 4095.0f + 0.5f), table.size())];
  }
  return out;
}

std::vector<std::uint8_t> srgb_encode_table() {
  std::vector<std::uint8_t> t(4096);
  for (int i = 0; i < 4096; ++i) {
    const float x = static_cast<float>(i) / 4095.0f;
    const float y = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    const float r = std::round(y * 255.0f);
    t[i] = static_cast<std::uint8_t>(!(r > 0) ? 0 : (r > 255 ? 255 : static_cast<int>(r)));
  }
  return t;
}

HdrTablesPtr hdr_tables(float white) {
  // Process-wide by design: one cache of tables for every capture (the last white level asked for), behind its lock.
  static base::Mutex m;
  static HdrTablesPtr cached QV_GUARDED_BY(m);
  base::MutexLock lock(m);
  if (cached && cached->white == white) return cached;
  auto t = std::make_shared<HdrTables>();
  t->white = white;
  t->encode = srgb_encode_table();
  const float s = 1.0f / std::fmax(white, 0.01f);
  t->values = resample_weights(s, 0, 65535, false);
  t->bytes = plane_to_bytes(t->values, t->encode);
  cached = std::move(t);
  return cached;
}

void convert_hdr_rows(std::span<std::uint8_t> out, std::size_t chunk, std::size_t rows_per_chunk,
                      const HdrInput& in) {
  const std::size_t row_out = static_cast<std::size_t>(in.w) * 4;
  if (row_out == 0 || in.tables == nullptr) return;
  const float* values = in.tables->values.data();
  const std::uint8_t* bytes = in.tables->bytes.data();
  const std::uint8_t* encode = in.tables->encode.data();
  const std::size_t rows = out.size() / row_out;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t row = chunk * rows_per_chunk + i;
    if (row >= in.h) break;
    const std::uint8_t* src = in.bytes.data() + row * in.pitch;
    std::uint8_t* o = out.data() + i * row_out;
    for (std::uint32_t x = 0; x < in.w; ++x, src += 8, o += 4) {
      const std::uint16_t rc = static_cast<std::uint16_t>(src[0] | (src[1] << 8));
      const std::uint16_t gc = static_cast<std::uint16_t>(src[2] | (src[3] << 8));
      const std::uint16_t bc = static_cast<std::uint16_t>(src[4] | (src[5] << 8));
      const float r = values[rc], g = values[gc], b = values[bc];
      const float m = std::max(r, std::max(g, b));
      if (m <= 1.0f) {
        o[0] = bytes[rc];
        o[1] = bytes[gc];
        o[2] = bytes[bc];
      } else {
        const float k = 4095.0f / m;
        o[0] = encode[table_index(std::floor(r * k + 0.5f), 4096)];
        o[1] = encode[table_index(std::floor(g * k + 0.5f), 4096)];
        o[2] = encode[table_index(std::floor(b * k + 0.5f), 4096)];
      }
    }
  }
}

std::optional<std::thread> start_thread(std::function<void()> job) {
  try {
    return std::thread(std::move(job));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void convert_rows_parallel(std::span<std::uint8_t> out, std::size_t rows_per_chunk, const HdrInput& in,
                           const ThreadStarter& starter) {
  const std::size_t chunk_bytes = rows_per_chunk * in.w * 4;
  if (chunk_bytes == 0) return;
  std::vector<std::thread> threads;
  bool inline_rest = false;
  for (std::size_t c = 0, off = 0; off < out.size(); ++c, off += chunk_bytes) {
    const std::span<std::uint8_t> part = out.subspan(off, std::min(chunk_bytes, out.size() - off));
    if (!inline_rest) {
      std::optional<std::thread> t = starter([part, c, rows_per_chunk, &in] {
        convert_hdr_rows(part, c, rows_per_chunk, in);
      });
      if (t) {
        threads.push_back(std::move(*t));
        continue;
      }
      inline_rest = true;  // a thread would not start: this chunk and the rest run here
    }
    convert_hdr_rows(part, c, rows_per_chunk, in);
  }
  for (auto& t : threads) t.join();
}

std::vector<std::uint8_t> hdr_to_rgba(std::span<const std::uint8_t> half_rgba, std::uint32_t w, std::uint32_t h,
                                      std::size_t pitch, float white, const ThreadStarter& starter) {
  const HdrTablesPtr tables = hdr_tables(white);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 255);
  if (w == 0 || h == 0 || !covers_rows(half_rgba.size(), h, pitch, static_cast<std::uint64_t>(w) * 8)) return out;
  unsigned n = std::thread::hardware_concurrency();
  n = n == 0 ? 1 : std::min(n, 4u);
  const std::size_t rows_per_chunk = (h + n - 1) / n;
  const HdrInput in{half_rgba, w, h, pitch, tables.get()};
  convert_rows_parallel(out, rows_per_chunk, in, starter);
  return out;
}

// ---- downscale ----

namespace {
// Process-wide by design: the capture supervisor sets it on each pass from the setting picture_4k (1920 or 3840);
// every downscale reads it.
std::atomic<std::uint32_t> g_width_limit{1920};
}

void set_picture_width_limit(std::uint32_t limit) { g_width_limit.store(limit, std::memory_order_relaxed); }
std::uint32_t picture_width_limit() { return g_width_limit.load(std::memory_order_relaxed); }

CapturedFrame downscale_frame(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                              std::size_t stride, bool swap_red_blue) {
  CapturedFrame out;
  if (w == 0 || !covers_rows(pixels.size(), h, stride, static_cast<std::uint64_t>(w) * 4)) return out;
  const std::uint32_t limit = std::max<std::uint32_t>(picture_width_limit(), 1);
  const std::uint32_t f = static_cast<std::uint32_t>((static_cast<std::uint64_t>(w) + limit - 1) / limit);
  const std::uint8_t* src = pixels.data();
  const int i0 = swap_red_blue ? 2 : 0;
  const int i2 = swap_red_blue ? 0 : 2;
  if (f >= 2) {
    const std::uint32_t ow = w / f, oh = h / f;
    out.w = ow;
    out.h = oh;
    out.pixels.assign(static_cast<std::size_t>(ow) * oh * 4, 255);
    if (ow == 0 || oh == 0) return CapturedFrame{};
    const std::uint32_t half = f / 2;
    for (std::uint32_t j = 0; j < oh; ++j) {
      const std::uint32_t r0 = f * j;
      const std::uint32_t r1 = std::min(r0 + half, h - 1);
      const std::uint8_t* row0 = src + r0 * stride;
      const std::uint8_t* row1 = src + r1 * stride;
      std::uint8_t* o = out.pixels.data() + static_cast<std::size_t>(j) * ow * 4;
      std::uint32_t k = 0;
#if defined(__SSE2__)
      if (f == 2) {
        // The four samples are the 2 x 2 block: four output pixels from eight input pixels of each row.
        const __m128i zero = _mm_setzero_si128();
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; k + 4 <= ow; k += 4, o += 16) {
          const auto* p0 = reinterpret_cast<const __m128i*>(row0 + std::size_t(k) * 8);
          const auto* p1 = reinterpret_cast<const __m128i*>(row1 + std::size_t(k) * 8);
          const __m128 a0 = _mm_castsi128_ps(_mm_loadu_si128(p0)), b0 = _mm_castsi128_ps(_mm_loadu_si128(p0 + 1));
          const __m128 a1 = _mm_castsi128_ps(_mm_loadu_si128(p1)), b1 = _mm_castsi128_ps(_mm_loadu_si128(p1 + 1));
          const __m128i e0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
          const __m128i d0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
          const __m128i e1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
          const __m128i d1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
          __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(e0, zero), _mm_unpacklo_epi8(d0, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(e1, zero), _mm_unpacklo_epi8(d1, zero)));
          __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(e0, zero), _mm_unpackhi_epi8(d0, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(e1, zero), _mm_unpackhi_epi8(d1, zero)));
          lo = _mm_srli_epi16(lo, 2);
          hi = _mm_srli_epi16(hi, 2);
          if (swap_red_blue) {
            lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
            hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
        }
      }
#endif
      for (; k < ow; ++k, o += 4) {
        const std::size_t c0 = static_cast<std::size_t>(f) * k * 4;
        const std::size_t c1 = static_cast<std::size_t>(std::min(f * k + half, w - 1)) * 4;
        const std::uint8_t* a = row0 + c0;
        const std::uint8_t* b = row0 + c1;
        const std::uint8_t* c = row1 + c0;
        const std::uint8_t* d = row1 + c1;
        o[0] = static_cast<std::uint8_t>((a[i0] + b[i0] + c[i0] + d[i0]) >> 2);
        o[1] = static_cast<std::uint8_t>((a[1] + b[1] + c[1] + d[1]) >> 2);
        o[2] = static_cast<std::uint8_t>((a[i2] + b[i2] + c[i2] + d[i2]) >> 2);
      }
    }
    return out;
  }
  out.w = w;
  out.h = h;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  out.pixels.resize(row_bytes * h);
  for (std::uint32_t r = 0; r < h; ++r) {
    std::uint8_t* o = out.pixels.data() + r * row_bytes;
    std::memcpy(o, src + r * stride, row_bytes);
    // Whole pixels as 32-bit words (little-endian: byte 0 lowest), a loop the compiler vectorises.
    for (std::size_t i = 0; i < row_bytes; i += 4) {
      std::uint32_t p;
      std::memcpy(&p, o + i, 4);
      if (swap_red_blue) p = (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      p |= 0xFF000000u;
      std::memcpy(o + i, &p, 4);
    }
  }
  return out;
}

// ---- saving ----

base::Status save_frame_png(const CapturedFrame& frame, const std::filesystem::path& path) {
  const unsigned __int128 need = static_cast<unsigned __int128>(frame.w) * frame.h * 4;
  if (need > std::numeric_limits<std::uint64_t>::max() || need != frame.pixels.size()) return base::Error("bad frame");
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".png") return base::Error("unsupported image format \"" + ext + "\"");
  return write_png_rgba(path, frame.pixels, frame.w, frame.h);
}

}  // namespace capture
