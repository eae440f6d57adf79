// The one-shot upgrades keyed by defaults_version: each step's threshold, the 1e-9 tolerance, the stamp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/migrate.h"

using namespace config;

namespace {

// Null when the list has no help area. The table below dereferences the result without asking,
// which holds because the default lists contain one. The pointer goes stale once the vector grows
// or shrinks.
Area* help_of(std::vector<Area>& areas) {
  for (Area& a : areas) {
    if (a.id == "help") return &a;
  }
  return nullptr;
}

// A record at version v whose help areas (built-in list and working copy) hold the old defaults.
Config at_version(std::uint32_t v) {
  Config c = default_config();
  c.defaults_version = v;
  for (auto* list : {&c.builtins[0].areas, &c.areas}) {
    Area* h = help_of(*list);
    // Separate steps look for these three old values: 0.2 becomes 0.3 below version 3, 0.92
    // becomes 1.16 below version 5, and needs_box turns on below version 2, there in the built-in
    // list and not in the working copy.
    h->h = 0.2;
    h->font_scale = 0.92;
    h->needs_box = false;
  }
  return c;
}

struct Step {
  const char* what;
  std::uint32_t version;
  std::function<void(Config&)> set;
  std::function<bool(Config&)> holds;
};

TEST(Migrate, StepThresholds) {
  // Most thresholds are shown from both sides, with the last version at which a step runs and the
  // first at which it does not: a fade of 150 is cleared at version 6 and left at 7. For the
  // tolerance, 0.2000000001 is 1e-10 away from 0.2 and counts as the old default, while 0.21 does
  // not.
  const std::vector<Step> rows = {
      // Steps 1 and 4 are followed by the reset of step 6 on every version they apply to.
      {"capture 8 at 0", 0, [](Config& c) { c.capture_fps = 8; }, [](Config& c) { return c.capture_fps == 60; }},
      {"needs_box at 1", 1, [](Config&) {}, [](Config& c) { return help_of(c.builtins[0].areas)->needs_box; }},
      {"needs_box at 2", 2, [](Config&) {}, [](Config& c) { return !help_of(c.builtins[0].areas)->needs_box; }},
      {"needs_box not in areas", 1, [](Config&) {}, [](Config& c) { return !help_of(c.areas)->needs_box; }},
      {"height at 2", 2, [](Config&) {},
       [](Config& c) { return help_of(c.builtins[0].areas)->h == 0.3 && help_of(c.areas)->h == 0.3; }},
      {"height within 1e-9", 2, [](Config& c) { help_of(c.builtins[0].areas)->h = 0.2000000001; },
       [](Config& c) { return help_of(c.builtins[0].areas)->h == 0.3; }},
      {"height 0.21 left", 2, [](Config& c) { help_of(c.builtins[0].areas)->h = 0.21; },
       [](Config& c) { return help_of(c.builtins[0].areas)->h == 0.21; }},
      {"height at 3", 3, [](Config&) {}, [](Config& c) { return help_of(c.builtins[0].areas)->h == 0.2; }},
      {"height in areas only for the built-in profile", 2, [](Config& c) { c.profile = "mine"; },
       [](Config& c) { return help_of(c.areas)->h == 0.2 && help_of(c.builtins[0].areas)->h == 0.3; }},
      {"font scale at 4", 4, [](Config&) {},
       [](Config& c) { return help_of(c.builtins[0].areas)->font_scale == 1.16 && help_of(c.areas)->font_scale == 1.16; }},
      {"font scale at 5", 5, [](Config&) {}, [](Config& c) { return help_of(c.areas)->font_scale == 0.92; }},
      {"reset at 5", 5,
       [](Config& c) {
         c.profile = "mine";
         // With shown emptied, the step has to create the gta6 entry and its translation_cover
         // switch itself; the at() calls in the check would throw if either were missing.
         c.shown.clear();
         c.capture_fps = 30, c.preview_fps = 24, c.picture_4k = true;
         c.interval_ms = 99, c.stable_ms = 1, c.clear_after_ms = 2, c.timing_custom = true;
       },
       [](Config& c) {
         return c.profile == "gta6" && c.shown.at("gta6").pages.at("translation_cover") && c.capture_fps == 60 &&
                c.preview_fps == 60 && !c.picture_4k && c.interval_ms == 16 && c.stable_ms == 80 &&
                c.clear_after_ms == 300 && c.timing_custom == false;
       }},
      {"no reset at 6", 6,
       [](Config& c) {
         c.profile = "mine";
         c.capture_fps = 8, c.preview_fps = 30, c.picture_4k = true, c.timing_custom = true;
       },
       [](Config& c) {
         return c.profile == "mine" && c.capture_fps == 8 && c.preview_fps == 30 && c.picture_4k &&
                c.timing_custom == true;
       }},
      {"fade 150 at 6", 6, [](Config& c) { c.area_fx["a"].fade_ms = 150, c.area_fx["b"].fade_ms = 300; },
       [](Config& c) { return !c.area_fx.at("a").fade_ms && c.area_fx.at("b").fade_ms == 300u; }},
      {"fade 150 at 7", 7, [](Config& c) { c.area_fx["a"].fade_ms = 150; },
       [](Config& c) { return c.area_fx.at("a").fade_ms == 150u; }},
  };
  for (const Step& row : rows) {
    Config c = at_version(row.version);
    row.set(c);
    // True in each row, even where the step in question does not apply, because the new version
    // number alone changes a record below 9.
    EXPECT_TRUE(migrate_defaults(c)) << row.what;
    EXPECT_EQ(c.defaults_version, 9u) << row.what;
    EXPECT_TRUE(row.holds(c)) << row.what;
  }
}

TEST(Migrate, HelpAreaEnsuredAtEight) {
  Config c = default_config();
  c.defaults_version = 8;
  Profile mine = builtin_game_profile();
  mine.id = "mine";
  std::erase_if(mine.areas, [](const Area& a) { return a.id == "help"; });
  // west is a game of its own, so its list has to stay without a help area, while mine still
  // belongs to the built-in game and gets one.
  Profile west = mine;
  west.id = west.game = "west";
  c.profiles = {mine, west};
  help_of(c.builtins[0].areas)->unlisted = false;
  std::erase_if(c.areas, [](const Area& a) { return a.id == "help"; });
  ASSERT_TRUE(migrate_defaults(c));
  EXPECT_TRUE(help_of(c.builtins[0].areas)->unlisted);
  ASSERT_NE(help_of(c.profiles[0].areas), nullptr);
  EXPECT_EQ(c.profiles[0].areas[1].id, "help");  // right after the subtitles
  EXPECT_EQ(help_of(c.profiles[1].areas), nullptr);
  EXPECT_NE(help_of(c.areas), nullptr);

  // The working copy is looked at by the active game: a profile of another game leaves it alone.
  Config other = default_config();
  other.defaults_version = 8;
  other.profiles = {west};
  other.profile = "west";
  std::erase_if(other.areas, [](const Area& a) { return a.id == "help"; });
  ASSERT_TRUE(migrate_defaults(other));
  EXPECT_EQ(help_of(other.areas), nullptr);

  // A version-8 record whose lists all hold an unlisted help area is only stamped.
  Config current = default_config();
  current.defaults_version = 8;
  Config stamped = current;
  stamped.defaults_version = 9;
  EXPECT_TRUE(migrate_defaults(current));
  EXPECT_EQ(current, stamped);
}

TEST(Migrate, CurrentOrNewerIsLeftAlone) {
  // A higher version is not stamped back to 9. The record holds old values that the earlier steps
  // would change, so a step that ran by mistake would show in the comparison with the copy.
  for (std::uint32_t v : {9u, 12u}) {
    Config c = at_version(v);
    c.capture_fps = 8;
    c.area_fx["a"].fade_ms = 150;
    const Config before = c;
    EXPECT_FALSE(migrate_defaults(c)) << v;
    EXPECT_EQ(c, before) << v;
  }
}

}  // namespace
