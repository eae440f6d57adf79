#pragma once
// Reading one text block with the game's controller-button icons kept where they stand: words are grouped into rows,
// icon-like words and icons found among and beside the words (ocr/icon_rows.h) become icon items, each icon gets the
// built-in button's own picture when the matcher recognises it or a picture cut out of the frame otherwise, and the
// text carries a numbered mark ⟦n⟧ at each icon's place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace ocr {

struct BlockRead {
  // The words and icon marks of all rows joined with single spaces, then fix_contractions.
  std::string text;
  // One entry per mark, in mark order: "{size ratio:.3}|{PNG data URL}", the ratio being (icon height + 4) / mh.
  std::vector<std::string> icons;
  // The bounding box of all words and icon candidates; none only for an empty word list.
  std::optional<PixelRect> rect;
};

// The block's reading text, icon entries and rectangle. Never fails.
BlockRead read_block_with_icons(const RgbaPicture& picture, const std::vector<OcrWord>& words);

// Only the rectangle of read_block_with_icons; none without a picture.
std::optional<PixelRect> read_block_opt(const RgbaPicture* picture, const std::vector<OcrWord>& words);

// A word that stands for a button icon: a shoulder or trigger label as recognisers read them (R1, LB, RT, L|, ...);
// otherwise, for texts of at most two characters, a dense icon-shaped bright blob around the word, or an icon-shaped
// box at least 1.1 x mh high whose text has no letter or is one of 0 8 L O Q R X o x.
bool is_icon_like_word(const OcrWord& word, const RgbaPicture& picture, double mh);

}  // namespace ocr
