/*
 * Finds light text on a dark ground, and the box drawn around a text block. The band search
 * narrows by rows, then by columns within those rows, then checks the backing. The box search
 * walks outwards from the block, left side first, because the left margin limits or stands in for
 * the other edges; rows are measured only once both sides are settled, as their medians run
 * between the sides.
 */
#include "ocr/text_bands.h"

#include <algorithm>
#include <cstdlib>

#include "base/median.h"
#include "ocr/light_rows.h"

namespace ocr {
namespace {

// No bounds are checked: callers must have tested picture_fits and kept x and y inside the
// picture.
inline const std::uint8_t* pixel(const RgbaPicture& p, std::int64_t x, std::int64_t y) {
  return &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
}

// The weights add up to 1000, so a grey pixel is light from 165 upwards: 165000 passes, 164000
// does not.
inline bool light(const std::uint8_t* p) { return 299 * p[0] + 587 * p[1] + 114 * p[2] > 164999; }

inline int luma(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

inline int brightest(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

}  // namespace

std::vector<PixelRect> find_text_bands(const RgbaPicture& picture, std::uint32_t min_height,
                                       std::uint32_t max_height) {
  std::vector<PixelRect> bands;
  const std::int64_t W = picture.width, H = picture.height;
  if (W < 16 || H < 8 || !picture_fits(picture)) return bands;

  std::vector<int> row_count(static_cast<std::size_t>(H), 0);
  for (std::int64_t y = 0; y < H; ++y)
    for (std::int64_t x = 0; x < W; x += 2) row_count[static_cast<std::size_t>(y)] += light(pixel(picture, x, y));
  auto busy = [&](std::int64_t y) { return row_count[static_cast<std::size_t>(y)] >= 4; };

  std::vector<std::int64_t> cols(static_cast<std::size_t>(W));
  for (std::int64_t y = 0; y < H;) {
    if (!busy(y)) {
      ++y;
      continue;
    }
    // The band: from f to the last busy row m before three quiet rows in a row.
    const std::int64_t f = y;
    std::int64_t m = f, quiet = 0, r = f;
    for (; r < H; ++r) {
      if (busy(r)) {
        m = r;
        quiet = 0;
      } else if (++quiet == 3) {
        break;
      }
    }
    // Row r is already known to be quiet, so the search goes on behind it. Gaps of one or two
    // quiet rows stay inside a band.
    y = r + 1;
    const std::int64_t o = m - f + 1;
    if (o < min_height || o > max_height) continue;

    for (std::int64_t x = 0; x < W; ++x) {
      std::int64_t n = 0;
      for (std::int64_t yy = f; yy <= m; ++yy) n += light(pixel(picture, x, yy));
      cols[static_cast<std::size_t>(x)] = n;
    }
    // Runs of columns with light pixels, bridging empty gaps of at most 3 x o columns; the heaviest run wins, the
    // later one on a tie.
    std::int64_t best_first = -1, best_last = -1, best_sum = -1;
    for (std::int64_t x = 0; x < W;) {
      if (cols[static_cast<std::size_t>(x)] == 0) {
        ++x;
        continue;
      }
      const std::int64_t first = x;
      std::int64_t last = x, sum = 0, c = x;
      for (; c < W; ++c) {
        if (cols[static_cast<std::size_t>(c)] > 0) {
          last = c;
          sum += cols[static_cast<std::size_t>(c)];
        } else if (c - last > 3 * o) {
          break;
        }
      }
      x = c + 1;
      if (sum >= best_sum) {
        best_first = first;
        best_last = last;
        best_sum = sum;
      }
    }
    // The run must be long for its height: in a band of 20 rows its first and last columns must
    // lie at least 40 apart.
    if (best_sum < 0 || best_last - best_first < 2 * o) continue;

    // The text must sit on a dark backing.
    std::vector<int> lumas;
    for (std::int64_t yy = f; yy <= m; yy += 2)
      for (std::int64_t x = best_first; x <= best_last; x += 3) lumas.push_back(luma(pixel(picture, x, yy)));
    // While strokes cover less than half of the samples, the median shows the backing rather than
    // the text.
    if (base::upper_median(lumas) > 100) continue;

    // A band 20 rows high is padded by 10 columns and 6 rows on each side, then clipped to the
    // picture.
    const std::int64_t hpad = o / 2, vpad = o / 4 + 1;
    const std::int64_t rx = std::max<std::int64_t>(best_first - hpad, 0);
    const std::int64_t ry = std::max<std::int64_t>(f - vpad, 0);
    const std::int64_t rw = std::min<std::int64_t>(best_last + hpad, W - 1) - rx;
    const std::int64_t rh = std::min<std::int64_t>(m + vpad, H - 1) - ry;
    bands.push_back({static_cast<std::uint32_t>(rx), static_cast<std::uint32_t>(ry), static_cast<std::uint32_t>(rw),
                     static_cast<std::uint32_t>(rh)});
  }
  // Collected from the top down, returned with the lowest band first.
  std::reverse(bands.begin(), bands.end());
  return bands;
}

// Walks the positions in the given order, so callers list them from the block outwards. The
// baseline is the median of entries 1 to 3; entry 0, the one next to the block, takes no part.
std::optional<std::uint32_t> find_edge(const std::vector<std::uint32_t>& positions,
                                       const std::function<int(std::uint32_t)>& value) {
  if (positions.size() < 8) return std::nullopt;
  int b[3] = {value(positions[1]), value(positions[2]), value(positions[3])};
  std::sort(b, b + 3);
  const int baseline = b[1];
  int run = 0;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    // Three deviating values in a row are needed, so a line one or two positions thin is passed
    // over. The first of the three is returned: hits at k 5, 6 and 7 give positions[5].
    if (std::abs(value(positions[k]) - baseline) >= 14) {
      if (++run == 3) return positions[k - 2];
    } else {
      run = 0;
    }
  }
  return std::nullopt;
}

int column_median(const RgbaPicture& picture, std::uint32_t col, std::uint32_t top, std::uint32_t bottom) {
  if (col >= picture.width || !picture_fits(picture)) return 0;
  std::vector<int> v;
  for (std::uint32_t y = top; y < bottom && y < picture.height; ++y) v.push_back(brightest(pixel(picture, col, y)));
  return base::upper_median(v);
}

int row_median(const RgbaPicture& picture, std::uint32_t row, std::uint32_t left, std::uint32_t right) {
  if (row >= picture.height || !picture_fits(picture)) return 0;
  std::vector<int> v;
  for (std::uint64_t x = left; x < right && x < picture.width; x += 2)
    v.push_back(brightest(pixel(picture, static_cast<std::int64_t>(x), row)));
  return base::upper_median(v);
}

std::optional<PixelRect> find_game_box(const RgbaPicture& picture, const PixelRect& block, std::uint32_t text_height) {
  const std::int64_t W = picture.width, H = picture.height;
  if (W == 0 || H == 0 || block.w == 0 || block.h == 0 || !picture_fits(picture)) return std::nullopt;
  const std::int64_t x = block.x, y = block.y, w = block.w, h = block.h;
  if (y >= H || x >= W) return std::nullopt;
  const std::int64_t a = text_height >= 5 ? text_height : 4;
  // At a text height of 20 each edge is sought within 60 pixels. A block with fewer than 8 columns
  // to its left gets no box, as the edge search needs 8 positions.
  const std::int64_t S = 3 * a;
  const std::int64_t Rt = std::min(x + w, W);
  const std::int64_t B = std::min(y + h, H);
  const auto u32 = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
  const auto C = [&](std::int64_t c) { return column_median(picture, u32(c), u32(y), u32(B)); };

  // Left edge.
  std::vector<std::uint32_t> cols;
  for (std::int64_t c = x - 1; c >= std::max<std::int64_t>(x - S, 0); --c) cols.push_back(u32(c));
  const auto left = find_edge(cols, [&](std::uint32_t c) { return C(c); });
  if (!left) return std::nullopt;
  const std::int64_t e = *left;
  // Column e is the first one outside, so X is the margin between box and block: x 100 and e 79
  // give 20. For a text height of 20 it must lie between 6 and 50.
  const std::int64_t X = std::max<std::int64_t>(x - (e + 1), 0);
  if (static_cast<double>(X) < 0.3 * static_cast<double>(a) || static_cast<double>(X) > 2.5 * static_cast<double>(a))
    return std::nullopt;

  // Right edge; a far one is replaced by the left margin, mirrored.
  cols.clear();
  for (std::int64_t c = Rt; c < std::min(Rt + S, W); ++c) cols.push_back(u32(c));
  std::int64_t R = std::min(Rt + X, W);
  if (const auto right = find_edge(cols, [&](std::uint32_t c) { return C(c); }); right && *right - Rt <= 2 * X + 4)
    R = *right;

  // Refinement: the first column whose median is closer to the inside than to the outside.
  std::int64_t L = e + 1;
  {
    // Columns a little further out and in serve as references: with 20 outside and 60 inside, a
    // median of 45 counts as inside and 35 does not. If no column qualifies, e + 1 stays.
    const int O = C(std::max<std::int64_t>(e - 3, 0)), I = C(std::min(e + 5, W - 1));
    for (std::int64_t c = std::max<std::int64_t>(e - 2, 0); c <= std::min(e + 4, W - 1); ++c) {
      if (std::abs(C(c) - I) < std::abs(C(c) - O)) {
        L = c;
        break;
      }
    }
  }
  std::int64_t R2 = R;
  {
    // The mirror image: R is the first column outside, the scan runs inwards, and R2 ends one past
    // the last inside column.
    const int I = C(std::max<std::int64_t>(R - 5, 0)), O = C(std::min(R + 3, W - 1));
    for (std::int64_t c = std::min(R + 3, W) - 1; c >= std::max<std::int64_t>(R - 4, 0); --c) {
      if (std::abs(C(c) - I) < std::abs(C(c) - O)) {
        R2 = c + 1;
        break;
      }
    }
  }
  if (R2 <= L) return std::nullopt;

  const auto Rm = [&](std::uint32_t row) { return row_median(picture, row, u32(L), u32(R2)); };
  // Bottom edge.
  std::vector<std::uint32_t> rows;
  for (std::int64_t r = B; r < std::min(B + S, H); ++r) rows.push_back(u32(r));
  // Without a usable edge the bottom lies three fifths of the left margin below the block, 12 rows
  // for a margin of 20.
  std::int64_t bottom = std::min(B + 3 * X / 5, H);
  if (const auto q = find_edge(rows, Rm); q && *q - B <= 2 * X + 4) bottom = *q;
  // Top edge, without a distance check.
  rows.clear();
  for (std::int64_t r = y - 1; r >= std::max<std::int64_t>(y - S, 0); --r) rows.push_back(u32(r));
  std::int64_t top = std::max<std::int64_t>(y - 3 * X / 5, 0);
  // The row found lies outside the box, hence the + 1; the bottom needs none because it is
  // exclusive.
  if (const auto q = find_edge(rows, Rm)) top = std::int64_t{*q} + 1;

  if (bottom <= top) return std::nullopt;
  return PixelRect{u32(L), u32(top), u32(R2 - L), u32(bottom - top)};
}

}  // namespace ocr
