#include "resample/halve_wide.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_RESAMPLE_X86 1
#endif

namespace resample::wide {

#if defined(QV_RESAMPLE_X86)

bool has_avx2() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}

namespace {

// The vertical sums (1, 3, 3, 1) of 8 pixels from byte `at` of the four rows, as 16-bit values: `lo` holds pixels
// 0, 1 | 4, 5 and `hi` pixels 2, 3 | 6, 7 (a pixel's four channels in one 64-bit lane), the order of the byte unpacks.
struct Columns {
  __m256i lo, hi;
};

__attribute__((target("avx2"))) inline Columns column_sums(const std::uint8_t* const* rows, std::size_t at) {
  const __m256i w13 = _mm256_set1_epi16(0x0301);  // rows 0 and 1: bytes times 1 and 3
  const __m256i w31 = _mm256_set1_epi16(0x0103);  // rows 2 and 3: times 3 and 1
  const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + at));
  const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + at));
  const __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + at));
  const __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[3] + at));
  return {_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(r0, r1), w13),
                           _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r2, r3), w31)),
          _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(r0, r1), w13),
                           _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r2, r3), w31))};
}

// Four rounded outputs x .. x + 3 (16-bit, a pixel's channels in each 64-bit lane, in order) from the column sums
// of pixels 2x - 1 .. 2x + 6 (`a`) and of the next eight (`next`, only its first two pixels used). Outputs x and
// x + 2 take the pixels (-1, 0, 1, 2 | 3, 4, 5, 6): the 64-bit lanes (lo.0, lo.1, hi.0, hi.1) of each 128-bit half;
// outputs x + 1 and x + 3 take (1, 2, 3, 4 | 5, 6, 7, 8): (hi.0, hi.1, b.0, b.1) with b the pixels 3, 4 | 7, 8. With
// a window's four lanes (p, q, r, s), an output is (p + s) + 3 (q + r).
__attribute__((target("avx2"))) inline __m256i four_outputs(const Columns& a, const Columns& next) {
  const __m256i b = _mm256_permute2x128_si256(a.lo, next.lo, 0x21);
  const __m256i outer = _mm256_add_epi16(_mm256_unpacklo_epi64(a.lo, a.hi), _mm256_unpackhi_epi64(a.hi, b));
  const __m256i inner = _mm256_add_epi16(_mm256_unpackhi_epi64(a.lo, a.hi), _mm256_unpacklo_epi64(a.hi, b));
  const __m256i sum = _mm256_add_epi16(outer, _mm256_mullo_epi16(inner, _mm256_set1_epi16(3)));
  // (S + 32) >> 6 exactly, as (S * 512 + 2^14) >> 15; S is below 2^14.
  return _mm256_mulhrs_epi16(sum, _mm256_set1_epi16(512));
}

}  // namespace

__attribute__((target("avx2"))) std::uint32_t halve_row_avx2(const std::uint8_t* const* rows,
                                                              const std::uint8_t* const* ahead, std::uint32_t w,
                                                              std::uint32_t from, std::uint32_t to, std::size_t oc,
                                                              std::uint8_t* dst) {
  if (from == 0 || from >= to || (oc != 3 && oc != 4)) return from;
  // Keeps R, G, B of the four pixels of each lane, in its first 12 bytes.
  const __m256i rgb = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                       10, 12, 13, 14, -1, -1, -1, -1);
  // A step reads pixels 2 ox - 1 .. 2 ox + 22 and writes outputs ox .. ox + 7; with 3 bytes an output it also writes
  // 4 bytes of outputs ox + 8 and ox + 9, which lie no further than `to` and are written again after it.
  const std::uint32_t end = oc == 3 ? to - 1 : to;
  const auto fits = [&](std::uint32_t x) { return x + 8 <= end && static_cast<std::uint64_t>(2) * x + 23 <= w; };
  std::uint32_t ox = from;
  if (!fits(ox)) return ox;
  // The two rows that the next output row adds are fetched into the cache while this one is made, a step's 64 bytes
  // of each (one line) a step ahead: the processor's own fetching starts late on every new row.
  const std::uint8_t* next0 = ahead != nullptr ? ahead[0] : nullptr;
  const std::uint8_t* next1 = ahead != nullptr ? ahead[1] : nullptr;
  Columns first = column_sums(rows, (2 * static_cast<std::size_t>(ox) - 1) * 4);
  for (; fits(ox); ox += 8) {
    const std::size_t at = (2 * static_cast<std::size_t>(ox) - 1) * 4;
    if (next0 != nullptr) _mm_prefetch(reinterpret_cast<const char*>(next0 + at + 64), _MM_HINT_T0);
    if (next1 != nullptr) _mm_prefetch(reinterpret_cast<const char*>(next1 + at + 64), _MM_HINT_T0);
    const Columns second = column_sums(rows, at + 32);
    const Columns third = column_sums(rows, at + 64);
    // Bytes of outputs 0, 1, 4, 5 | 2, 3, 6, 7, then in order.
    const __m256i packed = _mm256_packus_epi16(four_outputs(first, second), four_outputs(second, third));
    const __m256i out = _mm256_permute4x64_epi64(packed, 0xD8);
    std::uint8_t* d = dst + static_cast<std::size_t>(ox) * oc;
    if (oc == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    } else {
      // 12 bytes of each half, the second half's 16 written over the first one's last 4 and 4 bytes past the step,
      // which the next output writes again.
      const __m256i kept = _mm256_shuffle_epi8(out, rgb);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(kept));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(kept, 1));
    }
    first = third;
  }
  return ox;
}

#else

bool has_avx2() { return false; }

std::uint32_t halve_row_avx2(const std::uint8_t* const*, const std::uint8_t* const*, std::uint32_t,
                             std::uint32_t from, std::uint32_t, std::size_t, std::uint8_t*) {
  return from;
}

#endif

}  // namespace resample::wide
