#include "phone/items.h"

#include <algorithm>
#include <map>

#include "base/median.h"
#include "ocr/line_text.h"
#include "ocr/orderings.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace phone {

namespace {

using Line = std::vector<ocr::WordRef>;

std::vector<ocr::OcrWord> copies(const std::vector<ocr::WordRef>& refs) {
  std::vector<ocr::OcrWord> out;
  out.reserve(refs.size());
  for (const auto* w : refs) out.push_back(*w);
  return out;
}

std::uint32_t top_of(const Line& line) {
  std::uint32_t top = UINT32_MAX;
  for (const auto* w : line) top = std::min(top, w->y);
  return line.empty() ? 0 : top;
}

std::uint32_t bottom_of(const Line& line) {
  std::uint32_t bottom = 0;
  for (const auto* w : line) bottom = std::max(bottom, w->y + w->h);
  return bottom;
}

// Largest x + w minus smallest x of the words (0 for none).
std::uint32_t width_of(const std::vector<ocr::WordRef>& words) {
  if (words.empty()) return 0;
  std::uint32_t left = UINT32_MAX, right = 0;
  for (const auto* w : words) {
    left = std::min(left, w->x);
    right = std::max(right, w->x + w->w);
  }
  return right > left ? right - left : 0;
}

bool starts_upper(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  return text::is_upper(text::next_char(s, pos));
}

std::vector<Line> build_lines(const std::vector<ocr::WordRef>& words, std::uint32_t m) {
  std::vector<Line> lines;
  const bool indexed = std::any_of(words.begin(), words.end(), [](const ocr::OcrWord* w) { return w->line != 0; });
  if (indexed) {
    std::map<std::uint32_t, Line> by_index;
    for (const auto* w : words) by_index[w->line].push_back(w);
    for (auto& [index, line] : by_index) lines.push_back(std::move(line));
    sort_groups_by_mid_y_l1554(lines);
  } else {
    std::vector<ocr::WordRef> sorted = words;
    ocr::sort_word_refs_by_mid_y(sorted);
    for (const auto* w : sorted) {
      if (!lines.empty() && ocr::word_mid_y(*w) <= ocr::word_mid_y(*lines.back().front()) + m / 2) {
        lines.back().push_back(w);
      } else {
        lines.push_back({w});
      }
    }
  }
  for (auto& line : lines) ocr::sort_word_refs_by_left(line);
  return lines;
}

}  // namespace

bool has_alnum(const ocr::OcrWord& word) { return text::any_char(word.text, text::is_alnum); }

std::vector<ocr::WordRef> alnum_words(const std::vector<ocr::OcrWord>& words) {
  std::vector<ocr::WordRef> out;
  for (const auto& w : words) {
    if (has_alnum(w)) out.push_back(&w);
  }
  return out;
}

std::vector<PhoneItem> group_words(const std::vector<ocr::OcrWord>& words, std::uint32_t width, std::uint32_t height) {
  const std::vector<ocr::WordRef> eligible = alnum_words(words);
  if (eligible.empty()) return {};

  std::vector<std::uint32_t> heights;
  for (const auto* w : eligible) heights.push_back(w->h);
  std::uint32_t m = base::upper_median(heights);
  if (m < 7) m = 6;

  const std::vector<Line> lines = build_lines(eligible, m);

  // Lines into message groups by the gap between a line's top and the group's last line's bottom.
  std::vector<std::vector<const Line*>> groups;
  for (const auto& line : lines) {
    if (!groups.empty()) {
      const std::uint32_t top = top_of(line), bottom = bottom_of(*groups.back().back());
      const std::uint32_t gap = top > bottom ? top - bottom : 0;
      if (gap <= 4 * m / 5) {
        groups.back().push_back(&line);
        continue;
      }
    }
    groups.push_back({&line});
  }

  std::vector<PhoneItem> items;
  for (std::size_t index = 0; index < groups.size(); ++index) {
    const auto& group = groups[index];
    std::vector<ocr::WordRef> all;
    for (const auto* line : group) all.insert(all.end(), line->begin(), line->end());

    std::string joined = ocr::words_to_text(copies(all));
    if (joined.empty()) {
      if (all.size() != 1) continue;
      const std::string_view lone = text::trim(all.front()->text);
      const bool letters_only = !text::any_char(lone, [](char32_t c) { return !text::is_alphabetic(c); });
      if (lone.empty() || text::char_count(lone) < 3 || !letters_only || !starts_upper(lone)) continue;
      joined = std::string(lone);
    }
    if (!ocr::looks_like_text(joined)) continue;
    if (text::any_char(joined, text::is_ascii_digit) && text::count_chars(joined, text::is_alphabetic) < 6) continue;

    std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    for (const auto* w : all) {
      left = std::min(left, w->x);
      top = std::min(top, w->y);
      right = std::max(right, w->x + w->w);
      bottom = std::max(bottom, w->y + w->h);
    }
    const Rect box{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};

    const bool title = index == 0 && group.size() == 1 && text::split_whitespace(joined).size() <= 4 &&
                       top < height / 8;

    // The first line as a sender name, its short trailing words dropped.
    std::vector<ocr::WordRef> first = *group.front();
    while (first.size() > 1) {
      const auto& last = first.back()->text;
      if (!last.empty() && text::count_chars(last, text::is_alnum) >= 3) break;
      first.pop_back();
    }
    std::string name = ocr::words_to_text(copies(first));
    if (text::trim(name).empty()) {
      std::string joined_names;
      for (const auto* w : first) {
        if (!joined_names.empty()) joined_names += ' ';
        joined_names += text::trim(w->text);
      }
      name = std::string(text::trim(joined_names));
    }

    std::vector<ocr::WordRef> rest;
    for (std::size_t l = 1; l < group.size(); ++l) rest.insert(rest.end(), group[l]->begin(), group[l]->end());

    bool narrow = false;
    if (group.size() > 1) {
      const std::uint64_t a = width_of(first);
      std::uint64_t b = 0;
      for (std::size_t l = 1; l < group.size(); ++l) b = std::max<std::uint64_t>(b, width_of(*group[l]));
      narrow = 10 * a < 7 * b;
    }

    const bool named = std::uint64_t{left} * 100 > std::uint64_t{width} * 18 && group.size() > 1 &&
                       text::split_whitespace(name).size() <= 4 &&
                       name.find_first_of("!,.?") == std::string::npos && !name.empty() && starts_upper(name) &&
                       narrow && !rest.empty();

    PhoneItem item;
    item.rect = box;
    if (named) {
      item.text = ocr::words_to_text(copies(rest));
      item.name = std::move(name);
    } else {
      item.text = std::move(joined);
      item.header = title;
      if (group.size() > 1 && !rest.empty()) item.split.emplace(std::move(name), ocr::words_to_text(copies(rest)));
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace phone
