/*
 * Turns per-step class probabilities into text and places the characters along the line.
 * ctc_decode makes one greedy pass and records the run of steps behind each character; char_spans
 * needs only those runs to work out pixel ranges. read_char_list is a plain line splitter, and
 * none of them keeps state between calls.
 */
#include "ocr_paddle/ctc.h"

#include <algorithm>

namespace ocr_paddle {

CtcLine ctc_decode(const float* probs, int steps, int classes, const std::vector<std::string>& labels,
                   int space_class, float space_threshold) {
  CtcLine line;
  if (probs == nullptr || steps <= 0 || classes <= 0) return line;
  // Excludes the default -1 and the blank 0, and makes later reads of the row and of `labels` at
  // this index valid.
  const bool gaps = space_class > 0 && space_class < classes && space_threshold > 0.0f &&
                    static_cast<std::size_t>(space_class) < labels.size();
  int prev = -1;
  double sum = 0.0;
  int kept = 0;
  float gap_best = 0.0f;  // likeliest space since the last character
  int gap_step = -1;
  for (int t = 0; t < steps; ++t) {
    const float* row = probs + static_cast<std::size_t>(t) * static_cast<std::size_t>(classes);
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (gaps && best == 0 && row[space_class] > gap_best) {
      gap_best = row[space_class];
      gap_step = t;
    }
    // Classes 5 5 0 5 give two characters, with runs 0-1 and 3-3: the blank resets `prev`, so the
    // last 5 is new. A run grows only if it reached the previous step, so repeats of an unlabelled
    // class don't stretch the character before them.
    if (best == prev) {
      if (best != 0 && !line.chars.empty() && line.chars.back().last_step == t - 1) line.chars.back().last_step = t;
      continue;
    }
    prev = best;
    if (best == 0 || static_cast<std::size_t>(best) >= labels.size() || labels[best].empty()) continue;
    // No space is added at the start of the line, beside a space already read, or before one that
    // won its own step.
    if (gaps && gap_step >= 0 && gap_best >= space_threshold && best != space_class && !line.chars.empty() &&
        line.chars.back().text != labels[space_class]) {
      line.chars.push_back(CtcChar{labels[space_class], gap_step, gap_step});
      line.text += labels[space_class];
    }
    gap_best = 0.0f;
    gap_step = -1;
    line.chars.push_back(CtcChar{labels[best], t, t});
    line.text += labels[best];
    sum += row[best];
    ++kept;
  }
  line.score = kept > 0 ? static_cast<float>(sum / kept) : 0.0f;
  return line;
}

std::vector<std::pair<float, float>> char_spans(const CtcLine& line, float step_px, float content_px) {
  const std::size_t n = line.chars.size();
  std::vector<std::pair<float, float>> spans(n);
  if (n == 0) return spans;
  std::vector<float> centre(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The +1 counts the last step's full width: steps 3-4 at 8 px cover 24 to 40, centre 32.
    centre[i] = (static_cast<float>(line.chars[i].first_step + line.chars[i].last_step) + 1.0f) * 0.5f * step_px;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float mid = (centre[i] + centre[i + 1]) * 0.5f;
    spans[i].second = mid;
    spans[i + 1].first = mid;
  }
  if (n == 1) {
    const float half = static_cast<float>(line.chars[0].last_step - line.chars[0].first_step + 1) * 0.5f * step_px +
                       0.5f * step_px;
    spans[0].first = centre[0] - half;
    spans[0].second = centre[0] + half;
  } else {
    // Mirrors the inner edge: centres 32 and 64 meet at 48, so the line runs from 16 to 80.
    spans[0].first = centre[0] - (spans[0].second - centre[0]);
    spans[n - 1].second = centre[n - 1] + (centre[n - 1] - spans[n - 1].first);
  }
  for (auto& s : spans) {
    s.first = std::clamp(s.first, 0.0f, content_px);
    s.second = std::clamp(s.second, s.first, content_px);
  }
  return spans;
}

// Blank lines stay as empty entries, so an entry's index matches its line: "a\r\n\nb" gives "a",
// "", "b".
std::vector<std::string> read_char_list(std::string_view content) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = content.size();
    std::size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    out.emplace_back(content.substr(start, stop - start));
    if (last) break;
    start = end + 1;
  }
  return out;
}

}  // namespace ocr_paddle
