#pragma once
// Orderings of the phone conversation reader's colour probes.

#include <cstdint>
#include <vector>

namespace phone_read {

struct Colour {
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
};

// A sample of the screen tone: weighted brightness 3R + 6G + B, and blue minus red.
struct ToneSample {
  std::int32_t luma = 0;
  std::int32_t blue_red = 0;
};

inline std::int32_t weighted_luma(const Colour& c) { return 3 * c.r + 6 * c.g + c.b; }

// Brightest first; colours of equal brightness in any order.
void sort_colours_by_luma_desc(std::vector<Colour>& colours);

// Farthest from the reference (sum of channel differences) first; equal distances in any order.
void sort_colours_by_distance(std::vector<Colour>& colours, const Colour& reference);

// Brightest first by weighted brightness alone; equal brightness in any order.
void sort_pairs_desc(std::vector<ToneSample>& samples);

// Largest first by IEEE 754 totalOrder; equal values keep their order.
void sort_f64_desc(std::vector<double>& values);

}  // namespace phone_read
