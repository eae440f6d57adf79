/*
 * Finds strongly coloured patches in a rectangle of an RGBA frame and puts a numbered marker word
 * for each into recognised text lines. find_icons classifies the pixels, flood-fills them into
 * blobs, joins the pieces, filters by size, density and surroundings, and returns boxes in reading
 * order. insert_icon_markers numbers boxes by their position in the list it gets, so that list
 * must keep its order for marker k to mean box k. Boxes are in frame pixels, while the lines have
 * their own origin, which dx and dy bridge.
 */
#include "chat/icon_marks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "chat/orderings.h"

namespace chat {

namespace {

// Rows covered by a line's words; bottom is exclusive, one past the last row.
struct Extent {
  std::int64_t top = 0;
  std::int64_t bottom = 0;
};

Extent extent_of(const std::vector<ocr::OcrWord>& line) {
  // Starts inverted so the first word sets both ends. A line without words would keep top at
  // INT64_MAX, so both callers test for emptiness first.
  Extent e{INT64_MAX, 0};
  for (const ocr::OcrWord& w : line) {
    e.top = std::min<std::int64_t>(e.top, w.y);
    e.bottom = std::max<std::int64_t>(e.bottom, std::int64_t{w.y} + w.h);
  }
  return e;
}

int diff(std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}); }

int distance(const Rgb8& a, const Rgb8& b) { return std::max({diff(a.r, b.r), diff(a.g, b.g), diff(a.b, b.b)}); }

// A working blob: its box relative to the search rectangle (inclusive) and its pixel count.
struct Blob {
  std::int64_t left, top, right, bottom, count;
};

}  // namespace

bool is_icon_pixel(const Rgb8& p, const Rgb8& bg, const Rgb8& fg) {
  if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) <= 70) return false;
  if (distance(p, bg) <= 60 || distance(p, fg) <= 60) return false;
  // Projects the pixel on the line from bg (t = 0) to fg (t = 1) and measures how far off it lies.
  // With white bg and black fg, (200, 40, 40) gives t of about 0.63 and a distance of about 131,
  // so it counts as icon; a grey on the line gives 0.
  const double dir[3] = {double(fg.r) - bg.r, double(fg.g) - bg.g, double(fg.b) - bg.b};
  const double rel[3] = {double(p.r) - bg.r, double(p.g) - bg.g, double(p.b) - bg.b};
  // The floor of 1 keeps the division defined when bg and fg are equal.
  const double len2 = std::max(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1.0);
  const double t = std::clamp((rel[0] * dir[0] + rel[1] * dir[1] + rel[2] * dir[2]) / len2, 0.0, 1.0);
  double d2 = 0;
  for (int k = 0; k < 3; ++k) d2 += (rel[k] - t * dir[k]) * (rel[k] - t * dir[k]);
  return std::sqrt(d2) > 40.0;
}

std::vector<ocr::PixelRect> find_icons(const std::uint8_t* rgba, std::uint64_t byte_len, std::uint32_t width,
                                       std::uint32_t height, const ocr::PixelRect& rect, const Rgb8& bg,
                                       const Rgb8& fg, std::uint32_t size) {
  std::vector<ocr::PixelRect> icons;
  if (rgba == nullptr || !ocr::picture_fits(byte_len, width, height)) return icons;
  const std::int64_t W = width, H = height;
  // Clamping the origin first keeps W - x0 and H - y0 from going negative; a rectangle wholly
  // outside ends up with no width or height and returns early.
  const std::int64_t x0 = std::min<std::int64_t>(rect.x, W), y0 = std::min<std::int64_t>(rect.y, H);
  const std::int64_t rw = std::min<std::int64_t>(rect.w, W - x0), rh = std::min<std::int64_t>(rect.h, H - y0);
  if (rw <= 0 || rh <= 0) return icons;
  auto pixel = [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return Rgb8{p[0], p[1], p[2]};
  };

  // 1. Patches of icon pixels (an explicit stack for the fill).
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(rw * rh)), seen(icon.size());
  for (std::int64_t y = 0; y < rh; ++y) {
    for (std::int64_t x = 0; x < rw; ++x) icon[static_cast<std::size_t>(y * rw + x)] = is_icon_pixel(pixel(x0 + x, y0 + y), bg, fg);
  }
  std::vector<Blob> blobs;
  std::vector<std::int64_t> stack;
  for (std::int64_t start = 0; start < rw * rh; ++start) {
    if (!icon[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) continue;
    Blob b{start % rw, start / rw, start % rw, start / rw, 0};
    // Marked when pushed, not when popped, so a pixel enters the stack once and count stays exact.
    seen[static_cast<std::size_t>(start)] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::int64_t i = stack.back();
      stack.pop_back();
      const std::int64_t x = i % rw, y = i / rw;
      ++b.count;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      const std::int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : nb) {
        // The column test must come before the index is formed: x - 1 at column 0 would otherwise
        // land on the end of the row above.
        if (n[0] < 0 || n[1] < 0 || n[0] >= rw || n[1] >= rh) continue;
        const auto k = static_cast<std::size_t>(n[1] * rw + n[0]);
        if (icon[k] && !seen[k]) {
          seen[k] = 1;
          stack.push_back(n[1] * rw + n[0]);
        }
      }
    }
    blobs.push_back(b);
  }

  // 2. Pieces of one icon: merge while any pair touches side by side or stacks within the gap.
  const std::int64_t gap = std::max<std::int64_t>(2, size / 6);
  // Box edges are inclusive, so + 1 lets directly adjacent columns join. For size 24 the gap is 4:
  // a piece starting at row 14 joins one ending at row 10, one starting at row 15 does not.
  auto apart = [gap](const Blob& a, const Blob& b) {
    return a.left > b.right + 1 || b.left > a.right + 1 || a.top > b.bottom + gap || b.top > a.bottom + gap;
  };
  // Each merge restarts the search, because the grown box may now reach blobs that were apart from
  // both pieces.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < blobs.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < blobs.size() && !merged; ++j) {
        if (apart(blobs[i], blobs[j])) continue;
        Blob& a = blobs[i];
        const Blob& b = blobs[j];
        // The braced value is complete before it is assigned, so a is still read with its old
        // edges. The erase then ends the use of b; a stays valid because i is below j.
        a = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom),
             a.count + b.count};
        blobs.erase(blobs.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }

  // 3. Icons: sized like the text, solid enough and on the background.
  const std::int64_t s = size;
  for (const Blob& b : blobs) {
    const std::int64_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
    // For size 20, each side must be 10 to 45 pixels.
    if (2 * w < s || 2 * h < s || w > s * 9 / 4 || h > s * 9 / 4) continue;
    // At least an eighth of the box must be icon pixels, and for size 20 at least 40 of them,
    // which drops thin outlines and specks.
    if (b.count * 8 < w * h || b.count * 10 < s * s) continue;
    const std::int64_t left = x0 + b.left, top = y0 + b.top, right = x0 + b.right, bottom = y0 + b.bottom;
    int background = 0;
    auto probe = [&](std::int64_t x, std::int64_t y) {
      // Points left of or above the frame are read at its edge; points past the right or bottom
      // are not counted as background.
      x = std::max<std::int64_t>(x, 0);
      y = std::max<std::int64_t>(y, 0);
      if (x < W && y < H) {
        const Rgb8 p = pixel(x, y);
        if (diff(p.r, bg.r) < 45 && diff(p.g, bg.g) < 45 && diff(p.b, bg.b) < 45) ++background;
      }
    };
    // Eight points along each of the four sides, a few pixels outside the box, make 32 probes;
    // half must match bg. A coloured part of a larger picture fails here.
    for (std::int64_t k = 0; k < 8; ++k) {
      const std::int64_t o = k * w / 8, p = k * h / 8;
      probe(left + o, top - 3);
      probe(left + o, bottom + 4);
      probe(left - 3, top + p);
      probe(right + 4, top + p);
    }
    if (background < 16) continue;
    icons.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(w),
                     static_cast<std::uint32_t>(h)});
  }
  // This order fixes the marker numbers.
  sort_rects_by_row(icons, size);
  return icons;
}

std::vector<std::vector<ocr::OcrWord>> insert_icon_markers(std::vector<std::vector<ocr::OcrWord>> lines,
                                                           const std::vector<ocr::PixelRect>& icons, std::uint32_t dx,
                                                           std::uint32_t dy) {
  // Subtraction that stops at 0, since the unsigned result would otherwise wrap.
  auto back = [](std::uint32_t v, std::uint32_t by) { return v > by ? v - by : 0u; };
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const ocr::PixelRect& r = icons[i];
    ocr::OcrWord mark;
    mark.text = "\u27E6" + std::to_string(i + 1) + "\u27E7";
    mark.x = back(r.x, dx);
    mark.y = back(r.y, dy);
    mark.w = r.w;
    mark.h = r.h;
    // Signed and not clamped, unlike mark.y. An icon at y 120, height 20, with dy 100 has its
    // centre at 30; a line covering 22 to 40 accepts centres from 18 to 44.
    const std::int64_t centre = std::int64_t{r.y} + r.h / 2 - dy;
    auto holds = [&](const std::vector<ocr::OcrWord>& line) {
      if (line.empty()) return centre < 5;
      const Extent e = extent_of(line);
      return e.bottom + 4 >= centre && centre + 4 >= e.top;
    };
    const auto line = std::find_if(lines.begin(), lines.end(), holds);
    if (line != lines.end()) {
      // Relies on the words running left to right; at equal x the marker goes after the word. Once
      // inserted, it also counts towards the line's extent for later icons.
      auto at = std::find_if(line->begin(), line->end(), [&](const ocr::OcrWord& w) { return w.x > mark.x; });
      line->insert(at, mark);
      continue;
    }
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::vector<ocr::OcrWord>& l) {
      return !l.empty() && extent_of(l).top > centre;
    });
    // The new line can take later icons of the same row.
    lines.insert(at, std::vector<ocr::OcrWord>{mark});
  }
  return lines;
}

}  // namespace chat
