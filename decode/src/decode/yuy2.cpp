/*
 * Interleaves I420 planes into YUY2, with an optional stretch to full range. yuy2_bytes is the
 * gate: it checks the planes and sizes the output, and i420_to_yuy2_into reads pixels only when
 * the count is not zero. Each row goes through yuy2_row, which does blocks of eight pairs with
 * SSE2 where available and leaves the rest to the tables. Both ways have to give the same bytes,
 * so a change to one formula needs its match in the other.
 */
#include "decode/yuy2.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode {

namespace {
Yuy2Tables make_tables(bool expand) {
  Yuy2Tables t;
  for (int x = 0; x < 256; ++x) {
    int y = x, c = x;
    if (expand) {
      // 3971 is 255 * 16 - 109, and the 109 makes the division by 219 round to nearest: 16 gives
      // 109 / 219 = 0 and 235 gives 55954 / 219 = 255. An input of 0 would give -18 and is clamped
      // to 0.
      y = std::clamp((255 * x - 3971) / 219, 0, 255);
      c = std::clamp(128 + (255 * (x - 128)) / 224, 0, 255);
    }
    t.luma[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(y);
    t.chroma[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c);
  }
  return t;
}

#if defined(__SSE2__)
// The stretch in 16-bit lanes, equal to the tables for every byte (the tests compare all 256):
// luma: with d = min(max(x - 16, 0), 219), (255 d + 109) / 219 = mulhi(255 d + 109, 1197) >> 2;
// chroma: 128 + f(max(x - 128, 0)) - f(max(128 - x, 0)) with f(a) = 255 a / 224 = mulhi(255 a, 4681) >> 4,
// which truncates toward zero on both sides of 128 as the table does; the final pack clamps to 0..255.
__m128i stretch_luma(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  // The saturating subtraction and the minimum bring d to 0..219, so 255 * d + 109 is at most
  // 55954. That fits a 16-bit lane only as an unsigned number, hence the unsigned mulhi.
  const __m128i d = _mm_min_epu8(_mm_subs_epu8(x, _mm_set1_epi8(16)), _mm_set1_epi8(static_cast<char>(219)));
  const auto half = [](__m128i d16) {
    const __m128i n = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_set1_epi16(255)), _mm_set1_epi16(109));
    return _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(1197)), 2);
  };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(d, zero)), half(_mm_unpackhi_epi8(d, zero)));
}

__m128i stretch_chroma(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mid = _mm_set1_epi8(static_cast<char>(128));
  // At least one of the two is zero for each byte. For an input of 0, below is 128 and f gives
  // 145, so the lane holds 128 - 145 = -17, which the pack turns into 0.
  const __m128i above = _mm_subs_epu8(x, mid), below = _mm_subs_epu8(mid, x);
  const auto f = [](__m128i a16) {
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(a16, _mm_set1_epi16(255)), _mm_set1_epi16(4681)), 4);
  };
  const auto half = [&](__m128i a, __m128i b) { return _mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(128), f(a)), f(b)); };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(above, zero), _mm_unpacklo_epi8(below, zero)),
                          half(_mm_unpackhi_epi8(above, zero), _mm_unpackhi_epi8(below, zero)));
}
#endif
}  // namespace

const Yuy2Tables& yuy2_tables(bool expand) {
  static const Yuy2Tables plain = make_tables(false);
  static const Yuy2Tables stretched = make_tables(true);
  return expand ? stretched : plain;
}

void yuy2_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t pairs,
                    bool expand, std::uint8_t* out) {
  const Yuy2Tables& t = yuy2_tables(expand);
  for (std::size_t k = 0; k < pairs; ++k) {
    out[4 * k] = t.luma[y[2 * k]];
    out[4 * k + 1] = t.chroma[u[k]];
    out[4 * k + 2] = t.luma[y[2 * k + 1]];
    out[4 * k + 3] = t.chroma[v[k]];
  }
}

void yuy2_row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t pairs, bool expand,
              std::uint8_t* out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  // Eight pairs at a time: 16 luma bytes, 8 of each chroma, 32 bytes out.
  for (; k + 8 <= pairs; k += 8) {
    __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * k));
    __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + k)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + k)));
    if (expand) {
      luma = stretch_luma(luma);
      uv = stretch_chroma(uv);
    }
    // luma starts with Y0 Y1 and uv with U0 V0, so interleaving them yields Y0 U0 Y1 V0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_unpacklo_epi8(luma, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k + 16), _mm_unpackhi_epi8(luma, uv));
  }
#endif
  // k carries over: of 683 pairs, 680 are done above and 3 are left; without SSE2 k is 0 and the
  // whole row comes here.
  yuy2_row_plain(y + 2 * k, u + k, v + k, pairs - k, expand, out + 4 * k);
}

std::size_t yuy2_bytes(const decode::DecodedPicture& p) {
  const std::size_t w = p.width & ~1u, h = p.height;
  const std::size_t pairs = w / 2;
  // Has to come before the size checks, where h - 1 and crows - 1 would wrap for a height of 0. A
  // width of 1 rounds down to 0 and gives no output either.
  if (w == 0 || h == 0) return 0;
  const std::size_t crows = (h + 1) / 2;
  if (p.luma_stride < w || p.chroma_stride < pairs) return 0;
  if (p.y.size() < (h - 1) * p.luma_stride + w) return 0;
  if (p.u.size() < (crows - 1) * p.chroma_stride + pairs || p.v.size() < (crows - 1) * p.chroma_stride + pairs) {
    return 0;
  }
  return h * w * 2;
}

bool i420_to_yuy2_into(const decode::DecodedPicture& p, bool expand, std::span<std::uint8_t> out) {
  const std::size_t bytes = yuy2_bytes(p);
  if (bytes == 0 || out.size() < bytes) return false;
  const std::size_t w = p.width & ~1u, h = p.height;
  for (std::size_t r = 0; r < h; ++r) {
    yuy2_row(p.y.data() + r * p.luma_stride, p.u.data() + (r / 2) * p.chroma_stride,
             p.v.data() + (r / 2) * p.chroma_stride, w / 2, expand, out.data() + r * w * 2);
  }
  return true;
}

std::vector<std::uint8_t> i420_to_yuy2(const decode::DecodedPicture& p, bool expand) {
  std::vector<std::uint8_t> out(yuy2_bytes(p));
  if (!out.empty()) i420_to_yuy2_into(p, expand, out);
  return out;
}

}  // namespace decode
