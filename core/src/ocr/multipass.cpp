/*
 * Reads one picture with up to three preparations and settles on a single word list. Each pass is
 * filtered for noise lines, then scored by how many characters sit in clean or dirty words. Two
 * passes that agree on clean, ordered text end the work; otherwise a third pass may win or lend
 * missing words to the better of the first two. The speaker label is repaired last, always from
 * pass 1, which therefore has to be kept to the end. A recogniser error in a pass that is run ends
 * the reading.
 */
#include "ocr/multipass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>

#include "memory/noise_lines.h"
#include "ocr/orderings.h"
#include "ocr/prepare.h"
#include "ocr/speakers.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace ocr {

namespace {

bool debug_on() { return std::getenv("QUORVEL_DEBUG") != nullptr; }

std::string joined(const std::vector<OcrWord>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.append(words[i].text);
  }
  return out;
}

OcrResult<std::vector<OcrWord>> read_pass(const Recognizer& recognizer, const RgbaPicture& picture, PrepMode mode) {
  auto words = recognize_words_prepared(recognizer, picture, mode);
  if (!words) return words.error();
  return memory::drop_noise_lines(std::move(words).value());
}

bool is_score_trim(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U'"':
    case U'\'':
    case U'(':
    case U')':
      return true;
    default:
      return false;
  }
}

// "Go!" and "go" share the key "go". A token without letters or digits gives an empty key, which
// shared_word_chars skips so that stray symbols never match each other.
std::string word_key(std::string_view token) {
  return text::to_lower(text::trim_chars(token, [](char32_t c) { return !text::is_alnum(c); }));
}

// Two consecutive words on one line where the second lies wholly left of the first.
bool out_of_order(const std::vector<OcrWord>& words) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const OcrWord& a = words[i - 1];
    const OcrWord& b = words[i];
    const std::uint32_t dy = b.y > a.y ? b.y - a.y : a.y - b.y;
    // Words with different line numbers still count as one line when their tops differ by less
    // than half the taller height: for heights 20 and 24, by less than 12.
    const bool same_line = a.line == b.line || dy < std::max(a.h, b.h) / 2;
    if (same_line && b.x + b.w < a.x) return true;
  }
  return false;
}

// Passes 1 and 2 agree: both empty, or alike, or the shorter text inside the longer one.
bool agree(const std::string& t1, const std::string& t2) {
  const bool e1 = text::trim(t1).empty(), e2 = text::trim(t2).empty();
  if (e1 && e2) return true;
  // Has to precede the containment test, because an empty string is found inside any text.
  if (e1 != e2) return false;
  if (similar_text(t1, t2)) return true;
  if (t1.size() <= t2.size()) return t2.find(t1) != std::string::npos;
  return t1.find(t2) != std::string::npos;
}

// Adds the clean words of the other readings that sit on a line of the result and overlap none of its words.
bool fill_up(std::vector<OcrWord>& result, const std::vector<const std::vector<OcrWord>*>& sources) {
  if (result.empty()) return false;
  bool added = false;
  for (const auto* source : sources) {
    for (const OcrWord& w : *source) {
      const WordScore s = score_words({w});
      // A single letter or digit scores only 1 and is not enough to be added.
      if (s.dirty != 0 || s.clean < 2) continue;
      const OcrWord* row = nullptr;
      for (const OcrWord& r : result) {
        // The shared height must be at least half of the new word's. With w at y 100 and r at y
        // 105, both 20 high, 105 + 10 <= 120 holds.
        if (std::max(r.y, w.y) + w.h / 2 <= std::min(r.y + r.h, w.y + w.h)) {
          row = &r;
          break;
        }
      }
      if (row == nullptr) continue;
      bool overlaps = false;
      // Compares columns only and against every word of the result, whatever its line. Words added
      // earlier are included, so a word found by two sources at the same place goes in once.
      for (const OcrWord& r : result) {
        if (r.x < w.x + w.w && w.x < r.x + r.w) {
          overlaps = true;
          break;
        }
      }
      if (overlaps) continue;
      OcrWord copy = w;
      copy.line = row->line;
      result.push_back(std::move(copy));  // `row` is not used past this point
      added = true;
    }
  }
  return added;
}

// Puts back a speaker label of pass 1 that the result lost: its colon, or its words.
void repair_label(std::vector<OcrWord>& result, const std::vector<OcrWord>& pass1) {
  const std::optional<LeadingLabel> label = leading_label(pass1);
  // Nothing to do when pass 1 had no label or the result still has one.
  if (!label || leading_label(result)) return;

  std::string_view t = label->text;
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  const auto parts = text::split_whitespace(t);
  const std::size_t n = label->words;
  const std::uint32_t box_right = label->box.x + label->box.w;
  const std::vector<WordRef> top = top_line_words(result);

  // Handles the lost colon: the label's words open the top line, spelled the same, with more text
  // after them. "Anna Hello" against the label "Anna:" becomes "Anna: Hello".
  if (top.size() > n && parts.size() == n && top[0]->x < box_right) {
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same = same && top[i]->text == parts[i];
    if (same) {
      const std::uint32_t x = top[n - 1]->x;
      // Looks the word up again in `result` by left edge and text, as this is the list to be
      // changed.
      for (OcrWord& w : result) {
        if (w.x == x && w.text == parts[n - 1]) {
          w.text.push_back(':');
          break;
        }
      }
      return;
    }
  }

  const std::uint32_t mid = label->box.y + label->box.h / 2;
  const OcrWord* first = nullptr;
  // Looks for words that cross the label's middle row. One that starts left of the label's right
  // edge means the place is taken, and the result is left alone; with no such word there is no
  // line to attach the label to.
  for (const OcrWord& w : result) {
    if (!(w.y <= mid && mid <= w.y + w.h)) continue;
    if (w.x < box_right) return;
    if (first == nullptr) first = &w;
  }
  if (first == nullptr) return;
  const std::uint32_t k = first->line;
  const std::vector<WordRef> pass1_top = top_line_words(pass1);
  std::vector<OcrWord> insert;
  for (std::size_t i = 0; i < n && i < pass1_top.size(); ++i) {
    OcrWord w = *pass1_top[i];
    // The copies take the result's line number, since pass 1 may have numbered its lines
    // differently.
    w.line = k;
    insert.push_back(std::move(w));
  }
  // Goes in before the first word of that line, so the label reads ahead of its text.
  auto at = std::find_if(result.begin(), result.end(), [k](const OcrWord& w) { return w.line == k; });
  result.insert(at, insert.begin(), insert.end());
}

}  // namespace

WordScore score_words(const std::vector<OcrWord>& words) {
  WordScore s;
  for (const OcrWord& word : words) {
    const std::string_view t = text::trim_chars(word.text, is_score_trim);
    const std::u32string cs = text::chars(t);
    const auto c = static_cast<std::int32_t>(cs.size());
    if (c == 0) continue;
    // A lone symbol counts neither way, so stray marks do not make a reading dirty.
    if (c == 1 && !(text::is_ascii_letter(cs[0]) || text::is_ascii_digit(cs[0]))) continue;

    const bool number = std::all_of(cs.begin(), cs.end(),
                                    [](char32_t ch) { return text::is_ascii_digit(ch) || ch == U'$' || ch == U','; });
    bool letters = std::all_of(cs.begin(), cs.end(), [](char32_t ch) { return text::is_ascii_letter(ch) || ch == U'\''; });
    // Letters in odd case are dirty: "hEllo" adds 5 to dirty, while "Hello" and "HELLO" add 5 to
    // clean. Mixed tokens such as "a1" are dirty as well.
    if (letters) {
      const bool has_lower = std::any_of(cs.begin(), cs.end(), [](char32_t ch) { return ch >= 'a' && ch <= 'z'; });
      const bool inner_upper = std::any_of(cs.begin() + 1, cs.end(), [](char32_t ch) { return ch >= 'A' && ch <= 'Z'; });
      if (has_lower && inner_upper) letters = false;
    }
    if (number || letters) {
      s.clean += c;
    } else {
      s.dirty += c;
    }
  }
  return s;
}

// Measures how far another text backs up these words. Repeats in `words` each count: "Go go"
// against "go!" gives 4.
std::size_t shared_word_chars(const std::vector<OcrWord>& words, std::string_view text) {
  std::unordered_set<std::string> keys;
  for (auto token : text::split_whitespace(text)) {
    std::string key = word_key(token);
    if (!key.empty()) keys.insert(std::move(key));
  }
  std::size_t count = 0;
  for (const OcrWord& w : words) {
    const std::string key = word_key(w.text);
    if (!key.empty() && keys.contains(key)) count += text::char_count(key);
  }
  return count;
}

OcrResult<AreaReading> read_area_text(const OcrEngines& engine, const RgbaPicture& picture) {
  // The engine must carry a recogniser; the pointer is used without a test.
  const Recognizer& recognizer = *engine.recognizer;
  auto first = read_pass(recognizer, picture, PrepMode::Brightest);
  if (!first) return first.error();
  const std::vector<OcrWord> pass1 = std::move(first).value();

  AreaReading result;
  // A secondary engine gets one pass only, with no second reading to compare against.
  if (engine.is_secondary) {
    result = {pass1, true};
    repair_label(result.words, pass1);
    return result;
  }

  auto second = read_pass(recognizer, picture, PrepMode::Contrast);
  if (!second) return second.error();
  const std::vector<OcrWord> pass2 = std::move(second).value();

  const std::string t1 = joined(pass1), t2 = joined(pass2);
  const WordScore s1 = score_words(pass1), s2 = score_words(pass2);
  const bool debug = debug_on();
  if (debug) {
    std::fprintf(stderr, "[ocr] pass1 %s (score %d) | pass2 %s (score %d)\n", t1.c_str(), s1.value(), t2.c_str(),
                 s2.value());
  }

  const bool agreed = agree(t1, t2);
  // Pass 1 is preferred: pass 2 must lead by 3 points, so 12 against 10 is not enough. If pass 1
  // is empty, 6 clean characters that look like text also suffice.
  const bool take2 = !pass2.empty() && ((pass1.empty() && s2.clean >= 6 && looks_like_text(t2)) ||
                                        s2.value() >= s1.value() + 3);
  const std::vector<OcrWord>& best = take2 ? pass2 : pass1;
  const std::vector<OcrWord>& other = take2 ? pass1 : pass2;
  const WordScore best_score = take2 ? s2 : s1;

  // Agreement alone does not end the reading; a dirty word or words out of order still call for
  // the third pass.
  if (agreed && !best.empty() && best_score.dirty <= 0 && (best.size() == 1 || !out_of_order(best))) {
    result = {best, true};
  } else {
    auto third = read_pass(recognizer, picture, PrepMode::Strokes);
    if (!third) return third.error();
    const std::vector<OcrWord> pass3 = std::move(third).value();
    const std::string t3 = joined(pass3);
    const WordScore s3 = score_words(pass3);
    if (debug) std::fprintf(stderr, "[ocr] pass3 %s (score %d)\n", t3.c_str(), s3.value());

    // Each candidate is checked against the two readings it did not come from. Pass 3 must lead by
    // 2 points and be backed by at least as many characters as the best so far.
    const std::size_t support3 = shared_word_chars(pass3, t1 + " " + t2);
    const std::size_t support_best = shared_word_chars(best, joined(other) + " " + t3);
    if (!pass3.empty() && s3.value() >= best_score.value() + 2 && (pass3.size() == 1 || !out_of_order(pass3)) &&
        support3 >= support_best) {
      result = {pass3, false};
    } else {
      std::vector<OcrWord> filled = best;
      std::vector<const std::vector<OcrWord>*> sources{&pass1, &pass3};
      // Pass 2 is listed only when it is not the base itself; `filled` starts as a copy so that
      // `best` stays intact for the branch that adds nothing.
      if (!take2) sources.push_back(&pass2);
      if (fill_up(filled, sources)) {
        // fill_up appends at the end of the list, so the reading order has to be restored.
        sort_words_reading_order(filled);
        result = {std::move(filled), false};
      } else {
        // Nothing was added, so the flag still tells whether the first two passes agreed.
        result = {best, agreed};
      }
    }
  }
  repair_label(result.words, pass1);
  return result;
}

OcrResult<std::vector<OcrWord>> read_area_text_opt(const OcrEngines& engine, const RgbaPicture& picture) {
  auto reading = read_area_text(engine, picture);
  if (!reading) return reading.error();
  return std::move(reading.value().words);
}

}  // namespace ocr
