/*
 * Reads the text of a screen area and remembers the reading, so that an almost unchanged picture
 * need not be read again. area_luma_grid reduces the area to a coarse grid of brightness,
 * remember_area_reading stores it with the words, and reuse_area_reading compares a new grid with
 * the stored one. read_area_text does the reading itself, starting with the lowest band and
 * climbing while text seems to go on above. The cache in the EngineContext is the shared state,
 * and its lock is held for each access here.
 */
#include "engine/area_reading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/context.h"
#include "ocr/bottom_lines.h"
#include "ocr/multipass.h"

namespace engine {
namespace {

// A float to a pixel count: truncated, NaN and negatives 0, saturating at the largest 32-bit value.
std::uint32_t to_u32(double v) {
  if (!(v > 0.0)) return 0;
  // The limit is tested before the cast, since converting an out-of-range float to an integer is
  // undefined.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// A frame fraction to a signed pixel row, truncated toward zero.
std::int64_t to_px(double v) {
  if (std::isnan(v)) return 0;
  // Just below 2^63 (about 9.22e18), so the clamped value fits the cast.
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Ascending order, by insertion sort up to 20 elements and std::sort above that.
template <class T>
void sort_small(std::vector<T>& v) {
  if (v.size() > 20) {
    std::sort(v.begin(), v.end());
    return;
  }
  for (std::size_t i = 1; i < v.size(); ++i)
    for (std::size_t j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
}

// Whether two words cover the same place: their rows must intersect (touching is not enough) and
// they must share at least half the narrower width. With x 10, w 100 against x 70, w 60 the shared
// 40 pixels count, as 80 >= 60; at x 90 the shared 20 do not.
bool overlaps(const ocr::OcrWord& a, const ocr::OcrWord& b) {
  const std::int64_t ay = a.y, ah = a.h, by = b.y, bh = b.h;
  if (!(by < ay + ah && ay < by + bh)) return false;
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t overlap = std::max<std::int64_t>(0, right - left);
  return 2 * overlap >= std::min<std::int64_t>(a.w, b.w);
}

}  // namespace

// The returned function keeps a reference to the engines, so they must outlive it. The bool it
// yields is the reading's confirmed flag, which read_area_text folds into sure.
BandReader band_reader(const ocr::OcrEngines& reader) {
  return [&reader](const ocr::RgbaPicture& picture) -> std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> {
    auto read = ocr::read_area_text(reader, picture);
    if (!read) return std::nullopt;
    return std::pair{std::move(read->words), read->confirmed};
  };
}

// Averages the brightness of each grid cell, row by row from the top left. A buffer that does not
// fit the given size yields an empty grid, which reuse_with never matches.
AreaFingerprint area_luma_grid(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                               const config::Area& area) {
  if (!ocr::picture_fits(rgba.size(), width, height)) return {};
  const std::uint64_t x0 = to_u32(std::clamp(std::isnan(area.x) ? 0.0 : area.x, 0.0, 1.0) * width);
  const std::uint64_t y0 = to_u32(std::clamp(std::isnan(area.y) ? 0.0 : area.y, 0.0, 1.0) * height);
  const std::uint64_t area_w = to_u32(std::max(0.0, area.w * width));
  const std::uint64_t area_h = to_u32(std::max(0.0, area.h * height));
  constexpr std::uint64_t kCols = kFingerprintColumns, kRows = kFingerprintRows;
  // The part of the area inside the frame, but at least one pixel per cell, so that a tiny area
  // still gives a full grid. Cells this pushes past the frame's edge are clipped to nothing below
  // and become 0.
  const std::uint64_t gw =
      std::max<std::uint64_t>(x0 >= width ? 0 : std::min<std::uint64_t>(area_w, width - x0), kCols);
  const std::uint64_t gh =
      std::max<std::uint64_t>(y0 >= height ? 0 : std::min<std::uint64_t>(area_h, height - y0), kRows);
  AreaFingerprint grid;
  grid.reserve(kFingerprintCells);
  for (std::uint64_t r = 0; r < kRows; ++r) {
    // Multiplying before dividing makes one cell's end the next cell's start, so uneven sizes
    // leave no gaps or overlaps.
    const std::uint64_t row0 = y0 + gh * r / kRows;
    const std::uint64_t row1 = std::min<std::uint64_t>(y0 + gh * (r + 1) / kRows, height);
    for (std::uint64_t k = 0; k < kCols; ++k) {
      const std::uint64_t col0 = x0 + gw * k / kCols;
      const std::uint64_t col1 = std::min<std::uint64_t>(x0 + gw * (k + 1) / kCols, width);
      std::uint64_t sum = 0, n = 0;
      // Every second row and column is sampled, about a quarter of the pixels.
      for (std::uint64_t yy = row0; yy < row1; yy += 2) {
        const std::uint8_t* row = rgba.data() + yy * width * 4;
        for (std::uint64_t xx = col0; xx < col1; xx += 2) {
          const std::uint8_t* p = row + xx * 4;
          // Weights of 3, 6 and 1 tenths for red, green and blue, with alpha ignored: white stays
          // 255, pure red becomes 76.
          sum += (3u * p[0] + 6u * p[1] + p[2]) / 10u;
          ++n;
        }
      }
      grid.push_back(n == 0 ? 0 : static_cast<std::uint8_t>(sum / n));
    }
  }
  return grid;
}

// Replaces the area's earlier reading or adds a new one, stamped with the steady clock that
// reuse_with measures its age by.
void remember_area_reading(EngineContext& context, std::string_view area_id, AreaFingerprint fingerprint,
                           const std::vector<ocr::OcrWord>& words, bool sure) {
  AreaReadingCache& cache = context.area_cache;
  base::MutexLock lock(cache.area_cache_lock);
  AreaReadingCache::Entry entry{std::move(fingerprint), words, sure, context.clocks.steady()};
  if (auto it = cache.entries.find(area_id); it != cache.entries.end()) {
    it->second = std::move(entry);
  } else {
    cache.entries.emplace(std::string(area_id), std::move(entry));
  }
}

// The grid is computed as an argument, before the other overload takes the cache lock.
void remember_area_reading(EngineContext& context, std::string_view area_id, std::span<const std::uint8_t> rgba,
                           std::uint32_t width, std::uint32_t height, const config::Area& area,
                           const std::vector<ocr::OcrWord>& words, bool sure) {
  remember_area_reading(context, area_id, area_luma_grid(rgba, width, height, area), words, sure);
}

namespace {

// The fresh entry of the area, under the cache's lock; the fingerprint is taken only when there is one.
template <class Print>
std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> reuse_with(EngineContext& context, std::string_view area_id,
                                                                     Print&& print) {
  AreaReadingCache& cache = context.area_cache;
  base::MutexLock lock(cache.area_cache_lock);
  auto it = cache.entries.find(area_id);
  if (it == cache.entries.end()) return std::nullopt;
  const AreaReadingCache::Entry& entry = it->second;
  // A reading exactly 2 s old still counts. A reuse does not renew stored_at, so even a still
  // picture stops matching after that time.
  if (context.clocks.steady() - entry.stored_at > std::chrono::seconds(2)) return std::nullopt;
  const AreaFingerprint& now = print();
  if (now.size() != entry.fingerprint.size() || now.empty()) return std::nullopt;
  // The mean limit holds for each row of cells, which also holds it for the whole grid: a new line of text is a band
  // across one row, which moves the whole grid's mean by an eighth of what it moves its own row's (a thin one-line
  // subtitle on a still picture stayed under the whole grid's limit and was not read for up to 2 s).
  constexpr std::size_t kRow = kFingerprintColumns;
  int most = 0;
  bool row_changed = false;
  for (std::size_t row = 0; row < now.size(); row += kRow) {
    std::uint64_t row_sum = 0;
    const std::size_t end = std::min(row + kRow, now.size());
    for (std::size_t i = row; i < end; ++i) {
      const int d = std::abs(int{now[i]} - int{entry.fingerprint[i]});
      row_sum += static_cast<std::uint64_t>(d);
      most = std::max(most, d);
    }
    row_changed = row_changed || static_cast<double>(row_sum) / static_cast<double>(end - row) > 2.0;
  }
  // Both limits must hold: a single cell that moved by 19 is enough to refuse, and so is a row
  // whose mean moved by more than 2. A row with all cells off by 2 still matches, one with all off
  // by 3 does not.
  if (most < 19 && !row_changed)
    return std::pair{entry.words, entry.sure};
  return std::nullopt;
}

}  // namespace

// Makes the grid inside the callback, so an area without a fresh entry costs no pixel work.
std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> reuse_area_reading(EngineContext& context,
                                                                             std::string_view area_id,
                                                                             std::span<const std::uint8_t> rgba,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             const config::Area& area) {
  AreaFingerprint now;
  return reuse_with(context, area_id, [&]() -> const AreaFingerprint& {
    return now = area_luma_grid(rgba, width, height, area);
  });
}

// For a caller that already has the grid, which can then also go to remember_area_reading if this
// gives nothing.
std::optional<std::pair<std::vector<ocr::OcrWord>, bool>> reuse_area_reading(EngineContext& context,
                                                                             std::string_view area_id,
                                                                             const AreaFingerprint& now) {
  return reuse_with(context, area_id, [&]() -> const AreaFingerprint& { return now; });
}

// Word positions in the result are relative to the top of read_area, as out.picture is. The first
// band runs from the top of area to the bottom of read_area; later ones climb by up to 0.125 of
// the frame height and reach 0.04 into the band beneath. With height 1080, read_area.y 0.5 and
// area.y 0.75, the bands start at rows 810, 675 and 540, at offsets 270, 135 and 0.
AreaReading read_area_text(const BandReader& reader, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height, const config::Area& area, const config::Area& read_area) {
  AreaReading out;
  out.picture = ocr::crop_area(rgba.data(), rgba.size(), width, height, read_area.x, read_area.y, read_area.w,
                               read_area.h);
  if (!out.picture) return out;
  const double H = height;
  const std::int64_t gap = std::max<std::int64_t>(8, to_px(0.04 * H));
  const std::int64_t top0 = to_px(read_area.y * H);
  double c = std::max(read_area.y, area.y);
  const double bottom = read_area.y + read_area.h;
  for (std::uint32_t i = 0;; ++i) {
    const double d = i == 0 ? c : std::max(c - 0.125, read_area.y);
    const double e = i == 0 ? bottom - c : c - d + 0.04;
    auto band = ocr::crop_area(rgba.data(), rgba.size(), width, height, read_area.x, d, read_area.w, e);
    if (!band) break;
    auto read = reader(*band);
    std::vector<ocr::OcrWord> words;
    if (read) {
      words = std::move(read->first);
      // One unconfirmed band makes the whole reading unsure; a band that could not be read leaves
      // the flag alone and counts as having no words.
      out.sure = out.sure && read->second;
    }
    const std::int64_t off = std::max<std::int64_t>(0, to_px(d * H) - top0);
    const std::int64_t prev_top = std::max<std::int64_t>(0, to_px(c * H) - top0);
    if (i == 0) {
      for (auto& w : words) {
        w.y = static_cast<std::uint32_t>(w.y + off);
        out.words.push_back(std::move(w));
      }
    } else {
      // The seam lies in the middle of the overlap, so a line cut by one band's edge can be taken
      // from the other. In the example gap is 43 and the second band's cut is 270 + 21 = 291:
      // centres above it come from the new band, the others from the old words.
      const std::int64_t cut = prev_top + gap / 2;
      std::vector<ocr::OcrWord> fresh;
      for (auto& w : words) {
        if (std::int64_t{w.y} + off + w.h / 2 >= cut) continue;
        w.y = static_cast<std::uint32_t>(w.y + off);
        w.line += 10000u * i;
        fresh.push_back(std::move(w));
      }
      // Besides the old words above the seam, those that a new word covers go too, or a word near
      // the seam could appear twice.
      std::erase_if(out.words, [&](const ocr::OcrWord& old) {
        if (std::int64_t{old.y} + old.h / 2 < cut) return true;
        return std::any_of(fresh.begin(), fresh.end(), [&](const ocr::OcrWord& n) { return overlaps(old, n); });
      });
      out.words.insert(out.words.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    }
    // The band has reached the top of read_area; the small tolerance absorbs rounding. This also
    // ends the loop, since d otherwise falls with each pass.
    if (read_area.y + 0.000000001 >= d) break;
    const auto lined = ocr::lines_from_words(out.words, out.picture->height);
    // No text so far means there is nothing to follow upwards, so an empty first band ends the
    // search.
    if (lined.empty()) break;
    // Each line's box: the top of its highest word to the bottom of its lowest.
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> lines;
    for (const auto& w : lined) {
      auto [it, fresh_line] = lines.try_emplace(w.line, std::int64_t{w.y}, std::int64_t{w.y} + w.h);
      if (!fresh_line) {
        it->second.first = std::min<std::int64_t>(it->second.first, w.y);
        it->second.second = std::max<std::int64_t>(it->second.second, std::int64_t{w.y} + w.h);
      }
    }
    std::vector<std::int64_t> heights;
    std::int64_t top_centre = std::numeric_limits<std::int64_t>::max();
    for (const auto& [line, span] : lines) {
      const std::int64_t h = span.second - span.first;
      heights.push_back(h);
      top_centre = std::min(top_centre, span.first + h / 2);
    }
    sort_small(heights);
    // The 90th percentile height: the tallest line for up to 10 lines, the second tallest for 11.
    // The list has an entry here, because lined is not empty.
    const std::int64_t h90 = heights[heights.size() * 9 / 10];
    // Signed: a top line whose centre lies above the band's top means the text goes on above.
    if (static_cast<double>(top_centre - off) >= 3.0 * static_cast<double>(h90)) break;
    c = d;
  }
  return out;
}

// The wrapper from band_reader lives just for this call, so its reference to the engines stays
// valid.
AreaReading read_area_text(const ocr::OcrEngines& reader, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height, const config::Area& area, const config::Area& read_area) {
  return read_area_text(band_reader(reader), rgba, width, height, area, read_area);
}

}  // namespace engine
