/*
 * Recognises what stands before the spoken text of a line by trying strict patterns, then
 * comparisons that tolerate misread letters. Language tags are tested before speaker names,
 * because «IN SPANISH:» in capitals could otherwise pass for a name. Names come from the capitals
 * splitter in ocr, from the list of compound names, or from the caller's coloured labels, and
 * line_text_only combines these readings to peel a line down to its speech. The returned rests
 * point into the caller's line, which must therefore outlive the results.
 */
#include "speaker/lines/detect.h"

#include <algorithm>
#include <array>

#include "ocr/speakers.h"
#include "speaker/colour.h"
#include "speaker/languages.h"
#include "speaker/marks.h"
#include "speaker/match.h"
#include "speaker/names.h"
#include "text/text.h"

namespace speaker {

namespace {

std::size_t word_count(std::string_view s) { return text::split_whitespace(s).size(); }

// The common floor for a split: a colon followed by fewer than two letters, as in «JASON: 5», does
// not count as a label with speech.
bool enough_rest(std::string_view rest) { return !rest.empty() && letter_count(rest) >= 2; }

// One minus the edit distance over the longer length: «in span1sh» against «in spanish» is one
// edit in ten characters, so 0.9. The 1 in the maximum prevents a division by zero when both are
// empty.
double similarity(std::u32string_view a, std::u32string_view b) {
  const std::size_t longest = std::max({a.size(), b.size(), std::size_t{1}});
  return 1.0 - static_cast<double>(text::levenshtein(a, b)) / static_cast<double>(longest);
}

// The suffix of `line` that `rest` (a copy of one) stands for.
std::string_view suffix_of(std::string_view line, std::string_view rest) {
  // Only the lengths are used, so `rest` must be an unchanged tail of `line`, byte for byte. The
  // result points into `line` and stays valid after the copy is gone.
  return rest.size() <= line.size() ? line.substr(line.size() - rest.size()) : std::string_view();
}

// A spoken language's forms for the tag reading, lower-cased once: e, "in " + e, and e's spaces.
struct LanguageForms {
  std::u32string e;
  std::u32string in_e;
  std::size_t spaces = 0;
};

const std::array<LanguageForms, kSpokenLanguages.size()>& language_forms() {
  // Built on the first call; the language guarantees that concurrent first calls initialise it
  // once. Row i belongs to kSpokenLanguages[i], and split_language_tag relies on that to turn an
  // index back into a name.
  static const auto forms = [] {
    std::array<LanguageForms, kSpokenLanguages.size()> out;
    for (std::size_t i = 0; i < kSpokenLanguages.size(); ++i) {
      const std::string e = text::to_lower(kSpokenLanguages[i].first);
      out[i] = {text::chars(e), text::chars("in " + e), static_cast<std::size_t>(std::count(e.begin(), e.end(), ' '))};
    }
    return out;
  }();
  return forms;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// A word of the language in an «In <Language>:» line: an ASCII capital, then letters only.
bool capitalised_word(std::string_view w) {
  if (w.empty() || w[0] < 'A' || w[0] > 'Z') return false;
  for (std::size_t i = 0; i < w.size();) {
    if (!text::is_alphabetic(text::next_char(w, i))) return false;
  }
  return true;
}

// The label marks a run of which is skipped after a name: "," "." ":" and "…" (and ";" where said).
bool is_skip_mark(char32_t c, bool semicolon) {
  return c == U',' || c == U'.' || c == U':' || c == U'\u2026' || (semicolon && c == U';');
}

// The marks must come first and without gaps; space is trimmed once, after them. «,: Hey» gives
// «Hey», but «, : Hey» gives «: Hey».
std::string_view skip_marks_and_space(std::string_view s, bool semicolon) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (!is_skip_mark(text::next_char(s, next), semicolon)) break;
    i = next;
  }
  return text::trim_start(s.substr(i));
}

// A label's text trimmed, trailing marks removed and lower-cased; with `dashes`, its marks normalised first.
std::string label_key(std::string_view label, bool dashes) {
  const std::string_view t = text::trim(label);
  if (!dashes) return text::to_lower(trim_label_marks(t));
  const std::string u = dash_marks(t);
  return text::to_lower(trim_label_marks(u));
}

std::string first_word(std::string_view s) {
  const auto words = text::split_whitespace(s);
  return words.empty() ? std::string() : std::string(words.front());
}

}  // namespace

std::optional<ColonSplit> split_colon_prefix(std::string_view line) {
  const std::size_t b = line.find(':');
  // The limit is a byte offset, so letters of more than one byte use it up faster.
  if (b == std::string_view::npos || b > 24) return std::nullopt;
  const std::string_view name = text::trim(line.substr(0, b));
  const std::string_view rest = text::trim_start(line.substr(b + 1));
  // Quotes, question marks and sentence ends before the colon point to speech rather than a label.
  // A dot followed by a space is enough, so «MR. SMITH: Hello» is not split either.
  if (name.find_first_of("\"?") != std::string_view::npos) return std::nullopt;
  if (name.find(". ") != std::string_view::npos || name.find("! ") != std::string_view::npos) return std::nullopt;
  const std::size_t words = word_count(name);
  if (words < 1 || words > 3 || !enough_rest(rest)) return std::nullopt;
  return ColonSplit{std::string(name), rest};
}

std::optional<LanguageTag> split_language_tag(std::string_view line) {
  auto split = split_colon_prefix(line);
  if (!split) return std::nullopt;
  const std::string f = fold_name(split->name);
  const std::u32string folded = text::chars(f);
  // the words of f between single spaces
  std::vector<std::u32string_view> words;
  // Every single space separates, so two in a row yield an empty word and raise the count compared
  // below. The words are views into `folded`.
  for (std::size_t start = 0;;) {
    const std::size_t sp = folded.find(U' ', start);
    words.push_back(std::u32string_view(folded).substr(start, sp == std::u32string::npos ? std::u32string::npos : sp - start));
    if (sp == std::u32string::npos) break;
    start = sp + 1;
  }
  const auto& forms = language_forms();
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const LanguageForms& row = forms[i];
    double score = similarity(folded, row.in_e);
    // Only the last row is also compared without «in », so «Unknown Language» has to remain the
    // last entry of the list.
    if (i + 1 == forms.size()) score = std::max(score, similarity(folded, row.e));  // "Unknown Language"
    bool qualifies = false;
    // A second way to qualify: one opening word of up to four characters, then as many words as
    // the language has. «from spanish» scores only 1 - 4/12 = 0.67 against «in spanish», yet its
    // second part matches fully and lifts it to 0.9. In a seven-letter language one wrong letter
    // passes (6/7 = 0.857) and two do not.
    if (words.size() == row.spaces + 2 && words.front().size() <= 4) {
      const std::u32string_view j = std::u32string_view(folded).substr(words.front().size() + 1);
      if (similarity(j, row.e) >= 0.85) {
        score = std::max(score, 0.9);
        qualifies = true;
      }
    }
    if (!qualifies) qualifies = score >= 0.75;
    // The strict comparison keeps the earlier language on equal scores.
    if (qualifies && (!best || score > best_score)) {
      best = i;
      best_score = score;
    }
  }
  // The listed spelling is returned, which corrects a misread tag. A known name is looked up only
  // when no language qualified.
  if (best) return LanguageTag{LanguageTag::Kind::Language, std::string(kSpokenLanguages[*best].first), split->rest};
  if (auto name = lookup_name(split->name)) return LanguageTag{LanguageTag::Kind::Name, std::move(*name), split->rest};
  return std::nullopt;
}

std::optional<SpokenLine> unknown_language_line(std::string_view line) {
  static constexpr std::string_view kUnknown = "Unknown Language:";
  if (line.starts_with(kUnknown)) {
    const std::string_view rest = text::trim_start(line.substr(kUnknown.size()));
    if (!enough_rest(rest)) return std::nullopt;
    return SpokenLine{"Unknown Language", rest};
  }
  if (!line.starts_with("In ")) return std::nullopt;
  const std::string_view d = line.substr(3);
  const std::size_t colon = d.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view t = d.substr(0, colon);
  const auto words = text::split_whitespace(t);
  // One or two capitalised words are enough here, whether or not they name a listed language. «IN
  // SPANISH:» fails the «In » test above and is left to split_language_tag.
  if (words.empty() || words.size() > 2 || !std::all_of(words.begin(), words.end(), capitalised_word)) return std::nullopt;
  const std::string_view rest = text::trim_start(d.substr(colon + 1));
  if (!enough_rest(rest)) return std::nullopt;

  for (const auto& [en, ar] : kSpokenLanguages) {
    if (equals_ignoring_ascii_case(en, t)) return SpokenLine{std::string(en), rest};
  }
  // Without an exact entry the closest one scoring at least 0.7 replaces the words as read; on
  // equal scores the later entry wins.
  std::optional<std::string_view> best;
  double best_score = 0.0;
  for (const auto& [en, ar] : kSpokenLanguages) {
    const double score = text_similarity(en, t);
    if (score >= 0.7 && (!best || score >= best_score)) {
      best = en;
      best_score = score;
    }
  }
  return SpokenLine{std::string(best ? *best : t), rest};
}

std::optional<FoundSpeaker> find_speaker(std::string_view line) {
  if (unknown_language_line(line)) return std::nullopt;
  // A tag of kind Name does not stop the search, since such a line may well open with a speaker.
  if (auto tag = split_language_tag(line); tag && tag->kind == LanguageTag::Kind::Language) return std::nullopt;
  auto caps = ocr::split_leading_caps_name(line);
  if (!caps) return std::nullopt;
  const std::string_view rest = suffix_of(line, caps->second);
  if (letter_count(rest) < 2) return std::nullopt;
  return FoundSpeaker{canonical_name(clean_label(caps->first)), rest};
}

std::optional<LabelledSpeaker> split_at_words(std::string_view line, const std::vector<SpeakerLabel>& labels) {
  const auto all = text::split_whitespace(line);
  if (all.empty()) return std::nullopt;
  const std::string w1 = text::to_lower(trim_label_marks(all[0]));
  const std::string w2 = all.size() > 1 ? text::to_lower(trim_label_marks(all[1])) : std::string();

  // the labels' keys, made once: with the marks normalised (for the colour) and without (for the half-name cut)
  std::vector<std::string> dashed, plain;
  dashed.reserve(labels.size());
  plain.reserve(labels.size());
  for (const SpeakerLabel& l : labels) {
    dashed.push_back(label_key(l.text, true));
    plain.push_back(label_key(l.text, false));
  }

  for (const CompoundName& entry : compound_names()) {
    const std::string a = text::to_lower(entry.first);
    const std::string b = text::to_lower(entry.second);
    const std::string whole = text::to_lower(entry.whole);
    std::optional<std::size_t> coloured;
    // Any of five spellings gives the colour: either half, the whole name, or the halves with or
    // without a space. The first such label wins, and it affects only the colour unless the
    // half-name case below applies.
    for (std::size_t i = 0; i < labels.size() && !coloured; ++i) {
      const std::string& k = dashed[i];
      if (k == a || k == b || k == whole || k == a + " " + b || k == a + b) coloured = i;
    }
    std::optional<std::size_t> cut;  // the index of the word after which the name ends
    // Both halves as separate words end the name after the second word; run together they end it
    // after the first. The first half alone needs more than two characters and a label with just
    // that text, because it could otherwise be an ordinary word.
    if (all.size() > 1 && w1 == a && w2 == b) {
      cut = 1;
    } else if (w1 == a + b) {
      cut = 0;
    } else if (w1 == a && text::char_count(a) > 2 && std::find(plain.begin(), plain.end(), a) != plain.end()) {
      cut = 0;
    }
    if (!cut) continue;
    const std::string_view word = all[*cut];
    // The words are views into `line`, so subtracting the pointers gives the byte offset just past
    // the name.
    const std::size_t after = static_cast<std::size_t>(word.data() - line.data()) + word.size();
    const std::string_view rest = skip_marks_and_space(line.substr(after), true);
    // The first entry that fits decides; later entries are not tried when too little text follows.
    if (!enough_rest(rest)) return std::nullopt;
    return LabelledSpeaker{entry.whole, coloured ? labels[*coloured].colour : std::string(kDefaultLabelColour), rest};
  }
  return std::nullopt;
}

std::optional<LabelledSpeaker> match_known_label(std::string_view line, const std::vector<SpeakerLabel>& labels) {
  auto caps = ocr::split_leading_caps_name(line);
  if (!caps) {
    std::string n;
    unify_marks(line, n);
    // Without a name in capitals, a label counts only if the line starts with it and it is a known
    // name. Each break below leaves the line to split_at_words.
    for (const SpeakerLabel& label : labels) {
      const std::string c = clean_label(text::trim(label.text));
      if (c.empty() || !std::string_view(n).starts_with(c) || !is_known_name(c)) continue;
      // the first label that is not skipped decides
      std::size_t r = 0;
      // Steps over the name in the original line by characters, not bytes, since `c` was compared
      // with the unified copy. This needs unify_marks to keep the number of characters.
      for (std::size_t k = text::char_count(c); k > 0 && r < line.size(); --k) text::next_char(line, r);
      if (r >= line.size()) break;
      std::size_t next = r;
      const char32_t at = text::next_char(line, next);
      // The name must end here: a label «CAL» must not match the start of «CALLED».
      if (!text::is_whitespace(at) && !is_skip_mark(at, false)) break;
      const std::string_view rest = skip_marks_and_space(line.substr(r), false);
      if (!enough_rest(rest)) break;
      return LabelledSpeaker{canonical_name(c), label.colour, rest};
    }
    return split_at_words(line, labels);
  }

  const std::string& nm = caps->first;
  const std::string c = clean_label(nm);
  if (word_count(c) == 0) return std::nullopt;
  const std::string g1(trim_label_marks(first_word(c)));
  const SpeakerLabel* matching = nullptr;
  for (const SpeakerLabel& label : labels) {
    const std::string u = dash_marks(text::trim(label.text));
    const std::string_view uv = u;
    // The label may run on past the name, as «JASON: Hey» does, so it is the label that has to
    // start with the name.
    if (uv.starts_with(nm) || uv.starts_with(c)) {
      matching = &label;
      break;
    }
    const std::string uw = first_word(u);
    // Also accepts a label that holds only the beginning of the name: «BAE» fits «BAE LUXE», as
    // the first words agree and the name starts with the label.
    if (!uw.empty() && trim_label_marks(uw) == g1 && std::string_view(c).starts_with(trim_label_marks(uv))) {
      matching = &label;
      break;
    }
  }
  if (matching == nullptr) return std::nullopt;
  const std::string_view rest = suffix_of(line, caps->second);
  if (letter_count(rest) < 2) return std::nullopt;
  return LabelledSpeaker{canonical_name(c), matching->colour, rest};
}

std::optional<std::string_view> line_text_only(std::string_view line) {
  if (auto spoken = unknown_language_line(line)) return spoken->rest;
  const auto tag = split_language_tag(line);
  if (tag && tag->kind == LanguageTag::Kind::Language) return tag->rest;

  // Without a language tag in front, at most one name is removed, and then a language tag behind
  // it: «JASON: In Spanish: Hola» comes down to «Hola».
  std::string_view r = line;
  if (auto caps = ocr::split_leading_caps_name(line)) {
    r = suffix_of(line, caps->second);
  } else if (auto split = split_at_words(line, {})) {
    r = split->rest;
  } else if (tag) {
    r = tag->rest;
  }
  if (auto spoken = unknown_language_line(r)) {
    r = spoken->rest;
  } else if (auto inner = split_language_tag(r); inner && inner->kind == LanguageTag::Kind::Language) {
    r = inner->rest;
  }
  // `r` is always a tail of the line, so a shorter length means that something was removed.
  if (r.size() < line.size()) return r;
  return std::nullopt;
}

}  // namespace speaker
