// Accessors and lookups of the settings record.
#include <gtest/gtest.h>

#include <map>

#include "config/access.h"
#include "config/defaults.h"

using namespace config;

namespace {

// Starts from the built-in game's profile, so that only the id, the game and the timing differ
// from it.
Profile user_profile(std::string id, std::string game, Timing t = {}) {
  Profile p = builtin_game_profile();
  p.id = std::move(id);
  p.game = std::move(game);
  p.timing = t;
  return p;
}

TEST(Accessors, ActiveGame) {
  Config c = default_config();
  // A user profile that shares the built-in game's id does not replace its game: the answer stays
  // "gta6", not "other".
  c.profiles.push_back(user_profile("gta6", "other"));
  EXPECT_EQ(active_game(c), "gta6");
  c.profiles.push_back(user_profile("mine", "x"));
  c.profile = "mine";
  EXPECT_EQ(active_game(c), "x");
  c.profile = "nothing";
  // An id that matches nothing falls back to the built-in game instead of returning an empty
  // string.
  EXPECT_EQ(active_game(c), "gta6");
  // A game listed by the server needs no profile of its own: its id is the answer.
  c.server_games = {"rdr3"};
  c.profile = "rdr3";
  EXPECT_EQ(active_game(c), "rdr3");
  // builtins are not searched
  c.builtins.push_back(user_profile("b", "bgame"));
  c.profile = "b";
  EXPECT_EQ(active_game(c), "gta6");
}

// Each row runs through the choice of source and then the limits: interval 16 to 1000, stable 0 to
// 1500, clear 50 to 3000. With custom timing on, the settings count and the profile is ignored, as
// the last row shows with 80 and not 500. With it off, a profile value of 0 means "not given" and
// the default stands. A low-end PC reads no faster than every 100 ms, and every 200 ms where
// neither custom timing nor the profile gives an interval.
TEST(Accessors, ReadingRhythm) {
  struct Case {
    bool custom, low;
    Timing settings, profile, want;
  } cases[] = {
      {false, false, {16, 80, 300}, {0, 0, 0}, {16, 80, 300}},
      {true, false, {5, 4000, 10}, {0, 0, 0}, {16, 1500, 50}},
      {true, false, {2000, 0, 9000}, {0, 0, 0}, {1000, 0, 3000}},
      {false, true, {16, 80, 300}, {0, 0, 0}, {200, 80, 300}},
      {false, true, {16, 80, 300}, {50, 0, 0}, {100, 80, 300}},
      {false, false, {16, 80, 300}, {50, 2000, 20}, {50, 1500, 50}},
      {true, true, {16, 80, 300}, {500, 500, 500}, {100, 80, 300}},
  };
  for (const Case& k : cases) {
    Config c = default_config();
    c.timing_custom = k.custom;
    c.low_end_pc = k.low;
    c.interval_ms = k.settings.interval_ms;
    c.stable_ms = k.settings.stable_ms;
    c.clear_after_ms = k.settings.clear_after_ms;
    // The default configuration's active profile resolves to this first built-in, so the row's
    // profile timing is the one in force.
    c.builtins[0].timing = k.profile;
    EXPECT_EQ(active_profile_timing(c), k.want) << k.custom << k.low << " " << k.settings.interval_ms;
  }
}

// This lookup prefers the built-in over a user profile with the same id, so 40 wins over 500.
TEST(Accessors, ReadingRhythmFindsBuiltinBeforeUserProfile) {
  Config c = default_config();
  c.profiles.push_back(user_profile("gta6", "gta6", {500, 0, 0}));
  c.builtins[0].timing = {40, 0, 0};
  EXPECT_EQ(active_profile_timing(c).interval_ms, 40u);
  c.profile = "none";
  EXPECT_EQ(active_profile_timing(c).interval_ms, 16u);
  c.timing_custom.reset();  // unset counts as off
  // With custom timing off, the stored interval is not read: the result is the default 16, not 999
  // and not its upper limit of 1000.
  c.interval_ms = 999;
  EXPECT_EQ(active_profile_timing(c).interval_ms, 16u);
}

// The two numbers are the suggestions for ps5 and xbox, and only a setting that is still 0 takes
// one. The result tells whether something was filled in, so a caller can see if the record
// changed.
TEST(Accessors, FillStreamResolutions) {
  Config c = default_config();
  // 900 is not taken over and becomes 1080, or 720 on the low-end PC below. A suggestion of 0 for
  // xbox stores 1, which later reads as the default but is no longer 0.
  EXPECT_TRUE(fill_stream_resolutions(c, 900, 0));
  EXPECT_EQ(c.ps5_resolution, 1080u);
  EXPECT_EQ(c.xbox_resolution, 1u);
  // Both settings are non-zero by now, so a second call changes nothing and returns false.
  EXPECT_FALSE(fill_stream_resolutions(c, 720, 720));
  EXPECT_EQ(c.ps5_resolution, 1080u);

  Config low = default_config();
  low.low_end_pc = true;
  EXPECT_TRUE(fill_stream_resolutions(low, 900, 720));
  EXPECT_EQ(low.ps5_resolution, 720u);
  EXPECT_EQ(low.xbox_resolution, 720u);

  Config odd = default_config();
  odd.ps5_resolution = 555;
  odd.xbox_resolution = 0;
  EXPECT_TRUE(fill_stream_resolutions(odd, 720, 1080));
  EXPECT_EQ(odd.ps5_resolution, 555u);  // a value that is not 0 is never touched
  EXPECT_EQ(odd.xbox_resolution, 1080u);
}

// On an ordinary PC the default depends on the exact key, letter case included, and on the active
// game: "area:instructions" is true for the built-in game and false once the profile's game is
// "other".
TEST(Accessors, PaddleByDefault) {
  const char* eight[] = {"chat",           "bubble",        "area:help",         "page:pause_map",
                         "page:pause_map_box", "page:place_lookup", "area:subtitles", "area:instructions"};
  Config c = default_config();
  EXPECT_TRUE(paddle_by_default(c, "area:help"));
  EXPECT_FALSE(paddle_by_default(c, "area:subtitles"));
  EXPECT_TRUE(paddle_by_default(c, "area:instructions"));
  EXPECT_FALSE(paddle_by_default(c, "page:other"));
  EXPECT_FALSE(paddle_by_default(c, "CHAT"));
  c.profiles.push_back(user_profile("mine", "other"));
  c.profile = "mine";
  EXPECT_FALSE(paddle_by_default(c, "area:instructions"));

  Config low = default_config();
  low.low_end_pc = true;
  // On a low-end PC paddle_pages decides for all eight keys alike; with it on, even
  // "area:subtitles" turns true, which is false on an ordinary PC.
  low.paddle_pages = false;
  for (const char* k : eight) EXPECT_FALSE(paddle_by_default(low, k)) << k;
  low.paddle_pages = true;
  for (const char* k : eight) EXPECT_TRUE(paddle_by_default(low, k)) << k;
}

TEST(Accessors, EnsureHelpArea) {
  auto area = [](std::string id) {
    Area a = default_area();
    a.id = std::move(id);
    return a;
  };
  std::vector<Area> list{area("subtitles"), area("other")};
  EXPECT_TRUE(ensure_help_area(list));
  ASSERT_EQ(list.size(), 3u);
  // The help area goes directly after "subtitles", pushing "other" to the third place; a list
  // without "subtitles" gets it at the end.
  EXPECT_EQ(list[1], builtin_help_area());

  std::vector<Area> no_subs{area("other")};
  EXPECT_TRUE(ensure_help_area(no_subs));
  ASSERT_EQ(no_subs.size(), 2u);
  EXPECT_EQ(no_subs[1].id, "help");

  auto before = list;
  // A second call must find the area it added and leave the list as it is; otherwise each call
  // would add another one.
  EXPECT_FALSE(ensure_help_area(list));
  EXPECT_EQ(list, before);

  std::vector<Area> listed{area("help")};
  // An existing "help" entry is corrected in place by setting its unlisted flag, and that counts
  // as a change even though the size stays 1.
  EXPECT_TRUE(ensure_help_area(listed));
  EXPECT_TRUE(listed[0].unlisted);
  EXPECT_EQ(listed.size(), 1u);
}

TEST(Lookups, TranslationCover) {
  Config c = default_config();
  EXPECT_FALSE(translation_cover_on(c));
  c.profile_opts.more["translation_cover"] = true;
  EXPECT_TRUE(translation_cover_on(c));
}

TEST(Lookups, ReviewedOnly) {
  Config c = default_config();
  // Without an entry of its own, "instructions" defaults to reviewed texts only and "subtitles"
  // does not; an explicit value overrides either default.
  EXPECT_TRUE(area_reviewed_only(c, "instructions"));
  EXPECT_FALSE(area_reviewed_only(c, "subtitles"));
  c.area_fx["instructions"].reviewed_only = false;
  EXPECT_FALSE(area_reviewed_only(c, "instructions"));
  c.area_fx["subtitles"].reviewed_only = true;
  EXPECT_TRUE(area_reviewed_only(c, "subtitles"));
  // Turning shared translations off beats the explicit true set just above.
  c.shared_translations = false;
  EXPECT_FALSE(area_reviewed_only(c, "subtitles"));
}

TEST(Lookups, AreaEffects) {
  Config c = default_config();
  // An area without settings still gets the two cover effects; the others are off and the fade is
  // 0.
  AreaFx none = area_effects(c, "subtitles");
  EXPECT_TRUE(none.cover_min);
  EXPECT_TRUE(none.cover_early);
  EXPECT_FALSE(none.stack_up || none.ride || none.accent || none.reviewed_only);
  EXPECT_EQ(none.fade_ms, 0u);

  // A fade is capped at 2000 ms, so 5000 comes back as 2000. The cap holds for the game's defaults
  // as well, as the 4000 further down shows.
  c.area_fx["a"].fade_ms = 5000;
  c.area_fx["a"].cover_min = false;
  c.area_fx["a"].accent = true;
  AreaFx a = area_effects(c, "a");
  EXPECT_EQ(a.fade_ms, 2000u);
  EXPECT_FALSE(a.cover_min);
  EXPECT_EQ(a.accent, true);

  c.fx_defaults["b"].fade_ms = 300;
  EXPECT_EQ(area_effects(c, "b").fade_ms, 300u);
  c.area_fx["b"].ride = true;  // own entry without a fade: the game's default applies
  EXPECT_EQ(area_effects(c, "b").fade_ms, 300u);
  // A default entry that sets no fade gives 0, the same as having no entry.
  c.fx_defaults["d"] = FxDefaults{};
  EXPECT_EQ(area_effects(c, "d").fade_ms, 0u);
  c.fx_defaults["e"].fade_ms = 4000;
  EXPECT_EQ(area_effects(c, "e").fade_ms, 2000u);
}

TEST(Lookups, AreaRides) {
  Config c = default_config();
  EXPECT_TRUE(area_rides(c, "subtitles"));
  EXPECT_TRUE(area_rides(c, "instructions"));
  EXPECT_FALSE(area_rides(c, "help"));
  c.area_fx["help"].ride = true;
  EXPECT_TRUE(area_rides(c, "help"));
  // An explicit false also overrides an area that rides by default.
  c.area_fx["subtitles"].ride = false;
  EXPECT_FALSE(area_rides(c, "subtitles"));
  c.profile_opts.more["translation_follow"] = true;
  EXPECT_TRUE(area_rides(c, "instructions"));
  // An unset "translation_follow" is not the same as false: "instructions" rode while it was unset
  // and stops only when it is turned off.
  c.profile_opts.more["translation_follow"] = false;
  EXPECT_FALSE(area_rides(c, "instructions"));
  c.profile_opts.more["translation_follow"] = true;
  // Covering the original rules out riding, even for "help", whose own setting is true and with
  // "translation_follow" on.
  c.profile_opts.more["translation_cover"] = true;
  EXPECT_FALSE(area_rides(c, "help"));
}

TEST(Lookups, ReaderFor) {
  Config c = default_config();
  EXPECT_TRUE(reader_for(c, "area:help"));
  c.readers["area:help"] = "system";
  EXPECT_FALSE(reader_for(c, "area:help"));
  c.readers["area:subtitles"] = "paddle";
  EXPECT_TRUE(reader_for(c, "area:subtitles"));
  c.readers["chat"] = "other";  // an unknown word falls back to the default
  EXPECT_TRUE(reader_for(c, "chat"));
}

TEST(Lookups, ReaderForHereReadsSubtitlesAndInstructionsWithTheModelReaderUnlessChosenOtherwise) {
  struct Case {
    std::map<std::string, std::string> readers;
    std::string key;
    bool want;
  };
  const Case cases[] = {
      {{}, "area:subtitles", true},   // the Part's default is false; this platform's is the model reader
      {{}, "area:instructions", true},
      {{{"area:subtitles", "system"}}, "area:subtitles", false},  // the user's choice holds
      {{{"area:instructions", "system"}}, "area:instructions", false},
      {{{"area:subtitles", "other"}}, "area:subtitles", true},     // an unknown word is no choice
      {{}, "area:help", true},                                     // other keys as reader_for
      {{}, "area:custom", false},
      {{{"chat", "system"}}, "chat", false},
  };
  for (const Case& c : cases) {
    // A fresh record for each row keeps one row's reader choices from reaching the next.
    Config cfg = default_config();
    for (const auto& [k, v] : c.readers) cfg.readers[k] = v;
    EXPECT_EQ(reader_for_here(cfg, c.key), c.want) << c.key;
  }
  Config cfg = default_config();
  EXPECT_FALSE(reader_for(cfg, "area:subtitles"));  // the Part's own lookup is unchanged
}

TEST(Lookups, PageReaders) {
  Config c = default_config();
  // Only keys that begin with "page:" are kept, with that prefix cut off. The bare "page:"
  // therefore becomes the empty key, while "pag", shorter than the prefix, is dropped.
  c.readers = {{"page:pause_map", "paddle"}, {"area:help", "system"}, {"page:", "system"}, {"pag", "x"}};
  EXPECT_EQ(page_readers(c), (std::map<std::string, std::string>{{"", "system"}, {"pause_map", "paddle"}}));
}

// The steps build on one record, so their order matters: each expectation depends on the settings
// left by the lines above it.
TEST(Lookups, StreamDefaults) {
  Config c = default_config();
  EXPECT_EQ(ps5_resolution_or_default(c), 1080u);
  c.low_end_pc = true;
  EXPECT_EQ(ps5_resolution_or_default(c), 720u);
  EXPECT_EQ(stream_bitrate_or_default(c), 10000u);
  c.low_end_pc = false;
  EXPECT_EQ(stream_bitrate_or_default(c), 15000u);
  // The bitrate follows the resolution in effect, not the low-end flag: with the flag off, an
  // explicit 720 still gives 10000, and 1080 gives 15000.
  c.ps5_resolution = 720;
  EXPECT_EQ(ps5_resolution_or_default(c), 720u);
  EXPECT_EQ(stream_bitrate_or_default(c), 10000u);
  c.ps5_resolution = 1080;
  EXPECT_EQ(stream_bitrate_or_default(c), 15000u);
  // An explicit bitrate is returned as it is, whatever the resolution.
  c.stream_bitrate_kbps = 4000;
  EXPECT_EQ(stream_bitrate_or_default(c), 4000u);
  EXPECT_EQ(xbox_resolution_or_default(c), 1080u);
  // 1 is the value that fill_stream_resolutions stores when it has no xbox suggestion, so it must
  // read as the default and not as a height of 1.
  c.xbox_resolution = 1;
  EXPECT_EQ(xbox_resolution_or_default(c), 1080u);
  c.xbox_resolution = 720;
  EXPECT_EQ(xbox_resolution_or_default(c), 720u);
  EXPECT_EQ(local_model_dir("/data"), std::filesystem::path("/data/models/opus-mt-en-ar"));
}

}  // namespace
