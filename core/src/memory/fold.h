#pragma once
// Folded forms under which the memory compares the numbers of a line with those of an entry, and the space-free
// forms of texts. Every function here is pure.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace memory {

// The text with the Arabic-Indic digits U+0660-U+0669 and the Extended Arabic-Indic digits U+06F0-U+06F9 written as
// the ASCII digits of the same value.
std::string fold_digits(std::string_view text);

// fold_digits of each number run [start, end) of the text (byte ranges such as number_spans gives), in run order.
// A run that does not lie within the text or does not start and end on character boundaries is left out.
std::vector<std::string> fold_number_runs(std::string_view text,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& runs);

// For each text, in order: the text without its spaces (U+0020; other white space stays) and its length in
// characters before they were removed.
std::vector<std::pair<std::string, double>> spaceless_texts(const std::vector<std::string>& texts);

}  // namespace memory
