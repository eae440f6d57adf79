/*
 * Swaps the untouchable words of an English line for numbered marks, checks that a translation
 * kept them, and cleans up text on its way to and from a translator. fixed_terms does the
 * detection, and keeps_fixed_terms runs it again on the same line, so a change to its rules alters
 * both the marks and the check. The remaining functions work independently of each other, several
 * of them through replace_all.
 */
#include "translate/fixed_terms.h"

#include <array>

#include "text/text.h"

namespace translate {

namespace {

bool ends_word(char c, bool with_paren) {
  switch (c) {
    case ',':
    case '.':
    case ';':
    case ':':
    case '!':
    case '?': return true;
    case ')': return with_paren;
    default: return false;
  }
}

// Where the trailing run of word-ending punctuation begins.
std::size_t core_end(std::string_view word, bool with_paren) {
  std::size_t end = word.size();
  while (end > 0 && ends_word(word[end - 1], with_paren)) --end;
  return end;
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: it would match at every position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Two spaces in a row give an empty word between them, and an empty text gives one empty word, so
// joining with single spaces restores the spacing exactly.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t sp = s.find(' ');
    out.push_back(s.substr(0, sp));
    if (sp == std::string_view::npos) return out;
    s.remove_prefix(sp + 1);
  }
}

struct ListedWord {
  std::string_view lang;
  std::string_view word;
  std::string_view replacement;
};

constexpr std::array kListedWords{ListedWord{"ar", "عاهر", "ساقط"}};

}  // namespace

// "Buy GTA V, now" gives the line "Buy [1], now" and the single term "GTA V". An empty term in the
// loop means an ordinary word, which is written back whole with its punctuation.
FixedTerms fixed_terms(std::string_view line) {
  FixedTerms out;
  const std::vector<std::string_view> words = split_spaces(line);
  std::vector<std::string> written;
  written.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::size_t end = core_end(word, true);
    const std::string_view core = word.substr(0, end);
    std::string_view tail = word.substr(end);
    const std::string upper = text::to_upper(core);
    std::string term;
    if (upper.starts_with("GTA$")) {
      term = "GTA$";
      // "gta$1,OOO." becomes the term "GTA$1,000" with "." left as the tail, so the term can
      // differ from the words in the line. The prefix was tested on the upper-cased copy, whose
      // length may differ from that of core, hence the min.
      for (char c : core.substr(std::min<std::size_t>(4, core.size()))) term.push_back(c == 'O' || c == 'o' ? '0' : c);
    } else if (upper.starts_with("GTA+") || upper == "GTAV" || core.find("\u2122") != std::string_view::npos ||
               (core.find('.') != std::string_view::npos && core.find('/') != std::string_view::npos) ||
               (core.size() > 3 && core.ends_with(".com"))) {
      term = core;
    } else if (upper == "GTA" && i + 1 < words.size()) {
      // GTA matches in any case but V and Online only as written here; the term keeps the line's
      // own spelling, so "gta V" stays "gta V".
      const std::string_view next = words[i + 1];
      const std::size_t next_end = core_end(next, false);
      const std::string_view next_core = next.substr(0, next_end);
      if (next_core == "V" || next_core == "Online") {
        term = std::string(core) + " " + std::string(next_core);
        // The mark stands for both words, so it takes the punctuation of the second one, and the
        // extra step of i keeps that word from being written again.
        tail = next.substr(next_end);
        ++i;
      }
    }
    if (term.empty()) {
      written.emplace_back(word);
      continue;
    }
    out.terms.push_back(std::move(term));
    // The term is already stored, so the size is its number counted from 1.
    written.push_back("[" + std::to_string(out.terms.size()) + "]" + std::string(tail));
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i != 0) out.line.push_back(' ');
    out.line += written[i];
  }
  return out;
}

bool keeps_fixed_terms(std::string_view line, std::string_view translation) {
  const FixedTerms found = fixed_terms(line);
  if (found.terms.empty()) return true;
  std::string plain(translation);
  // These invisible direction marks may stand inside a term in right-to-left text and would make
  // the search below miss it.
  replace_all(plain, "\u2066", "");
  replace_all(plain, "\u2069", "");
  for (const std::string& term : found.terms) {
    // Each term is looked up on its own: order does not count, and a term listed twice is
    // satisfied by one occurrence.
    if (plain.find(term) == std::string::npos) return false;
  }
  return true;
}

std::string strip_colour_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = text.substr(lt);
    if (!rest.starts_with("<c") && !rest.starts_with("</c")) {
      out.append(text.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    const std::size_t gt = text.find('>', lt);
    // Nothing from i on has been copied yet, so the append after the loop writes the rest,
    // unclosed tag included.
    if (gt == std::string_view::npos) break;
    out.append(text.substr(i, lt - i));
    i = gt + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// The pointers refer into reply, which must outlive them and stay unchanged. Items of an
// unexpected shape are passed over, not reported.
std::vector<const json::Value*> message_content_parts(const json::Value& reply) {
  std::vector<const json::Value*> parts;
  const json::Value* output = reply.is_object() ? reply.find("output") : nullptr;
  if (output == nullptr || !output->is_array()) return parts;
  for (const json::Value& item : *output->as_array()) {
    const json::Value* type = item.is_object() ? item.find("type") : nullptr;
    if (type == nullptr || type->as_string() == nullptr || *type->as_string() != "message") continue;
    const json::Value* content = item.find("content");
    if (content == nullptr || !content->is_array()) continue;
    for (const json::Value& part : *content->as_array()) parts.push_back(&part);
  }
  return parts;
}

std::optional<std::string> openai_reply_text(const json::Value& reply) {
  std::string out;
  for (const json::Value* part : message_content_parts(reply)) {
    const json::Value* type = part->is_object() ? part->find("type") : nullptr;
    const std::string* kind = type != nullptr ? type->as_string() : nullptr;
    if (kind == nullptr) continue;
    // A refusal discards text already gathered from earlier parts. Callers can tell it from a
    // reply without text, which gives an empty string.
    if (*kind == "refusal") return std::nullopt;
    if (*kind != "output_text") continue;
    const json::Value* txt = part->find("text");
    if (txt != nullptr && txt->as_string() != nullptr) out += *txt->as_string();
  }
  return out;
}

std::string expand_cmon(std::string_view text) {
  std::string out(text);
  replace_all(out, "C'mon", "Come on");
  replace_all(out, "c'mon", "come on");
  replace_all(out, "C\u2019mon", "Come on");
  replace_all(out, "c\u2019mon", "come on");
  return out;
}

std::string notes_prompt(std::string_view notes) {
  constexpr std::size_t kKeptChars = 1500;
  const std::string_view trimmed = text::trim(notes);
  if (trimmed.empty()) return {};
  std::size_t end = 0;
  // end is a byte offset moved one whole character at a time, so the cut never splits a UTF-8
  // sequence: 1500 Arabic letters of two bytes keep 3000 bytes.
  for (std::size_t n = 0; n < kKeptChars && end < trimmed.size(); ++n) text::next_char(trimmed, end);
  return "\nPlayer's notes (follow them, unless they conflict with the rules above):\n" +
         std::string(trimmed.substr(0, end));
}

std::vector<memory::Segment> replace_listed_words(std::string_view lang, std::vector<memory::Segment> segments) {
  for (const auto& row : translate::kListedWords) {
    if (row.lang != lang) continue;
    for (memory::Segment& s : segments) {
      // The match is on part of the text, not whole words, so a listed word is also replaced
      // inside a longer one and its prefixes and endings stay in place.
      if (!s.is_icon()) translate::replace_all(s.text, row.word, row.replacement);
    }
  }
  return segments;
}

}  // namespace translate
