#pragma once
// Readings that come in pieces: two remembered lines run together (a speaker's name may stand between them), a line
// with noise at its edges, a line cut off in its last word, and a fragment of a longer remembered line. Every
// function here only reads the memory's entries and word index.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory.h"

namespace memory {

// Whether the words between two parts of a line are a known character name.
using NameTest = std::function<bool(std::string_view)>;

// The words (joined with single spaces) when that text is held and long enough: more than 7 characters over two or
// more words (spaces not counted), at least 4 for one word; nothing for no words.
std::optional<std::string> key_of_words(const TranslationMemory& m, const std::vector<std::string_view>& words);

// The held keys whose translations, in order, make up the line: two parts (up to two words of a character name
// between them), else one part with up to three noise words at its edges (never a negation word), else the only
// held line that the line, cut off in its last word, begins. Nothing for lines of one or two words.
std::optional<std::vector<std::string>> lookup_sentences(const TranslationMemory& m, std::string_view text,
                                                         const NameTest& is_name);
// The same with the program's name test: the words are a name that speaker::lookup_name finds.
std::optional<std::vector<std::string>> lookup_sentences(const TranslationMemory& m, std::string_view text);

// The remembered line that a line cut off in its last word continues ("." and "…" at its end dropped first;
// placeholders of the remembered lines left out of the comparison): of several, the best ranked, then the shortest.
std::optional<LineGuess> complete_line(const TranslationMemory& m, std::string_view text);

// The remembered line of which the text is a part (some of its consecutive words, read with a few errors); nothing
// when another line matches nearly as well. Candidates of equal count keep the order they were counted in.
std::optional<LineGuess> find_in_longer_line(TranslationMemory& m, std::string_view text);

// The guess of a held entry: its key, its translation as shown (colours dropped, icons 1 to 9 kept as "{n}", the
// rest dropped, trimmed) and its source.
LineGuess line_guess(const Entry& e);

}  // namespace memory
