// The settings normalisation: value sets, the profile lists, the one-shot area switches, the active profile with the
// built-in game's geometry and the subtitle look, fx_view, and running it twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "config/access.h"
#include "config/defaults.h"
#include "config/normalize.h"
#include "config/records.h"

using namespace config;

namespace {

Config normalized(Config c) {
  normalize(c);
  return c;
}

Config fresh() { return normalized(default_config()); }

const Area* area_of(const std::vector<Area>& areas, std::string_view id) {
  for (const Area& a : areas) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::vector<std::string> ids_of(const std::vector<Profile>& list) {
  std::vector<std::string> out;
  for (const Profile& p : list) out.push_back(p.id);
  return out;
}

// Starts as a copy of the built-in profile and so has its full area list; tests that need a game
// with a single area replace areas afterwards.
Profile user_profile(std::string id, std::string game, std::string name = "Mine") {
  Profile p = builtin_game_profile();
  p.id = std::move(id);
  p.game = std::move(game);
  p.name = std::move(name);
  return p;
}

// Goes through config_from_text and not load, so the upgrades and the derived timing and phone
// switches are left out and normalize meets the record as it was read. The error text in the
// EXPECT line is evaluated on failure alone, when c holds no record; the plain Config returned
// then lets the test go on without a bad dereference.
Config from_fixture(const char* name) {
  std::ifstream in(std::filesystem::path(QV_TEST_DATA_DIR) / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto c = config_from_text(ss.str());
  EXPECT_TRUE(c) << name << ": " << c.error().text();
  return c ? *c : Config{};
}

struct ValueRow {
  const char* what;
  std::function<void(Config&)> set;
  std::function<bool(const Config&)> holds;
};

TEST(Normalize, ValuesTakeTheirSets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values outside their set are treated in different ways. Stream settings fall back: 50 or 0
  // frames become 30, a read rate of 10 or 15 becomes 0. Crops are cut to the frame: a width of
  // 0.9 from x 0.5 leaves 0.5, while the whole frame, a strip 0.01 wide or a NaN drops the crop.
  // Own timing stays as given, even 9. On a weak device a rate of 60 becomes 12 for capture and 30
  // for preview, but 30 stays in both.
  const std::vector<ValueRow> rows = {
      {"timing unset resets", [](Config& c) { c.timing_custom.reset(), c.interval_ms = 500; },
       [](const Config& c) { return c.interval_ms == 16 && c.stable_ms == 80 && c.clear_after_ms == 300; }},
      {"timing false resets", [](Config& c) { c.timing_custom = false, c.stable_ms = 5; },
       [](const Config& c) { return c.stable_ms == 80; }},
      {"own timing kept", [](Config& c) { c.timing_custom = true, c.interval_ms = 500, c.clear_after_ms = 9; },
       [](const Config& c) { return c.interval_ms == 500 && c.clear_after_ms == 9; }},
      {"weak device timing", [](Config& c) { c.low_end_pc = true, c.timing_custom.reset(); },
       [](const Config& c) { return c.interval_ms == 200; }},
      {"weak device own timing", [](Config& c) { c.low_end_pc = true, c.timing_custom = true, c.interval_ms = 40; },
       [](const Config& c) { return c.interval_ms == 40; }},
      {"weak device frame rates", [](Config& c) { c.low_end_pc = true, c.capture_fps = 60, c.preview_fps = 60; },
       [](const Config& c) { return c.capture_fps == 12 && c.preview_fps == 30; }},
      {"weak device 30 kept", [](Config& c) { c.low_end_pc = true, c.capture_fps = 30, c.preview_fps = 30; },
       [](const Config& c) { return c.capture_fps == 30 && c.preview_fps == 30; }},
      {"frame rates kept", [](Config& c) { c.capture_fps = 144, c.preview_fps = 5; },
       [](const Config& c) { return c.capture_fps == 144 && c.preview_fps == 5; }},
      {"readers", [](Config& c) { c.readers = {{"a", "paddle"}, {"b", "tesseract"}, {"c", "system"}, {"d", ""}}; },
       [](const Config& c) { return c.readers == StringMap{{"a", "paddle"}, {"c", "system"}}; }},
      {"decoder capital", [](Config& c) { c.stream_decoder = "Hardware"; },
       [](const Config& c) { return c.stream_decoder == "hardware"; }},
      {"decoder empty", [](Config& c) { c.stream_decoder = ""; },
       [](const Config& c) { return c.stream_decoder == "hardware"; }},
      {"decoder software", [](Config& c) { c.stream_decoder = "software"; },
       [](const Config& c) { return c.stream_decoder == "software"; }},
      {"codec hevc", [](Config& c) { c.stream_codec = "hevc"; }, [](const Config& c) { return c.stream_codec == "h264"; }},
      {"codec h265", [](Config& c) { c.stream_codec = "h265"; }, [](const Config& c) { return c.stream_codec == "h265"; }},
      {"fps 50", [](Config& c) { c.stream_fps = 50; }, [](const Config& c) { return c.stream_fps == 30; }},
      {"fps 0", [](Config& c) { c.stream_fps = 0; }, [](const Config& c) { return c.stream_fps == 30; }},
      {"fps 60", [](Config& c) { c.stream_fps = 60; }, [](const Config& c) { return c.stream_fps == 60; }},
      {"read fps 10", [](Config& c) { c.stream_read_fps = 10; }, [](const Config& c) { return c.stream_read_fps == 0; }},
      {"read fps 15", [](Config& c) { c.stream_read_fps = 15; }, [](const Config& c) { return c.stream_read_fps == 0; }},
      {"read fps 12", [](Config& c) { c.stream_read_fps = 12; }, [](const Config& c) { return c.stream_read_fps == 12; }},
      {"read fps 20", [](Config& c) { c.stream_read_fps = 20; }, [](const Config& c) { return c.stream_read_fps == 20; }},
      {"bitrate 12000", [](Config& c) { c.stream_bitrate_kbps = 12000; },
       [](const Config& c) { return c.stream_bitrate_kbps == 0; }},
      {"bitrate 8000", [](Config& c) { c.stream_bitrate_kbps = 8000; },
       [](const Config& c) { return c.stream_bitrate_kbps == 8000; }},
      {"ps5 900", [](Config& c) { c.ps5_resolution = 900; }, [](const Config& c) { return c.ps5_resolution == 0; }},
      {"ps5 720", [](Config& c) { c.ps5_resolution = 720; }, [](const Config& c) { return c.ps5_resolution == 720; }},
      {"xbox 1", [](Config& c) { c.xbox_resolution = 1; }, [](const Config& c) { return c.xbox_resolution == 1; }},
      {"xbox 2", [](Config& c) { c.xbox_resolution = 2; }, [](const Config& c) { return c.xbox_resolution == 0; }},
      {"whole-frame crop", [](Config& c) { c.source_crop = CropRect{0, 0, 1, 1}; },
       [](const Config& c) { return !c.source_crop; }},
      {"crop kept", [](Config& c) { c.source_crop = CropRect{0.1, 0.1, 0.5, 0.5}; },
       [](const Config& c) { return c.source_crop == CropRect{0.1, 0.1, 0.5, 0.5}; }},
      {"crop clamped", [](Config& c) { c.overlay_crop = CropRect{0.5, 0.5, 0.9, 0.9}; },
       [](const Config& c) { return c.overlay_crop == CropRect{0.5, 0.5, 0.5, 0.5}; }},
      {"tiny crop", [](Config& c) { c.overlay_crop = CropRect{0.1, 0.1, 0.01, 0.5}; },
       [](const Config& c) { return !c.overlay_crop; }},
      {"NaN crop", [nan](Config& c) { c.overlay_crop = CropRect{nan, 0.1, 0.5, 0.5}; },
       [](const Config& c) { return !c.overlay_crop; }},
  };
  for (const ValueRow& row : rows) {
    Config c = default_config();
    row.set(c);
    normalize(c);
    EXPECT_TRUE(row.holds(c)) << row.what;
  }
}

TEST(Normalize, BuiltinList) {
  Config c = default_config();
  c.builtins.clear();
  Profile x = user_profile("x", "other", "Server game");
  c.builtins = {x};
  c.server_games = {"x"};
  normalize(c);
  EXPECT_EQ(ids_of(c.builtins), (std::vector<std::string>{"x", "gta6"}));  // appended at the end

  c = default_config();
  Profile renamed = builtin_game_profile();
  renamed.name = "old name";
  // The built-in game is in the list twice, first under an old name. One copy is left, in the
  // first place, and its name is put back, whereas the server game keeps the name it came with and
  // has its game set to its own id.
  c.builtins = {renamed, x, builtin_game_profile()};
  c.server_games = {"x", "y"};
  // A layout_version other than 0 makes normalize clear both it and layout_versions; the next call
  // finds 0 and leaves the new entry alone. The y listed above has no profile, so it is dropped
  // from server_games.
  c.layout_version = 4;
  c.layout_versions = {{"x", 2}};
  c.profiles_version = 7;
  normalize(c);
  EXPECT_EQ(ids_of(c.builtins), (std::vector<std::string>{"gta6", "x"}));
  EXPECT_EQ(c.server_games, std::vector<std::string>{"x"});
  EXPECT_EQ(c.builtins[0].name, "Grand Theft Auto VI");
  EXPECT_EQ(c.builtins[1].name, "Server game");
  EXPECT_EQ(c.builtins[1].game, "x");
  EXPECT_EQ(c.profiles_version, 1u);
  EXPECT_EQ(c.layout_version, 0u);
  EXPECT_TRUE(c.layout_versions.empty());

  c.layout_versions = {{"x", 2}};
  normalize(c);
  EXPECT_EQ(c.layout_versions.size(), 1u);  // kept while layout_version is 0

  // A built-in game not listed in server_games is dropped.
  c.server_games.clear();
  normalize(c);
  EXPECT_EQ(ids_of(c.builtins), std::vector<std::string>{"gta6"});
}

TEST(Normalize, BuiltinGameAreas) {
  Config c = default_config();
  Profile& g = c.builtins[0];
  // The erase keeps the order, so subtitles is at index 0 and instructions at 1 for the two lines
  // below. It also removes the extra areas, which normalize has to put back.
  std::erase_if(g.areas, [](const Area& a) { return a.id != "subtitles" && a.id != "instructions"; });
  g.areas[0].placement = "above";
  g.areas[1].placement = "custom";
  Area old = default_area();
  old.id = "phone_car";
  g.areas.push_back(old);
  normalize(c);
  const Profile& n = c.builtins[0];
  EXPECT_EQ(area_of(n.areas, "subtitles")->placement, "above_text");
  EXPECT_EQ(area_of(n.areas, "instructions")->placement, "custom");
  EXPECT_EQ(area_of(n.areas, "phone_car"), nullptr);
  for (const Area& lite : lite_areas()) EXPECT_NE(area_of(n.areas, lite.id), nullptr) << lite.id;
}

TEST(Normalize, UserProfiles) {
  Config c = default_config();
  Profile server = user_profile("rdr3", "rdr3", "Red Dead");
  server.areas = {default_area()};
  c.builtins.push_back(server);
  c.server_games = {"rdr3"};
  // Of the six, three go: the first has the id of a built-in game, the second has no id, the
  // fourth repeats a. The indexes 4 and 5 below are b and w before normalize closes the gaps;
  // after it they are 1 and 2.
  c.profiles = {user_profile("gta6", "gta6"), user_profile("", "gta6"),      user_profile("a", "gta6", " \t "),
                user_profile("a", "gta6"),    user_profile("b", "unknown"), user_profile("w", "rdr3")};
  c.profiles[4].areas = {default_area()};
  c.profiles[5].areas = {default_area()};
  normalize(c);
  EXPECT_EQ(ids_of(c.profiles), (std::vector<std::string>{"a", "b", "w"}));
  EXPECT_EQ(c.profiles[0].name, "My profile");
  EXPECT_EQ(c.profiles[1].game, "gta6");
  EXPECT_NE(area_of(c.profiles[1].areas, "phone"), nullptr);  // the extra areas merged into the built-in game's
  EXPECT_EQ(c.profiles[2].game, "rdr3");
  // The one area of w stays alone: the extra areas are merged into profiles of the built-in game,
  // not into those of a server game.
  EXPECT_EQ(c.profiles[2].areas.size(), 1u);
}

std::vector<std::string> game_pages() {
  std::vector<std::string> out;
  for (const PageGroup& g : builtin_page_groups("gta6")) out.insert(out.end(), g.pages.begin(), g.pages.end());
  return out;
}

TEST(Normalize, FreshRecordSwitchesEveryAreaAndPageOn) {
  const Config c = fresh();
  // With the three flags clear the last step decides: everything ends switched on, although the
  // two earlier steps would switch areas off when they are the last to run, as the next test
  // shows.
  EXPECT_TRUE(c.tesmir_lite_areas && c.tesmir_lite_areas2 && c.tesmir_all_areas);
  EXPECT_TRUE(c.phone_text);
  EXPECT_EQ(c.phone_bubble, true);
  for (const Area& a : c.areas) EXPECT_TRUE(a.enabled) << a.id;
  const Shown& s = c.shown.at("gta6");
  for (const char* id : {"subtitles", "help", "instructions", "phone", "mission_card", "car_card", "notices"}) {
    ASSERT_TRUE(s.areas.count(id)) << id;
    EXPECT_TRUE(s.areas.at(id)) << id;
  }
  EXPECT_EQ(s.areas.size(), 7u);
  const auto pages = game_pages();
  // The two counts pin the lists: a page added to the groups or an area added to the built-in game
  // fails here until the number is raised.
  EXPECT_EQ(pages.size(), 18u);
  for (const std::string& p : pages) EXPECT_TRUE(s.pages.at(p)) << p;
  EXPECT_TRUE(s.pages.at("translation_cover"));
}

TEST(Normalize, OneShotStepsRunWhileTheirFlagIsClear) {
  // Only the first step pending: the extra areas go off, in the shown entries and in the player's profiles.
  Config c = default_config();
  // A set flag means that its step is done, so setting the second and third leaves the first one
  // to run.
  c.tesmir_lite_areas2 = c.tesmir_all_areas = true;
  c.profiles = {user_profile("mine", "gta6")};
  c.profile = "mine";
  normalize(c);
  for (const Area& lite : lite_areas()) {
    EXPECT_FALSE(c.shown.at("gta6").areas.at(lite.id)) << lite.id;
    EXPECT_FALSE(c.shown.at("mine").areas.at(lite.id)) << lite.id;
    EXPECT_FALSE(area_of(c.profiles[0].areas, lite.id)->enabled) << lite.id;
    EXPECT_FALSE(area_of(c.areas, lite.id)->enabled) << lite.id;
  }
  EXPECT_TRUE(area_of(c.areas, "help")->enabled);

  // Only the second step pending: everything but the subtitles goes off, pages too, and the phone switches.
  c = default_config();
  // tesmir_lite_areas is still clear here as well, but the second step goes further than the
  // first, down to the subtitles alone, and the first flag ends up set too.
  c.tesmir_all_areas = true;
  c.profiles = {user_profile("mine", "gta6")};
  c.profile = "mine";
  normalize(c);
  EXPECT_TRUE(c.tesmir_lite_areas);
  for (const Area& a : c.areas) EXPECT_EQ(a.enabled, a.id == "subtitles") << a.id;
  for (const std::string& p : game_pages()) {
    EXPECT_FALSE(c.shown.at("mine").pages.at(p)) << p;
    EXPECT_FALSE(c.profiles[0].pages.more.at(p)) << p;
  }
  EXPECT_FALSE(c.phone_text);
  EXPECT_EQ(c.phone_bubble, false);
}

TEST(Normalize, ActiveProfileAndGameProfiles) {
  Config c = default_config();
  c.profile = "nothing";
  // Two stale entries: gta6 points at a profile that does not exist and is given the active one,
  // while old is not a known game, so its entry is removed.
  c.game_profiles = {{"gta6", "nothing"}, {"old", "gone"}};
  normalize(c);
  EXPECT_EQ(c.profile, "gta6");
  EXPECT_EQ(c.game_profiles, (StringMap{{"gta6", "gta6"}}));

  c.profiles = {user_profile("mine", "gta6")};
  c.profiles[0].style.font_size = 40;
  c.profiles[0].pages.title_font = "Cairo";
  c.profile = "mine";
  // The active profile wins over the remembered one: with mine active, the entry for its game
  // changes from gta6 to mine.
  c.game_profiles["gta6"] = "gta6";
  normalize(c);
  EXPECT_EQ(c.profile, "mine");
  EXPECT_EQ(c.game_profiles, (StringMap{{"gta6", "mine"}}));
  EXPECT_EQ(c.style.font_size, 40);
  EXPECT_EQ(c.profile_opts.title_font, "Cairo");

  // The working copies follow the profile, not earlier edits of them.
  c.style.font_size = 12;
  c.areas.clear();
  normalize(c);
  EXPECT_EQ(c.style.font_size, 40);
  EXPECT_EQ(c.areas.size(), c.profiles[0].areas.size());
}

TEST(Normalize, ShownSwitchesAndGameRules) {
  Config c = fresh();
  c.shown["gta6"].areas["help"] = false;
  // Switched on here and still false below: for the built-in game the two translation switches are
  // forced off in the working options whatever shown says, while weapon_wheel and the help area
  // follow shown.
  c.shown["gta6"].pages["translation_cover"] = true;
  c.shown["gta6"].pages["translation_follow"] = true;
  c.shown["gta6"].pages["weapon_wheel"] = false;
  // 5000 is above the ceiling of 2000 and is cut in the working copy fx_defaults; 300 passes, and
  // an unset time stays unset instead of turning into 0.
  c.builtins[0].fx = {{"subtitles", FxDefaults{5000}}, {"help", FxDefaults{300}}, {"x", FxDefaults{}}};
  normalize(c);
  EXPECT_FALSE(area_of(c.areas, "help")->enabled);
  EXPECT_FALSE(c.profile_opts.more.at("translation_cover"));
  EXPECT_FALSE(c.profile_opts.more.at("translation_follow"));
  EXPECT_FALSE(c.profile_opts.more.at("weapon_wheel"));
  EXPECT_EQ(c.fx_defaults.at("subtitles").fade_ms, 2000u);
  EXPECT_EQ(c.fx_defaults.at("help").fade_ms, 300u);
  EXPECT_FALSE(c.fx_defaults.at("x").fade_ms);
  EXPECT_EQ(c.builtins[0].fx.at("subtitles").fade_ms, 5000u);  // the profile keeps its own value
}

struct Box {
  double x, y, w, h;
};

// The boxes come from sums such as 0.53 + 0.2, which are not exact in binary, so they are compared
// within 1e-12. ASSERT ends the helper on a null area before it is read, and it needs the helper
// to return void.
void expect_box(const Area* a, Box b, const char* what) {
  ASSERT_NE(a, nullptr) << what;
  EXPECT_NEAR(a->out_x, b.x, 1e-12) << what;
  EXPECT_NEAR(a->out_y, b.y, 1e-12) << what;
  EXPECT_NEAR(a->out_w, b.w, 1e-12) << what;
  EXPECT_NEAR(a->out_h, b.h, 1e-12) << what;
}

TEST(Normalize, BuiltinGameGeometry) {
  struct Row {
    const char* what;
    std::optional<TesmirLook> look;
    Box subtitles;
    // The instructions sit 0.005 below the subtitles box: 0.53 + 0.2 + 0.005 = 0.735, and with the
    // look at the top 0.04 + 0.22 + 0.005 = 0.265. In the last row the shift is held at 0.2, so
    // 0.53 becomes 0.73, and the instructions end at 0.935 + 0.06 = 0.995, still inside the frame.
    double instructions_y;
  } rows[] = {
      {"no look", std::nullopt, {0.1, 0.53, 0.8, 0.2}, 0.735},
      {"middle", TesmirLook{"", "", "", "middle", "", 0}, {0.08, 0.38, 0.84, 0.22}, 0.605},
      {"top", TesmirLook{"", "", "", "top", "", 0}, {0.08, 0.04, 0.84, 0.22}, 0.265},
      {"pushed down to the bottom", TesmirLook{"", "", "", "game", "", -50}, {0.1, 0.73, 0.8, 0.2}, 0.935},
  };
  for (const Row& row : rows) {
    Config c = fresh();
    c.tesmir_look = row.look;
    normalize(c);
    const Area* subs = area_of(c.areas, "subtitles");
    expect_box(subs, row.subtitles, row.what);
    EXPECT_EQ(subs->background, "none") << row.what;
    const Area* ins = area_of(c.areas, "instructions");
    expect_box(ins, {0.1, row.instructions_y, 0.8, 0.06}, row.what);
    EXPECT_EQ(ins->placement, "custom");
    EXPECT_EQ(ins->out_valign, "top");
    EXPECT_EQ(ins->out_halign, "center");
    EXPECT_EQ(ins->background, "none");
  }

  // Another game's profile gets none of this.
  Config c = fresh();
  Profile server = user_profile("rdr3", "rdr3", "Red Dead");
  c.builtins.push_back(server);
  c.server_games = {"rdr3"};
  c.profile = "rdr3";
  // Both xl and top would change the subtitles if the look were applied, so equality with the
  // profile's own area shows that it is passed over.
  c.tesmir_look = TesmirLook{"xl", "", "", "top", "", 0};
  normalize(c);
  EXPECT_EQ(*area_of(c.areas, "subtitles"), *area_of(c.builtins[1].areas, "subtitles"));
  EXPECT_FALSE(c.profile_opts.more.count("translation_cover"));
}

TEST(ApplyLook, Words) {
  const Style base = default_style();
  Area area = default_area();
  area.background = "game";
  // Without a style of its own the area gets one that starts as base, which is why the padding
  // below equals that of base while colour and opacity come from the word dark.
  area.style.reset();
  apply_look(TesmirLook{"xl", "Cairo", "", "", "dark", 0}, area, base);
  EXPECT_EQ(area.font_scale, 1.45);
  EXPECT_EQ(area.font_family, "");
  ASSERT_TRUE(area.style);
  EXPECT_EQ(area.style->bg_color, "#000000");
  EXPECT_EQ(area.style->bg_opacity, 0.65);
  EXPECT_EQ(area.style->padding, base.padding);
  EXPECT_EQ(area.background, "");

  // Size words are matched exactly: xl gives 1.45 above, XL ends at 1.0. A colour that is not #
  // and six hex digits after trimming makes no style. A positive shift moves up: 100 is held at
  // 0.4, so 0.53 - 0.4 = 0.13, and -50 is held at 0.2, so 0.04 + 0.2 = 0.24. From the top position
  // a shift of 40 would go past the edge and stops at 0.
  struct Row {
    const char* what;
    TesmirLook look;
    std::function<bool(const Area&)> holds;
  } rows[] = {
      {"small", {"s", "", "", "", "", 0}, [](const Area& a) { return a.font_scale == 0.85; }},
      {"huge", {"xxl", "", "", "", "", 0}, [](const Area& a) { return a.font_scale == 1.75; }},
      {"size capital", {"XL", "", "", "", "", 0}, [](const Area& a) { return a.font_scale == 1.0; }},
      {"noto", {"", "noto", "", "", "", 0}, [](const Area& a) { return a.font_family == "Noto Sans Arabic Medium"; }},
      {"tajawal", {"", "tajawal", "", "", "", 0}, [](const Area& a) { return a.font_family == "Tajawal"; }},
      {"colour trimmed, lower case", {"", "", " #A0B0C0\t", "", "", 0},
       [](const Area& a) { return a.style && a.style->text_color == "#a0b0c0"; }},
      {"not a colour", {"", "", "#GG0000", "", "", 0}, [](const Area& a) { return !a.style; }},
      {"short colour", {"", "", "#fff", "", "", 0}, [](const Area& a) { return !a.style; }},
      {"no background", {"", "", "", "", "none", 0},
       [](const Area& a) { return a.style && a.style->bg_opacity == 0.0 && a.background == "game"; }},
      {"solid raises the padding", {"", "", "", "", "solid", 0},
       [](const Area& a) { return a.style->bg_opacity == 0.9 && a.style->padding == 6.0; }},
      {"top", {"", "", "", "top", "", 0},
       [](const Area& a) {
         return a.placement == "custom" && a.out_x == 0.08 && a.out_y == 0.04 && a.out_w == 0.84 &&
                a.out_h == 0.22 && a.out_valign == "top" && a.out_halign == "center";
       }},
      {"middle", {"", "", "", "middle", "", 0},
       [](const Area& a) { return a.out_y == 0.38 && a.out_valign == "middle"; }},
      {"game", {"", "", "", "game", "", 0}, [](const Area& a) { return a.out_y == 0.53 && a.out_h == 0.2; }},
      {"shift up at most 0.4", {"", "", "", "game", "", 100},
       [](const Area& a) { return std::fabs(a.out_y - 0.13) < 1e-12; }},
      {"shift down at most 0.2", {"", "", "", "top", "", -50},
       [](const Area& a) { return std::fabs(a.out_y - 0.24) < 1e-12; }},
      {"shift never leaves the frame", {"", "", "", "top", "", 40},
       [](const Area& a) { return a.out_y == 0.0; }},
  };
  Style small = base;
  // Below 6, so that the solid row can show the padding being raised to 6.
  small.padding = 2;
  for (const Row& row : rows) {
    // A new area for each row, because a shift given without a position word works on the box that
    // is already there, and what one row sets must not reach the next.
    Area a = default_area();
    a.background = "game";
    apply_look(row.look, a, small);
    EXPECT_TRUE(row.holds(a)) << row.what;
  }

  // A shift never pushes the box below the frame: out_y stops at 1 - out_h.
  Area low = default_area();
  low.out_y = 0.7;
  low.out_h = 0.2;
  // No position word is given, so the shift starts from the box the area already has, and it still
  // makes the placement custom.
  apply_look(TesmirLook{"", "", "", "", "", -20}, low, base);
  EXPECT_EQ(low.placement, "custom");
  EXPECT_NEAR(low.out_y, 0.8, 1e-12);
}

TEST(Normalize, FxViewCoversAreasAndBothEffectMaps) {
  Config c = fresh();
  c.area_fx = {{"zz_own", AreaFx{false, true, 9000, true, std::nullopt, std::nullopt, std::nullopt}}};
  c.builtins[0].fx = {{"aa_default", FxDefaults{700}}};
  normalize(c);
  std::vector<std::string> keys;
  for (const auto& kv : c.fx_view) keys.push_back(kv.first);
  // The keys of fx_view come out sorted, so want is sorted before the comparison. An id found in
  // one effect map alone gets an entry just like an area without effects, and comparing whole
  // vectors also rules out extra keys.
  std::vector<std::string> want = {"aa_default", "zz_own"};
  for (const Area& a : c.areas) want.push_back(a.id);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  for (const auto& [id, fx] : c.fx_view) EXPECT_EQ(fx, area_effects(c, id)) << id;
  // The area's own 9000 is cut to 2000, 700 comes from the game's defaults where the area sets
  // nothing, and the time is 0 where neither map has an entry.
  EXPECT_EQ(c.fx_view.at("zz_own").fade_ms, 2000u);
  EXPECT_EQ(c.fx_view.at("aa_default").fade_ms, 700u);
  EXPECT_EQ(c.fx_view.at("subtitles").fade_ms, 0u);
}

TEST(Normalize, TwiceEqualsOnce) {
  std::vector<std::pair<const char*, Config>> cases = {
      {"defaults", default_config()},
      {"old file", from_fixture("old_v3.json")},
      {"player file", from_fixture("player.json")},
  };
  Config weak = from_fixture("player.json");
  // Timing left open on a weak device is filled in by the first pass; the second has to arrive at
  // the same values and not take them for a change by the player.
  weak.low_end_pc = true;
  weak.timing_custom.reset();
  cases.emplace_back("weak device", weak);
  // With the built-in game active the look is applied on both passes, so the second has to start
  // from the profile's box and not from one that was already moved.
  Config looks = from_fixture("old_v3.json");
  looks.profile = "gta6";
  cases.emplace_back("look on the built-in game", looks);
  for (auto& [what, c] : cases) {
    normalize(c);
    Config again = c;
    normalize(again);
    EXPECT_EQ(again, c) << what;
    EXPECT_EQ(config_to_text(again), config_to_text(c)) << what;
  }
}

TEST(Normalize, KeptGames) {
  config::Profile p;
  struct Case {
    const char* id;
    std::vector<std::string> listed;
    // Unset means that the game is not kept. gta6 is kept though no list names it; other ids need
    // an exact match in the list, so RDR3 does not match rdr3.
    std::optional<std::string> kept;
  } cases[] = {{"gta6", {}, "gta6"}, {"rdr3", {}, std::nullopt}, {"rdr3", {"x", "rdr3"}, "rdr3"},
               {"RDR3", {"rdr3"}, std::nullopt}, {"", {}, std::nullopt}};
  for (const auto& c : cases) {
    p.id = c.id;
    EXPECT_EQ(config::kept_game_id(p, c.listed), c.kept) << c.id;
  }
}

}  // namespace
