#pragma once
// Text lines from recognised words: the subtitle block at the bottom of an area, the separate blocks of a
// speech-bubble area, and the right edge of a set of lines.

#include <cstdint>
#include <vector>

#include "ocr/speakers.h"
#include "ocr/word.h"

namespace ocr {

// The words of the block of text lines that reaches down to `limit` (within 2 line units), line by line from the top
// and left to right in each line, with `line` set to 0, 1, 2, ... from the top. Rows that do not read as text are
// left out; the block grows upwards while a row is close enough (2.4 line units) and lined up with the lowest row.
// A few specks before a speaker label at the start of a line are dropped. Empty when there is no such block.
std::vector<OcrWord> lines_from_words(const std::vector<OcrWord>& words, double limit);

// The block for a limit 2 line units higher, when lines_from_words finds none at `limit` itself; otherwise empty.
std::vector<OcrWord> lines_above_limit(const std::vector<OcrWord>& words, double limit);

// The lowest word centre lies above the band that lines_from_words accepts by at most 2.6 line units, and the words
// read as language.
bool block_near_bottom(const std::vector<OcrWord>& words, double limit);

// The text of each block of recogniser lines that sit close under one another with about the same left edge; the
// brightness of every segment is 1.0. Empty for fewer than two blocks.
std::vector<SpeakerSegment> group_words_by_line_index(const std::vector<OcrWord>& words);

// The largest x + w over the words of all lines, or `start` when that is larger.
std::uint32_t max_edge(const std::vector<std::vector<OcrWord>>& lines, std::uint32_t start);

// A row reads as text: some token of it, trimmed of non-letters, has two or more letters and the token holds no ASCII
// digit, and looks_like_text accepts the row's words joined left to right.
bool row_has_text(const std::vector<OcrWord>& words, const std::vector<std::size_t>& row);

}  // namespace ocr
