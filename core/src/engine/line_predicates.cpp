/*
 * Answers small questions about recognised text: whether the memory knows a line, which capital
 * lines it doesn't know, how tall the words are, and where a line splits between speakers. Nothing
 * here keeps state between calls; the translation memory and the speaker data come in from the
 * caller. The memory tests look up normalized keys, with the area's last met line as a further way
 * to a match. The segment functions turn picture segments into a list that is either empty,
 * meaning no split, or still worth treating as separate parts. The word helpers group by each
 * word's line number, so words need not arrive sorted by line.
 */
#include "engine/line_predicates.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "base/median.h"
#include "engine/line_text.h"
#include "memory/keys.h"
#include "memory/succession.h"
#include "ocr/line_text.h"
#include "ocr/orderings.h"
#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"
#include "text/text.h"

namespace engine {
namespace {

bool is_lower_char(char32_t c) { return (c >= 'a' && c <= 'z') || text::is_lower(c); }

// A text whose normalized key is empty counts as not held, so blank input never matches an entry.
bool holds(memory::TranslationMemory& m, std::string_view form) {
  std::string key = memory::normalize_key(form);
  return !key.empty() && memory::get(m, key) != nullptr;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return text::levenshtein(text::chars(a), text::chars(b));
}

// Case, spaces and punctuation are dropped before comparing, so "This is a subtitle!" becomes
// "thisisasubtitle" and matches. Any additional letter or digit makes it fail.
bool is_subtitle_sample(std::string_view text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = text::next_char(text, pos);
    if (text::is_alphabetic(c) || text::is_numeric(c)) text::append_utf8(kept, c);
  }
  std::string lower = text::to_lower(kept);
  return lower == "thisissubtitle" || lower == "thisisasubtitle";
}

// Letters and digits form separate runs, and one run that counts is enough. "a 7" gives false,
// since both runs are too short; "the 12" gives true through its two digits, as "the" itself is
// excluded.
bool holds_game_word(std::string_view text) {
  std::string word;
  std::size_t digits = 0;
  // Judges the run just ended and clears it whatever the answer, so each run is tested once and
  // word and digits are never both filled.
  const auto counts = [&] {
    const std::string lower = text::to_lower(word);
    const bool found = (text::char_count(word) >= 2 && lower != "the" && lower != "an") || digits >= 2;
    word.clear();
    digits = 0;
    return found;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_char(text, pos);
    if (text::is_alphabetic(c)) {
      if (digits > 0 && counts()) return true;
      text::append_utf8(word, c);
    } else if (text::is_numeric(c)) {
      if (!word.empty() && counts()) return true;
      ++digits;
    } else if ((!word.empty() || digits > 0) && counts()) {
      return true;
    }
  }
  // A run that reaches the end of the text has no following character to close it, so it is judged
  // here.
  return (!word.empty() || digits > 0) && counts();
}

// The whole line without tags is tried first, and the part after a colon prefix only when that
// finds no recent line. An area with no last met line is looked up with an empty previous line.
std::optional<std::string> recent_line_match(memory::TranslationMemory& m, std::string_view area,
                                             std::string_view line) {
  std::string previous;
  if (auto it = m.last_met.find(area); it != m.last_met.end()) previous = it->second;
  std::string t = speaker::strip_tags(line);
  if (auto r = memory::recent_line(m, previous, t)) return find_in_line(line, t, *r);
  if (auto split = speaker::split_colon_prefix(line)) {
    std::string t2 = speaker::strip_tags(split->rest);
    if (auto r2 = memory::recent_line(m, previous, t2)) return find_in_line(line, t2, *r2);
  }
  return std::nullopt;
}

// Direct key lookups come first, from the line as read to its stripped forms, and the recent line
// match is the last resort. The first hit ends the search.
bool memory_has_line(memory::TranslationMemory& m, std::string_view area, std::string_view line) {
  if (holds(m, line)) return true;
  if (auto spoken = speaker::line_text_only(line); spoken && holds(m, *spoken)) return true;
  if (holds(m, speaker::strip_tags(line))) return true;
  if (auto split = speaker::split_colon_prefix(line)) {
    if (holds(m, split->rest) || holds(m, speaker::strip_tags(split->rest))) return true;
  }
  return recent_line_match(m, area, line).has_value();
}

// The index must lie within lines; it is not checked here. One lower-case letter rules the line
// out, and digits or signs don't count towards the five letters: "LEVEL 12" has enough, "EXIT 12"
// doesn't.
bool is_unknown_caps_line(const std::vector<std::string>& lines, memory::TranslationMemory& m, std::size_t index) {
  const std::string& line = lines[index];
  if (line.empty()) return false;
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    char32_t c = text::next_char(line, pos);
    if (is_lower_char(c)) return false;
    if (text::is_alphabetic(c)) ++letters;
  }
  if (letters < 5) return false;
  std::string key = memory::normalize_key(line);
  // An empty key means unknown here, so such a line still qualifies.
  return key.empty() || memory::get(m, key) == nullptr;
}

std::vector<std::uint32_t> collect_matching_indexes(const std::vector<std::string>& lines,
                                                    memory::TranslationMemory& m, std::size_t first,
                                                    std::size_t end) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = first; i < end && i < lines.size(); ++i)
    if (is_unknown_caps_line(lines, m, i)) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

double median_value(std::vector<double> values) { return base::upper_median(values, ocr::cmp::f64_total{}); }

// The result is a share of the frame height: a median of 36 in a frame of 1080 gives about 0.033.
// No words or a zero frame height gives 0.0.
double median_word_height(const std::vector<ocr::OcrWord>& words, std::uint32_t frame_height) {
  if (words.empty() || frame_height == 0) return 0.0;
  std::vector<std::uint32_t> heights;
  heights.reserve(words.size());
  for (const auto& w : words) heights.push_back(w.h);
  return static_cast<double>(base::upper_median(heights)) / frame_height;
}

// Only words with three or more letters are measured, and a line contributes only when it has at
// least min_words of them. With min_words 2, "to the castle" adds two heights and "HP 20" adds
// none. Without any height there is no value, rather than zero.
std::optional<double> typical_word_height(const std::vector<ocr::OcrWord>& words, std::uint32_t frame_height,
                                          std::size_t min_words) {
  if (frame_height == 0) return std::nullopt;
  std::vector<std::uint32_t> heights;
  for (std::uint32_t line : word_line_set(words)) {
    std::vector<std::uint32_t> line_heights;
    for (const auto& w : words) {
      if (w.line != line) continue;
      if (text::count_chars(w.text, text::is_alphabetic) >= 3) line_heights.push_back(w.h);
    }
    if (line_heights.size() >= min_words) heights.insert(heights.end(), line_heights.begin(), line_heights.end());
  }
  if (heights.empty()) return std::nullopt;
  return static_cast<double>(base::upper_median(heights)) / frame_height;
}

std::vector<ocr::SpeakerSegment> split_speaker_segments(const ocr::RgbaPicture& picture,
                                                        const std::vector<ocr::OcrWord>& words,
                                                        const SpeakerSeam& speakers) {
  return merge_name_segments(ocr::split_speakers(picture, words), speakers);
}

std::vector<ocr::SpeakerSegment> merge_name_segments(std::vector<ocr::SpeakerSegment> segments,
                                                     const SpeakerSeam& speakers) {
  std::vector<bool> names;
  names.reserve(segments.size());
  for (const auto& s : segments) names.push_back(is_name_line(s.text, speakers));
  // With no name among the segments they go back untouched, even where neighbours are close in
  // brightness.
  if (std::none_of(names.begin(), names.end(), [](bool b) { return b; })) return segments;
  std::vector<ocr::SpeakerSegment> rebuilt;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // A name always starts its own segment, but the text after it can still join it when the
    // brightness is close. The comparison uses the first part of the joined segment: after 0.50
    // and 0.58 have joined, 0.66 is 0.16 away and starts a new one.
    if (!rebuilt.empty() && !names[i] && std::abs(segments[i].brightness - rebuilt.back().brightness) < 0.1) {
      rebuilt.back().text += ' ';
      rebuilt.back().text += segments[i].text;
    } else {
      rebuilt.push_back(std::move(segments[i]));
    }
  }
  // A single remaining segment is no split, so the list comes back empty.
  if (rebuilt.size() <= 1) return {};
  return rebuilt;
}

std::pair<std::string, std::vector<ocr::SpeakerSegment>> merge_known_segments(
    const std::function<bool(std::string_view)>& known, std::string_view line,
    const std::vector<ocr::SpeakerSegment>& segments) {
  if (segments.size() < 2) return {std::string(line), segments};
  // A line known as a whole needs no split, so its segments are dropped.
  if (known(line)) return {std::string(line), {}};
  struct Piece {
    ocr::SpeakerSegment segment;
    bool known;
  };
  std::vector<Piece> pieces;
  for (const auto& s : segments) {
    const bool k = known(s.text);
    // Two known neighbours stay apart. Otherwise they join only if the joined text is itself
    // known, so "The old" and "gate opens" become one piece when the memory has "The old gate
    // opens". Only the previous piece is tried, so three parts known only together stay separate
    // unless they make up the whole line.
    if (!pieces.empty() && !(k && pieces.back().known)) {
      std::string joined = pieces.back().segment.text + " " + s.text;
      if (known(joined)) {
        pieces.back().segment.text = std::move(joined);
        pieces.back().known = true;
        continue;
      }
    }
    pieces.push_back({s, k});
  }
  std::string text(line);
  // A short unknown tail of one or two words is dropped, and the text is rebuilt from the
  // remaining pieces so that both results agree. This happens once, for the last piece only.
  if (pieces.size() > 1 && !pieces.back().known && text::split_whitespace(pieces.back().segment.text).size() < 3) {
    pieces.pop_back();
    text.clear();
    for (const auto& p : pieces) {
      if (!text.empty()) text += ' ';
      text += p.segment.text;
    }
  }
  if (pieces.size() == 1) return {std::move(pieces.front().segment.text), {}};
  std::vector<ocr::SpeakerSegment> out;
  for (auto& p : pieces) out.push_back(std::move(p.segment));
  return {std::move(text), std::move(out)};
}

// Each line number in the half-open range gets an entry, even without words, so entry k belongs to
// line first + k.
std::vector<std::string> collect_line_texts(const std::vector<ocr::OcrWord>& words, std::uint32_t first,
                                            std::uint32_t end) {
  std::vector<std::string> out;
  for (std::uint32_t i = first; i < end; ++i) {
    std::vector<ocr::OcrWord> line;
    for (const auto& w : words)
      if (w.line == i) line.push_back(w);
    out.push_back(ocr::words_to_text(line));
  }
  return out;
}

std::vector<std::string> collect_kept_line_texts(const std::vector<ocr::OcrWord>& words, std::uint32_t count,
                                                 const std::vector<std::uint32_t>& left_out) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::find(left_out.begin(), left_out.end(), i) != left_out.end()) continue;
    auto kept = collect_line_texts(words, i, i + 1);
    out.push_back(std::move(kept.front()));
  }
  return out;
}

std::set<std::uint32_t> word_line_set(const std::vector<ocr::OcrWord>& words) {
  std::set<std::uint32_t> out;
  for (const auto& w : words) out.insert(w.line);
  return out;
}

// The positions count from the start of words, not from first, so they can be passed to words_at
// with the same vector.
std::vector<std::size_t> word_indexes_of_line(const std::vector<ocr::OcrWord>& words, std::uint32_t line,
                                              std::size_t first, std::size_t end) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < end && i < words.size(); ++i)
    if (words[i].line == line) out.push_back(i);
  return out;
}

// The references point into words, which must outlive them and not be resized meanwhile. A
// position out of range throws.
std::vector<std::reference_wrapper<const ocr::OcrWord>> words_at(const std::vector<ocr::OcrWord>& words,
                                                                 const std::vector<std::size_t>& positions) {
  std::vector<std::reference_wrapper<const ocr::OcrWord>> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) out.emplace_back(words.at(p));
  return out;
}

std::pair<std::vector<ocr::OcrWord>, std::vector<ocr::OcrWord>> split_words_at(const std::vector<ocr::OcrWord>& words,
                                                                               double y) {
  std::pair<std::vector<ocr::OcrWord>, std::vector<ocr::OcrWord>> out;
  for (const auto& w : words) {
    ocr::OcrWord copy = w;
    copy.extra = 0;
    // The word's centre decides, and a centre exactly on y goes to the first list: with y 100, a
    // word at 90 of height 20 goes first, one of height 18 second.
    double centre = static_cast<double>(w.y) + static_cast<double>(w.h) * 0.5;
    (centre >= y ? out.first : out.second).push_back(std::move(copy));
  }
  return out;
}

std::vector<ocr::OcrWord> keep_words_outside(const std::vector<ocr::OcrWord>& words, const std::vector<bool>& keep,
                                             std::int64_t dx, std::int64_t dy,
                                             const std::optional<ocr::PixelRect>& rect) {
  std::vector<ocr::OcrWord> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Words beyond the end of keep are dropped like those marked false.
    if (i >= keep.size() || !keep[i]) continue;
    const auto& w = words[i];
    if (rect) {
      // The shift applies only to this test; kept words retain their own coordinates. Widening to
      // 64 bits lets a negative shift give a negative centre instead of wrapping.
      std::int64_t cx = std::int64_t{w.x} + w.w / 2 + dx;
      std::int64_t cy = std::int64_t{w.y} + w.h / 2 + dy;
      // The edges belong to the rectangle: with x 100 and width 50, a centre at 150 is inside and
      // at 151 outside.
      bool outside = cx < std::int64_t{rect->x} || cy < std::int64_t{rect->y} ||
                     std::int64_t{rect->x} + rect->w < cx || std::int64_t{rect->y} + rect->h < cy;
      if (!outside) continue;
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace engine
