// A phone text box from one line's group of words.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "phone/text_box.h"

namespace {

ocr::OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  ocr::OcrWord o;
  o.text = std::move(text);
  o.x = x, o.y = y, o.w = w, o.h = h;
  return o;
}

TEST(PhoneTextBox, WordsOrderedByXTrimmedAndMoved) {
  const ocr::OcrWord send = word("Send!", 40, 12, 30, 10);
  const ocr::OcrWord reply = word("(Reply)", 0, 10, 35, 14);
  // The group is passed right word first, so the expected text depends on sorting by x.
  const auto box = phone::box_from_word_group(100, 200, {std::cref(send), std::cref(reply)});
  EXPECT_EQ(box.text, "Reply Send");
  // The words together span x 0 to 70 and y 10 to 24; adding the origin (100, 200) moves the
  // corner only.
  EXPECT_EQ(box.rect, (phone::PhoneRect{100, 210, 70, 14}));
}

TEST(PhoneTextBox, AWordWithoutLettersKeepsItsPlace) {
  const ocr::OcrWord a = word("Go", 0, 0, 10, 10), dash = word("-", 12, 0, 4, 10), b = word("now", 20, 0, 20, 10);
  // The dash trims to an empty string yet is still joined with a space on each side, hence two
  // spaces.
  EXPECT_EQ(phone::box_from_word_group(0, 0, {std::cref(b), std::cref(dash), std::cref(a)}).text, "Go  now");
  // With no words the box collapses to zero size at the origin.
  const auto empty = phone::box_from_word_group(7, 9, {});
  EXPECT_EQ(empty.rect, (phone::PhoneRect{7, 9, 0, 0}));
  EXPECT_EQ(empty.text, "");
}

}  // namespace
