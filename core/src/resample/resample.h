#pragma once
// The program's one picture scaler. A separable resampler: every output sample is a weighted sum of the input
// samples under the filter, centred on the output sample's centre mapped into the input; when the picture shrinks the
// filter widens by the reduction, so every input sample counts. At the edges the window is cut and its weights
// normalised again. Sums are in fixed point, so a channel comes out the same whatever the number of channels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace resample {

enum class Filter {
  triangle,     // bilinear: support 1
  catmull_rom,  // the cubic with B = 0, C = 1/2: support 2
  lanczos3,     // sinc windowed by sinc, 3 lobes: support 3
};

// Scales a picture of `channels` bytes a pixel (1 to 8) from w x h to exactly out_w x out_h with the filter; the
// result keeps the first `out_channels` of every pixel (0: all), so an RGBA picture can be scaled straight into RGB.
// Filters with negative lobes are clamped to 0..255, also between the vertical and the horizontal pass (as a picture
// scaled in one direction and then in the other). An empty size, more than 8 channels or too few bytes answer a
// zero-filled picture of the output size.
std::vector<std::uint8_t> resize(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                 std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                 Filter filter = Filter::triangle, std::uint32_t out_channels = 0);

// Where resize_rows reads its picture: the `w * channels` bytes of row y. `slot` tells apart the rows that one output
// row needs at once (0, 1, ...); a row handed out for a slot is read until that slot is asked again.
using RowReader = std::function<const std::uint8_t*(std::uint32_t y, std::size_t slot)>;

// Where the bytes that a reader hands out for row y come from (it may hand out copies made from them), so that the
// rows of the next output row are fetched into the cache while one is made. Nothing is read through it.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y)>;

// Output rows [first_row, end_row) of resize of the w x h picture that `rows` reads, written to `out` (out_w times
// the kept channels bytes a row, first_row's first). Parts of a picture scaled this way make the bytes of the whole.
// With a `source`, the rows are fetched ahead of their use.
void resize_rows(const RowReader& rows, std::uint32_t w, std::uint32_t h, std::uint32_t channels, std::uint32_t out_w,
                 std::uint32_t out_h, std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out,
                 Filter filter = Filter::triangle, std::uint32_t out_channels = 0, const RowSource& source = {});

// The same without the triangle filter's fast path for exact halvings (which gives the same bytes); for tests.
std::vector<std::uint8_t> resize_general(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                         Filter filter = Filter::triangle, std::uint32_t out_channels = 0);

// The same without the wide-vector path of exact RGBA halvings (which gives the same bytes); for tests.
std::vector<std::uint8_t> resize_baseline(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                          std::uint32_t channels, std::uint32_t out_w, std::uint32_t out_h,
                                          Filter filter = Filter::triangle, std::uint32_t out_channels = 0);

// Whether this processor takes the wide-vector path (AVX2).
bool wide_vectors();

// The filter's weight at distance x (in input samples of an enlargement); 0 at and beyond its support.
double kernel(Filter filter, double x);

// The filter's support: 1, 2 or 3.
double support(Filter filter);

}  // namespace resample
