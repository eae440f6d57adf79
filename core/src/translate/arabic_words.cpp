/*
 * Reduces words to a loose common shape, compares them with a small tolerance, and uses the
 * outcome to tag words of a translated line. colour_names and place_highlights take the same path:
 * split at white space, cut each word with arabic_word_key, test it with texts_close, then let
 * merge_words join neighbours into segments. The word lists at the end cut text with runs and a
 * character test instead, and arabic_word_stems strips prefixes by its own rule.
 */
#include "translate/arabic_words.h"

#include <algorithm>
#include <array>

#include "text/text.h"

namespace translate {

namespace {

using memory::Segment;

// Segments of words rejoined with single spaces: neighbours with the same tag, or both without one, share a
// segment; a tagged word after another segment is set apart by an untagged " "; an untagged word after a tagged one
// starts an untagged segment with its space.
std::vector<Segment> merge_words(const std::vector<std::string_view>& words,
                                 const std::vector<const std::string*>& tags) {
  // For words a b c d where b and c share a tag, the result is "a", " ", "b c" with the tag, and "
  // d". tags runs parallel to words; each segment gets its own copy of the tag text.
  std::vector<Segment> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string* tag = tags[i];
    if (out.empty()) {
      out.push_back(Segment{std::string(words[i]), tag ? std::optional(*tag) : std::nullopt});
      continue;
    }
    Segment& last = out.back();
    if (last.tag.has_value() == (tag != nullptr) && (!tag || *last.tag == *tag)) {
      last.text.push_back(' ');
      last.text.append(words[i]);
    } else if (!tag) {
      out.push_back(Segment{" " + std::string(words[i]), std::nullopt});
    } else {
      out.push_back(Segment{" ", std::nullopt});
      out.push_back(Segment{std::string(words[i]), *tag});
    }
  }
  return out;
}

// Whether the text begins with the character.
bool starts_with_char(std::string_view s, char32_t c) {
  if (s.empty()) return false;
  std::size_t i = 0;
  return text::next_char(s, i) == c;
}

// Rows with fewer than four words leave empty views at the end of the arrays; form_count tells how
// many forms are real.
struct VerbRow {
  std::array<std::string_view, 4> english;
  std::array<std::string_view, 4> forms;
  std::size_t form_count;
};

constexpr std::array kVerbs{
    VerbRow{{"press", "push", "mash", "click"}, {"اضغط", "انقر", "ادفع"}, 3},
    VerbRow{{"tap"}, {"انقر", "اضغط"}, 2},
    VerbRow{{"hold"}, {"اضغط", "استمر", "امسك", "ابق"}, 4},
    VerbRow{{"use"}, {"استخدم", "استعمل"}, 2},
    VerbRow{{"pull"}, {"اسحب"}, 1},
    VerbRow{{"select", "choose"}, {"اختر", "حدد"}, 2},
    VerbRow{{"toggle", "switch"}, {"بدل", "غير"}, 2},
    VerbRow{{"release"}, {"حرر", "افلت", "اترك", "ارفع"}, 4},
};

// U+00AA is the first letter after ASCII, and U+00B2, used below, the first such numeric
// character, so the bounds exclude nothing that the library tests would accept.
bool is_word_letter(char32_t c) { return text::is_ascii_letter(c) || (c >= 0xAA && text::is_alphabetic(c)); }

bool is_word_alnum(char32_t c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || (c >= 0xAA && text::is_alphabetic(c)) ||
         (c >= 0xB2 && text::is_numeric(c));
}

// The runs of characters that pass the test, as views into the text.
template <class Pred>
std::vector<std::string_view> runs(std::string_view s, Pred pred) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (pred(text::next_char(s, i))) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

}  // namespace

void fold_arabic(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text::next_char(text, i);
    // The marks and the tatweel are tested by themselves because Unicode counts them as
    // alphabetic, so is_alnum alone could let them through.
    if ((c >= 0x064B && c <= 0x0652) || c == 0x0640 || !text::is_alnum(c)) continue;
    switch (c) {
      case 0x0622:
      case 0x0623:
      case 0x0625: text::append_utf8(out, 0x0627); break;
      case 0x0629: text::append_utf8(out, 0x0647); break;
      case 0x0649: text::append_utf8(out, 0x064A); break;
      default: text::append_lower(out, c);
    }
  }
}

std::string fold_arabic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  fold_arabic(text, out);
  return out;
}

// The first letter is removed by its value alone, so a key need not be a real word: كتاب becomes
// تاب. It is meant for comparison with words cut the same way. والكتاب has 7 characters, loses و,
// still has 6, then loses ال and gives كتاب.
std::string arabic_word_key(std::string_view word) {
  std::string key = fold_arabic(word);
  std::size_t count = text::char_count(key);
  if (count > 3) {
    std::size_t i = 0;
    const char32_t first = text::next_char(key, i);
    if (first == 0x0628 || first == 0x0641 || first == 0x0643 || first == 0x0644 || first == 0x0648) {
      key.erase(0, i);
      --count;
    }
  }
  // count was lowered above, so والد stops at الد: 3 characters are too few to lose the article.
  // The 4 erased are bytes, two for each letter.
  if (count > 3 && key.starts_with("\u0627\u0644")) key.erase(0, 4);
  return key;
}

bool texts_close(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::u32string ca = text::chars(a);
  const std::u32string cb = text::chars(b);
  if (ca.size() < 3 || cb.size() < 3) return false;
  // 1 - d / longer >= 0.8, that is d <= longer / 5
  const std::size_t longer = std::max(ca.size(), cb.size());
  // Integer division sets the tolerance: 3 or 4 characters allow no edit, 5 to 9 allow one, 10
  // allow two. The limit passed in is that same number, and any distance above it fails the
  // product test.
  return text::levenshtein(ca, cb, longer / 5) * 5 <= longer;
}

std::optional<std::span<const std::string_view>> arabic_verbs_for(std::string_view verb) {
  for (const VerbRow& row : kVerbs) {
    // Unused places of row.english are empty views, so without the first test an empty verb would
    // match a row. The returned span points into the constant table and never dangles.
    if (!verb.empty() && std::find(row.english.begin(), row.english.end(), verb) != row.english.end()) {
      return std::span<const std::string_view>(row.forms.data(), row.form_count);
    }
  }
  return std::nullopt;
}

std::vector<Segment> colour_names(std::string_view text, const std::vector<NameGroup>& groups) {
  const std::vector<std::string_view> words = text::split_whitespace(text);
  std::vector<const std::string*> tags(words.size(), nullptr);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string key = arabic_word_key(words[i]);
    for (const NameGroup& g : groups) {
      // Forms are compared as given; only the words of the text go through arabic_word_key.
      if (std::any_of(g.forms.begin(), g.forms.end(), [&](const std::string& f) { return texts_close(key, f); })) {
        tags[i] = &g.colour;
        break;
      }
    }
  }
  return merge_words(words, tags);
}

std::vector<Segment> place_highlights(std::string_view line, const std::vector<Highlight>& highlights) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  std::vector<const std::string*> tags(words.size(), nullptr);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string key = arabic_word_key(words[i]);
    for (const Highlight& h : highlights) {
      if (std::any_of(h.keys.begin(), h.keys.end(), [&](const std::string& k) { return texts_close(key, k); })) {
        tags[i] = &h.tag;
        break;
      }
    }
  }
  return merge_words(words, tags);
}

std::vector<std::string> ascii_letter_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : runs(text, text::is_ascii_letter)) {
    // "Don't" is cut into "Don" and "t", and the lone "t" is dropped here.
    if (w.size() < 2) continue;
    out.push_back(text::to_lower(w));  // ASCII only, so ASCII lower case
  }
  return out;
}

std::vector<std::string> alnum_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : runs(text, is_word_alnum)) out.push_back(text::to_lower(w));
  return out;
}

std::vector<std::string_view> arabic_word_stems(std::string_view text) {
  // Order matters, since the first prefix that fits ends the search: بال must come before ب, and
  // لل before ل. وبالباب loses و, then بال, and gives باب. In بالي the long prefix would leave one
  // character, so the search goes on and ب is removed, giving الي.
  static constexpr std::array<std::string_view, 5> kPrefixes{"\u0628\u0627\u0644", "\u0644\u0644", "\u0627\u0644",
                                                             "\u0628", "\u0644"};
  std::vector<std::string_view> out;
  for (std::string_view w : runs(text, is_word_letter)) {
    while (starts_with_char(w, 0x0648) || starts_with_char(w, 0x0641)) w.remove_prefix(2);
    for (std::string_view p : kPrefixes) {
      if (w.starts_with(p) && text::char_count(w.substr(p.size())) >= 2) {
        w.remove_prefix(p.size());
        break;
      }
    }
    out.push_back(w);
  }
  return out;
}

}  // namespace translate
