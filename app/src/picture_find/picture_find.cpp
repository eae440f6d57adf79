/*
 * Locates movement by reducing each picture to a grid of block brightness means and comparing
 * neighbouring pictures. find_moving_area marks the changed blocks, grows them so that near ones
 * join, picks the largest joined region and tightens its box to the changed blocks inside.
 * trim_dark_borders then cuts dark edges off that box, judged on the last picture, and the result
 * is turned into fractions. No state is kept between calls.
 */
#include "picture_find/picture_find.h"

#include <algorithm>
#include <cmath>

namespace picture_find {
namespace {

// The weights add up to 1, so the result runs from 0 to 255; the alpha byte is ignored.
inline double luma(const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// The index is computed in 64 bits so that large pictures don't wrap. Nothing is checked here:
// callers must keep x and y inside a picture that passed picture_fits.
inline const std::uint8_t* pixel(const ocr::RgbaPicture& pic, std::uint32_t x, std::uint32_t y) {
  return pic.rgba.data() + (std::uint64_t{y} * pic.width + x) * 4;
}

inline bool dark(const ocr::RgbaPicture& pic, std::uint32_t x, std::uint32_t y) { return luma(pixel(pic, x, y)) < 16.0; }

}  // namespace

std::vector<double> block_luma_means(const ocr::RgbaPicture& pic, std::uint32_t cols, std::uint32_t rows) {
  std::vector<double> means;
  // An empty result means the picture is too short for its size or the grid is larger than the
  // picture.
  if (!ocr::picture_fits(pic) || std::uint64_t{cols} * 8 > pic.width || std::uint64_t{rows} * 8 > pic.height) {
    return means;
  }
  means.resize(std::size_t{cols} * rows);
  for (std::uint32_t by = 0; by < rows; ++by) {
    for (std::uint32_t bx = 0; bx < cols; ++bx) {
      double sum = 0.0;
      for (std::uint32_t dy = 0; dy < 8; dy += 2) {
        const std::uint8_t* row = pixel(pic, bx * 8, by * 8 + dy);
        // Steps two pixels (8 bytes) at a time; 4 columns by 4 rows give the 16 samples divided by
        // below.
        for (std::uint32_t dx = 0; dx < 8; dx += 2) sum += luma(row + dx * 4);
      }
      means[std::size_t{by} * cols + bx] = sum / 16.0;
    }
  }
  return means;
}

PixRect trim_dark_borders(const ocr::RgbaPicture& pic, PixRect r) {
  // Nothing is trimmed here; a rectangle starting outside the picture gets a zero side.
  if (!ocr::picture_fits(pic) || r.x >= pic.width || r.y >= pic.height) {
    r.w = r.x >= pic.width ? 0 : std::min(r.w, pic.width - r.x);
    r.h = r.y >= pic.height ? 0 : std::min(r.h, pic.height - r.y);
    return r;
  }
  std::uint32_t x = r.x, y = r.y;
  std::uint32_t w = std::min(r.w, pic.width - x), h = std::min(r.h, pic.height - y);
  // Both tests look at every second pixel and capture x, y, w and h by reference, so rows are
  // judged only across the columns left after the side trimming.
  const auto column_dark = [&](std::uint32_t cx) {
    for (std::uint32_t yy = y; yy < y + h; yy += 2) {
      if (!dark(pic, cx, yy)) return false;
    }
    return true;
  };
  const auto row_dark = [&](std::uint32_t ry) {
    for (std::uint32_t xx = x; xx < x + w; xx += 2) {
      if (!dark(pic, xx, ry)) return false;
    }
    return true;
  };
  // An entirely dark rectangle 40 wide loses 24 columns on the left, reaches 16, and loses none on
  // the right.
  if (w >= 17) {
    while (w > 16 && column_dark(x)) {
      ++x;
      --w;
    }
    while (w > 16 && column_dark(x + w - 1)) --w;
  }
  if (h >= 17) {
    while (h > 16 && row_dark(y)) {
      ++y;
      --h;
    }
    while (h > 16 && row_dark(y + h - 1)) --h;
  }
  return PixRect{x, y, w, h};
}

std::optional<FracRect> find_moving_area(const std::vector<ocr::RgbaPicture>& pictures) {
  if (pictures.size() < 2) return std::nullopt;
  const std::uint32_t width = pictures[0].width, height = pictures[0].height;
  if (width < 64 || height < 64) return std::nullopt;
  for (const ocr::RgbaPicture& p : pictures) {
    if (p.width != width || p.height != height || !ocr::picture_fits(p)) return std::nullopt;
  }
  // Rounding down leaves out the remainder: a width of 1366 gives 170 blocks, and the last 6
  // columns are never compared.
  const std::uint32_t cols = width / 8, rows = height / 8;
  const std::size_t n = std::size_t{cols} * rows;

  // Blocks whose mean luma changed by more than 4 between neighbouring pictures.
  std::vector<std::uint8_t> changed(n, 0);
  std::vector<double> prev = block_luma_means(pictures[0], cols, rows);
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    std::vector<double> cur = block_luma_means(pictures[i], cols, rows);
    for (std::size_t b = 0; b < n; ++b) {
      // Marks add up over all pairs, so one change anywhere in the series is enough. A difference
      // of exactly 4 doesn't count.
      if (std::abs(cur[b] - prev[b]) > 4.0) changed[b] = 1;
    }
    prev = std::move(cur);
  }

  // Each changed block and its eight neighbours.
  std::vector<std::uint8_t> grown(n, 0);
  // Written to a second mask, as growing in place would spread without end. Changed blocks in
  // columns 3 and 6 of a row grow to 2-4 and 5-7 and so join.
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      if (!changed[std::size_t{r} * cols + c]) continue;
      const std::uint32_t r0 = r > 0 ? r - 1 : 0, r1 = std::min(rows - 1, r + 1);
      const std::uint32_t c0 = c > 0 ? c - 1 : 0, c1 = std::min(cols - 1, c + 1);
      for (std::uint32_t rr = r0; rr <= r1; ++rr) {
        for (std::uint32_t cc = c0; cc <= c1; ++cc) grown[std::size_t{rr} * cols + cc] = 1;
      }
    }
  }

  // The largest 4-connected region of the grown mask (the first found wins a tie), with an explicit stack.
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::size_t> stack;
  std::size_t best_count = 0;
  std::uint32_t br0 = 0, br1 = 0, bc0 = 0, bc1 = 0;
  for (std::size_t start = 0; start < n; ++start) {
    if (!grown[start] || seen[start]) continue;
    std::size_t count = 0;
    std::uint32_t r0 = rows, r1 = 0, c0 = cols, c1 = 0;
    stack.clear();
    stack.push_back(start);
    seen[start] = 1;
    while (!stack.empty()) {
      const std::size_t b = stack.back();
      stack.pop_back();
      ++count;
      const auto r = static_cast<std::uint32_t>(b / cols), c = static_cast<std::uint32_t>(b % cols);
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
      const auto push = [&](std::size_t nb) {
        if (grown[nb] && !seen[nb]) {
          // Marked when pushed, not when popped, so a block is stacked and counted once.
          seen[nb] = 1;
          stack.push_back(nb);
        }
      };
      if (c > 0) push(b - 1);
      if (c + 1 < cols) push(b + 1);
      if (r > 0) push(b - cols);
      if (r + 1 < rows) push(b + cols);
    }
    if (count > best_count) {
      best_count = count;
      br0 = r0;
      br1 = r1;
      bc0 = c0;
      bc1 = c1;
    }
  }
  if (best_count == 0) return std::nullopt;

  // The changed blocks inside the region's bounding box.
  std::uint32_t r0 = rows, r1 = 0, c0 = cols, c1 = 0;
  bool any = false;
  // Removes the margin that growing added. Changed blocks of another region count too if they lie
  // in this box.
  for (std::uint32_t r = br0; r <= br1; ++r) {
    for (std::uint32_t c = bc0; c <= bc1; ++c) {
      if (!changed[std::size_t{r} * cols + c]) continue;
      any = true;
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
    }
  }
  if (!any) return std::nullopt;
  // The share is that of the whole box, unchanged blocks included. In a 160 x 90 grid, a 40 x 20
  // box is about 0.056 and is rejected, while 80 x 45 is 0.25 and passes.
  const double share = static_cast<double>(r1 - r0 + 1) * static_cast<double>(c1 - c0 + 1) / static_cast<double>(n);
  if (share < 0.08) return std::nullopt;

  PixRect px{c0 * 8, r0 * 8, (c1 - c0 + 1) * 8, (r1 - r0 + 1) * 8};
  px = trim_dark_borders(pictures.back(), px);
  const double W = width, H = height;
  // Dividing by doubles keeps the fractions: x 320 and width 640 in a picture 1280 wide give 0.25
  // and 0.5.
  return FracRect{px.x / W, px.y / H, std::min<double>(px.w, W - px.x) / W, std::min<double>(px.h, H - px.y) / H};
}

}  // namespace picture_find
