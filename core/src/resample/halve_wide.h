#pragma once
// The exact halving of RGBA pictures with the triangle filter on wide vectors, chosen at run time: inside the
// picture every output is the 4 x 4 window of input pixels from (2x - 1, 2y - 1) weighted 1, 3, 3, 1 each way, its
// sum S rounded as (S + 32) >> 6, which is the byte the separable passes give. Private to the resampler.

#include <cstddef>
#include <cstdint>

namespace resample::wide {

// Whether the processor runs the AVX2 path (asked once).
bool has_avx2();

// Outputs [from, to) of one output row, as far as whole steps of 8 go with every read inside the row: the window's
// four input rows (`rows`, w RGBA pixels each), `oc` (3 or 4) bytes an output written at dst + ox * oc. Every output
// in [from, to) is a halving output (its window starts at pixel 2 * ox - 1), and output `to` lies inside the row too:
// the bytes of outputs past the ones written, up to `to`, may be changed and are the caller's to write afterwards.
// Answers the first output not written. `ahead` (two rows, or null) are fetched into the cache on the way.
std::uint32_t halve_row_avx2(const std::uint8_t* const* rows, const std::uint8_t* const* ahead, std::uint32_t w,
                             std::uint32_t from, std::uint32_t to, std::size_t oc, std::uint8_t* dst);

}  // namespace resample::wide
