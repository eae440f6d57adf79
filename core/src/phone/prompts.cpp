/*
 * Reads button prompts from a fixed corner of the frame and judges from their wording whether the
 * phone is showing; separately, it finds a bright mark to the right of a given rectangle. For the
 * prompts, the corner is cropped and read as words, prompt_lines keeps the capital ones and joins
 * them into lines in frame coordinates, and prompts_show_phone compares whole lines.
 * find_mark_beside works on pixels alone and needs no text reading.
 */
#include "phone/prompts.h"

#include <algorithm>
#include <cmath>

#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/picture.h"
#include "phone/probes.h"
#include "text/text.h"

namespace phone {

namespace {

// Converting a double outside the target's range is undefined in C++, so negative, NaN and too
// large values are caught before the cast.
std::uint32_t saturate(double v) {
  if (!(v > 0)) return 0;  // NaN as 0
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

std::uint32_t clamp32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

}  // namespace

// Digits and punctuation are skipped, but one letter that is not upper case rejects the word, and
// two letters are needed: "OK!" passes, "R2" and "Ok" do not.
bool is_capital_word(std::string_view word) {
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    const char32_t c = text::next_char(word, pos);
    // 0xAA is the first alphabetic character beyond ASCII, so lower codes need no table lookup.
    const bool letter = text::is_ascii_letter(c) || (c >= 0xAA && text::is_alphabetic(c));
    if (!letter) continue;
    ++letters;
    const bool upper = c < 0x80 ? (c >= 'A' && c <= 'Z') : text::is_upper(c);
    if (!upper) return false;
  }
  return letters >= 2;
}

namespace detail {

std::vector<PromptLine> prompt_lines(std::vector<ocr::OcrWord> words, std::uint32_t ox, std::uint32_t oy) {
  std::erase_if(words, [](const ocr::OcrWord& w) { return !is_capital_word(w.text); });
  ocr::sort_words_by_mid_y(words);
  std::vector<std::vector<ocr::OcrWord>> groups;
  for (const ocr::OcrWord& w : words) {
    if (!groups.empty()) {
      const ocr::OcrWord& first = groups.back().front();
      // A word joins when its middle is at most half the first word's height below that word's
      // middle. For a first word at y 100, height 20, a middle of 118 joins and 122 opens a new
      // line. Comparing with the first word, not the latest, keeps a slanting row from drifting
      // on. Only the last group is tested, which relies on the sort by middle.
      if (std::uint64_t{first.y} + 2 * std::uint64_t{first.h / 2} >= std::uint64_t{w.y} + w.h / 2) {
        groups.back().push_back(w);
        continue;
      }
    }
    groups.push_back({w});
  }
  std::vector<PromptLine> lines;
  for (auto& g : groups) {
    // The groups are in vertical order inside, so they are sorted again before the words are
    // joined from left to right.
    ocr::sort_words_by_left(g);
    std::uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
    PromptLine line;
    for (const ocr::OcrWord& w : g) {
      x0 = std::min<std::uint64_t>(x0, w.x);
      y0 = std::min<std::uint64_t>(y0, w.y);
      x1 = std::max<std::uint64_t>(x1, std::uint64_t{w.x} + w.w);
      y1 = std::max<std::uint64_t>(y1, std::uint64_t{w.y} + w.h);
      if (!line.text.empty()) line.text += ' ';
      line.text += w.text;
    }
    // The offset moves only the position from the crop to the frame; the size is the plain extent
    // of the words.
    line.x = clamp32(x0 + ox);
    line.y = clamp32(y0 + oy);
    line.w = clamp32(x1 - x0);
    line.h = clamp32(y1 - y0);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace detail

std::vector<PromptLine> read_corner_prompts(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width,
                                            std::uint32_t height) {
  const auto crop = ocr::crop_area(frame.data(), frame.size(), width, height, kPromptX, kPromptY, kPromptW, kPromptH);
  if (!crop) return {};
  auto words = ocr::read_area_text_opt(engines, *crop);
  if (!words) return {};
  // The offset uses the same fractions as the crop, so the two must change together.
  return detail::prompt_lines(std::move(*words), saturate(kPromptX * width), saturate(kPromptY * height));
}

bool prompts_show_phone(const std::vector<PromptLine>& lines) {
  bool select = false, back = false;
  for (const PromptLine& l : lines) {
    // Whole lines must match exactly. One of these four is enough, while SELECT and BACK count
    // only together and as separate lines.
    if (l.text == "VIEW COMMENTS" || l.text == "OPTIONS" || l.text == "SCROLL" || l.text == "SEND") return true;
    select = select || l.text == "SELECT";
    back = back || l.text == "BACK";
  }
  return select && back;
}

std::optional<PhoneRect> find_mark_beside(Frame frame, std::uint32_t width, std::uint32_t height,
                                          const PhoneRect& rect) {
  if (!detail::frame_fits(frame, width, height)) return std::nullopt;
  const std::int64_t h = rect.h;
  // The search window runs from half a height above the rectangle and is two heights tall,
  // starting 2 pixels past its right edge: for y 100 and height 20, rows 90 to 129 and 50 columns.
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{rect.y} - h / 2, 0);
  const std::int64_t rows = std::min<std::int64_t>(2 * h, std::int64_t{height} - y0);
  const std::int64_t x0 = std::int64_t{rect.x} + rect.w + 2;
  const std::int64_t cols = std::min<std::int64_t>(5 * h / 2, std::int64_t{width} - x0);
  if (rows <= 0 || cols <= 0) return std::nullopt;
  std::int64_t c0 = INT64_MAX, c1 = -1, r0 = INT64_MAX, r1 = -1, n = 0;
  for (std::int64_t r = y0; r < y0 + rows; ++r) {
    for (std::int64_t c = x0; c < x0 + cols; ++c) {
      const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
      if (min_channel(p) < 190 || spread(p) > 40) continue;
      ++n;
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
    }
  }
  // Besides dropping specks, this ensures that the bounds below hold real pixels rather than their
  // starting values.
  if (n < 12) return std::nullopt;
  const std::int64_t D = r1 - r0;
  // D is the height less one. If the bright extent is wider than 1.3 times its height, only a
  // square at its right end is kept: 20 rows and columns 300 to 339 give E = 320 and F = 19.
  const std::int64_t E = c1 + 1 > c0 + (13 * D + 13) / 10 ? c1 - D : c0;
  const std::int64_t F = c1 - E;
  // For a rectangle height of 20 the mark must be at least 16 high and 12 to 40 wide.
  if (10 * (D + 1) < 8 * h || F + 1 > 2 * h || 10 * (F + 1) < 6 * h) return std::nullopt;
  // Adds one pixel on each side, so the sizes are D + 1 and F + 1 plus 2. A mark on the frame's
  // top row keeps y at 0 with the same height.
  return PhoneRect{static_cast<std::uint32_t>(std::max<std::int64_t>(E - 1, 0)),
                   static_cast<std::uint32_t>(std::max<std::int64_t>(r0 - 1, 0)), static_cast<std::uint32_t>(F + 3),
                   static_cast<std::uint32_t>(D + 3)};
}

}  // namespace phone
