/*
 * Locates a light message panel in the bottom-right of an RGBA frame and reads it into a
 * ChatMessage. find_chat_panel yields the box that read_chat takes; read_chat then groups
 * recognised words into lines, splits off a name, measures colours, finds icons and splices their
 * markers into the text. The colours must be known before the icon search, which judges pixels
 * against them. Word boxes are relative to the panel's corner, whereas panel, icon, avatar and
 * badge boxes are in frame pixels, so panel.x and panel.y are added or subtracted wherever the two
 * meet.
 */
#include "chat/panel.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/median.h"
#include "chat/line_texts.h"
#include "chat/orderings.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace chat {

namespace {

// A frame pixel; outside the frame or its bytes it reads as black.
Rgb8 pixel_at(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint64_t x, std::uint64_t y) {
  // A column past the width would index into the next row, so it needs its own test; a row past
  // the end is caught by the byte bound below.
  if (x >= width) return {};
  const std::uint64_t i = (y * width + x) * 4;
  if (i + 2 >= frame.size()) return {};
  return {frame[i], frame[i + 1], frame[i + 2]};
}

std::uint8_t max_channel(const Rgb8& c) { return std::max({c.r, c.g, c.b}); }
std::uint8_t min_channel(const Rgb8& c) { return std::min({c.r, c.g, c.b}); }

}  // namespace

// For example, (250, 240, 200) passes by the first rule and (160, 150, 145) by the second, while
// (190, 150, 145) fails both: too dark for the first, too coloured for the second.
bool is_whitish(const Rgb8& c) {
  const int mn = min_channel(c), ch = max_channel(c) - mn;
  return (mn > 194 && ch < 61) || (mn > 139 && ch < 26);
}

std::optional<ocr::PixelRect> find_chat_panel(std::span<const std::uint8_t> frame, std::uint32_t width,
                                              std::uint32_t height) {
  if (width < 320 || height < 180 || frame.size() < std::uint64_t{width} * height * 4) return std::nullopt;
  // The search runs on a grid of g x g cells. A 1920 x 1080 frame gives an origin of (1344, 756),
  // g = 6 and 96 x 54 cells; partial cells at the right and bottom are left out.
  const std::uint64_t fx = std::uint64_t{width} * 7 / 10, fy = std::uint64_t{height} * 7 / 10;
  const std::uint64_t g = std::max<std::uint64_t>(3, height / 180);
  const std::uint64_t cols = (width - fx) / g, rows = (height - fy) / g;
  if (cols == 0 || rows == 0) return std::nullopt;

  std::vector<std::uint8_t> light(cols * rows, 0);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      const std::uint64_t cx = fx + c * g, cy = fy + r * g;
      // The four inner corners and the centre. Three light points suffice, so a letter stroke
      // through a cell need not break the group. At g = 3 all five fall on the same pixel.
      const std::pair<std::uint64_t, std::uint64_t> points[] = {
          {cx + 1, cy + 1}, {cx + g - 2, cy + 1}, {cx + 1, cy + g - 2}, {cx + g - 2, cy + g - 2}, {cx + g / 2, cy + g / 2}};
      int whitish = 0;
      for (const auto& [x, y] : points) whitish += is_whitish(pixel_at(frame, width, x, y)) ? 1 : 0;
      light[r * cols + c] = whitish >= 3 ? 1 : 0;
    }
  }

  // the largest 4-connected group of light cells, the first found on a tie; an explicit stack for the fill
  struct Group {
    std::uint64_t cells = 0, c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  } best;
  std::vector<std::uint8_t> seen(light.size(), 0);
  std::vector<std::uint64_t> stack;
  for (std::uint64_t start = 0; start < light.size(); ++start) {
    if (light[start] == 0 || seen[start] != 0) continue;
    Group grp{0, start % cols, start % cols, start / cols, start / cols};
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::uint64_t i = stack.back();
      stack.pop_back();
      const std::uint64_t c = i % cols, r = i / cols;
      ++grp.cells;
      grp.c0 = std::min(grp.c0, c);
      grp.c1 = std::max(grp.c1, c);
      grp.r0 = std::min(grp.r0, r);
      grp.r1 = std::max(grp.r1, r);
      // Takes an index already known to be inside the grid; the tests at the calls stop it from
      // wrapping into a neighbouring row or below zero.
      auto visit = [&](std::uint64_t j) {
        if (light[j] != 0 && seen[j] == 0) {
          seen[j] = 1;
          stack.push_back(j);
        }
      };
      if (c > 0) visit(i - 1);
      if (c + 1 < cols) visit(i + 1);
      if (r > 0) visit(i - cols);
      if (r + 1 < rows) visit(i + cols);
    }
    if (grp.cells > best.cells) best = grp;
  }
  if (best.cells == 0) return std::nullopt;

  // A group on the left or top border may continue outside the search area. On the right, two
  // whole cell columns must stay free: with 96 columns, c1 is at most 93.
  if (best.c0 == 0 || best.r0 == 0 || best.c1 + 3 > cols) return std::nullopt;
  const std::uint64_t pw = g * (best.c1 - best.c0 + 1), ph = g * (best.r1 - best.r0 + 1);
  const double fw = width, fh = height;
  // On a 1920 x 1080 frame this admits widths of about 250 to 499 and heights of 54 to 302.
  if (pw < 0.13 * fw || pw > 0.26 * fw || ph < 0.05 * fh || ph > 0.28 * fh) return std::nullopt;
  // Light cells must fill 70 % of the bounding box, which rejects ragged or L-shaped groups.
  if (static_cast<double>(g * g * best.cells) / static_cast<double>(pw * ph) < 0.7) return std::nullopt;
  const std::uint64_t px = fx + g * best.c0, py = fy + g * best.r0;
  // The right edge must also come close to the frame's: column 1824 or beyond at width 1920.
  if (static_cast<double>(px + pw) < 0.95 * fw) return std::nullopt;

  std::uint64_t samples = 0, dark = 0;
  for (std::uint64_t y = py; y < py + ph; y += 2) {
    for (std::uint64_t x = px; x < px + pw; x += 2) {
      ++samples;
      const bool inside = y < height;
      if (!inside || max_channel(pixel_at(frame, width, x, y)) < 90) ++dark;
    }
  }
  // Between 1 % and 25 % of the samples must be dark, as on a light box with writing. A 300 x 100
  // panel has 7500 samples and needs 75 to 1875 dark ones.
  if (dark * 100 < samples || dark * 4 > samples) return std::nullopt;
  return ocr::PixelRect{static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
                        static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph)};
}

// The channels are taken independently, so the result need not occur in the list: (10, 0, 0), (0,
// 10, 0) and (0, 0, 10) give black.
Rgb8 median_colour(const std::vector<Rgb8>& colours) {
  if (colours.empty()) return {};
  if (colours.size() == 1) return colours.front();
  std::vector<Rgb8> sorted = colours;
  const std::size_t mid = sorted.size() / 2;
  Rgb8 out;
  sort_rgb_by_channel_l139(sorted, 0);
  // Must be read before the next sort, which reorders the same vector.
  out.r = sorted[mid].r;
  sort_rgb_by_channel_l139(sorted, 1);
  out.g = sorted[mid].g;
  sort_rgb_by_channel_l139(sorted, 2);
  out.b = sorted[mid].b;
  return out;
}

Rgb8 ink_colour(std::span<const std::uint8_t> frame, std::uint32_t width, const ocr::PixelRect& box) {
  std::vector<Rgb8> dark;
  for (std::uint64_t y = box.y; y < std::uint64_t{box.y} + box.h; ++y) {
    for (std::uint64_t x = box.x; x < std::uint64_t{box.x} + box.w; ++x) {
      const Rgb8 c = pixel_at(frame, width, x, y);
      if (max_channel(c) <= 109) dark.push_back(c);
    }
  }
  if (dark.empty()) return {};
  sort_rgb_by_brightness(dark);
  // Keeps the darkest third, so the paler pixels at letter edges don't lift the result: 100 dark
  // pixels leave 33. The minimum of 1 covers lists of one or two.
  dark.resize(std::max<std::size_t>(1, dark.size() / 3));
  return median_colour(dark);
}

std::optional<ocr::PixelRect> find_badge(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         const ocr::PixelRect& panel, std::uint32_t band) {
  const std::uint64_t y0 = std::uint64_t{panel.y} + 2;
  const std::uint64_t y1 = std::uint64_t{panel.y} + std::max<std::uint32_t>(12, band) + 6;
  // For a panel 300 wide the columns run from 240 up to but not including 298 within it; the last
  // two are left out.
  const std::uint64_t x0 = std::uint64_t{panel.x} + std::uint64_t{panel.w} * 4 / 5;
  const std::uint64_t span = panel.w / 5;
  if (span <= 2 || y1 <= y0) return std::nullopt;
  const std::uint64_t x1 = x0 + span - 2;
  std::uint64_t count = 0, left = UINT64_MAX, right = 0, top = UINT64_MAX, bottom = 0;
  for (std::uint64_t y = y0; y < y1; ++y) {
    for (std::uint64_t x = x0; x < x1; ++x) {
      const Rgb8 c = pixel_at(frame, width, x, y);
      // Only coloured pixels count; grey text and the light background have too small a channel
      // spread.
      if (max_channel(c) - min_channel(c) <= 60) continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // Besides dropping specks, this guarantees that the four edges hold real coordinates before they
  // are subtracted.
  if (count <= 19) return std::nullopt;
  const std::uint64_t w = right - left + 1, h = bottom - top + 1;
  // Neither side may be shorter than two thirds of the other: 12 x 18 passes, 11 x 18 does not.
  if (h < 8 || w < 8 || h * 15 < w * 10 || w * 15 < h * 10) return std::nullopt;
  return ocr::PixelRect{static_cast<std::uint32_t>(left == 0 ? 0 : left - 1),
                        static_cast<std::uint32_t>(top == 0 ? 0 : top - 1), static_cast<std::uint32_t>(w + 2),
                        static_cast<std::uint32_t>(h + 2)};
}

}  // namespace chat

namespace chat {

namespace {

using Line = std::vector<ocr::OcrWord>;

std::size_t alnum_count(std::string_view s) { return text::count_chars(s, text::is_alnum); }

// The words of an area of the frame (frame pixels), read with the recogniser; none when it cannot be cut or read.
std::optional<std::vector<ocr::OcrWord>> read_words(const ocr::OcrEngines& engine, std::span<const std::uint8_t> frame,
                                                    std::uint32_t width, std::uint32_t height, std::uint64_t x,
                                                    std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  // crop_area takes the area as fractions of the frame, hence the divisions.
  const double fw = width, fh = height;
  const auto cut = ocr::crop_area(frame.data(), frame.size(), width, height, static_cast<double>(x) / fw,
                                  static_cast<double>(y) / fh, static_cast<double>(w) / fw,
                                  static_cast<double>(h) / fh);
  if (!cut) return std::nullopt;
  auto read = ocr::read_area_text(engine, *cut);
  if (!read) return std::nullopt;
  return std::move(read.value().words);
}

ocr::PixelRect union_box(const Line& words) {
  std::uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  for (const auto& w : words) {
    x0 = std::min<std::uint64_t>(x0, w.x);
    y0 = std::min<std::uint64_t>(y0, w.y);
    x1 = std::max<std::uint64_t>(x1, std::uint64_t{w.x} + w.w);
    y1 = std::max<std::uint64_t>(y1, std::uint64_t{w.y} + w.h);
  }
  // Has to precede the subtraction, because without words the minima still hold UINT64_MAX.
  if (words.empty()) return {};
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

// ASCII capitals are tested directly, and characters above U+00BF go to text::is_upper; a leading
// digit, bracket or quote gives false.
bool is_upper_start(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  const char32_t c = text::next_char(s, pos);
  return (c >= U'A' && c <= U'Z') || (c > 0xBF && text::is_upper(c));
}

}  // namespace

std::optional<ChatMessage> read_chat(const ocr::OcrEngines& engine, std::span<const std::uint8_t> frame,
                                     std::uint32_t width, std::uint32_t height, const ocr::PixelRect& panel) {
  auto read = read_words(engine, frame, width, height, panel.x, panel.y, panel.w, panel.h);
  if (!read) return std::nullopt;
  std::vector<ocr::OcrWord> words;
  for (auto& w : *read) {
    // A word of punctuation alone, such as "...", is dropped here, while "Hi!" stays whole.
    if (alnum_count(w.text) > 0) words.push_back(std::move(w));
  }
  if (words.empty()) return std::nullopt;

  // lines: by vertical centre; a word joins the line while its centre is not below the line's first word
  ocr::sort_words_by_mid_y(words);
  std::vector<Line> lines;
  for (auto& w : words) {
    if (!lines.empty()) {
      const ocr::OcrWord& first = lines.back().front();
      // The right side is the first word's bottom edge, for an even height: with y 10 and height
      // 20, centres down to 30 join. This needs the words sorted by centre and the line's front to
      // be its topmost word.
      if (std::uint64_t{w.y} + w.h / 2 <= std::uint64_t{first.y} + 2 * (first.h / 2)) {
        lines.back().push_back(std::move(w));
        continue;
      }
    }
    lines.push_back({std::move(w)});
  }
  // Only after the grouping, since this changes which word is at the front.
  for (auto& line : lines) {
    ocr::sort_words_by_left(line);
  }
  // icons read as single glyphs around the first line go
  Line& head = lines.front();
  while (head.size() > 1 && alnum_count(head.front().text) <= 1) head.erase(head.begin());
  while (head.size() > 1 && alnum_count(head.back().text) <= 1) head.pop_back();

  // a first line well below the top: the band above it may hold the name the first reading missed
  const std::uint32_t cut_w = panel.w, cut_h = panel.h;
  const std::uint64_t top = union_box(lines.front()).y;
  // A second reading is tried when the first line starts below a quarter of the panel and leaves a
  // band of at least 8 rows. With height 100 and top 30, the band covers 26 rows from row 2.
  // Testing top > 4 first keeps top - 4 from wrapping.
  if (top * 100 > std::uint64_t{cut_h} * 25 && top > 4 && top - 4 > 7) {
    const std::uint64_t bx = cut_w / 8, by = 2;
    auto band = read_words(engine, frame, width, height, std::uint64_t{panel.x} + bx, std::uint64_t{panel.y} + by,
                           cut_w / 2, top - 4);
    if (band && !band->empty()) {
      for (auto& w : *band) {
        // The band's words are relative to its own corner; this moves them into panel coordinates
        // like the rest.
        w.x = static_cast<std::uint32_t>(w.x + bx);
        w.y = static_cast<std::uint32_t>(w.y + by);
      }
      // All words of the band form one new first line, which the name test below then judges. A
      // failed or empty reading leaves the lines as they were.
      lines.insert(lines.begin(), std::move(*band));
    }
  }

  ChatMessage out;
  out.panel = panel;
  const ocr::PixelRect name_box = union_box(lines.front());
  std::string first_text = ocr::words_to_text(lines.front());
  // When words_to_text gives nothing, the raw words are joined so that the name test has something
  // to look at.
  if (first_text.empty()) {
    for (const auto& w : lines.front()) first_text += (first_text.empty() ? "" : " ") + w.text;
    first_text = std::string(text::trim(first_text));
  }
  // A name needs a message line below it and a start at least 8 % in from the left: column 24 for
  // a width of 300. "Captain" there passes; "Hello, Captain" fails by its comma and stays in the
  // message.
  const bool is_name = lines.size() > 1 && std::uint64_t{name_box.x} * 100 >= std::uint64_t{cut_w} * 8 &&
                       text::split_whitespace(first_text).size() <= 4 &&
                       first_text.find_first_of("!,.?") == std::string::npos && is_upper_start(first_text);
  std::vector<Line> message_lines;
  if (is_name) {
    out.name = first_text;
    message_lines.assign(lines.begin() + 1, lines.end());
    // The side is twice the name's height, at least 16, but limited to the room on its left. A
    // name at x 60, height 14, gives a 28-pixel square starting 30 pixels into the panel. Under 8
    // pixels there is no avatar.
    std::uint64_t a = 2 * std::max<std::uint64_t>(8, name_box.h);
    const std::uint64_t room = name_box.x >= 4 ? name_box.x - 4 : 0;
    a = std::min(a, room);
    if (a >= 8) {
      // Centres the square on the name's middle row; signed, because the top may come out above
      // the frame and is then set to 0.
      const std::int64_t ay = std::int64_t{panel.y} + name_box.y + name_box.h / 2 - static_cast<std::int64_t>(a / 2);
      out.avatar = ocr::PixelRect{static_cast<std::uint32_t>(std::uint64_t{panel.x} + name_box.x - 2 - a),
                                  static_cast<std::uint32_t>(std::max<std::int64_t>(0, ay)),
                                  static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a)};
    }
  } else {
    message_lines = lines;
  }

  std::vector<Rgb8> light;
  for (std::uint64_t y = panel.y; y < std::uint64_t{panel.y} + panel.h; y += 3) {
    for (std::uint64_t x = panel.x; x < std::uint64_t{panel.x} + panel.w; x += 3) {
      if (y >= height) continue;
      const Rgb8 c = pixel_at(frame, width, x, y);
      // Only light pixels enter the median, so letters and coloured icons don't shift the
      // background.
      if (is_whitish(c)) light.push_back(c);
    }
  }
  out.bg = median_colour(light);

  Line all_message;
  // Gathered before the markers go in, so the text box and the median height come from recognised
  // words alone.
  for (const auto& line : message_lines) all_message.insert(all_message.end(), line.begin(), line.end());
  ocr::PixelRect text_box = union_box(all_message);
  // ink_colour reads the frame, so the box moves from panel to frame coordinates.
  text_box.x += panel.x;
  text_box.y += panel.y;
  out.fg = ink_colour(frame, width, text_box);
  if (is_name) {
    out.name_fg = ink_colour(frame, width, {panel.x + name_box.x, panel.y + name_box.y, name_box.w, name_box.h});
  } else {
    out.name_fg = out.fg;
  }

  std::vector<std::uint32_t> heights;
  for (const auto& w : all_message) heights.push_back(w.h);
  // The typical word height sets the scale for the icon search: its merge gap, size limits and row
  // grouping.
  const std::uint32_t size = std::max<std::uint32_t>(8, base::upper_median(heights));
  const std::uint32_t d = is_name ? 2 + name_box.y + name_box.h : 2;
  // Starts below the name, if there is one, and stays 4 pixels off the sides. The conditions keep
  // the unsigned sizes from wrapping; a size of 0 simply finds no icons.
  const ocr::PixelRect area{panel.x + 4, panel.y + d, panel.w > 8 ? panel.w - 8 : 0,
                            panel.h > d + 4 ? panel.h - d - 4 : 0};
  out.emoji = find_icons(frame.data(), frame.size(), width, height, area, out.bg, out.fg, size);
  // Passing the panel's corner brings the icon boxes into the words' coordinates.
  message_lines = insert_icon_markers(std::move(message_lines), out.emoji, panel.x, panel.y);

  for (const std::string& t : line_texts(message_lines)) {
    if (!out.message.empty()) out.message += ' ';
    out.message += t;
  }
  // A copy without marker brackets and digits, used only for the test: "⟦1⟧ 42" leaves just a
  // blank and is rejected, so icons and numbers alone never make a message. out.message keeps them
  // all.
  std::string check;
  for (std::size_t i = 0; i < out.message.size();) {
    // Remembers where the character began, so its whole byte sequence is copied.
    const std::size_t at = i;
    const char32_t c = text::next_char(out.message, i);
    if (c == U'\u27E6' || c == U'\u27E7' || (c >= U'0' && c <= U'9')) continue;
    check.append(out.message, at, i - at);
  }
  if (text::count_chars(check, text::is_alphabetic) < 2 || !ocr::looks_like_text(check)) return std::nullopt;

  // The badge is looked for down to the name's bottom edge, or in the top third without a name;
  // finding none doesn't reject the message.
  out.badge = find_badge(frame, width, panel, is_name ? name_box.y + name_box.h : panel.h / 3);
  return out;
}

}  // namespace chat
