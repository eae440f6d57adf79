// The game pages the drawing library's page tests draw (ui/tests/screen_layouts.json), written here by the engine's own
// layout writer, so that the page reads exactly what the engine sends: every key, empty texts, zero sizes and null
// optionals included. The file must equal what the writer gives now; QV_WRITE_FIXTURES=1 writes it anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "screens/layout.h"
#include "screens/layout_json.h"

namespace {

using screens::Button;
using screens::Card;
using screens::CardLine;
using screens::CardRow;
using screens::Label;
using screens::MenuText;
using screens::PlayerInfo;
using screens::Rect;
using screens::ScreenLayout;

// A 1x1 PNG.
const char* const kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

MenuText entry(std::string en, std::string ar, Rect rect, bool item, bool right = false) {
  MenuText m;
  m.en = std::move(en);
  m.ar = std::move(ar);
  m.rect = rect;
  m.line_h = 0.025;
  m.item = item;
  m.right = right;
  m.lines = 1;
  return m;
}

Label tab(std::string en, std::string ar, Rect rect, std::string bg) {
  Label l;
  l.en = std::move(en);
  l.ar = std::move(ar);
  l.rect = rect;
  l.bg = std::move(bg);
  l.fg = "#ffffff";
  return l;
}

Button button(std::string en, std::string ar, Rect text, std::optional<Rect> icon_rect) {
  Button b;
  b.en = std::move(en);
  b.ar = std::move(ar);
  b.text_rect = text;
  b.icon_rect = icon_rect;
  return b;
}

// A pause menu: tabs (one translation too wide for its tab), two "Off" items, an untranslated item, a right-aligned
// paragraph, a page script's free-form box, the player box and the title.
ScreenLayout pause_page() {
  ScreenLayout l;
  l.id = "pause";
  l.keep_areas = {"subtitles"};  // the subtitles stay over it
  l.title = Rect{0.4, 0.1, 0.2, 0.05};
  l.title_en = "PAUSE";
  l.title_ar = "\xD8\xA5\xD9\x8A\xD9\x82\xD8\xA7\xD9\x81 \xD9\x85\xD8\xA4\xD9\x82\xD8\xAA";  // إيقاف مؤقت
  l.title_color = "#e0c050";
  l.labels = {
      tab("SETTINGS",
          "\xD8\xA5\xD8\xB9\xD8\xAF\xD8\xA7\xD8\xAF\xD8\xA7\xD8\xAA \xD8\xA7\xD9\x84\xD9\x84\xD8\xB9\xD8\xA8\xD8\xA9 "
          "\xD8\xA7\xD9\x84\xD9\x85\xD8\xAA\xD9\x82\xD8\xAF\xD9\x85\xD8\xA9 \xD8\xAC\xD8\xAF\xD8\xA7",  // إعدادات اللعبة المتقدمة جدا
          Rect{0.1, 0.05, 0.05, 0.04}, "#3a6ea5"),
      tab("MAP", "\xD8\xAE\xD8\xB1\xD9\x8A\xD8\xB7\xD8\xA9", Rect{0.2, 0.05, 0.2, 0.04}, "#101010"),  // خريطة
  };
  l.menu = {
      entry("Off", "\xD8\xA5\xD9\x8A\xD9\x82\xD8\xA7\xD9\x81", Rect{0.1, 0.3, 0.1, 0.03}, true),  // إيقاف
      entry("Off", "\xD9\x85\xD8\xB7\xD9\x81\xD8\xA3", Rect{0.1, 0.5, 0.1, 0.03}, true),          // مطفأ
      entry("Brightness", "\xD8\xA7\xD9\x84\xD8\xB3\xD8\xB7\xD9\x88\xD8\xB9", Rect{0.6, 0.4, 0.1, 0.03}, false,
            true),  // السطوع
      entry("Untranslated", "", Rect{0.1, 0.7, 0.1, 0.03}, true),
  };
  MenuText box = entry("Why?", "\xD9\x84\xD9\x85\xD8\xA7\xD8\xB0\xD8\xA7\xD8\x9F \xE2\x9F\xA6" "1\xE2\x9F\xA7",  // لماذا؟ ⟦1⟧
                       Rect{0.3, 0.8, 0.3, 0.05}, false);
  box.align = "center";
  box.font = "title";
  box.size = 1.3;
  box.shadow = true;
  box.outline = "#000000";
  box.wrap = "yes";
  box.icons = {kPng};
  box.name = "Jason";
  box.name_fg = "#ffcc00";
  l.menu.push_back(box);
  PlayerInfo player;
  player.en = {"Lucia", "Monday 10:00"};
  player.ar = {"\xD9\x84\xD9\x88\xD8\xB3\xD9\x8A\xD8\xA7", "\xD8\xA7\xD9\x84\xD8\xA5\xD8\xAB\xD9\x86\xD9\x8A\xD9\x86 "
                                                            "10:00"};  // لوسيا / الإثنين 10:00
  player.rect = Rect{0.8, 0.05, 0.15, 0.05};
  player.line_h = 0.02;
  player.pitch = 0.025;
  l.player = player;
  return l;
}

// The map: a twin card with its picture, a line under its name, rows and a value drawn as icons; a plain card with a
// translated text and no border height; buttons placed over their icons.
ScreenLayout map_page() {
  ScreenLayout l;
  l.id = "map";
  Card twin;
  twin.twin = true;
  twin.rect = Rect{0.5, 0.2, 0.25, 0.1};
  twin.pic = kPng;
  twin.title_en = "Ammu-Nation";
  twin.title_ar = "\xD9\x85\xD8\xAA\xD8\xAC\xD8\xB1 \xD8\xA7\xD9\x84\xD8\xA3\xD8\xB3\xD9\x84\xD8\xAD\xD8\xA9";  // متجر الأسلحة
  twin.title_h = 0.02;
  twin.text_en = "Buy weapons";
  twin.text_ar = "\xD8\xA7\xD8\xB4\xD8\xAA\xD8\xB1 \xD8\xA7\xD9\x84\xD8\xA3\xD8\xB3\xD9\x84\xD8\xAD\xD8\xA9";  // اشتر الأسلحة
  twin.text_h = 0.015;
  CardLine sub;
  sub.en = "OPEN";
  sub.ar = "\xD9\x85\xD9\x81\xD8\xAA\xD9\x88\xD8\xAD";  // مفتوح
  sub.icon = kPng;
  sub.caps = true;
  twin.sub = {sub};
  CardRow price;
  price.en = "Price";
  price.ar = "\xD8\xA7\xD9\x84\xD8\xB3\xD8\xB9\xD8\xB1";  // السعر
  price.value_en = "$500";
  price.value_fg = "#72cc72";
  CardRow ammo;
  ammo.en = "Ammo";
  ammo.ar = "\xD8\xB0\xD8\xAE\xD9\x8A\xD8\xB1\xD8\xA9";  // ذخيرة
  ammo.value_icons = {kPng, kPng};
  twin.rows = {price, ammo};
  Card plain;
  plain.rect = Rect{0.1, 0.1, 0.3, 0.1};
  plain.title_en = "Shop";
  plain.title_h = 0.02;
  plain.text_en = "Open all day";
  plain.text_ar = "\xD9\x85\xD9\x81\xD8\xAA\xD9\x88\xD8\xAD \xD8\xB7\xD9\x88\xD8\xA7\xD9\x84 \xD8\xA7\xD9\x84\xD9\x8A\xD9\x88\xD9\x85";
  plain.text_h = 0.02;
  l.cards = {twin, plain};
  l.buttons = {
      button("Back", "\xD8\xB1\xD8\xAC\xD9\x88\xD8\xB9", Rect{0.82, 0.95, 0.03, 0.02}, Rect{0.8, 0.95, 0.015, 0.02}),
      button("Waypoint", "\xD9\x86\xD9\x82\xD8\xB7\xD8\xA9 \xD8\xB7\xD8\xB1\xD9\x8A\xD9\x82",
             Rect{0.72, 0.95, 0.05, 0.02}, Rect{0.7, 0.94, 0.02, 0.03}),
  };
  return l;
}

// A failed mission: title, reason and the buttons beside their English, the second outlined.
ScreenLayout fail_page() {
  ScreenLayout l;
  l.id = "fail";
  l.title = Rect{0.4, 0.3, 0.2, 0.05};
  l.title_en = "MISSION FAILED";
  l.title_ar = "\xD9\x81\xD8\xB4\xD9\x84\xD8\xAA \xD8\xA7\xD9\x84\xD9\x85\xD9\x87\xD9\x85\xD8\xA9";  // فشلت المهمة
  l.reason = Rect{0.3, 0.4, 0.4, 0.06};
  l.reason_line_h = 0.03;
  l.reason_en = "Lamar died.";
  Button retry = button("Retry", "\xD8\xA3\xD8\xB9\xD8\xAF", Rect{0.5, 0.6, 0.05, 0.02}, std::nullopt);
  retry.beside = true;
  Button quit = button("Quit", "\xD8\xA7\xD8\xAE\xD8\xB1\xD8\xAC", Rect{0.5, 0.65, 0.05, 0.02}, std::nullopt);
  quit.beside = true;
  quit.outline = true;
  l.buttons = {retry, quit};
  return l;
}

// The phone's row of buttons: the second with two icons, in the game's order.
ScreenLayout row_buttons() {
  ScreenLayout l;
  l.id = "phone";
  l.buttons_row = Rect{0.6, 0.9, 0.3, 0.03};
  Button select = button("Select", "\xD8\xA7\xD8\xAE\xD8\xAA\xD8\xB1", Rect{0.85, 0.9, 0.04, 0.02},
                         Rect{0.83, 0.9, 0.015, 0.025});
  select.icon = kPng;
  Button tabs = button("Tabs", "\xD8\xAA\xD8\xA8\xD9\x88\xD9\x8A\xD8\xA8", Rect{0.7, 0.9, 0.04, 0.025}, std::nullopt);
  tabs.icon = std::string(kPng) + "#L1";
  tabs.more_icons = {std::string(kPng) + "#R1"};
  l.buttons = {select, tabs};
  return l;
}

std::string written() {
  json::Value all = json::Value::object();
  all["pause"] = screens::layout_to_value(pause_page());
  all["map"] = screens::layout_to_value(map_page());
  all["fail"] = screens::layout_to_value(fail_page());
  all["row"] = screens::layout_to_value(row_buttons());
  return json::to_pretty_string(all) + "\n";
}

TEST(PageFixtures, TheDrawingTestsLayoutsAreWhatTheWriterGives) {
  const std::string path = std::string(QV_TEST_DATA_DIR) + "/../../../ui/tests/screen_layouts.json";
  const std::string now = written();
  const char* write = std::getenv("QV_WRITE_FIXTURES");
  if (write != nullptr && std::string(write) == "1") {
    std::ofstream out(path, std::ios::binary);
    out << now;
    ASSERT_TRUE(out.good()) << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), now) << "the layout writer changed: write the fixtures again with QV_WRITE_FIXTURES=1";
}

}  // namespace
