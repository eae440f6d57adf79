/*
 * Divides the inner part of a screen box into 6-pixel cells, marks those that look coloured or
 * dark and lie on no read item, and turns groups of marked cells into photo and sticker
 * rectangles. The marks are grouped by flood fill, close groups are merged, thin sides are
 * trimmed, and size, shape and fill then decide the list. The grid stays fixed once marked, so
 * trimming and the final fill test count the same cells through count_marked_cells. Groups live in
 * cell coordinates and become frame pixels only when a result is stored.
 */
#include "phone/picture_boxes.h"

#include <algorithm>

#include "phone/probes.h"

namespace phone {

namespace {

// Bounds in grid cells, both ends included, so a width is maxc - minc + 1. The brace initialisers
// below depend on this field order.
struct Component {
  std::uint32_t minc, minr, maxc, maxr, count;
};

// True when the boxes overlap or leave at most one empty cell between them on both axes: with
// a.maxc = 5, b.minc = 7 is close and 8 is not.
bool close(const Component& a, const Component& b) {
  return b.minc <= a.maxc + 2 && b.minr <= a.maxr + 2 && a.minc <= b.maxc + 2 && a.minr <= b.maxr + 2;
}

}  // namespace

// The size check only stops reads past the end of the grid. A column at or beyond `cols` would
// count cells of the next row, so c1 must stay below `cols`. Reversed bounds give 0.
std::uint32_t count_marked_cells(const std::vector<std::uint8_t>& grid, std::uint32_t cols, std::uint32_t r0,
                                 std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
  std::uint32_t n = 0;
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c) {
      const std::size_t i = std::size_t{r} * cols + c;
      if (i < grid.size() && grid[i] != 0) ++n;
    }
  }
  return n;
}

PictureBoxes find_picture_boxes(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                const std::vector<PhoneItem>& items) {
  PictureBoxes out;
  if (!detail::frame_fits(frame, width, height) || width == 0 || height == 0) return out;
  // Leaves out a margin of a fortieth on each side: a box 400 wide starts 10 pixels in and keeps
  // 380. The sums are 64-bit so that a large x or y cannot wrap.
  const std::uint64_t x0 = std::uint64_t{box.x} + box.w / 40, y0 = std::uint64_t{box.y} + box.h / 40;
  const std::uint32_t ww = box.w - box.w / 20, hh = box.h - box.h / 20;
  // Below 48 pixels there would be fewer than 8 cells on a side; this also keeps cw and ch above
  // zero.
  if (ww < 48 || hh < 48) return out;

  // Darkness threshold from the 75th-percentile luma of a 7 x 11 sample grid; samples off the frame are skipped.
  std::vector<std::uint32_t> samples;
  for (std::uint64_t j = 1; j <= 11; ++j) {
    const std::uint64_t row = y0 + j * hh / 12;
    for (std::uint64_t k = 1; k <= 7; ++k) {
      const std::uint64_t col = x0 + k * ww / 8;
      if (row >= height || col >= width) continue;
      samples.push_back(luma_at(frame, width, static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)));
    }
  }
  // t is luma times 100, which keeps the 62 % test in integers. The starting value equals a 75th
  // percentile of 200 and stays when no sample lies on the frame.
  std::uint64_t t = 12400;
  if (!samples.empty()) {
    std::sort(samples.begin(), samples.end());
    // With all 77 samples present this takes index 57. A value of 200 gives 12400, so luma 123
    // counts as dark and 124 does not.
    t = 62 * std::uint64_t{samples[samples.size() * 3 / 4]};
  }

  // Up to 5 pixels left over at the right and bottom belong to no cell.
  const std::uint32_t cw = ww / 6, ch = hh / 6;
  std::vector<std::uint8_t> grid(std::size_t{cw} * ch, 0);
  // Tells whether the cell with top-left pixel (px, py) belongs to an item. Signed 64-bit values
  // let an avatar offset point left of or above the item.
  auto on_item = [&](std::int64_t px, std::int64_t py) {
    for (const auto& it : items) {
      const std::int64_t bx = it.rect.x, by = it.rect.y, bw = it.rect.w, bh = it.rect.h;
      // Covers cells that reach or touch the item's rectangle, from bx - 6 to bx + bw, and
      // likewise vertically.
      if (px + 6 >= bx && px + 3 <= bx + bw + 3 && py + 6 >= by && py + 3 <= by + bh + 3) return true;
      if (it.avatar) {
        const std::int64_t ax = bx + it.avatar->dx, ay = by + it.avatar->dy, s = it.avatar->size;
        // For the avatar square the cell's centre decides, not its border.
        if (px + 3 >= ax && px + 3 <= ax + s && py + 3 >= ay && py + 3 <= ay + s) return true;
      }
    }
    return false;
  };
  static constexpr int kSample[5][2] = {{1, 1}, {4, 1}, {1, 4}, {4, 4}, {2, 3}};
  for (std::uint32_t r = 0; r < ch; ++r) {
    for (std::uint32_t c = 0; c < cw; ++c) {
      const std::int64_t px = static_cast<std::int64_t>(x0) + 6 * std::int64_t{c};
      const std::int64_t py = static_cast<std::int64_t>(y0) + 6 * std::int64_t{r};
      if (on_item(px, py)) continue;
      int hits = 0;
      for (const auto& s : kSample) {
        // A cell that reaches past the frame reads the nearest edge pixel instead, so no sample
        // goes out of bounds.
        const Rgb p = detail::pixel_clamped(frame, width, height, px + s[0], py + s[1]);
        if (spread(p) > 30 || std::uint64_t{luma(p)} * 100 < t) ++hits;
      }
      if (hits >= 3) grid[std::size_t{r} * cw + c] = 1;
    }
  }

  // 4-connected components, in the order they are found.
  std::vector<Component> comps;
  std::vector<std::uint8_t> seen(grid.size(), 0);
  // An explicit stack keeps a large area from becoming deep recursion.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t r = 0; r < ch; ++r) {
    for (std::uint32_t c = 0; c < cw; ++c) {
      const std::size_t i = std::size_t{r} * cw + c;
      if (grid[i] == 0 || seen[i] != 0) continue;
      Component comp{c, r, c, r, 0};
      seen[i] = 1;
      stack.assign(1, {c, r});
      while (!stack.empty()) {
        const auto [cc, rr] = stack.back();
        stack.pop_back();
        ++comp.count;
        comp.minc = std::min(comp.minc, cc);
        comp.maxc = std::max(comp.maxc, cc);
        comp.minr = std::min(comp.minr, rr);
        comp.maxr = std::max(comp.maxr, rr);
        static constexpr int kNext[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& n : kNext) {
          const std::int64_t nc = std::int64_t{cc} + n[0], nr = std::int64_t{rr} + n[1];
          // Checked before the index is formed; otherwise a step past the right edge would land on
          // the next row's first cell.
          if (nc < 0 || nr < 0 || nc >= cw || nr >= ch) continue;
          const std::size_t j = static_cast<std::size_t>(nr) * cw + static_cast<std::size_t>(nc);
          if (grid[j] == 0 || seen[j] != 0) continue;
          // Marked when pushed, not when popped: a cell with two marked neighbours would otherwise
          // enter the stack and the count twice.
          seen[j] = 1;
          stack.emplace_back(static_cast<std::uint32_t>(nc), static_cast<std::uint32_t>(nr));
        }
      }
      comps.push_back(comp);
    }
  }

  // Merge close components until no pair is close.
  for (bool merged = true; merged;) {
    // After each merge the search starts again from the first pair, because the grown box may now
    // be close to one that was compared earlier. Each merge removes one component, so the loop
    // ends.
    merged = false;
    for (std::size_t a = 0; a < comps.size() && !merged; ++a) {
      for (std::size_t b = a + 1; b < comps.size(); ++b) {
        if (!close(comps[a], comps[b])) continue;
        comps[a] = {std::min(comps[a].minc, comps[b].minc), std::min(comps[a].minr, comps[b].minr),
                    std::max(comps[a].maxc, comps[b].maxc), std::max(comps[a].maxr, comps[b].maxr),
                    comps[a].count + comps[b].count};
        comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(b));
        merged = true;
        break;
      }
    }
  }

  for (auto comp : comps) {
    // Drops one outer row or column per pass while less than half of it is marked: of 10 cells, 4
    // marked go and 5 stay. Each cut changes the length of the other sides, so all four are tested
    // afresh. Stopping below 2 cells on either side keeps the unsigned bounds from crossing.
    while (comp.maxc - comp.minc + 1 >= 2 && comp.maxr - comp.minr + 1 >= 2) {
      const std::uint32_t wcells = comp.maxc - comp.minc + 1, hcells = comp.maxr - comp.minr + 1;
      if (count_marked_cells(grid, cw, comp.minr, comp.minr, comp.minc, comp.maxc) * 10 < 5 * wcells) {
        ++comp.minr;
      } else if (count_marked_cells(grid, cw, comp.maxr, comp.maxr, comp.minc, comp.maxc) * 10 < 5 * wcells) {
        --comp.maxr;
      } else if (count_marked_cells(grid, cw, comp.minr, comp.maxr, comp.minc, comp.minc) * 10 < 5 * hcells) {
        ++comp.minc;
      } else if (count_marked_cells(grid, cw, comp.minr, comp.maxr, comp.maxc, comp.maxc) * 10 < 5 * hcells) {
        --comp.maxc;
      } else {
        break;
      }
    }
    const std::uint64_t j = comp.maxc - comp.minc + 1, v = comp.maxr - comp.minr + 1;
    // Counted again over the trimmed box, and including any marked cell inside it, whichever
    // component it came from.
    const std::uint64_t k = count_marked_cells(grid, cw, comp.minr, comp.maxr, comp.minc, comp.maxc);
    const std::uint64_t px = x0 + 6 * std::uint64_t{comp.minc}, py = y0 + 6 * std::uint64_t{comp.minr};
    // In a grid 60 cells wide and 96 high, a photo needs at least 12 columns, 6 rows and half its
    // cells marked.
    if (5 * j >= cw && 16 * v >= ch && 100 * k >= 50 * v * j) {
      out.photos.push_back({static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
                            static_cast<std::uint32_t>(6 * j), static_cast<std::uint32_t>(6 * v)});
    } else if (20 * j >= cw && 6 * j <= cw && 10 * v >= 7 * j && 7 * v <= 10 * j && 100 * k >= 45 * v * j) {
      // Grown by 2 pixels on each side, hence the 4 in the size. Near the frame's origin the
      // position stops at 0 while the size keeps the full 4.
      out.stickers.push_back({static_cast<std::uint32_t>(px >= 2 ? px - 2 : 0),
                              static_cast<std::uint32_t>(py >= 2 ? py - 2 : 0), static_cast<std::uint32_t>(6 * j + 4),
                              static_cast<std::uint32_t>(6 * v + 4)});
    }
  }
  sort_points_yx(out.photos);
  sort_points_yx(out.stickers);
  return out;
}

}  // namespace phone
