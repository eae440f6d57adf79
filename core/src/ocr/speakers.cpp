/*
 * Cuts a subtitle block into pieces by speaker and finds labels made of a name and a colon. The
 * cutting runs in stages: words are grouped by line number, lines are merged into rows by their
 * centres, and rows are joined into segments until brightness or a sentence end separates them.
 * The label functions share one counting template, so the plain-text and the boxed variant accept
 * the same labels. No state is kept between calls.
 */
#include "ocr/speakers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "base/median.h"
#include "ocr/line_text.h"
#include "ocr/orderings.h"
#include "speaker/marks.h"
#include "text/text.h"

namespace ocr {

namespace {

bool is_dash_char(char32_t c) {
  return c == U'-' || (c >= U'\u2010' && c <= U'\u2014') || c == U'\u2212' || c == U'\uFE63' || c == U'\uFF0D';
}

bool is_leading_mark(char32_t c) {
  return is_dash_char(c) || c == U'\'' || c == U'`' || c == U'\u00B4' || c == U'\u02BC' || c == U'\u2018' ||
         c == U'\u2019';
}

bool is_name_char(char32_t c) {
  if (text::is_ascii_letter(c)) return true;
  if (c >= 0xAA && text::is_alphabetic(c)) return true;
  return c == U'.' || is_leading_mark(c);
}

// The first byte must be an ASCII capital, so "Élan" is refused, while later characters may be
// lower case. The length is counted in characters, not bytes: "A." has two and passes.
bool is_name_like(std::string_view word) {
  if (word.empty() || !(word[0] >= 'A' && word[0] <= 'Z')) return false;
  std::size_t n = 0;
  for (std::size_t i = 0; i < word.size(); ++n) {
    if (!is_name_char(text::next_char(word, i))) return false;
  }
  return n >= 2;
}

template <class Texts>
std::optional<std::uint32_t> count_label_words(const Texts& w) {
  if (w.empty()) return std::nullopt;
  if (name_before_colon(w[0])) return 1;
  if (!is_name_like(w[0])) return std::nullopt;
  if (w.size() < 2) return std::nullopt;
  // Leading marks are dropped so that "'Un:" passes the capital test as "Un:". A lone dash becomes
  // an empty word here, fails, and is left to the three-word case below, as in "Night – Owl:".
  if (name_before_colon(trim_leading_marks(w[1]))) return 2;
  if (w.size() >= 3 && is_dash_token(w[1]) && name_before_colon(w[2])) return 3;
  return std::nullopt;
}

bool has_letter(std::string_view s) { return text::any_char(s, text::is_alphabetic); }

// The last segment ends a sentence and the row starts with a capital (or has no letter to go on in lower case).
bool sentence_break(const std::vector<OcrWord>& words, const std::vector<std::size_t>& segment,
                    const std::vector<std::size_t>& row) {
  // Both index lists must be non-empty, since the words picked from them are dereferenced
  // unchecked.
  const OcrWord* last = nullptr;
  for (std::size_t i : segment) {
    const OcrWord& w = words[i];
    if (last == nullptr || w.line > last->line || (w.line == last->line && w.x >= last->x)) last = &w;
  }
  std::string_view t = last->text;
  // Closing quotes and brackets are peeled off the end so that a full stop inside them still
  // counts as the sentence end.
  while (!t.empty()) {
    std::size_t end = t.size();
    const char32_t c = text::prev_char(t, end);
    if (c != U'\u2019' && c != U'\u201D' && c != U'"' && c != U'\'' && c != U')') break;
    t = t.substr(0, end);
  }
  if (t.empty()) return false;
  std::size_t end = t.size();
  const char32_t c = text::prev_char(t, end);
  if (c != U'.' && c != U'!' && c != U'?' && c != U'\u2026') return false;

  const OcrWord* first = nullptr;
  for (std::size_t i : row) {
    const OcrWord& w = words[i];
    if (first == nullptr || w.line < first->line || (w.line == first->line && w.x < first->x)) first = &w;
  }
  const std::string_view s = first->text;
  // The first letter of the row's first word decides. A letter without case counts as a capital,
  // and a word without letters, such as "123", also allows the break.
  for (std::size_t i = 0; i < s.size();) {
    const char32_t ch = text::next_char(s, i);
    if (!text::is_alphabetic(ch)) continue;
    if (ch >= 'a' && ch <= 'z') return false;
    if (ch >= 'A' && ch <= 'Z') return true;
    return !text::is_lower(ch);
  }
  return true;
}

}  // namespace

std::vector<SpeakerSegment> split_speakers(const RgbaPicture& picture, const std::vector<OcrWord>& words) {
  if (words.size() < 2) return {};

  std::vector<std::uint32_t> heights;
  heights.reserve(words.size());
  for (const auto& w : words) heights.push_back(w.h);
  const std::uint32_t q = base::upper_median(heights);
  // A median height of 20 lets centres less than 10 apart share a row; below 5 a fixed 2 keeps the
  // tolerance from vanishing.
  const double tol = q >= 5 ? 0.5 * q : 2.0;

  std::map<std::uint32_t, std::vector<std::size_t>> by_line;
  for (std::size_t i = 0; i < words.size(); ++i) by_line[words[i].line].push_back(i);
  std::vector<LineGroup> lines;
  lines.reserve(by_line.size());
  for (auto& [index, members] : by_line) {
    std::vector<double> centres;
    centres.reserve(members.size());
    for (std::size_t i : members) centres.push_back(word_centre(words[i]));
    lines.push_back({base::upper_median(centres, cmp::f64_total{}), std::move(members)});
  }
  sort_lines_by_median_mid_y(lines);

  struct Row {
    double centre;
    std::vector<std::size_t> words;
  };
  std::vector<Row> rows;
  for (auto& line : lines) {
    // A row keeps the centre of its first line, so it cannot drift: with a tolerance of 10,
    // centres 100 and 108 merge but 116 starts a new row. Only the last row is compared, which
    // relies on the sort above.
    if (!rows.empty() && std::abs(line.median_centre - rows.back().centre) < tol) {
      rows.back().words.insert(rows.back().words.end(), line.words.begin(), line.words.end());
    } else {
      rows.push_back({line.median_centre, std::move(line.words)});
    }
  }
  if (rows.size() < 2) return {};

  struct Segment {
    std::vector<std::size_t> words;
    double f;
  };
  std::vector<Segment> segments;
  for (const auto& row : rows) {
    std::vector<double> values;
    values.reserve(row.words.size());
    for (std::size_t i : row.words) values.push_back(word_brightness(picture, words[i]));
    const double v = base::upper_median(values, cmp::f64_total{});
    if (segments.empty()) {
      segments.push_back({row.words, v});
      continue;
    }
    Segment& last = segments.back();
    // Works in both directions: next to 200, a row of 160 is split off (160 < 164) and one of 170
    // is not.
    if (std::min(v, last.f) < 0.82 * std::max(v, last.f) || sentence_break(words, last.words, row.words)) {
      segments.push_back({row.words, v});
    } else {
      last.words.insert(last.words.end(), row.words.begin(), row.words.end());
      // The segment is measured by its brightest row, so 200, 170, 160 still splits at 160, which
      // would pass against 170.
      last.f = std::max(last.f, v);
    }
  }
  if (segments.size() < 2) return {};

  // Starting at 1 avoids a division by zero when every segment has brightness 0.
  double top = 1.0;
  for (const auto& s : segments) top = std::max(top, s.f);

  std::vector<SpeakerSegment> out;
  for (const auto& s : segments) {
    std::string joined;
    for (std::size_t k = 0; k < s.words.size(); ++k) {
      if (k != 0) joined.push_back(' ');
      joined.append(words[s.words[k]].text);
    }
    std::string collapsed;
    for (auto piece : text::split_whitespace(joined)) {
      if (!collapsed.empty()) collapsed.push_back(' ');
      collapsed.append(piece);
    }
    std::string fixed = fix_contractions(collapsed);
    // A segment without letters is dropped only after the cutting, so the count has to be tested
    // again below.
    if (!has_letter(fixed)) continue;
    out.push_back({std::move(fixed), s.f / top});
  }
  if (out.size() < 2) return {};
  return out;
}

std::optional<std::uint32_t> label_word_count(const std::vector<std::string_view>& words) {
  return count_label_words(words);
}

std::optional<std::uint32_t> label_word_count(const std::vector<std::string>& words) {
  return count_label_words(words);
}

std::optional<std::pair<std::string, std::string>> split_leading_caps_name(std::string_view text) {
  const auto pieces = text::split_whitespace(text);
  const auto n = label_word_count(pieces);
  if (!n) return std::nullopt;
  const std::string_view last = pieces[*n - 1];
  // The first occurrence is the right one: the pieces before the last label word contain no colon,
  // while that word ends in one.
  const std::size_t at = text.find(last);  // always found: the piece is a part of the line
  const std::string rest(text::trim_start(text.substr(at + last.size())));
  std::string label;
  for (std::uint32_t i = 0; i < *n; ++i) {
    if (i != 0) label.push_back(' ');
    label.append(pieces[i]);
  }
  return std::make_pair(speaker::dash_marks(label), rest);
}

std::optional<LeadingLabel> leading_label(const std::vector<OcrWord>& words) {
  const std::vector<WordRef> top = top_line_words(words);
  std::vector<std::string_view> texts;
  texts.reserve(top.size());
  for (WordRef w : top) texts.push_back(w->text);
  const auto n = label_word_count(texts);
  if (!n) return std::nullopt;

  LeadingLabel label;
  label.words = *n;
  // Grows to the union of the label words only: x 10 width 30 and x 45 width 20 give left 10,
  // width 55.
  std::uint32_t left = top[0]->x, up = top[0]->y, right = top[0]->x + top[0]->w, down = top[0]->y + top[0]->h;
  for (std::uint32_t i = 0; i < *n; ++i) {
    const OcrWord& w = *top[i];
    if (i != 0) label.text.push_back(' ');
    label.text.append(w.text);
    left = std::min(left, w.x);
    up = std::min(up, w.y);
    right = std::max(right, w.x + w.w);
    down = std::max(down, w.y + w.h);
  }
  label.box = {left, up, right - left, down - up};
  return label;
}

// The returned view points into the argument's text and must not outlive it.
std::optional<std::string_view> name_before_colon(std::string_view word) {
  if (word.size() <= 1 || word.back() != ':') return std::nullopt;
  const std::string_view name = word.substr(0, word.size() - 1);
  if (!is_name_like(name)) return std::nullopt;
  return name;
}

std::string_view trim_leading_marks(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t next = start;
    if (!is_leading_mark(text::next_char(word, next))) break;
    start = next;
  }
  return word.substr(start);
}

bool is_dash_token(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size();) {
    if (!is_dash_char(text::next_char(word, i))) return false;
  }
  return true;
}

double word_brightness(const RgbaPicture& picture, const OcrWord& word) {
  if (!picture_fits(picture)) return 0.0;
  const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{word.x} + word.w, picture.width);
  const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{word.y} + word.h, picture.height);
  if (word.x >= x1 || word.y >= y1) return 0.0;
  // A histogram of the brightest channel gives the same order statistic as sorting the values.
  std::array<std::uint64_t, 256> hist{};
  std::uint64_t k = 0;
  for (std::uint64_t y = word.y; y < y1; ++y) {
    const std::uint8_t* row = picture.rgba.data() + (y * picture.width + word.x) * 4;
    for (std::uint64_t x = word.x; x < x1; ++x, row += 4) {
      ++hist[std::max({row[0], row[1], row[2]})];
      ++k;
    }
  }
  // The box test above leaves k at 1 or more, so k - 1 cannot wrap. With 100 pixels the index is
  // 90, so bright ink sets the value once it covers a tenth of the box.
  const std::uint64_t want = std::min(9 * k / 10, k - 1);
  std::uint64_t seen = 0;
  for (std::size_t v = 0; v < hist.size(); ++v) {
    seen += hist[v];
    if (seen > want) return static_cast<double>(v);
  }
  return 0.0;
}

}  // namespace ocr
