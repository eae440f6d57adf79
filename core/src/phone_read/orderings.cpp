#include "phone_read/orderings.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace phone_read {

namespace {

// A key whose signed order is IEEE 754 totalOrder.
std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::int32_t distance(const Colour& a, const Colour& r) {
  return std::abs(a.r - r.r) + std::abs(a.g - r.g) + std::abs(a.b - r.b);
}

}  // namespace

void sort_colours_by_luma_desc(std::vector<Colour>& colours) {
  std::sort(colours.begin(), colours.end(),
            [](const Colour& a, const Colour& b) { return weighted_luma(a) > weighted_luma(b); });
}

void sort_colours_by_distance(std::vector<Colour>& colours, const Colour& reference) {
  std::sort(colours.begin(), colours.end(), [&reference](const Colour& a, const Colour& b) {
    return distance(a, reference) > distance(b, reference);
  });
}

void sort_pairs_desc(std::vector<ToneSample>& samples) {
  std::sort(samples.begin(), samples.end(),
            [](const ToneSample& a, const ToneSample& b) { return a.luma > b.luma; });
}

void sort_f64_desc(std::vector<double>& values) {
  std::stable_sort(values.begin(), values.end(),
                   [](double a, double b) { return total_order_key(a) > total_order_key(b); });
}

}  // namespace phone_read
