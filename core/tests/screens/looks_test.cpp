/*
 * Checks the functions that tie a layout to the picture it was read from. record_looks stores
 * samples of the frame (looks) in the layout, and unchanged_parts and match_rows compare those
 * samples with a frame, so it has to run before them; the tests then clear or overwrite single
 * samples to set up special cases. These tests share quadrants(), whose flat greys make the look
 * of one quadrant a single repeated value. complete_reread and layouts_equal work on layouts
 * alone: the first fills a new reading from the shown layout, the second compares two of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_helpers.h"
#include "json/writer.h"
#include "screens/looks.h"

namespace {

using screens::Look;
using screens::MenuText;
using screens::Rect;
using screens::ScreenLayout;
using screens_test::TestFrame;

// A frame of four quadrants of different greys.
TestFrame quadrants() {
  // The greys are 40 at the top left, 120 at the top right and at the bottom left, and 40 + 80 +
  // 80 = 200 at the bottom right.
  return TestFrame::grey(128, 64, [](auto x, auto y) { return (x < 64 ? 40 : 120) + (y < 32 ? 0 : 80); });
}

MenuText item(const char* en, Rect r) {
  MenuText m;
  m.en = en;
  m.rect = r;
  return m;
}

TEST(RecordLooks, FollowMenuRecordsTheContentAndButtonLooks) {
  const auto f = quadrants();
  // The frame has no grey of 7, so a look that still holds 7 after the call was not written, and
  // an emptied one can be told from one left alone.
  const Look stale(144, 7);
  struct Case {
    const char* name;
    std::string follow;
    std::optional<Rect> content, buttons;
    Look content_look, buttons_look;
  };
  // Rectangles are fractions of the frame: x 0.5 of 128 pixels is column 64 and y 0.5 of 64 is row
  // 32, so {0, 0.5, 0.5, 0.5} is the bottom-left quadrant with grey 120. A missing content_rect
  // falls back to the whole frame, while a missing or empty buttons_rect has no fallback.
  const Case cases[] = {
      {"menu with both rectangles", "menu", Rect{0.5, 0, 0.5, 0.5}, Rect{0, 0.5, 0.5, 0.5},
       screens::crop_region(f.view(), {0.5, 0, 0.5, 0.5}), Look(144, 120)},
      {"no content_rect: the whole frame", "menu", std::nullopt, Rect{0, 0.5, 0.5, 0.5},
       screens::crop_region(f.view(), {0, 0, 1, 1}), Look(144, 120)},
      {"no buttons_rect: the buttons look is emptied", "menu", Rect{0.5, 0, 0.5, 0.5}, std::nullopt,
       screens::crop_region(f.view(), {0.5, 0, 0.5, 0.5}), {}},
      {"a buttons_rect without area: emptied", "menu", Rect{0.5, 0, 0.5, 0.5}, Rect{0.2, 0.2, 0, 0.3},
       screens::crop_region(f.view(), {0.5, 0, 0.5, 0.5}), {}},
      {"Menu (capital M) leaves both looks", "Menu", Rect{0.5, 0, 0.5, 0.5}, Rect{0, 0.5, 0.5, 0.5}, stale, stale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLayout l;
    l.follow = c.follow;
    l.content_rect = c.content;
    l.buttons_rect = c.buttons;
    l.content_sample = stale;
    l.buttons_sample = stale;
    l.menu = {item("a", {0, 0, 0.5, 0.5}), item("b", {0.5, 0.5, 0.5, 0.5})};
    l.labels.resize(1);
    l.labels[0].rect = {0.5, 0, 0.5, 0.5};
    screens::record_looks(f.view(), l);
    EXPECT_EQ(l.content_sample, c.content_look);
    EXPECT_EQ(l.buttons_sample, c.buttons_look);
    // The looks of menu items and labels are recorded whatever follow says, so these three hold
    // for the "Menu" case too.
    EXPECT_EQ(l.menu[0].sample, Look(144, 40));
    EXPECT_EQ(l.menu[1].sample, Look(144, 200));
    EXPECT_EQ(l.labels[0].sample, Look(144, 120));
  }
  EXPECT_EQ(screens::crop_region(f.view(), {0, 0, 1, 1}).size(), screens::kLargeLook);
}

TEST(UnchangedParts, FlagsEachPartThatStillShowsItsLook) {
  const auto before = quadrants();
  ScreenLayout l;
  l.follow = "menu";
  l.menu = {item("a", {0, 0, 0.5, 0.5}), item("b", {0.5, 0.5, 0.5, 0.5}), item("no look", {0, 0, 1, 1})};
  l.labels.resize(2);
  l.labels[0].rect = {0.5, 0, 0.5, 0.5};
  l.labels[1].rect = {0, 0.5, 0.5, 0.5};
  l.buttons_rect = Rect{0, 0.5, 0.5, 0.5};
  screens::record_looks(before.view(), l);
  // record_looks has just given this item a look of the whole frame. Clearing it makes an item
  // with nothing to compare, which counts as unchanged even though half of its rectangle changes
  // below.
  l.menu[2].sample.clear();

  // the top-left quadrant and the bottom-left one change
  const auto after = TestFrame::grey(128, 64, [](auto x, auto y) { return x < 64 ? 250 : (y < 32 ? 120 : 200); });
  // Item a went from 40 to 250, and the second label and the buttons from 120 to 250, so they
  // report false. Item b and the first label lie in the right half, which keeps its greys.
  EXPECT_EQ(json::to_string(screens::unchanged_parts(after.view(), l)),
            R"({"buttons":false,"labels":[true,false],"menu":[false,true,true]})");
  EXPECT_EQ(json::to_string(screens::unchanged_parts(before.view(), l)),
            R"({"buttons":true,"labels":[true,true],"menu":[true,true,true]})");

  // "buttons" is true unless follow is exactly "menu"; without buttons_rect it compares the empty look
  l.follow = "Menu";
  EXPECT_EQ(screens::unchanged_parts(after.view(), l)["buttons"], json::Value(true));
  l.follow = "menu";
  l.buttons_rect.reset();
  // Recording again is what empties buttons_sample; it still held the bottom-left look from the
  // first call, which no longer matches.
  screens::record_looks(before.view(), l);
  EXPECT_EQ(screens::unchanged_parts(after.view(), l)["buttons"], json::Value(true));
  ScreenLayout empty;
  EXPECT_EQ(json::to_string(screens::unchanged_parts(after.view(), empty)), R"({"buttons":true,"labels":[],"menu":[]})");
}

// An old item is appended behind the new ones if its look still shows and its rectangle overlaps
// none of theirs. Sharing an edge or a corner is no overlap, but reaching in by 0.0001 of the
// width is. Each of the other three old items fails for one reason.
TEST(MatchRows, CarriesOverStillShownItemsBesideTheNewOnes) {
  const auto f = quadrants();
  ScreenLayout old;
  old.menu = {item("touching", {0, 0, 0.5, 0.5}),       // right edge meets the new item's left edge
              item("overlapping", {0, 0.5, 0.5001, 0.5}),  // reaches into the new item by a little
              item("gone", {0.5, 0, 0.5, 0.5}),            // its look no longer shows
              item("no look", {0, 0, 0.25, 0.25})};
  screens::record_looks(f.view(), old);
  // That quadrant is grey 120, so a look of zeros cannot match. The rectangle merely borders on
  // the new item, which leaves the look as the sole reason to drop it.
  old.menu[2].sample = Look(144, 0);
  // An empty look keeps an item from being carried over, the opposite of unchanged_parts, where it
  // counts as still shown.
  old.menu[3].sample.clear();
  ScreenLayout fresh;
  fresh.menu = {item("new", {0.5, 0.5, 0.5, 0.5})};
  screens::match_rows(f.view(), fresh, old);
  ASSERT_EQ(fresh.menu.size(), 2u);
  EXPECT_EQ(fresh.menu[0].en, "new");
  EXPECT_EQ(fresh.menu[1], old.menu[0]);  // copied whole, look included

  // carried-over items are not tested against each other
  ScreenLayout twice;
  // Both items have the same rectangle, yet both are carried over, in their old order. Testing
  // against the growing list would have dropped "two" because of "one".
  old.menu = {item("one", {0, 0, 0.5, 0.5}), item("two", {0, 0, 0.5, 0.5})};
  screens::record_looks(f.view(), old);
  screens::match_rows(f.view(), twice, old);
  EXPECT_EQ(twice.menu, old.menu);
}

TEST(CompleteReread, KeepsThePlacesOfTheShownLayout) {
  ScreenLayout shown;
  shown.title = {0.1, 0.1, 0.3, 0.05};
  shown.reason = Rect{0.2, 0.8, 0.6, 0.05};
  shown.reason_line_h = 0.03;
  shown.reason_en = "Mission failed";
  shown.buttons_row = Rect{0, 0.9, 1, 0.05};
  for (int i = 0; i < 3; ++i) {
    screens::Button b;
    b.en = "shown " + std::to_string(i);
    b.icon = "data:image/png;base64,shown" + std::to_string(i);
    b.icon_rect = Rect{0.1 * i, 0.9, 0.02, 0.02};
    b.text_rect = {0.1 * i + 0.03, 0.9, 0.05, 0.02};
    shown.buttons.push_back(b);
  }
  // Builds a reading whose places all differ from the shown ones, so each check can tell a value
  // that was taken over from one that was kept.
  auto read = [](int buttons, const char* reason) {
    ScreenLayout l;
    l.title = {0.5, 0.5, 0.1, 0.1};
    l.title_en = "PAUSE";
    l.reason = Rect{0.25, 0.75, 0.5, 0.1};
    l.reason_line_h = 0.05;
    l.reason_en = reason;
    l.buttons_row = Rect{0, 0.8, 1, 0.1};
    for (int i = 0; i < buttons; ++i) {
      screens::Button b;
      b.en = "read " + std::to_string(i);
      b.text_rect = {0.5, 0.5, 0.1, 0.1};
      l.buttons.push_back(b);
    }
    return l;
  };

  // no reason, no buttons: both taken from the shown layout
  ScreenLayout a = read(0, "");
  // The reading does have a rectangle for the reason and a buttons_row; the empty reason text and
  // the empty button list are what make the shown ones replace them. The title takes the shown
  // place but keeps the text just read.
  screens::complete_reread(a, shown);
  EXPECT_EQ(a.reason_en, shown.reason_en);
  EXPECT_EQ(a.reason, shown.reason);
  EXPECT_EQ(a.reason_line_h, shown.reason_line_h);
  EXPECT_EQ(a.buttons, shown.buttons);
  EXPECT_EQ(a.buttons_row, shown.buttons_row);
  EXPECT_EQ(a.title, shown.title);
  EXPECT_EQ(a.title_en, "PAUSE");

  // as many buttons: their icons and places are the shown ones, their texts as read
  ScreenLayout b = read(3, "Mission failed");
  // The reason text equals the shown one, so its rectangle and line height are the shown ones.
  // Buttons are paired by position, not by text: "read 1" gets the icon and places of "shown 1".
  screens::complete_reread(b, shown);
  EXPECT_EQ(b.reason, shown.reason);
  EXPECT_EQ(b.reason_line_h, shown.reason_line_h);
  EXPECT_EQ(b.buttons_row, shown.buttons_row);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.buttons[i].en, "read " + std::to_string(i));
    EXPECT_EQ(b.buttons[i].icon, shown.buttons[i].icon);
    EXPECT_EQ(b.buttons[i].icon_rect, shown.buttons[i].icon_rect);
    EXPECT_EQ(b.buttons[i].text_rect, shown.buttons[i].text_rect);
  }

  // two buttons against three, and another reason: the new places and buttons_row stay as read
  ScreenLayout c = read(2, "Wasted");
  // complete_reread changes its first argument, so the values as read have to be copied before the
  // call.
  const ScreenLayout as_read = c;
  screens::complete_reread(c, shown);
  EXPECT_EQ(c.buttons, as_read.buttons);
  EXPECT_EQ(c.buttons_row, as_read.buttons_row);
  EXPECT_EQ(c.reason, as_read.reason);
  EXPECT_EQ(c.reason_line_h, as_read.reason_line_h);
  EXPECT_EQ(c.reason_en, "Wasted");
  // The title's place comes from the shown layout even here, where the reason and the buttons keep
  // theirs.
  EXPECT_EQ(c.title, shown.title);
}

TEST(LayoutsEqual, EveryFieldLooksIncludedAndNaNNeverEqual) {
  ScreenLayout a;
  a.menu = {item("a", {0, 0, 0.5, 0.5})};
  a.reason_line_h = 0.02;
  EXPECT_TRUE(screens::layouts_equal(a, a));
  struct Case {
    const char* name;
    void (*change)(ScreenLayout&);
  };
  // Each case changes one field, so a comparison that skips that field fails under the case's
  // name. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer.
  const Case cases[] = {
      {"a menu item's look", [](ScreenLayout& l) { l.menu[0].sample = Look(144, 1); }},
      {"the content look", [](ScreenLayout& l) { l.content_sample = Look(2048, 1); }},
      {"the buttons look", [](ScreenLayout& l) { l.buttons_sample = Look(144, 1); }},
      {"one more label", [](ScreenLayout& l) { l.labels.emplace_back(); }},
      {"a player box", [](ScreenLayout& l) { l.player.emplace(); }},
      {"a keep area", [](ScreenLayout& l) { l.keep_areas.push_back("subtitle"); }},
      {"a rectangle value", [](ScreenLayout& l) { l.menu[0].rect.h = 0.25; }},
  };
  for (const auto& c : cases) {
    // A new copy each time keeps the changes from adding up; otherwise an earlier difference would
    // hide a field that is not compared.
    ScreenLayout b = a;
    c.change(b);
    EXPECT_FALSE(screens::layouts_equal(a, b)) << c.name;
  }
  ScreenLayout n1 = a, n2 = a;
  n1.reason_line_h = n2.reason_line_h = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(screens::layouts_equal(n1, n2));
  // Comparing a layout with itself rules out a shortcut that returns true for the same address:
  // NaN differs from itself, and so does a layout that holds one.
  EXPECT_FALSE(screens::layouts_equal(n1, n1));
}

}  // namespace
