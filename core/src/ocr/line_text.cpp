/*
 * Turns a line's recognised words into one cleaned string, or into an empty one when too little of
 * it is letters. The words are joined, split again at white space, passed through the dotted-word
 * splitter and stripped of leading icon-like tokens; the letter test then runs on that cleaned
 * text, so dropped tokens do not count. Only text that passes gets its apostrophes back.
 * Contractions are looked up by a lower-case key without surrounding punctuation, and case and
 * punctuation are put back around the replacement.
 */
#include "ocr/line_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "ocr/dotted_split.h"
#include "ocr/word_lists.h"
#include "text/text.h"

namespace ocr {

namespace {

// Keys must be lower case, as the lookup key is lowered first. "were" is absent because it is a
// word of its own and needs the context test in fix_contractions.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kContractions = {{
    {"cmon", "c'mon"},       {"im", "i'm"},         {"ive", "i've"},         {"youre", "you're"},
    {"youve", "you've"},     {"youll", "you'll"},   {"theyre", "they're"},   {"theyve", "they've"},
    {"theyll", "they'll"},   {"weve", "we've"},     {"dont", "don't"},       {"doesnt", "doesn't"},
    {"didnt", "didn't"},     {"cant", "can't"},     {"wont", "won't"},       {"isnt", "isn't"},
    {"arent", "aren't"},     {"wasnt", "wasn't"},   {"werent", "weren't"},   {"wouldnt", "wouldn't"},
    {"couldnt", "couldn't"}, {"shouldnt", "shouldn't"}, {"havent", "haven't"}, {"hasnt", "hasn't"},
    {"aint", "ain't"},       {"thats", "that's"},   {"whats", "what's"},     {"hes", "he's"},
    {"shes", "she's"},       {"theres", "there's"}, {"heres", "here's"},     {"wheres", "where's"},
    {"whos", "who's"},       {"yall", "y'all"},
}};

// Compared exactly, without case folding; a capital letter already fails is_icon_like, so
// lower-case entries are enough.
constexpr std::array<std::string_view, 14> kIconLikeWords = {"goo",  "poo",  "coco", "coon", "coop",  "goon",
                                                             "goop", "noon", "poop", "pogo", "capo",  "agog",
                                                             "cocoa", "cocoon"};

// "oo0" passes with three round characters, "can" fails with none, and "Goo" fails because
// capitals are not in the set.
bool is_icon_like(std::string_view token) {
  if (token.size() < 3 || token.size() > 6) return false;  // the allowed characters are one byte each
  std::size_t round = 0;
  for (char c : token) {
    switch (c) {
      case '0':
      case 'o':
        ++round;
        break;
      case 'a':
      case 'c':
      case 'g':
      case 'n':
      case 'p':
        break;
      default:
        return false;
    }
  }
  return round >= 2;
}

std::string join(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.append(pieces[i]);
  }
  return out;
}

// The first character upper-cased with the full mapping, the rest as written.
std::string upper_first(std::string_view r) {
  if (r.empty()) return {};
  std::size_t i = 0;
  text::next_char(r, i);
  std::string out = text::to_upper(r.substr(0, i));
  out.append(r.substr(i));
  return out;
}

std::optional<std::string> builtin_contraction(std::string_view key) {
  for (const auto& [k, r] : kContractions) {
    if (k == key) return std::string(r);
  }
  return std::nullopt;
}

// Looks at the last character only, so a closing quote after a full stop hides the clause end. An
// empty token, which a double space produces, ends no clause.
bool ends_clause(std::string_view token) {
  if (token.empty()) return false;
  std::size_t end = token.size();
  const char32_t c = text::prev_char(token, end);
  return c == U'!' || c == U',' || c == U'.' || c == U';' || c == U'?' || c == U':';
}

// Trims everything but letters from both ends first, so "going," counts. It is a test of spelling
// alone: "king" passes too.
bool is_ing_word(std::string_view token) {
  const std::string lower = text::to_lower(text::trim_chars(token, [](char32_t c) { return !text::is_alphabetic(c); }));
  return lower.size() >= 3 && lower.ends_with("ing");
}

}  // namespace

std::string words_to_text(const std::vector<OcrWord>& words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) joined.push_back(' ');
    joined.append(words[i].text);
  }
  std::string spaced;
  for (auto piece : text::split_whitespace(joined)) {
    if (!spaced.empty()) spaced.push_back(' ');
    spaced.append(split_dotted_word(piece));
  }
  const std::string cleaned = clean_words(spaced);

  // Counts characters, not bytes, and spaces are among them. "ab 12 cd" has 4 letters in 8
  // characters, exactly half, and is rejected because the share must be above 0.5.
  std::size_t letters = 0, chars = 0;
  for (std::size_t i = 0; i < cleaned.size(); ++chars) {
    if (text::is_alphabetic(text::next_char(cleaned, i))) ++letters;
  }
  if (letters < 4) return {};
  if (static_cast<double>(letters) / static_cast<double>(std::max<std::size_t>(chars, 1)) > 0.5) {
    return fix_contractions(cleaned);
  }
  return {};
}

std::string clean_words(std::string_view text) {
  const auto tokens = text::split_whitespace(text);
  std::size_t leading = 0;
  while (leading < tokens.size() && is_icon_like(tokens[leading])) ++leading;
  // Also covers a text without tokens, where both numbers are 0. The text is returned as given,
  // not rejoined, so its spacing survives.
  if (leading == 0 || leading == tokens.size()) return std::string(text);
  // One unlisted token condemns the whole leading run: "noon oo0 meet" becomes "meet", while "noon
  // meet" stays as it is.
  const bool all_words = std::all_of(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(leading),
                                     [](std::string_view t) {
                                       return std::find(kIconLikeWords.begin(), kIconLikeWords.end(), t) !=
                                              kIconLikeWords.end();
                                     });
  if (all_words) return std::string(text);
  return join({tokens.begin() + static_cast<std::ptrdiff_t>(leading), tokens.end()});
}

std::string fix_contractions(std::string_view text) {
  std::vector<std::string_view> tokens;
  // Splits by hand because two spaces in a row must yield an empty token; joining with one space
  // per token then restores the same spacing.
  for (std::size_t start = 0;;) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    tokens.push_back(text.substr(start, space - start));
    start = space + 1;
  }

  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (t != 0) out.push_back(' ');
    const std::string_view token = tokens[t];

    // prefix | core | suffix, the core running from the first to the end of the last letter or digit
    std::size_t core_start = token.size(), core_end = token.size();
    bool found = false;
    for (std::size_t i = 0; i < token.size();) {
      const std::size_t at = i;
      if (text::is_alnum(text::next_char(token, i))) {
        if (!found) core_start = at;
        found = true;
        core_end = i;
      }
    }
    // A token without letters or digits becomes all prefix with an empty core, which keeps the
    // substr calls below in range.
    if (!found) core_start = core_end = token.size();
    const std::string_view core = token.substr(core_start, core_end - core_start);
    const std::string key = text::to_lower(core);

    std::optional<std::string> r = builtin_contraction(key);
    // The built-in table wins over the synced list, and the "were" rule runs only when neither has
    // an entry.
    if (!r) r = synced_replacement(key);
    // "were going" at the start becomes "we're going"; in "they were going" the token before ends
    // no clause, so "were" stays.
    if (!r && key == "were") {
      const bool next_ing = t + 1 < tokens.size() && is_ing_word(tokens[t + 1]);
      const bool starts = t == 0 || ends_clause(tokens[t - 1]);
      if (next_ing && starts) r = "we're";
    }
    if (!r) {
      out.append(token);
      continue;
    }

    std::string new_core;
    bool capital = false;
    if (!core.empty()) {
      std::size_t i = 0;
      const char32_t first = text::next_char(core, i);
      capital = text::is_upper(first) && text::is_alphabetic(first);
    }
    if (capital) {
      new_core = upper_first(*r);
    } else if (r->size() >= 2 && r->starts_with("i'")) {
      new_core = upper_first(*r);
    } else {
      new_core = std::move(*r);
    }
    out.append(token.substr(0, core_start));
    out.append(new_core);
    out.append(token.substr(core_end));
  }
  return out;
}

}  // namespace ocr
