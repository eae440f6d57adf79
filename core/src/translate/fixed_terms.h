#pragma once
// What a translation must keep and how a reply is read: the fixed terms of an English line (game titles, money in
// the game's currency, brand names, web addresses), colour tags left in a translation, a language model's reply,
// the softened words of a target language, the English rewrites made before sending, and the player's notes.
// Every function here is pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "memory/segment.h"

namespace translate {

struct FixedTerms {
  std::string line;                // the line with term k written "[k]" plus the punctuation that ended its word
  std::vector<std::string> terms;  // term k (from 1) is terms[k - 1]
};

// The line's words (split at single spaces, empty words kept) that must come back untouched: words beginning
// "GTA+" / "GTA$" (any case; the amount after "GTA$" with every O read as 0), "GTAV", words with U+2122, with both
// "." and "/", or ending ".com", and "GTA" followed by "V" or "Online". The punctuation , . ; : ! ? ) that ends a
// word stays outside its term.
FixedTerms fixed_terms(std::string_view line);

// Whether every fixed term of the line occurs, case-sensitively, in the translation once U+2066 and U+2069 are
// removed from it. True for a line without terms.
bool keeps_fixed_terms(std::string_view line, std::string_view translation);

// The text without its colour tags: "<c" or "</c" up to and including the next ">". Any other "<" stays, and so
// does a "<c" or "</c" with no ">" after it, together with the rest of the text.
std::string strip_colour_tags(std::string_view text);

// The content parts of a Responses reply: every element of the "content" array of every "output" item whose "type"
// is "message", in order. Empty when "output" is missing or not an array.
std::vector<const json::Value*> message_content_parts(const json::Value& reply);

// The text of a Responses reply: the "text" strings of the "output_text" parts joined without separator; nothing
// when a part is a "refusal"; empty when "output" is missing or not an array.
std::optional<std::string> openai_reply_text(const json::Value& reply);

// "C'mon" / "c'mon" / "C’mon" / "c’mon" written out as "Come on" / "come on".
std::string expand_cmon(std::string_view text);

// The prompt piece with the player's notes (trimmed, at most their first 1500 characters); empty for empty notes.
std::string notes_prompt(std::string_view notes);

// The segments with the listed words of the target language replaced in every segment that is not an icon.
std::vector<memory::Segment> replace_listed_words(std::string_view lang, std::vector<memory::Segment> segments);

}  // namespace translate
