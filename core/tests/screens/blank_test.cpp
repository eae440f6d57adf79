/*
 * Checks which parts of a screen layout stop layout_is_blank from calling it blank. Each table row
 * changes a fresh default layout and gives the expected answer, so rows cannot affect one another.
 * Some parts count by their content, such as a title text with a character that is not white
 * space; others count by being there, such as a label with empty texts. Colours, placement
 * rectangles and private menu texts leave a layout blank.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "screens/layout.h"

namespace {

using screens::ScreenLayout;

struct BlankCase {
  const char* name;
  std::function<void(ScreenLayout&)> change;
  bool blank;
};

// A width of 0 or -0.5 is blank but NaN is not, so a plain `w > 0` test would fail here: NaN > 0
// is false. White space is judged by Unicode character, not by byte: U+3000 counts as space,
// U+200B does not.
TEST(LayoutIsBlank, Table) {
  const BlankCase cases[] = {
      {"default", [](ScreenLayout&) {}, true},
      {"title colour and reason rectangle only",
       [](ScreenLayout& l) {
         l.title_color = "#ffffff";
         l.reason = screens::Rect{0.1, 0.2, 0.3, 0.4};
       },
       true},
      {"everything that does not count",
       [](ScreenLayout& l) {
         l.id = "pause";
         // The width is the 0.0, so the height of 0.2 does not make the title count.
         l.title = {0.5, 0.5, 0.0, 0.2};
         l.reason_line_h = 0.03;
         l.buttons_row = screens::Rect{0, 0, 1, 1};
         l.follow = "menu";
         l.content_rect = screens::Rect{0, 0, 1, 1};
         l.buttons_rect = screens::Rect{0, 0, 1, 1};
         l.keep_areas = {"subtitles"};
       },
       true},
      {"title width 0.01", [](ScreenLayout& l) { l.title.w = 0.01; }, false},
      {"negative title width", [](ScreenLayout& l) { l.title.w = -0.5; }, true},
      {"NaN title width", [](ScreenLayout& l) { l.title.w = std::nan(""); }, false},
      {"title_ar of spaces", [](ScreenLayout& l) { l.title_ar = "   "; }, true},
      {"title_en of tab, line feed, U+3000, U+00A0, U+2028, U+0085",
       [](ScreenLayout& l) { l.title_en = "\t\n\xE3\x80\x80\xC2\xA0\xE2\x80\xA8\xC2\x85"; }, true},
      {"title_en of U+200B (not white space)", [](ScreenLayout& l) { l.title_en = "\xE2\x80\x8B"; }, false},
      {"reason_en with a word inside U+3000", [](ScreenLayout& l) { l.reason_en = "\xE3\x80\x80x\xE3\x80\x80"; },
       false},
      {"title_ar with text", [](ScreenLayout& l) { l.title_ar = "\xD8\xB9"; }, false},
      {"one label with empty texts", [](ScreenLayout& l) { l.labels.emplace_back(); }, false},
      {"one button with empty texts", [](ScreenLayout& l) { l.buttons.emplace_back(); }, false},
      {"only a private menu text",
       [](ScreenLayout& l) {
         l.menu.emplace_back();
         l.menu.back().en = "SomePlayer";
         l.menu.back().private_ = true;
       },
       true},
      {"menu of private texts only",
       [](ScreenLayout& l) {
         l.menu.resize(3);
         for (auto& m : l.menu) m.private_ = true;
       },
       true},
      {"one public menu text among private ones",
       [](ScreenLayout& l) {
         // Entry 1 stays public with empty texts and still counts, so the private flag decides and
         // not the wording.
         l.menu.resize(3);
         l.menu[0].private_ = true;
         l.menu[2].private_ = true;
       },
       false},
      {"card with a row but no texts",
       [](ScreenLayout& l) {
         l.cards.emplace_back();
         l.cards.back().rows.emplace_back();
       },
       false},
      {"card with white-space texts only and no rows",
       [](ScreenLayout& l) {
         // Unlike a label or button, a card does not count by being there: it needs a row or an
         // English text. Its Arabic title is ignored, though the layout's own title_ar counts.
         l.cards.emplace_back();
         l.cards.back().title_en = " ";
         l.cards.back().text_en = "\xE3\x80\x80";
         l.cards.back().title_ar = "\xD8\xB9";  // translations do not count
         l.cards.back().pic = "data:image/png;base64,";
       },
       true},
      {"card with head_en", [](ScreenLayout& l) { l.cards.emplace_back().head_en = "MISSION"; }, false},
      {"player with only ar",
       [](ScreenLayout& l) {
         l.player.emplace();
         l.player->ar = {"\xD8\xB9"};
       },
       true},
      {"player with an en line",
       [](ScreenLayout& l) {
         // One empty English line is enough, because the list is no longer empty.
         l.player.emplace();
         l.player->en = {""};
       },
       false},
  };
  for (const auto& c : cases) {
    ScreenLayout l;
    c.change(l);
    EXPECT_EQ(screens::layout_is_blank(l), c.blank) << c.name;
  }
}

}  // namespace
