// Repairs of profiles, areas and styles.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "config/defaults.h"
#include "config/repair.h"

using namespace config;

namespace {

// Feeds damaged profiles, areas and styles to the normalize functions and compares the results
// with exact expected values. The number tables start from a default record and spoil one field at
// a time, so a mismatch points at a single rule. RandomRecords then builds whole profiles from odd
// numbers and texts, and the last test repairs each twice to show that the first repair already
// gave a stable result.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Finite values outside a field's range move to the nearer bound, while NaN and infinities give a
// fallback instead: a font size of 200 becomes 96, but an infinite one becomes 26.
TEST(Repair, StyleNumbers) {
  struct Case {
    double Style::*field;
    double in, want;
  } cases[] = {
      {&Style::font_size, 200, 96},       {&Style::font_size, kInf, 26},     {&Style::font_size, kNan, 26},
      {&Style::font_size, 5, 10},         {&Style::font_size, 30.5, 30.5},   {&Style::outline_width, 7, 6},
      {&Style::outline_width, kNan, 0},   {&Style::bg_opacity, -1, 0},       {&Style::bg_opacity, -kInf, 0.65},
      {&Style::line_height, 0.5, 1},      {&Style::line_height, 3, 2.2},     {&Style::line_height, kNan, 1.5},
      {&Style::padding, 31, 30},          {&Style::padding, kNan, 10},       {&Style::radius, -2, 0},
      {&Style::radius, kInf, 10},
  };
  for (const Case& c : cases) {
    Style s = default_style();
    s.*(c.field) = c.in;
    normalize_style(s);
    EXPECT_EQ(s.*(c.field), c.want) << c.in;
  }
}

// Colours and font names are trimmed, and a colour keeps its letter case. A font name with a
// semicolon is replaced whole, not stripped of the character.
TEST(Repair, StyleTexts) {
  Style s = default_style();
  s.text_color = "#fff";
  s.bg_color = "#A0B1C2";
  s.outline_color = " #000000";
  s.font_family = " Cairo ";
  normalize_style(s);
  EXPECT_EQ(s.text_color, "#ffffff");
  EXPECT_EQ(s.bg_color, "#A0B1C2");
  EXPECT_EQ(s.outline_color, "#000000");
  EXPECT_EQ(s.font_family, "Cairo");
  s.font_family = "x;y";
  normalize_style(s);
  EXPECT_EQ(s.font_family, "Segoe UI");
}

// Sizes have a floor above zero, so a width of 0 becomes 0.005, while a position may be 0. An
// infinite position goes to 0, not to the nearer edge at 1.
TEST(Repair, AreaNumbers) {
  struct Case {
    double Area::*field;
    double in, want;
  } cases[] = {
      {&Area::w, 0, 0.005},       {&Area::w, kNan, 0.1},      {&Area::out_h, 2, 1},     {&Area::x, -0.5, 0},
      {&Area::x, kNan, 0},        {&Area::out_y, kInf, 0},    {&Area::y, 1.5, 1},       {&Area::font_scale, 10, 3},
      {&Area::font_scale, 0.1, 0.3}, {&Area::font_scale, kNan, 1.0}, {&Area::h, -kInf, 0.1},
  };
  for (const Case& c : cases) {
    Area a = default_area();
    a.*(c.field) = c.in;
    normalize_area(a);
    EXPECT_EQ(a.*(c.field), c.want) << c.in;
  }
}

// A rejected placement falls back to "above", the other rejected choices and the font to an empty
// string, and a blank name to the area's id.
TEST(Repair, AreaTexts) {
  Area a = default_area();
  a.id = "subs";
  a.placement = "Custom";
  a.text_pos = "Top-left";
  a.background = std::string(33, 'a');
  a.out_valign = "top";
  a.name = " \t ";
  a.font_family = "bad}font";
  a.style = Style{};
  a.style->font_size = kNan;
  normalize_area(a);
  EXPECT_EQ(a.placement, "above");
  EXPECT_EQ(a.text_pos, "");
  EXPECT_EQ(a.background, "");
  EXPECT_EQ(a.out_valign, "top");
  EXPECT_EQ(a.name, "subs");
  EXPECT_EQ(a.font_family, "");
  EXPECT_EQ(a.style->font_size, 26.0);

  Area b = default_area();
  // The control character and the trailing space go, and the 69 letters left are cut to 60.
  b.name = "\x01" + std::string(69, 'n') + " ";
  normalize_area(b);
  EXPECT_EQ(b.name, std::string(60, 'n'));
}

// The built-in profile brings three areas and six are appended, of which only Big-Id_1 and the
// 32-letter id survive: the others repeat "help", hold a space, are empty or are one character too
// long. Capitals and hyphens pass in an area id but not in a key of pages.more.
TEST(Repair, ProfileAreasAndPages) {
  Profile p = builtin_game_profile();
  Area dup = default_area();
  dup.id = "help";
  dup.name = "second";
  auto with_id = [](std::string id) {
    Area a = default_area();
    a.id = std::move(id);
    return a;
  };
  p.areas.push_back(dup);
  p.areas.push_back(with_id("Big-Id_1"));
  p.areas.push_back(with_id("has space"));
  p.areas.push_back(with_id(""));
  p.areas.push_back(with_id(std::string(33, 'a')));
  p.areas.push_back(with_id(std::string(32, 'a')));
  p.pages.title_font = "Lale;zar";
  p.pages.text_font = "  ";
  p.pages.more = {{"translation_cover", true}, {"with-hyphen", true}, {"Capital", false}, {"", true},
                  {std::string(33, 'a'), true}, {"ok_1", false}};
  normalize_profile(p);
  ASSERT_EQ(p.areas.size(), 5u);
  EXPECT_EQ(p.areas[1].name, "Help box");  // the first "help" wins, in place
  EXPECT_EQ(p.areas[3].id, "Big-Id_1");
  EXPECT_EQ(p.areas[4].id, std::string(32, 'a'));
  EXPECT_EQ(p.pages.title_font, "Lalezar");
  EXPECT_EQ(p.pages.text_font, "Tajawal");
  EXPECT_EQ(p.pages.more, (BoolMap{{"ok_1", false}, {"translation_cover", true}}));
}

// Zero stays zero in each of the three values, while others are brought into range: {5, 2000, 10}
// gives {16, 1500, 50}.
TEST(Repair, ProfileTiming) {
  struct Case {
    Timing in, want;
  } cases[] = {
      {{5, 2000, 10}, {16, 1500, 50}},
      {{0, 0, 0}, {0, 0, 0}},
      {{5000, 0, 9000}, {1000, 0, 3000}},
      {{33, 80, 300}, {33, 80, 300}},
  };
  for (const Case& c : cases) {
    Profile p = builtin_game_profile();
    p.timing = c.in;
    normalize_profile(p);
    EXPECT_EQ(p.timing, c.want) << c.in.interval_ms;
  }
}

TEST(Repair, BuiltinProfileIsAlreadyRepaired) {
  Profile p = builtin_game_profile();
  normalize_profile(p);
  EXPECT_EQ(p, builtin_game_profile());
}

// Random records: a second repair changes nothing.
class RandomRecords {
 public:
  explicit RandomRecords(unsigned seed) : rng_(seed) {}

  double number() {
    // Cases 5 to 7 share the default, so three draws in eight land between 0 and 1.2, mostly valid
    // fractions with some just past 1.
    switch (pick(8)) {
      case 0: return kNan;
      case 1: return pick(2) ? kInf : -kInf;
      case 2: return -std::uniform_real_distribution<double>(0, 100)(rng_);
      case 3: return std::uniform_real_distribution<double>(0, 200)(rng_);
      case 4: return 0.0;
      default: return std::uniform_real_distribution<double>(0, 1.2)(rng_);
    }
  }

  std::string text() {
    static const char* pieces[] = {"a", "Z", "-", "_", " ", "\t", ";", "{", "#", "f", "0", "9", "é", "ب",
                                   "\u200c", "\u202e", "\x01", "\u00a0", "\u3000", "\"", "<", "\x7f"};
    std::string s;
    // One text in three may reach 79 pieces, enough to pass the 60-letter name limit; the rest
    // stay below ten.
    const int n = pick(3) == 0 ? pick(80) : pick(10);
    for (int i = 0; i < n; ++i) s += pieces[pick(std::size(pieces))];
    return s;
  }

  std::string colour() {
    static const char* c[] = {"#ffffff", "#ABCDEF", "#12345", "red", "", " #000000", "#00000g"};
    return c[pick(std::size(c))];
  }

  Style style() {
    Style s;
    s.font_family = text();
    s.font_size = number();
    s.bold = pick(2);
    s.text_color = colour();
    s.bg_color = colour();
    s.bg_opacity = number();
    s.outline_color = colour();
    s.outline_width = number();
    s.padding = number();
    s.radius = number();
    s.line_height = number();
    return s;
  }

  Area area() {
    Area a;
    static const char* ids[] = {"help", "subtitles", "a", "Bad Id", "", "x-1", "help"};
    a.id = ids[pick(std::size(ids))];
    a.name = text();
    for (double* v : {&a.x, &a.y, &a.w, &a.h, &a.font_scale, &a.out_x, &a.out_y, &a.out_w, &a.out_h}) *v = number();
    for (std::string* t : {&a.placement, &a.text_pos, &a.background, &a.out_valign, &a.out_halign, &a.font_family}) {
      *t = pick(2) ? text() : "top-left";
    }
    if (pick(2)) a.style = style();
    return a;
  }

  Profile profile() {
    Profile p;
    p.id = text();
    p.name = text();
    const int n = pick(6);
    for (int i = 0; i < n; ++i) p.areas.push_back(area());
    p.style = style();
    p.pages.title_font = text();
    p.pages.text_font = text();
    // The start value is drawn once. A repeated key overwrites its earlier entry, so the map can
    // end up smaller than that count.
    for (int i = pick(4); i > 0; --i) p.pages.more[pick(2) ? text() : "translation_cover"] = pick(2);
    p.timing = {static_cast<std::uint64_t>(pick(5000)), static_cast<std::uint64_t>(pick(5000)),
                static_cast<std::uint64_t>(pick(5000))};
    return p;
  }

 private:
  // The distribution includes both ends, hence n - 1. n must not be 0, because the unsigned
  // subtraction would wrap to the largest size_t.
  int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }
  std::mt19937 rng_;
};

// Equality that counts NaN equal to NaN is not needed: a repaired record holds no NaN.
TEST(Repair, RepairingTwiceEqualsOnce) {
  // The fixed seed repeats the same records on each run of one build, so the record number in a
  // failure identifies the record.
  RandomRecords gen(20240611);
  for (int i = 0; i < 2000; ++i) {
    Profile p = gen.profile();
    normalize_profile(p);
    Profile again = p;
    normalize_profile(again);
    ASSERT_EQ(again, p) << "record " << i;
  }
}

}  // namespace
