/*
 * Reads a block in stages that share one word list: each word is first judged icon or text, then
 * the words are gathered by line number and the lines merged into rows of equal height. Two
 * searches then look for icons the recogniser did not report, and a last walk over the rows writes
 * the text and the pictures. A row item holds either an index into the word list or a bare
 * rectangle, so the list must stay unchanged until the walk ends. Marks and icon entries are added
 * together, which keeps mark n pointing at entry n.
 */
#include "ocr/block_icons.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/median.h"
#include "game_icons/icons.h"
#include "ocr/icon_pictures.h"
#include "ocr/icon_rows.h"
#include "ocr/line_text.h"
#include "ocr/orderings.h"
#include "text/text.h"

namespace ocr {
namespace {

// The sideways span of a line's items, in 64 bits so that x + w cannot wrap.
struct Extent {
  std::int64_t left = 0, right = 0;  // right excluded
};

PixelRect item_box(const LineItem& item, const std::vector<OcrWord>& words) {
  if (const auto* box = std::get_if<IconRect>(&item.what)) return *box;
  const OcrWord& w = words[std::get<std::size_t>(item.what)];
  return {w.x, w.y, w.w, w.h};
}

// With no items the span stays inverted (left above right), which overlaps nothing in the row
// test.
Extent extent(const std::vector<LineItem>& items, const std::vector<OcrWord>& words) {
  Extent e{INT64_MAX, INT64_MIN};
  for (const LineItem& item : items) {
    const PixelRect b = item_box(item, words);
    e.left = std::min<std::int64_t>(e.left, b.x);
    e.right = std::max<std::int64_t>(e.right, std::int64_t{b.x} + b.w);
  }
  return e;
}

// The picture of one icon: the built-in button when the matcher accepts one, the colour cut for a box of the gap
// search, else the brightness cut with the block's threshold.
std::optional<std::string> icon_picture(const RgbaPicture& picture, const PixelRect& box,
                                        const std::vector<PixelRect>& gaps, std::uint8_t threshold) {
  // The matcher goes first, whichever way the icon was found; no scores or no accepted match falls
  // through to cutting the picture from the frame.
  if (const auto scores = game_icons::score_icon(picture, box.x, box.y, box.w, box.h)) {
    if (const auto name = game_icons::accepted_match(*scores)) return game_icons::builtin_icons().at(*name).url;
  }
  // A gap find is known only by being equal to an entry of the gap list, so its box must reach
  // this point unaltered.
  if (std::find(gaps.begin(), gaps.end(), box) != gaps.end()) {
    // An empty box, or one reaching past the picture's edge, yields no picture; the sums are
    // widened first because two large 32-bit values could wrap and pass.
    if (box.w == 0 || box.h == 0 || std::int64_t{box.x} + box.w > picture.width ||
        std::int64_t{box.y} + box.h > picture.height)
      return std::nullopt;
    return cut_icon_by_colour(picture, box.x, box.y, box.x + box.w, box.y + box.h);
  }
  return icon_data_url(picture, box.x, box.y, box.w, box.h, threshold);
}

}  // namespace

// The tests run in order and the first to decide wins: label, text length, bright blob, box shape.
// mh is the block's median word height, so the size limits follow the text size.
bool is_icon_like_word(const OcrWord& word, const RgbaPicture& picture, double mh) {
  const std::string_view s = text::trim(word.text);
  if (s.size() == 2 && (s[0] == 'R' || s[0] == 'L') && std::string_view("123BITl|").find(s[1]) != std::string_view::npos)
    return true;
  if (text::char_count(s) >= 3) return false;

  // A dense bright blob of icon shape around the word.
  if (picture_fits(picture)) {
    const std::int64_t W = picture.width, H = picture.height;
    // The search reaches 4 pixels past the word on each side, clipped to the picture; a word
    // wholly outside gives an empty range and a count of 0.
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{word.x} - 4, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{word.x} + word.w + 4, W);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{word.y} - 4, 0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{word.y} + word.h + 4, H);
    std::int64_t bx0 = INT64_MAX, bx1 = -1, by0 = INT64_MAX, by1 = -1, count = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) {
        const std::uint8_t* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        // The strongest channel decides, so a vivid red or blue button counts as bright just as a
        // white one does.
        if (std::max({p[0], p[1], p[2]}) > 200) {
          ++count;
          bx0 = std::min(bx0, x);
          bx1 = std::max(bx1, x);
          by0 = std::min(by0, y);
          by1 = std::max(by1, y);
        }
      }
    }
    if (count > 0) {
      const double bw = static_cast<double>(bx1 - bx0 + 1), bh = static_cast<double>(by1 - by0 + 1);
      const double aspect = bw / bh;
      // With mh 20, a lit area 18 wide and 20 high passes on shape (0.9) and height (at least 12),
      // and needs 216 of its 360 pixels lit.
      if (aspect >= 0.6 && aspect <= 1.8 && bh >= 0.6 * mh && static_cast<double>(count) >= 0.6 * bw * bh)
        return true;
    }
  }

  // An icon-shaped box taller than the letters with no letter in it, or a letter that recognisers make of buttons.
  const double aspect = static_cast<double>(word.w) / static_cast<double>(std::max<std::uint32_t>(word.h, 1));
  // With mh 20 the box must be at least 22 high, so a 24 x 24 box goes on to the text test and a
  // 20 x 20 one is refused.
  if (aspect < 0.6 || aspect > 1.8 || static_cast<double>(word.h) < 1.1 * mh) return false;
  if (!text::any_char(s, [](char32_t c) { return text::is_alnum(c); })) return true;
  static constexpr std::string_view kButtonLetters[] = {"0", "8", "L", "O", "Q", "R", "X", "o", "x"};
  return std::find(std::begin(kButtonLetters), std::end(kButtonLetters), s) != std::end(kButtonLetters);
}

BlockRead read_block_with_icons(const RgbaPicture& picture, const std::vector<OcrWord>& words) {
  BlockRead out;
  if (words.empty()) return out;
  // The floor of 4 keeps the row tolerance useful and the later division by mh away from zero when
  // word heights are tiny.
  const double mh = static_cast<double>(std::max<std::uint32_t>(median_height(words), 4));

  // Lines by line number, each with its middle and its items.
  std::map<std::uint32_t, std::vector<std::size_t>> by_line;
  for (std::size_t i = 0; i < words.size(); ++i) by_line[words[i].line].push_back(i);
  std::vector<char> icon_like(words.size(), 0);
  for (std::size_t i = 0; i < words.size(); ++i) icon_like[i] = is_icon_like_word(words[i], picture, mh);
  std::vector<IconLine> lines;
  for (const auto& [number, idx] : by_line) {
    IconLine line;
    std::vector<double> mids;
    for (std::size_t i : idx) {
      const OcrWord& w = words[i];
      mids.push_back(static_cast<double>(w.y) + static_cast<double>(w.h) / 2.0);
      if (icon_like[i])
        line.items.push_back({w.x, IconRect{w.x, w.y, w.w, w.h}});
      else
        line.items.push_back({w.x, i});
    }
    // A median of the word middles, so one tall icon or stray speck does not shift the whole
    // line's height.
    line.centre = base::upper_median(mids, cmp::f64_total{});
    lines.push_back(std::move(line));
  }
  sort_by_f64_l2164(lines);

  // Rows: a line joins the last row when it sits at about the same height and does not overlap it sideways.
  std::vector<IconLine> rows;
  // Only the last row is compared, so this relies on the sort above having put lines of similar
  // height next to each other.
  for (IconLine& line : lines) {
    if (!rows.empty()) {
      IconLine& row = rows.back();
      const Extent r = extent(row.items, words), l = extent(line.items, words);
      const bool overlap = r.left < l.right && l.left < r.right;
      // The row keeps the centre of its first line, so joins cannot drift downwards. With mh 20,
      // centres 100 and 109 join while 100 and 110 do not.
      if (std::abs(line.centre - row.centre) < 0.5 * mh && !overlap) {
        row.items.insert(row.items.end(), line.items.begin(), line.items.end());
        continue;
      }
    }
    rows.push_back(std::move(line));
  }

  BlockIconLists lists;
  // The list takes the text words of all rows before the first search starts, so each row's blob
  // search also knows the words of its neighbours.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!icon_like[i]) lists.exclusions.push_back({words[i].x, words[i].y, words[i].w, words[i].h});
  std::uint8_t threshold = 220;
  for (IconLine& row : rows) {
    // The row is sorted between the searches so that the gap search meets blob finds in their
    // places, and again so that gap finds are read in order. The threshold left by the last row
    // serves the brightness cuts of the whole block.
    threshold = find_blob_icons(picture, mh, row, words, lists.exclusions, lists.blobs);
    sort_by_i32(row.items);
    find_gap_icons(picture, mh, row, words, lists.gaps);
    sort_by_i32(row.items);
  }
  sort_by_f64_l2369(rows);

  // Assembly.
  std::vector<std::string> pieces;
  std::int64_t rx0 = INT64_MAX, ry0 = INT64_MAX, rx1 = INT64_MIN, ry1 = INT64_MIN;
  for (const IconLine& row : rows) {
    for (const LineItem& item : row.items) {
      const PixelRect b = item_box(item, words);
      // The bounds grow before the picture is cut, so an icon that yields no picture still widens
      // the rectangle.
      rx0 = std::min<std::int64_t>(rx0, b.x);
      ry0 = std::min<std::int64_t>(ry0, b.y);
      rx1 = std::max<std::int64_t>(rx1, std::int64_t{b.x} + b.w);
      ry1 = std::max<std::int64_t>(ry1, std::int64_t{b.y} + b.h);
      if (const auto* word = std::get_if<std::size_t>(&item.what)) {
        pieces.push_back(words[*word].text);
        continue;
      }
      const auto url = icon_picture(picture, b, lists.gaps, threshold);
      // Without a picture the icon gets neither entry nor mark, so the numbering has no holes.
      if (!url) continue;
      char ratio[64];
      // An icon 36 high with mh 20 gives (36 + 4) / 20, written as 2.000.
      std::snprintf(ratio, sizeof ratio, "%.3f", (static_cast<double>(b.h) + 4.0) / mh);
      out.icons.push_back(std::string(ratio) + "|" + *url);
      // The entry is already stored, so its count is the mark's number and the first mark is 1.
      pieces.push_back("\u27e6" + std::to_string(out.icons.size()) + "\u27e7");
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined.push_back(' ');
    joined += pieces[i];
  }
  out.text = fix_contractions(joined);
  const auto clamp32 = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX)); };
  out.rect = PixelRect{clamp32(rx0), clamp32(ry0), clamp32(rx1 - rx0), clamp32(ry1 - ry0)};
  return out;
}

std::optional<PixelRect> read_block_opt(const RgbaPicture* picture, const std::vector<OcrWord>& words) {
  if (picture == nullptr) return std::nullopt;
  // This does the full read, pictures included, so it costs as much as reading the text.
  return read_block_with_icons(*picture, words).rect;
}

}  // namespace ocr
