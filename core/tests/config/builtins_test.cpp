// Built-in game data and the small value checks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <limits>
#include <string>

#include "config/defaults.h"

using namespace config;

namespace {

// The zero-width non-joiner is invisible in an editor, so it is named here and joined into the
// expected Persian names below.
const char* kZwnj = "\u200c";

// The id is matched as it stands: another case, an empty string or a trailing space finds no
// profile. For an id without page groups the answer is an empty list, not an error.
TEST(Builtins, ProfileOnlyForExactGameId) {
  EXPECT_FALSE(builtin_profile("GTA6"));
  EXPECT_FALSE(builtin_profile(""));
  EXPECT_FALSE(builtin_profile("gta6 "));
  ASSERT_TRUE(builtin_profile("gta6"));
  EXPECT_TRUE(builtin_page_groups("gta5").empty());
  EXPECT_TRUE(builtin_page_groups("").empty());
}

TEST(Builtins, ProfileMatchesTable) {
  const Profile p = builtin_game_profile();
  EXPECT_EQ(p.id, "gta6");
  EXPECT_EQ(p.game, "gta6");
  EXPECT_EQ(p.name, "Grand Theft Auto VI");
  EXPECT_EQ(p.style, default_style());
  EXPECT_EQ(p.pages, default_profile_opts());
  EXPECT_EQ(p.timing, Timing{});
  EXPECT_TRUE(p.fx.empty());
  ASSERT_EQ(p.areas.size(), 3u);

  const Area& s = p.areas[0];
  EXPECT_EQ(s.id, "subtitles");
  EXPECT_EQ(s.name, "Subtitles");
  EXPECT_EQ(s.placement, "custom");
  EXPECT_EQ(s.font_family, "Noto Sans Arabic Medium");
  EXPECT_EQ(s.text_pos, "bottom-center");
  EXPECT_EQ(s.background, "none");
  EXPECT_EQ(s.style, outlined_text_style());
  // Comparing whole arrays checks five numbers at once and prints them all on a mismatch. Exact
  // equality is fine here because the numbers are plain constants with no arithmetic behind them.
  EXPECT_EQ((std::array{s.x, s.y, s.w, s.h, s.font_scale}), (std::array{0.1, 0.8, 0.8, 0.118, 1.04}));
  // These out_ values span 0.585 to 0.785 vertically, which ends just above the y of 0.8 checked
  // in the line before.
  EXPECT_EQ((std::array{s.out_x, s.out_y, s.out_w, s.out_h}), (std::array{0.1, 0.585, 0.8, 0.2}));
  EXPECT_TRUE(s.centered_only);
  EXPECT_FALSE(s.needs_box);
  EXPECT_FALSE(s.unlisted);

  const Area& h = p.areas[1];
  // Equality with builtin_help_area() ties the two sources together, but both could change at
  // once; the literal checks that follow pin the actual values.
  EXPECT_EQ(h, builtin_help_area());
  EXPECT_EQ(h.name, "Help box");
  EXPECT_EQ(h.placement, "under_text");
  EXPECT_EQ(h.font_family, "Tajawal");
  EXPECT_EQ(h.text_pos, "top-left");
  EXPECT_EQ(h.background, "game");
  EXPECT_EQ(h.style, subtitle_text_style());
  EXPECT_EQ((std::array{h.x, h.y, h.w, h.h, h.font_scale}), (std::array{0.01, 0.18, 0.3, 0.3, 1.16}));
  EXPECT_EQ((std::array{h.out_x, h.out_y, h.out_w, h.out_h}), (std::array{0.1, 0.6, 0.8, 0.15}));
  EXPECT_FALSE(h.centered_only);
  EXPECT_TRUE(h.needs_box);
  EXPECT_TRUE(h.unlisted);

  const Area& i = p.areas[2];
  EXPECT_EQ(i.id, "instructions");
  EXPECT_EQ(i.name, "Instructions (bottom)");
  EXPECT_EQ(i.text_pos, "");
  EXPECT_EQ(i.background, "none");
  // The expected style is built from the shared outlined one, so the test states that bold is the
  // single difference from it.
  Style bold_outlined = outlined_text_style();
  bold_outlined.bold = true;
  EXPECT_EQ(i.style, bold_outlined);
  EXPECT_EQ((std::array{i.x, i.y, i.w, i.h, i.font_scale}), (std::array{0.2, 0.935, 0.6, 0.06, 0.92}));
  EXPECT_EQ((std::array{i.out_x, i.out_y, i.out_w, i.out_h}), (std::array{0.1, 0.765, 0.8, 0.05}));
  EXPECT_TRUE(i.centered_only);

  for (const Area& a : p.areas) {
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.match_size);
    EXPECT_FALSE(a.bubbles);
    EXPECT_FALSE(a.box_anchor);
    EXPECT_EQ(a.out_valign, "bottom");
    EXPECT_EQ(a.out_halign, "center");
  }
}

// The styles build on each other: the subtitle style is the default with another font and no bold,
// and the outlined style is the subtitle style with a 1.2 outline and no shadow. Whole records are
// compared, so a change to another field of one style alone fails too.
TEST(Builtins, TextStyles) {
  Style sub = default_style();
  sub.font_family = "Noto Sans Arabic Medium";
  sub.bold = false;
  EXPECT_EQ(subtitle_text_style(), sub);
  sub.outline_width = 1.2;
  sub.shadow = false;
  EXPECT_EQ(outlined_text_style(), sub);
}

// Each call has to hand out its own copy. If two results shared their areas or style, the edits to
// a would also show in b, or in the profile built by the later call.
TEST(Builtins, CallsGiveIndependentValues) {
  Profile a = *builtin_profile("gta6");
  Profile b = *builtin_profile("gta6");
  EXPECT_EQ(a, b);
  a.areas[0].name = "changed";
  a.style.font_size = 99;
  EXPECT_NE(a, b);
  EXPECT_EQ(b, builtin_game_profile());
}

TEST(Builtins, PageGroups) {
  const auto groups = builtin_page_groups("gta6");
  ASSERT_EQ(groups.size(), 22u);
  // The order is part of the check, because the loop below derives the expected group and shape
  // from the index. An id added in the middle shifts the bounds 2, 13, 15 and 17 used there.
  const char* ids[] = {"phone_text",     "phone_bubble",   "pause_home",     "pause_map",       "pause_map_index",
                       "pause_map_box",  "pause_map_buttons", "pause_brief", "pause_jason_lucia", "pause_progress",
                       "pause_help",     "pause_settings", "pause_tabs",     "help",            "instructions",
                       "game_notices",   "buttons",        "wasted",         "mission_failed",  "weapon_wheel",
                       "photo_mode",     "place_lookup"};
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const PageGroup& g = groups[k];
    SCOPED_TRACE(g.id);
    EXPECT_EQ(g.id, ids[k]);
    // Indexes 0 to 1 are phone, 2 to 12 menus, 13 to 16 notices and 17 to 21 screens.
    const std::string group = k < 2 ? "phone" : k < 13 ? "menus" : k < 17 ? "notices" : "screens";
    EXPECT_EQ(g.group, group);
    if (k < 2) {
      // Each group refers to exactly one kind of thing, under its own id: a setting here, an area
      // for help and instructions, and a page for the rest. The other two members stay empty.
      EXPECT_EQ(g.setting, g.id);
      EXPECT_TRUE(g.areas.empty());
      EXPECT_TRUE(g.pages.empty());
    } else if (k == 13 || k == 14) {
      EXPECT_EQ(g.areas, std::vector<std::string>{g.id});
      EXPECT_TRUE(g.pages.empty());
      EXPECT_EQ(g.setting, "");
    } else {
      EXPECT_EQ(g.pages, std::vector<std::string>{g.id});
      EXPECT_TRUE(g.areas.empty());
      EXPECT_EQ(g.setting, "");
    }
  }
}

// The order matters beyond this test: the merge test below takes lite_areas()[0] as the phone area
// and expects the others to be appended in this sequence.
TEST(Builtins, LiteAreas) {
  const auto lite = lite_areas();
  ASSERT_EQ(lite.size(), 4u);
  EXPECT_EQ(lite[0].id, "phone");
  EXPECT_EQ(lite[1].id, "mission_card");
  EXPECT_EQ(lite[2].id, "car_card");
  EXPECT_EQ(lite[3].id, "notices");
  EXPECT_EQ(lite[0].name, std::string("پیام") + kZwnj + "های گوشی (پیامک)");
  EXPECT_EQ(lite[3].name, std::string("خبر پیام") + kZwnj + "ها (پایین راست)");
  EXPECT_EQ(lite[1].name, "کارت مأموریت (نقشه و دوربین)");
  EXPECT_EQ(lite[2].name, "کارت ماشین (پایین راست)");
  EXPECT_EQ(lite[0].placement, "custom");
  EXPECT_EQ(lite[2].placement, "left");
  EXPECT_EQ(lite[0].out_valign, "top");
  EXPECT_EQ(lite[0].out_halign, "right");
  EXPECT_EQ((std::array{lite[0].out_x, lite[0].out_y, lite[0].out_w, lite[0].out_h}),
            (std::array{0.01, 0.1, 0.31, 0.78}));
  EXPECT_EQ((std::array{lite[3].x, lite[3].y, lite[3].w, lite[3].h, lite[3].font_scale}),
            (std::array{0.775, 0.78, 0.22, 0.205, 0.92}));
  EXPECT_TRUE(lite[0].bubbles);
  EXPECT_FALSE(lite[0].needs_box);
  // The phone area at index 0 is the exception, with bubbles and no need for a box; the other
  // three are the reverse.
  for (int k = 1; k < 4; ++k) {
    EXPECT_TRUE(lite[k].needs_box);
    EXPECT_FALSE(lite[k].bubbles);
  }
  for (const Area& a : lite) {
    EXPECT_EQ(a.style, subtitle_text_style());
    EXPECT_EQ(a.font_family, "Tajawal");
    EXPECT_EQ(a.background, "game");
    EXPECT_FALSE(a.centered_only);
  }
}

// Three things happen to the list. The phone area is replaced in place by the built-in one but
// keeps its enabled flag, so x = 0.9 is lost and false survives. The phone_car area is dropped,
// and an area with an unrelated id is untouched. The three missing areas go to the end: 3 - 1 + 3
// = 5.
TEST(Builtins, MergeLiteAreasKeepsEnabledAndIsIdempotent) {
  Area phone = default_area();
  phone.id = "phone";
  phone.enabled = false;
  phone.x = 0.9;
  Area car = default_area();
  car.id = "phone_car";
  Area own = default_area();
  own.id = "own";
  std::vector<Area> list{own, phone, car};
  merge_lite_areas(list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], own);
  Area expected_phone = lite_areas()[0];
  expected_phone.enabled = false;
  EXPECT_EQ(list[1], expected_phone);
  EXPECT_EQ(list[2].id, "mission_card");
  EXPECT_EQ(list[3].id, "car_card");
  EXPECT_EQ(list[4].id, "notices");

  // A second merge finds all four areas present and must change nothing, neither adding duplicates
  // nor reordering the list.
  auto twice = list;
  merge_lite_areas(twice);
  EXPECT_EQ(twice, list);
}

TEST(Builtins, PlaceAreaBottom) {
  Area a = builtin_help_area();
  Area b = a;
  place_area_bottom(b);
  EXPECT_EQ(b.placement, "custom");
  EXPECT_EQ((std::array{b.out_x, b.out_y, b.out_w, b.out_h}), (std::array{0.1, 0.53, 0.8, 0.2}));
  EXPECT_EQ(b.out_valign, "bottom");
  EXPECT_EQ(b.out_halign, "center");
  // Putting the three changed fields back and comparing the whole record proves that every other
  // field was left alone, including ones added to Area later.
  b.placement = a.placement;
  b.out_y = a.out_y;
  b.out_h = a.out_h;
  EXPECT_EQ(a, b);  // nothing else moved
}

// An area's own box_anchor is returned as it is. Without one, the id "help" together with
// needs_box gives a fixed anchor. The id is case-sensitive, so "Help" gets nothing.
TEST(Builtins, AreaBox) {
  Area help = default_area();
  help.id = "help";
  help.needs_box = true;
  auto box = area_box(help);
  ASSERT_TRUE(box);
  // 1/60 and 4/15 have no exact binary form, so the comparison allows for the last bits of
  // rounding.
  EXPECT_DOUBLE_EQ(box->x, 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(box->y, 4.0 / 15.0);
  EXPECT_DOUBLE_EQ(box->w, 0.232);
  help.needs_box = false;
  EXPECT_FALSE(area_box(help));
  Area cap = help;
  cap.id = "Help";
  cap.needs_box = true;
  EXPECT_FALSE(area_box(cap));
  Area other = default_area();
  other.box_anchor = BoxAnchor{0.5, 0.25, 0.125};
  EXPECT_EQ(area_box(other), (BoxAnchor{0.5, 0.25, 0.125}));
}

// The bottom edge stays and the top moves up until the height is 0.46. For 0.8 and 0.118 the
// bottom is 0.918, so y becomes 0.458. In the second case the top stops at 0 and the height at
// 0.3. In the third the bottom, 1.2, is first cut to 1, giving y = 0.54. A height of 0.5 is
// already larger and is kept.
TEST(Builtins, StretchAreaUp) {
  struct Case {
    double y, h, want_y, want_h;
  } cases[] = {
      {0.8, 0.118, 0.458, 0.46},
      {0.1, 0.2, 0.0, 0.3},
      {0.9, 0.3, 0.54, 0.46},
      {0.2, 0.5, 0.2, 0.5},
  };
  for (const Case& c : cases) {
    Area a = default_area();
    a.y = c.y;
    a.h = c.h;
    const Area s = stretch_area_up(a, true);
    EXPECT_NEAR(s.y, c.want_y, 1e-12) << c.y << " " << c.h;
    EXPECT_NEAR(s.h, c.want_h, 1e-12) << c.y << " " << c.h;
    // With y and h restored the record must equal the input, so no other field may move. With the
    // flag false the area comes back unchanged.
    Area rest = s;
    rest.y = a.y;
    rest.h = a.h;
    EXPECT_EQ(rest, a);
    EXPECT_EQ(stretch_area_up(a, false), a);
  }
}

TEST(Builtins, ValidCrop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CropRect in;
    std::optional<CropRect> want;
  } cases[] = {
      {{0, 0, 1, 1}, std::nullopt},
      {{0.001, 0.001, 0.999, 0.999}, std::nullopt},
      {{-0.2, 0.3, 0.5, 0.5}, CropRect{0, 0.3, 0.5, 0.5}},
      {{0.97, 0.1, 0.5, 0.5}, CropRect{0.95, 0.1, 0.05, 0.5}},
      {{0.1, 0.1, 0.04, 0.5}, std::nullopt},
      {{0.1, 0.1, 0.5, 0.04}, std::nullopt},
      {{nan, 0.1, 0.5, 0.5}, std::nullopt},
      {{0.1, 0.1, inf, 0.5}, std::nullopt},
      {{0.1, 0.2, 0.3, 0.4}, CropRect{0.1, 0.2, 0.3, 0.4}},
  };
  for (const Case& c : cases) {
    auto got = valid_crop(c.in);
    // Stops the test on a mismatch, since the code below reads both optionals whenever got has a
    // value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
    if (got) {
      EXPECT_NEAR(got->x, c.want->x, 1e-12);
      EXPECT_NEAR(got->y, c.want->y, 1e-12);
      EXPECT_NEAR(got->w, c.want->w, 1e-12);
      EXPECT_NEAR(got->h, c.want->h, 1e-12);
    }
  }
}

TEST(Builtins, CssSafeName) {
  const std::string a64(64, 'a');
  const std::string a65(65, 'a');
  // 64 two-byte letters: counted as characters, not bytes
  std::string arabic64;
  for (int i = 0; i < 64; ++i) arabic64 += "ب";
  // Blanks at the ends are trimmed, Unicode ones such as U+00A0 and U+3000 included. One forbidden
  // character empties the whole name instead of being cut out: CSS punctuation, angle brackets,
  // quotes, backslashes, control characters, bidirectional marks and bytes that are not valid
  // UTF-8.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Cairo ", "Cairo"},
      {"\u00a0Noto Sans\u3000", "Noto Sans"},
      {a64, a64},
      {a65, ""},
      {arabic64, arabic64},
      {arabic64 + "ب", ""},
      {"   ", ""},
      {"", ""},
      {"Ca;iro", ""},
      {"Ca{iro", ""},
      {"Ca}iro", ""},
      {"Ca<iro", ""},
      {"Ca>iro", ""},
      {"Ca\"iro", ""},
      {"Ca\\iro", ""},
      {"Ca\x01iro", ""},
      {"Ca\u0085iro", ""},
      {"Ca\u202eiro", ""},
      {"Ca\u2066iro", ""},
      {"Noto Sans Arabic", "Noto Sans Arabic"},
      {"Ca\xffiro", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(css_safe_name(c.in), c.want) << c.in;
}

TEST(Builtins, CleanText) {
  // Unlike css_safe_name, this drops bad characters and keeps the rest. Dropped ones do not count
  // towards n, so "\x01\x02xyz" with 2 gives "xy". The first literal is split after \x01 because
  // the c and d that follow are hex digits and would become part of the escape.
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"  ab\x01" "cd  ", 60, "abcd"},
      {"a\u202eb\u2069c", 60, "abc"},
      {"   abcdef", 5, "ab"},  // leading blanks use up the count before trimming
      {"\x01\x02xyz", 2, "xy"},
      {"سلام دنیا", 4, "سلام"},
      {"\t\n", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.in, c.n), c.want) << c.in;
  std::string seventy(70, 'n');
  EXPECT_EQ(clean_text(seventy, 60), std::string(60, 'n'));
}

// The accepted form is a hash and exactly six hex digits in either case. The short form "#fff" is
// refused, and blanks are not trimmed.
TEST(Builtins, IsHexColour) {
  EXPECT_TRUE(is_hex_colour("#1a2B3c"));
  EXPECT_TRUE(is_hex_colour("#FFFFFF"));
  EXPECT_FALSE(is_hex_colour("1a2B3c"));
  EXPECT_FALSE(is_hex_colour("#12345"));
  EXPECT_FALSE(is_hex_colour("#1234567"));
  EXPECT_FALSE(is_hex_colour("#12345g"));
  EXPECT_FALSE(is_hex_colour("#fff"));
  EXPECT_FALSE(is_hex_colour(" #ffffff"));
}

}  // namespace
