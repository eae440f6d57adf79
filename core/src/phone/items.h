#pragma once
// The message items of the phone screen: the words read off the screen grouped into lines and messages, each
// message with its sender name, its box, its pictures and its colours.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/word.h"
#include "phone/colours.h"
#include "phone/orderings.h"

namespace phone {

// A box placed relative to the item's box origin.
struct OffsetBox {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const OffsetBox&) const = default;
};

// One message item of the phone screen. It owns its strings and lists.
struct PhoneItem {
  std::string text;
  std::vector<Rect> boxes;                               // pictures inside the text, frame pixels
  std::optional<std::string> name;                       // sender name above the message
  std::optional<std::pair<std::string, std::string>> split;  // first line as a name, the rest as the text
  std::optional<PhoneAvatar> avatar;
  Rect rect;                                             // box around the item's words
  std::optional<OffsetBox> picture;                      // picture block below a sender-name line
  std::optional<OffsetBox> icon;                         // small square icon beside the message
  std::optional<Rect> outline;                           // the bubble, frame pixels
  bool header = false;                                   // the conversation's title line
  PieceColours colours;
  bool operator==(const PhoneItem&) const = default;
};

// Whether the word's text holds a letter or digit.
bool has_alnum(const ocr::OcrWord& word);

// The words that hold a letter or digit, in input order.
std::vector<ocr::WordRef> alnum_words(const std::vector<ocr::OcrWord>& words);

// The words of the cropped screen picture (width x height) as message items, top to bottom, in the picture's
// pixels: lines by line index (or by their middles when the recogniser gave none), lines into groups by their gaps,
// groups that read as language kept, the title line and sender-name lines marked.
std::vector<PhoneItem> group_words(const std::vector<ocr::OcrWord>& words, std::uint32_t width, std::uint32_t height);

}  // namespace phone
