// Section reset, shown switches and the merge of the maker's game list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/normalize.h"
#include "config/records.h"
#include "config/sections.h"
#include "json/reader.h"

using namespace config;

namespace {

// The baseline is normalised because the functions under test normalise as well. A comparison with
// raw defaults could then show differences that the tested call did not cause.
Config fresh() {
  Config c = default_config();
  normalize(c);
  return c;
}

// The pointer leads into the given vector, so it holds only until that vector changes. It is null
// for an unknown id, and the callers dereference it unchecked, so they must ask for areas that
// exist.
const Area* area_of(const std::vector<Area>& areas, std::string_view id) {
  for (const Area& a : areas) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Copies the built-in profile, so the areas and pages under the new id are those of the game and
// the switches have something to act on.
Profile user_profile(std::string id, std::string game) {
  Profile p = builtin_game_profile();
  p.id = std::move(id);
  p.game = std::move(game);
  p.name = "Mine";
  return p;
}

// A text that does not parse marks the test as failed but still returns an empty value, so the
// caller never dereferences a missing result.
json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Keeps the list order, which lets the merge tests check where a game was placed and not only that
// it is there.
std::vector<std::string> ids_of(const std::vector<Profile>& list) {
  std::vector<std::string> out;
  for (const Profile& p : list) out.push_back(p.id);
  return out;
}

TEST(ResetSection, Show) {
  Config c = fresh();
  const Config clean = c;
  c.tesmir_look = TesmirLook{"xl", "cairo", "#00ff00", "top", "solid", 10};
  c.style.font_size = 60;
  c.overlays_enabled = c.device_overlays = c.obs_overlays = c.live_translations = false;
  c.fps_badge = true;
  c.fps_corner = "bottom-left";
  c.phone_text = false;
  c.phone_bubble = false;
  c.overlay_crop = CropRect{0.1, 0.1, 0.5, 0.5};
  c.lan_port = 9000;  // another section
  // Carries the changed look into the resolved areas. Without this step they would still equal the
  // clean ones.
  normalize(c);
  // Guards the comparison after the reset: if the look had not reached the subtitles area,
  // equality there would prove nothing.
  ASSERT_NE(*area_of(c.areas, "subtitles"), *area_of(clean.areas, "subtitles"));

  ASSERT_TRUE(reset_section(c, "show"));
  // The look is optional, so this checks that none is set. The same goes for phone_bubble and
  // overlay_crop below, where a phone_bubble holding false would fail.
  EXPECT_FALSE(c.tesmir_look);
  EXPECT_EQ(*area_of(c.areas, "subtitles"), *area_of(clean.areas, "subtitles"));
  EXPECT_TRUE(c.overlays_enabled && c.device_overlays && c.obs_overlays && c.live_translations && c.phone_text);
  EXPECT_FALSE(c.fps_badge);
  EXPECT_EQ(c.fps_corner, "top-right");
  EXPECT_FALSE(c.phone_bubble);  // back to unset; the next load takes it from phone_text
  EXPECT_FALSE(c.overlay_crop);
  EXPECT_EQ(c.style, clean.style);
  EXPECT_EQ(c.lan_port, 9000);
}

// The reset is run while a user profile is active, and it has to reach both that profile and the
// built-in one of the same game, then make the built-in one active again.
TEST(ResetSection, AreasOfTheActiveUserProfile) {
  Config c = fresh();
  c.profiles = {user_profile("mine", "gta6")};
  c.profile = "mine";
  normalize(c);
  set_shown(c, "area", "subtitles", false);
  set_shown(c, "page", "wasted", false);
  // Written directly because set_shown stores under the active profile, which is "mine" at this
  // point.
  c.shown["gta6"].areas["help"] = false;
  c.shown["other"].areas["x"] = false;
  c.area_fx["subtitles"].fade_ms = 100;
  c.profile_opts.title_font = "Cairo";

  ASSERT_TRUE(reset_section(c, "areas"));
  EXPECT_EQ(c.profile, "gta6");
  EXPECT_TRUE(c.tesmir_all_areas);
  EXPECT_TRUE(c.area_fx.empty());
  EXPECT_EQ(c.shown.at("other").areas.at("x"), false);  // not a profile of the game
  for (const char* id : {"gta6", "mine"}) {
    for (const auto& [area, on] : c.shown.at(id).areas) EXPECT_TRUE(on) << id << " " << area;
    EXPECT_TRUE(c.shown.at(id).pages.at("wasted")) << id;
    // This page is not switched on with the others: the reset leaves no entry for it at all.
    EXPECT_FALSE(c.shown.at(id).pages.count("translation_cover")) << id;
  }
  // The switches live in the resolved areas and in the user profile's own copy, so both have to be
  // on again.
  for (const Area& a : c.areas) EXPECT_TRUE(a.enabled) << a.id;
  for (const Area& a : c.profiles[0].areas) EXPECT_TRUE(a.enabled) << a.id;
}

TEST(ResetSection, SourceKeepsTheStreamResolutionAndCardInput) {
  Config c = fresh();
  c.capture_fps = 30, c.preview_fps = 12, c.stream_stats = true, c.stream_threaded = true;
  c.stream_read_fps = 20, c.stream_decoder = "software", c.stream_codec = "h265", c.stream_fps = 60;
  c.stream_bitrate_kbps = 5000, c.xbox_resolution = 720, c.stream_fast_recovery = true;
  c.card_sound = false, c.card_sound_volume = 40, c.source_crop = CropRect{0.1, 0.1, 0.5, 0.5};
  // These three must survive the reset, unlike the values set above them.
  c.ps5_resolution = 720, c.picture_4k = true, c.card_sound_input = "USB";
  ASSERT_TRUE(reset_section(c, "source"));
  Config want = fresh();
  want.ps5_resolution = 720, want.picture_4k = true, want.card_sound_input = "USB";
  // Compares the whole config, so a field that the reset misses, or one it should have left alone,
  // fails here.
  EXPECT_EQ(c, want);
}

TEST(ResetSection, Timing) {
  for (bool weak : {false, true}) {
    Config c = fresh();
    c.low_end_pc = weak;
    c.timing_custom = true;
    c.interval_ms = 500, c.stable_ms = 5, c.clear_after_ms = 9;
    normalize(c);
    // With timing_custom on, normalize keeps the chosen 500. Without this check the expected
    // values below could come from normalize and not from the reset.
    ASSERT_EQ(c.interval_ms, 500u);
    ASSERT_TRUE(reset_section(c, "timing"));
    EXPECT_FALSE(c.timing_custom);
    // The standard interval depends on the PC: 200 ms with low_end_pc on, 16 ms otherwise. The
    // other two times are the same for both.
    EXPECT_EQ(c.interval_ms, weak ? 200u : 16u);
    EXPECT_EQ(c.stable_ms, 80u);
    EXPECT_EQ(c.clear_after_ms, 300u);
  }
}

TEST(ResetSection, UnknownNamesChangeNothing) {
  // Names match exactly, so another case, a trailing blank or the name of a field is refused.
  for (const char* name : {"Show", "", "areas ", "style", "everything"}) {
    Config c = fresh();
    c.tesmir_look = TesmirLook{"xl", "", "", "", "", 0};
    c.timing_custom = true;
    c.interval_ms = 500;
    const Config before = c;  // not normalised since the change: a reset that ran would show
    EXPECT_FALSE(reset_section(c, name)) << name;
    EXPECT_EQ(c, before) << name;
  }
}

TEST(SetShown, BuiltinProfileKeepsTheGameRules) {
  Config c = fresh();
  ASSERT_TRUE(set_shown(c, "page", "translation_cover", true));
  EXPECT_TRUE(c.shown.at("gta6").pages.at("translation_cover"));
  // The switch is stored as asked, but the resolved page options of the built-in profile still
  // keep this page off.
  EXPECT_FALSE(c.profile_opts.more.at("translation_cover"));
  ASSERT_TRUE(set_shown(c, "area", "help", false));
  EXPECT_FALSE(area_of(c.areas, "help")->enabled);
  EXPECT_TRUE(area_of(c.builtins[0].areas, "help")->enabled);  // built-ins are not edited
}

// For a user profile one call shows in three places: the stored switches, the profile itself and
// the resolved settings. The built-in profile takes no such edit.
TEST(SetShown, ActiveUserProfile) {
  Config c = fresh();
  c.profiles = {user_profile("mine", "gta6")};
  c.profile = "mine";
  normalize(c);
  ASSERT_TRUE(set_shown(c, "area", "instructions", false));
  EXPECT_FALSE(c.shown.at("mine").areas.at("instructions"));
  EXPECT_FALSE(area_of(c.profiles[0].areas, "instructions")->enabled);
  EXPECT_FALSE(area_of(c.areas, "instructions")->enabled);
  ASSERT_TRUE(set_shown(c, "page", "wasted", false));
  EXPECT_FALSE(c.profiles[0].pages.more.at("wasted"));
  EXPECT_FALSE(c.profile_opts.more.at("wasted"));

  const Config before = c;
  // An unknown kind is refused before anything is written, even when the id itself exists.
  EXPECT_FALSE(set_shown(c, "areas", "instructions", true));
  EXPECT_FALSE(set_shown(c, "Page", "wasted", true));
  EXPECT_EQ(c, before);
}

TEST(MergeServerGames, SameVersionIsIgnored) {
  Config c = fresh();
  c.games_version = 4;
  c.stream_fps = 7;  // not normalised: no normalisation may run
  const Config before = c;
  EXPECT_TRUE(merge_server_games(c, doc(R"({"games":[{"id":"rdr3","name":"Red Dead"}]})"), 4).empty());
  // An older version is ignored like an equal one; only a higher number is merged.
  EXPECT_TRUE(merge_server_games(c, doc(R"({"games":[{"id":"rdr3","name":"Red Dead"}]})"), 3).empty());
  EXPECT_EQ(c, before);
}

TEST(MergeServerGames, IdRulesAndReplacement) {
  Config c = fresh();
  c.profiles = {user_profile("mine", "gta6")};
  // A stored layout version is dropped when its game is merged, so "rdr3" goes and "keep" stays.
  c.layout_versions = {{"rdr3", 5}, {"keep", 1}};
  // Ids may have up to 16 characters: the one with 16 passes and the one with 17 does not.
  // Capitals, hyphens, an empty id, a blank name, a name that is no text, and the ids of the
  // built-in game or of a user profile are refused. A bad entry is skipped alone, as "zelda" after
  // them still arrives.
  const std::string games = R"({"games":[
      {"id":"rdr3","name":"Red Dead"},
      {"id":"RDR3","name":"Upper case"},
      {"id":"abcdefghijklmnopq","name":"Seventeen"},
      {"id":"abcdefghijklmnop","name":"Sixteen"},
      {"id":"gta6","name":"The built-in"},
      {"id":"blank","name":"   "},
      {"id":"mine","name":"The player's id"},
      {"id":"bad-id","name":"Hyphen"},
      {"id":"","name":"Empty"},
      5,
      {"id":"typed","name":7},
      {"id":"zelda","name":"Zelda"}
    ],"other":true})";
  const auto merged = merge_server_games(c, doc(games), 5);
  EXPECT_EQ(merged, (std::vector<std::string>{"rdr3", "abcdefghijklmnop", "zelda"}));
  EXPECT_EQ(ids_of(c.builtins), (std::vector<std::string>{"gta6", "rdr3", "abcdefghijklmnop", "zelda"}));
  EXPECT_EQ(c.server_games, (std::vector<std::string>{"rdr3", "abcdefghijklmnop", "zelda"}));
  // The list gives no game field; the profile takes its id for it.
  EXPECT_EQ(c.builtins[1].game, "rdr3");
  EXPECT_EQ(c.builtins[1].name, "Red Dead");
  EXPECT_EQ(c.games_version, 5u);
  EXPECT_EQ(c.layout_versions, (std::map<std::string, std::uint32_t>{{"keep", 1}}));

  // A newer list that names an existing game again replaces it at the end; the id is listed once.
  const auto again = merge_server_games(c, doc(R"({"games":[{"id":"rdr3","name":"Red Dead 2"}]})"), 6);
  EXPECT_EQ(again, std::vector<std::string>{"rdr3"});
  // The replaced game moves to the end of the built-ins, while server_games keeps its old order
  // because the id was already listed.
  EXPECT_EQ(ids_of(c.builtins), (std::vector<std::string>{"gta6", "abcdefghijklmnop", "zelda", "rdr3"}));
  EXPECT_EQ(c.builtins.back().name, "Red Dead 2");
  EXPECT_EQ(c.server_games, (std::vector<std::string>{"rdr3", "abcdefghijklmnop", "zelda"}));

  // The same game twice in one list: one entry in builtins, one id in server_games.
  merge_server_games(c, doc(R"({"games":[{"id":"zelda","name":"A"},{"id":"zelda","name":"B"}]})"), 7);
  EXPECT_EQ(std::count(c.server_games.begin(), c.server_games.end(), "zelda"), 1);
  EXPECT_EQ(std::count_if(c.builtins.begin(), c.builtins.end(), [](const Profile& p) { return p.id == "zelda"; }), 1);
  // The later entry of the same list wins, by the same replacement as between two lists.
  EXPECT_EQ(c.builtins.back().name, "B");
}

TEST(MergeServerGames, ListWithoutGamesStillTakesTheVersion) {
  // The four texts have no games key, a games value that is no array, a root that is no object,
  // and an array without a single record.
  for (const char* text : {R"({})", R"({"games":{"id":"x"}})", R"([1,2])", R"({"games":[1,"x",null]})"}) {
    Config c = fresh();
    c.stream_fps = 7;
    EXPECT_TRUE(merge_server_games(c, doc(text), 2).empty()) << text;
    EXPECT_EQ(c.games_version, 2u) << text;
    // The 7 set above becomes 30, which shows that normalisation runs even when no game was
    // merged.
    EXPECT_EQ(c.stream_fps, 30u) << text;  // normalised
    EXPECT_EQ(ids_of(c.builtins), std::vector<std::string>{"gta6"}) << text;
  }
}

}  // namespace
