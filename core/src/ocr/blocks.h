#pragma once
// Picking one block of words out of an area's recognised words: the column that stands centred on the frame, the
// block of lines that starts at a given anchor, and the words inside the game's own text box.

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace ocr {

// Smallest left and top, largest right (x + w) and bottom (y + h) over a set of words; all 0 for an empty set.
struct WordBounds {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  bool operator==(const WordBounds&) const = default;
};

// The block of ocr::pick_block_near: its rectangle and its words (copies, `line` set to the block's row number from
// 0, each row ordered by x).
struct BlockNear {
  PixelRect rect;
  std::vector<OcrWord> words;
};

// The words of ocr::words_in_game_box with their box; from_picture is false when the caller's earlier box was
// fitted to the text instead.
struct GameBoxWords {
  std::vector<OcrWord> words;
  PixelRect box;
  bool from_picture = false;
};

// The words of the column of words that stands centred on the frame (area_left and frame_width in frame pixels, the
// words' positions relative to the area), in input order; empty when no column is centred.
std::vector<OcrWord> group_words_into_blocks(const std::vector<OcrWord>& words, double area_left, double frame_width);

// The block of lines that starts within 2 line units below and 3 to the right of the anchor (ax, ay) and fits the
// width aw (plus one line unit), growing down over rows 1 to 2 line units apart.
std::optional<BlockNear> pick_block_near(const std::vector<OcrWord>& words, std::uint32_t ax, std::uint32_t ay,
                                         std::uint32_t aw);

// The game's text box around the words and the words inside it; with an earlier box, a found box must lie close to
// it, else the earlier box is fitted to the text below its top.
std::optional<GameBoxWords> words_in_game_box(const RgbaPicture& picture, const std::vector<OcrWord>& words,
                                              const std::optional<PixelRect>& earlier);

WordBounds word_bounds(const std::vector<OcrWord>& words, const std::vector<std::size_t>& indices);

// The words read as a block (ocr::read_block_with_icons) and the game box around its rectangle
// (ocr::find_game_box with the reference height as text height); none without a rectangle or a box.
std::optional<PixelRect> game_box_of_words(const RgbaPicture& picture, std::uint32_t reference_height,
                                           const std::vector<OcrWord>& words);

}  // namespace ocr
