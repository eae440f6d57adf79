// The text blocks of a whole screenshot: its words read (two preparations unless the reader reads in one pass),
// grouped into lines and the lines into blocks, and each block described for the page that paints its translation:
// the English text, the box, the lines and their median height, the alignment, the text and background colours.
// Everything works in whole pixels of the picture that was read; boxes become fractions only in the description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/engines.h"
#include "ocr/recognizer.h"
#include "ocr/types/picture.h"
#include "ocr/types/word.h"
#include "snapshot/picture.h"
#include "snapshot/result.h"

namespace snapshot {

// A group of lines as find_blocks hands it out.
struct TextBlock {
  std::vector<std::size_t> words;  // word indices, line after line, each line left to right
  std::string align;               // "left" or "center"
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  std::uint64_t lines = 0;
  std::int64_t line_h = 0;  // median line height in pixels
};

// The words of the picture: a first pass with the brightest-channel preparation, and unless the entry is the one-pass
// (secondary) reader a second pass with the contrast preparation whose words are added where they overlap no word
// kept so far by more than 0.3 of the smaller box. Noise entries are dropped from both passes. A recogniser error in
// either pass is the result.
ocr::OcrResult<std::vector<ocr::OcrWord>> read_words(const ocr::OcrEngines& entry, const ocr::RgbaPicture& picture);

// The words whose centre lies outside every blank area (edges count as inside), in order.
std::vector<ocr::OcrWord> drop_blanked_words(std::vector<ocr::OcrWord> words, const std::vector<BlankRect>& blanks,
                                             std::uint32_t width, std::uint32_t height);

// With QUORVEL_DEBUG set, one "[snapshot] " line a word on standard error.
void print_debug_words(const std::vector<ocr::OcrWord>& words);

// The blocks of the words in reading order. Words of height 0 belong to none.
std::vector<TextBlock> find_blocks(const std::vector<ocr::OcrWord>& words);

// Copies of the block's words in the block's order.
std::vector<ocr::OcrWord> block_words(const TextBlock& block, const std::vector<ocr::OcrWord>& words);

// The block described for the page, with empty segments; none when its text is empty, holds fewer than 2 letters or
// does not look like text. Colours are read from the picture, inside its bounds only.
std::optional<SnapshotBlock> describe_block(const TextBlock& block, const std::vector<ocr::OcrWord>& words,
                                            const ocr::RgbaPicture& picture);

// "#" and the three bytes as two lower-case hexadecimal digits each.
std::string colour_hex(int r, int g, int b);

}  // namespace snapshot
