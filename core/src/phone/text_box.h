#pragma once
// One text box of the phone screen made from a group of words read on one line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ocr/word.h"
#include "phone/detect.h"

namespace phone {

struct TextBox {
  PhoneRect rect;  // frame pixels
  std::string text;
  bool operator==(const TextBox&) const = default;
};

// The words ordered by x (stably), their bounds moved by the origin (the corner of the part of the frame they were
// read in), and their texts without non-letters at either end joined by single blanks (a word left empty keeps its
// place, so blanks can follow each other). An empty group gives an empty box at the origin.
TextBox box_from_word_group(std::uint32_t origin_x, std::uint32_t origin_y,
                            const std::vector<std::reference_wrapper<const ocr::OcrWord>>& group);

}  // namespace phone
