/*
 * Finds the phone as the largest bright, nearly grey blob on a coarse grid of cells. A brightness
 * mask is split into blobs, and evaluate picks one, merges its neighbours and tests the resulting
 * box. scan_phone builds its mask straight from the pixels for a single level. The chains that try
 * many levels sample the frame once into CellKeys and go through ScanCache, so a new level costs a
 * threshold and a labelling, and a new wide flag only another evaluate. The entry points check the
 * buffer and the minimum size first, because the inner helpers index without checks.
 */
#include "phone/detect.h"

#include <algorithm>
#include <array>

#include "ocr/picture.h"
#include "phone/pixels.h"

namespace phone {

namespace {

// Pixels beyond the last full cell are ignored: a width of 1921 gives 320 cells, which cover 1920
// pixels.
constexpr std::uint32_t kCell = 6;
// Sample offsets (x, y) inside a cell.
constexpr std::array<std::array<std::uint32_t, 2>, 5> kSamples{{{1, 1}, {4, 1}, {1, 4}, {4, 4}, {2, 2}}};

// Bounds are inclusive cell numbers, hence the + 1 in both sizes. count holds the blob's own
// cells, not the cells of its box.
struct Blob {
  std::uint32_t min_col, min_row, max_col, max_row, count;
  std::int64_t wc() const { return static_cast<std::int64_t>(max_col) - min_col + 1; }
  std::int64_t hc() const { return static_cast<std::int64_t>(max_row) - min_row + 1; }
};

// Marks a cell that is dark or not yet reached; blob numbers start at 0, so -1 is free.
constexpr std::int32_t kNone = -1;

// The 4-connected blobs of the mask in discovery order, with each cell's blob number. An explicit stack: a 4K frame
// has 230 k cells, too many for a recursive walk.
std::vector<Blob> find_blobs(const std::vector<std::uint8_t>& mask, std::uint32_t cols, std::uint32_t rows,
                             std::vector<std::int32_t>& label) {
  std::vector<Blob> blobs;
  label.assign(mask.size(), kNone);
  std::vector<std::uint32_t> stack;
  // Cells are tried row by row, so blob numbers follow each blob's first cell in reading order.
  // evaluate depends on this order for ties and for merging.
  for (std::uint32_t start = 0; start < mask.size(); ++start) {
    if (!mask[start] || label[start] != kNone) continue;
    const auto id = static_cast<std::int32_t>(blobs.size());
    // The count starts at 0 because the first cell is counted when it is popped, like the others.
    Blob b{start % cols, start / cols, start % cols, start / cols, 0};
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      const std::uint32_t c = i % cols, r = i / cols;
      ++b.count;
      b.min_col = std::min(b.min_col, c);
      b.max_col = std::max(b.max_col, c);
      b.min_row = std::min(b.min_row, r);
      b.max_row = std::max(b.max_row, r);
      auto visit = [&](std::uint32_t n) {
        // A cell is labelled when pushed, not when popped. Otherwise several neighbours could push
        // it and it would be counted more than once.
        if (mask[n] && label[n] == kNone) {
          label[n] = id;
          stack.push_back(n);
        }
      };
      // The column tests stop the fill from wrapping: i - 1 in column 0 is the last cell of the
      // row above.
      if (c > 0) visit(i - 1);
      if (c + 1 < cols) visit(i + 1);
      if (r > 0) visit(i - cols);
      if (r + 1 < rows) visit(i + cols);
    }
    blobs.push_back(b);
  }
  return blobs;
}

// The cells of the blob's box that a fill from the box's border through cells not of the blob reaches.
std::int64_t outside_cells(const Blob& b, std::int32_t id, std::uint32_t cols, const std::vector<std::int32_t>& label,
                           std::vector<std::uint8_t>& seen, std::vector<std::uint32_t>& stack) {
  const std::uint32_t bw = b.max_col - b.min_col + 1, bh = b.max_row - b.min_row + 1;
  // The fill uses indices local to the blob's box. seen and stack are the caller's buffers, reused
  // from blob to blob; the stack comes in empty and is empty again at the end.
  seen.assign(static_cast<std::size_t>(bw) * bh, 0);
  // Cells of other blobs are free too, so a separate blob inside a hole counts as part of the
  // hole.
  auto free_cell = [&](std::uint32_t bc, std::uint32_t br) {
    return label[static_cast<std::size_t>(b.min_row + br) * cols + b.min_col + bc] != id;
  };
  // A closed ring one cell thick around a 5 x 5 box has 16 cells; the fill cannot enter, the
  // result is 0, and the caller counts all 25 as filled.
  std::int64_t outside = 0;
  auto seed = [&](std::uint32_t bc, std::uint32_t br) {
    const std::uint32_t k = br * bw + bc;
    if (!seen[k] && free_cell(bc, br)) {
      seen[k] = 1;
      stack.push_back(k);
    }
  };
  // The fill starts from the whole border, since the blob may split the outside into parts that do
  // not meet. Corners are offered twice, and seen drops the second.
  for (std::uint32_t c = 0; c < bw; ++c) {
    seed(c, 0);
    seed(c, bh - 1);
  }
  for (std::uint32_t r = 0; r < bh; ++r) {
    seed(0, r);
    seed(bw - 1, r);
  }
  while (!stack.empty()) {
    const std::uint32_t k = stack.back();
    stack.pop_back();
    ++outside;
    const std::uint32_t c = k % bw, r = k / bw;
    if (c > 0) seed(c - 1, r);
    if (c + 1 < bw) seed(c + 1, r);
    if (r > 0) seed(c, r - 1);
    if (r + 1 < bh) seed(c, r + 1);
  }
  return outside;
}

// Compares the inside of the box with single pixels to its left and right on 19 rows spread over
// its height. The rows start at h / 20, which keeps them off the top and bottom edges.
bool contrast_ok(Frame frame, std::uint32_t width, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                 std::uint32_t h) {
  // The side samples lie a quarter of the width away, but never closer than 6 pixels: w = 27 gives
  // 6, w = 40 gives 10. Both are clamped to the frame's columns.
  const std::uint32_t margin = w / 4 >= 7 ? w / 4 : 6;
  const std::uint32_t lx = x > margin ? x - margin : 0;
  const std::uint32_t rx =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(x) + w + margin, width - 1));
  // 19 rows of 7 samples make 133.
  std::array<std::uint32_t, 133> inside{};
  std::uint64_t outside_sum = 0, outside_count = 0;
  std::size_t n = 0;
  for (std::uint32_t k = 1; k <= 19; ++k) {
    const std::uint32_t row = y + static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * h / 20);
    for (std::uint32_t j = 1; j <= 7; ++j) {
      inside[n++] = luma_at(frame, width, x + static_cast<std::uint32_t>(static_cast<std::uint64_t>(j) * w / 8), row);
    }
    outside_sum += luma_at(frame, width, lx, row) + luma_at(frame, width, rx, row);
    outside_count += 2;
  }
  // Takes the upper quartile, index 99 of 133, so 34 light samples are enough. Text and dark
  // pictures on the screen therefore do not pull the value down as they would a mean.
  std::nth_element(inside.begin(), inside.begin() + (3 * n / 4), inside.begin() + static_cast<std::ptrdiff_t>(n));
  const std::uint64_t p = inside[3 * n / 4];
  // With a mean of 120 beside the box, the quartile must reach 170.
  return p >= outside_sum / std::max<std::uint64_t>(outside_count, 1) + 50;
}

// The blobs of one bright mask (step 3), with what the hole fill found for each blob once asked.
struct Labelled {
  std::uint32_t cols = 0, rows = 0;
  std::vector<std::int32_t> label;
  std::vector<Blob> blobs;
  std::vector<std::int64_t> outside;  // per blob, -1 until filled
};

Labelled label_mask(const std::vector<std::uint8_t>& mask, std::uint32_t cols, std::uint32_t rows) {
  Labelled l;
  l.cols = cols;
  l.rows = rows;
  l.blobs = find_blobs(mask, cols, rows, l.label);
  // A real count cannot be negative, so -1 means not filled yet. evaluate stores its result here,
  // and a second call with the other wide flag does not repeat the fill.
  l.outside.assign(l.blobs.size(), -1);
  return l;
}

// Steps 4 to 11 of a scan on labelled cells.
std::optional<PhoneRect> evaluate(Labelled& l, Frame frame, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t level, bool portrait, bool wide) {
  const std::vector<Blob>& blobs = l.blobs;
  const std::uint32_t cols = l.cols, rows = l.rows;
  std::vector<std::uint8_t> seen;
  std::vector<std::uint32_t> stack;
  // Limits on the width in cells. A frame 1080 high has 180 rows, so a blob must be 22 to 81 cells
  // wide, or up to 99 with wide set.
  const std::int64_t min_w = height / 48;
  const std::int64_t max_w = static_cast<std::int64_t>(rows) * (9 + 2 * (wide ? 1 : 0)) / 20;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const Blob& b = blobs[i];
    // A blob smaller than the best so far can never be chosen: its fill is not needed.
    if (best && b.count < blobs[*best].count) continue;
    const std::int64_t wc = b.wc(), hc = b.hc(), area = wc * hc, count = b.count;
    if (wc < min_w || wc > max_w || hc < wc / 2) continue;
    // A blob that covers half its box passes at once. A sparser one must reach 70 % with its holes
    // filled: in a 40 x 80 box, 1600 cells pass, while 1000 cells need a filled area of 2240.
    if (count * 10 < area * 5) {
      if (l.outside[i] < 0) l.outside[i] = outside_cells(b, static_cast<std::int32_t>(i), cols, l.label, seen, stack);
      const std::int64_t filled = area - l.outside[i];
      if (std::max(count, filled) * 10 < area * 7) continue;
    }
    // Only a blob with at least as many cells as the current best gets here, so a tie goes to the
    // later one.
    best = i;
  }
  if (!best) return std::nullopt;

  const Blob& chosen = blobs[*best];
  // L stays the width of the chosen blob while the box grows, so the merge limits do not loosen
  // with each piece taken in.
  const std::int64_t L = chosen.wc();
  std::int64_t min_col = chosen.min_col, min_row = chosen.min_row, max_col = chosen.max_col, max_row = chosen.max_row;
  // One pass in discovery order against the growing box: a piece taken early can bring a later one
  // into reach, but a piece already refused is not tried again.
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (i == *best) continue;
    const Blob& q = blobs[i];
    // This is one less than the number of shared columns, which the + 1 in the test below makes up
    // for.
    const std::int64_t overlap =
        std::max<std::int64_t>(std::min<std::int64_t>(max_col, q.max_col) - std::max<std::int64_t>(min_col, q.min_col), 0);
    // With L = 30 a piece needs at least 30 cells, 24 shared columns and a width of at most 36,
    // and its near edge may be at most 60 rows from the box.
    if (q.count >= L && q.min_row <= max_row + 2 * L && (overlap + 1) * 10 >= 8 * L && q.wc() <= L + L / 5 &&
        q.max_row + 2 * L >= min_row) {
      min_col = std::min<std::int64_t>(min_col, q.min_col);
      min_row = std::min<std::int64_t>(min_row, q.min_row);
      max_col = std::max<std::int64_t>(max_col, q.max_col);
      max_row = std::max<std::int64_t>(max_row, q.max_row);
    }
  }

  const std::int64_t W = max_col - min_col + 1, X = max_row - min_row + 1;
  if (portrait) {
    // A box 60 cells wide must be at least 75 high, or 66 with wide set, and in a grid of 180 rows
    // also at least 81.
    if (20 * X < (22 + 3 * (wide ? 0 : 1)) * W) return std::nullopt;
    if (100 * X < 45 * static_cast<std::int64_t>(rows)) return std::nullopt;
  } else if (10 * X < 6 * W || 5 * X < static_cast<std::int64_t>(rows)) {
    return std::nullopt;
  }
  // The bottom border is left out here; it is tested only for the dimmer levels below.
  if (min_row == 0 || min_col == 0 || max_col + 1 >= cols) return std::nullopt;

  PhoneRect r;
  r.x = static_cast<std::uint32_t>(kCell * min_col);
  r.y = static_cast<std::uint32_t>(kCell * min_row);
  r.w = static_cast<std::uint32_t>(std::min<std::int64_t>(kCell * W, width - r.x));
  r.h = static_cast<std::uint32_t>(std::min<std::int64_t>(kCell * X, height - r.y));
  // A lower level lets more of the scene into the mask, so a find there has to pass two more
  // tests.
  if (level < 175) {
    if (max_row + 1 >= rows) return std::nullopt;
    if (!contrast_ok(frame, width, r.x, r.y, r.w, r.h)) return std::nullopt;
  }
  return r;
}

std::optional<PhoneRect> scan_mask(const std::vector<std::uint8_t>& mask, std::uint32_t cols, std::uint32_t rows,
                                   Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t level,
                                   bool portrait, bool wide) {
  Labelled l = label_mask(mask, cols, rows);
  return evaluate(l, frame, width, height, level, portrait, wide);
}

bool frame_ok(Frame frame, std::uint32_t width, std::uint32_t height) {
  // 96 pixels are 16 cells. The minimum also keeps the smallest blob width in evaluate at 2 cells
  // or more.
  return ocr::picture_fits(frame.size(), width, height) && width >= 96 && height >= 96;
}

std::uint64_t area(const PhoneRect& r) { return static_cast<std::uint64_t>(r.w) * r.h; }

std::uint64_t intersection(const PhoneRect& a, const PhoneRect& b) {
  // Right and bottom ends are exclusive, so rectangles that only touch share nothing. The ends are
  // added in 64 bits so that they cannot wrap.
  const std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const std::uint64_t x1 = std::min<std::uint64_t>(static_cast<std::uint64_t>(a.x) + a.w, static_cast<std::uint64_t>(b.x) + b.w);
  const std::uint64_t y1 = std::min<std::uint64_t>(static_cast<std::uint64_t>(a.y) + a.h, static_cast<std::uint64_t>(b.y) + b.h);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

constexpr std::array<std::uint32_t, 7> kLadder{175, 150, 130, 115, 100, 88, 75};

// The ladder over a scanner of one level.
template <typename Scan>
std::optional<PhoneRect> ladder(Scan&& scan) {
  // Both loops share i: the growing loop goes on at the level after the first find.
  std::size_t i = 0;
  std::optional<PhoneRect> current;
  for (; i < kLadder.size() && !current; ++i) current = scan(kLadder[i]);
  if (!current) return std::nullopt;
  // The limit is tied to the first find, not to the latest, so several small steps cannot add up:
  // from 100000 pixels the area may reach 150000 at most.
  const std::uint64_t first_area = area(*current);
  for (; i < kLadder.size(); ++i) {
    const std::optional<PhoneRect> r = scan(kLadder[i]);
    if (!r) continue;
    const std::uint64_t inter = intersection(*r, *current), cur = area(*current), grown = area(*r);
    if (inter > 0 && inter * 10 >= cur * 9 && grown > cur && 2 * grown <= 3 * first_area) current = r;
  }
  return current;
}

}  // namespace

namespace detail {

namespace {

// The third largest (the median) of five values, without branches.
inline std::uint16_t median5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) {
  // f is the larger of the two pair minima and g the smaller of the two pair maxima; together they
  // are the middle two of the four. The result is the median of e, f and g. For 1, 2, 3, 4 and 5,
  // f is 3, g is 2 and the result is 3.
  const std::uint16_t f = std::max(std::min(a, b), std::min(c, d));
  const std::uint16_t g = std::min(std::max(a, b), std::max(c, d));
  return std::max(std::min(e, f), std::min(std::max(e, f), g));
}

// Keys of every cell for up to two tolerances in one pass over the frame (`second` may be null).
void sample_into(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t tol_a, CellKeys& first,
                 std::uint32_t tol_b, CellKeys* second) {
  // Both key sets get the same grid, so the loops below take the size from the first alone.
  for (CellKeys* k : {&first, second}) {
    if (k == nullptr) continue;
    k->cols = width / kCell;
    k->rows = height / kCell;
    k->key.assign(static_cast<std::size_t>(k->cols) * k->rows, 0);
  }
  const std::uint8_t* px = frame.data();
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t r = 0; r < first.rows; ++r) {
    // Rows 1, 2 and 4 of the cell; with the byte offsets 4, 8 and 16 for x = 1, 2 and 4 they give
    // the same five points as kSamples.
    const std::uint8_t* row1 = px + (static_cast<std::size_t>(r) * kCell + 1) * stride;
    const std::uint8_t* row2 = row1 + stride;
    const std::uint8_t* row4 = row1 + 3 * stride;
    std::uint16_t* out_a = first.key.data() + static_cast<std::size_t>(r) * first.cols;
    std::uint16_t* out_b = second ? second->key.data() + static_cast<std::size_t>(r) * first.cols : nullptr;
    for (std::uint32_t c = 0; c < first.cols; ++c) {
      const std::size_t x = static_cast<std::size_t>(c) * kCell * 4;
      const std::uint8_t* s[5] = {row1 + x + 4, row1 + x + 16, row4 + x + 4, row4 + x + 16, row2 + x + 8};
      std::uint16_t lo[5], sp[5];
      for (int k = 0; k < 5; ++k) {
        const std::uint8_t l = std::min({s[k][0], s[k][1], s[k][2]});
        // The + 1 keeps a black sample, now 1, apart from the 0 of a sample whose spread is too
        // large.
        lo[k] = static_cast<std::uint16_t>(l + 1);
        sp[k] = static_cast<std::uint16_t>(std::max({s[k][0], s[k][1], s[k][2]}) - l);
      }
      auto key = [&](std::uint32_t tol) {
        std::uint16_t v[5];
        // The median exceeds a level exactly when three samples do. Minima of 200, 180, 90, 190
        // and 170 give the key 181: bright at level 180, where three samples reach it, and dark at
        // 181, where two do.
        for (int k = 0; k < 5; ++k) v[k] = sp[k] <= tol ? lo[k] : 0;
        return median5(v[0], v[1], v[2], v[3], v[4]);
      };
      out_a[c] = key(tol_a);
      if (out_b) out_b[c] = key(tol_b);
    }
  }
}

}  // namespace

CellKeys sample_cells(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t tolerance) {
  CellKeys cells;
  if (!ocr::picture_fits(frame.size(), width, height)) return cells;
  sample_into(frame, width, height, tolerance, cells, 0, nullptr);
  return cells;
}

std::optional<PhoneRect> scan_cells(const CellKeys& cells, Frame frame, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t level, bool portrait, bool wide) {
  // The keys must come from a frame of this size, since evaluate turns cell numbers back into
  // frame pixels.
  if (!frame_ok(frame, width, height) || cells.cols != width / kCell || cells.rows != height / kCell) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> mask(cells.key.size());
  // Greater than, not at least, because a key is one above the sample's minimum.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = cells.key[i] > level ? 1 : 0;
  return scan_mask(mask, cells.cols, cells.rows, frame, width, height, level, portrait, wide);
}

}  // namespace detail

std::optional<PhoneRect> scan_phone(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t level,
                                    bool portrait, bool wide, std::uint32_t tolerance) {
  if (!frame_ok(frame, width, height)) return std::nullopt;
  const std::uint32_t cols = width / kCell, rows = height / kCell;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(cols) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      int counted = 0;
      for (const auto& [dx, dy] : kSamples) {
        const Rgb p = pixel_at(frame, width, c * kCell + dx, r * kCell + dy);
        const std::uint32_t lo = std::min({p.r, p.g, p.b}), hi = std::max({p.r, p.g, p.b});
        // The same rule as a key above the level, counted directly because the mask is needed for
        // one level only.
        if (lo >= level && hi - lo <= tolerance) ++counted;
      }
      mask[static_cast<std::size_t>(r) * cols + c] = counted >= 3 ? 1 : 0;
    }
  }
  return scan_mask(mask, cols, rows, frame, width, height, level, portrait, wide);
}

namespace {

// The portrait scans of one frame at one tolerance: each level's mask is labelled once, whatever the wide flag.
class ScanCache {
 public:
  // The keys are held by reference, so they must outlive the cache.
  ScanCache(const detail::CellKeys& cells, Frame frame, std::uint32_t width, std::uint32_t height)
      : cells_(cells), frame_(frame), width_(width), height_(height) {}

  std::optional<PhoneRect> scan(std::uint32_t level, bool wide) {
    auto it = std::find_if(done_.begin(), done_.end(), [&](const auto& d) { return d.first == level; });
    if (it == done_.end()) {
      mask_.resize(cells_.key.size());
      for (std::size_t i = 0; i < mask_.size(); ++i) mask_[i] = cells_.key[i] > level ? 1 : 0;
      done_.emplace_back(level, label_mask(mask_, cells_.cols, cells_.rows));
      // The iterator is taken again because emplace_back may have moved the entries.
      it = std::prev(done_.end());
    }
    // The stored entry is passed by reference, so hole fills made here stay for the next call at
    // this level.
    return evaluate(it->second, frame_, width_, height_, level, true, wide);
  }

 private:
  const detail::CellKeys& cells_;
  Frame frame_;
  std::uint32_t width_, height_;
  std::vector<std::uint8_t> mask_;
  std::vector<std::pair<std::uint32_t, Labelled>> done_;
};

}  // namespace

std::optional<PhoneRect> find_phone_body(Frame frame, std::uint32_t width, std::uint32_t height) {
  if (!frame_ok(frame, width, height)) return std::nullopt;
  const detail::CellKeys cells = detail::sample_cells(frame, width, height, 30);
  ScanCache cache(cells, frame, width, height);
  return ladder([&](std::uint32_t level) { return cache.scan(level, false); });
}

std::optional<PhoneRect> find_phone(Frame frame, std::uint32_t width, std::uint32_t height) {
  if (!frame_ok(frame, width, height)) return std::nullopt;
  // Both tolerances' keys in one pass; each (tolerance, level) pair is labelled once and tried with and without
  // wide, as the chain asks.
  detail::CellKeys tight, loose;
  detail::sample_into(frame, width, height, 30, tight, 75, &loose);
  ScanCache cache30(tight, frame, width, height), cache75(loose, frame, width, height);
  if (auto r = ladder([&](std::uint32_t level) { return cache30.scan(level, false); })) return r;
  // A failed ladder has been through all seven levels, so these three are already labelled and
  // only evaluate runs again.
  for (std::uint32_t level : {175u, 150u, 130u}) {
    if (auto r = cache30.scan(level, true)) return r;
  }
  for (std::uint32_t level : {140u, 105u, 80u}) {
    if (auto r = cache75.scan(level, true)) return r;
  }
  // Both levels are tried without wide before either is tried with it; the second round reuses the
  // labels of the first.
  for (bool wide : {false, true}) {
    for (std::uint32_t level : {65u, 52u}) {
      if (auto r = cache75.scan(level, wide)) return r;
    }
  }
  return std::nullopt;
}

std::optional<PhoneRect> find_phone_loose(Frame frame, std::uint32_t width, std::uint32_t height) {
  // At level 175 the bottom border and contrast tests do not apply, but the other three borders
  // still rule a box out.
  return scan_phone(frame, width, height, 175, false, false, 30);
}

}  // namespace phone
