/*
 * Collects words by line index in an ordered map, which gives the ascending line order, and builds
 * one line from each group. A group exists only once a word is put in it, so it has a first and a
 * last word.
 */
#include "ocr/lines.h"

#include <map>

#include "base/median.h"
#include "ocr/orderings.h"

namespace ocr {

std::vector<RecognizedLine> group_words_into_lines(const std::vector<RecognizedWord>& words) {
  std::map<std::uint32_t, std::vector<RecognizedWord>> by_line;
  for (const auto& w : words) by_line[w.line].push_back(w);

  std::vector<RecognizedLine> out;
  out.reserve(by_line.size());
  for (auto& [index, group] : by_line) {
    // Must come before the text is joined and the end points are taken, since both rely on
    // left-to-right order.
    sort_boxes_by_left(group);
    RecognizedLine line;
    std::vector<double> heights;
    heights.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i != 0) line.text += ' ';
      line.text += group[i].text;
      heights.push_back(group[i].h);
    }
    line.height = base::upper_median(heights, cmp::f64_total{});
    const auto& first = group.front();
    const auto& last = group.back();
    line.x0 = first.x;
    line.y0 = first.y + first.h * 0.5;
    line.x1 = last.x + last.w;
    line.y1 = last.y + last.h * 0.5;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace ocr
