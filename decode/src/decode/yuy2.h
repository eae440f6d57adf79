// A console's decoded I420 picture to the YUY2 the capture slots take (Y0 U Y1 V, 2 bytes a pixel), optionally
// stretched from the limited range (luma 16-235, chroma 16-240) to the full range on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/picture.h"

namespace decode {

// The 256-entry tables of one conversion: identity without expanding; with it luma (255 Y - 3971) / 219 and chroma
// 128 + (C - 128) * 255 / 224, truncated toward zero and clamped to 0..255. A picture stretched this way is full range
// from then on.
struct Yuy2Tables {
  std::array<std::uint8_t, 256> luma;
  std::array<std::uint8_t, 256> chroma;
};
const Yuy2Tables& yuy2_tables(bool expand);

// height rows of (width rounded down to even) * 2 bytes; row r takes luma row r and chroma row r / 2. A picture whose
// planes are shorter than its strides and height call for gives an empty result.
std::vector<std::uint8_t> i420_to_yuy2(const decode::DecodedPicture& picture, bool expand);
// The byte count of that result (0 for a picture that gives none).
std::size_t yuy2_bytes(const decode::DecodedPicture& picture);
// The same into the first yuy2_bytes(picture) bytes of `out`, every one of them written; false, writing nothing, when
// the picture gives none or `out` is shorter.
bool i420_to_yuy2_into(const decode::DecodedPicture& picture, bool expand, std::span<std::uint8_t> out);

// One row: `pairs` pixel pairs from y (2 * pairs bytes), u and v (pairs bytes each) to 4 * pairs bytes at out. The
// plain form goes one pair at a time through the tables; the other takes eight pairs at a time where it can, with
// the same bytes as result.
void yuy2_row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t pairs, bool expand,
              std::uint8_t* out);
void yuy2_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t pairs,
                    bool expand, std::uint8_t* out);

}  // namespace decode
