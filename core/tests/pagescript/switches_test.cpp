/*
 * Checks which switches and pages are on for given stored settings, first on the built-in script
 * and then on small scripts that set up one awkward case at a time. Stored states go in through
 * stored(), and option_state, option_on and page_enabled answer from them and from the loaded
 * declarations, while publish_switch_states hands the same states to the script for qv.on. The
 * later tests compare the JSON list of switches and pages with a written copy and count loads of
 * the cached list. That counter and the cache outlive a single test, so the cache test measures
 * differences and first fills the cache with another game.
 */
#include "pagescript/switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "json/reader.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "pagescript/host.h"
#include "pagescript/sources.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::load;

// Fills only the map of stored states and leaves the other settings at their defaults. A switch
// not named here counts as never stored, which differs from stored as on: only the former falls
// back to inheritance and the declared default.
config::ProfileOpts stored(std::initializer_list<std::pair<const std::string, bool>> states) {
  config::ProfileOpts o;
  o.more = states;
  return o;
}

// The reference points into s.pages, so it is good only while s lives and its page list is
// unchanged.
const PageInfo& page(const PageScripts& s, std::string_view id) {
  for (const PageInfo& p : s.pages) {
    if (p.id == id) return p;
  }
  // Static, so that the reference returned for an unknown id stays valid. The failure is recorded
  // and the test runs on with an empty page instead of stopping.
  static PageInfo none;
  ADD_FAILURE() << "no page " << id;
  return none;
}

// Walks a table of stored settings and, for each row, asks every declared switch. pause_menu is no
// longer declared, yet the pause switches still inherit from it, so an old stored "off" must keep
// working.
TEST(Switches, TheBuiltInScriptsSwitchesAndPages) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  auto s = load_script("gta6", std::filesystem::temp_directory_path() / "qv-no-such-folder");
  ASSERT_TRUE(s);
  // These are the ids in the pause page's anyOf. Each reaches pause_menu, either directly or, for
  // the index, box and buttons of the map, through pause_map.
  const std::vector<std::string> pause_parts = {"pause_home",   "pause_map",      "pause_brief",
                                                "pause_jason_lucia", "pause_progress", "pause_help",
                                                "pause_settings", "pause_tabs",   "pause_map_index",
                                                "pause_map_box", "pause_map_buttons"};
  struct Case {
    const char* name;
    config::ProfileOpts opts;
    // Every declared switch that is not listed here must be on, so a row also catches a switch
    // that goes off by mistake.
    std::vector<std::string> off;  // switches off by option_on
    bool pause_page;
  };
  std::vector<std::string> all_pause = pause_parts;
  // Storing pause_map as off takes along the three switches that inherit from it, as none of them
  // has a stored state of its own.
  std::vector<std::string> map_parts = {"pause_map", "pause_map_index", "pause_map_box", "pause_map_buttons"};
  // A switch's own stored state beats an inherited one: with pause_menu off and pause_help on, the
  // other ten go off and help stays on.
  std::vector<std::string> pause_but_help;
  for (const auto& p : pause_parts) {
    if (p != "pause_help") pause_but_help.push_back(p);
  }
  // In the third row the pause page stays enabled although its own option, pause_menu, is stored
  // as off, because one switch of its anyOf is on. In the second row none is on, so the page is
  // disabled.
  const Case cases[] = {
      {"nothing stored", {}, {}, true},
      {"old pause_menu off", stored({{"pause_menu", false}}), all_pause, false},
      {"old pause_menu off, help on", stored({{"pause_menu", false}, {"pause_help", true}}), pause_but_help, true},
      {"pause_map off", stored({{"pause_map", false}}), map_parts, true},
      {"wasted off", stored({{"wasted", false}}), {"wasted", "mission_failed"}, true},
  };
  for (const Case& c : cases) {
    for (const OptionInfo& o : s->options) {
      const bool want = std::find(c.off.begin(), c.off.end(), o.id) == c.off.end();
      EXPECT_EQ(option_on(*s, c.opts, o.id), want) << c.name << ": " << o.id;
    }
    EXPECT_EQ(page_enabled(*s, c.opts, page(*s, "gta6_pause")), c.pause_page) << c.name;
    // The buttons page hangs on a switch that no row touches, so it shows that turning others off
    // does not spill over.
    EXPECT_TRUE(page_enabled(*s, c.opts, page(*s, "gta6_buttons"))) << c.name;
  }
  // Nothing is stored for mission_failed itself; its page goes off because that switch inherits
  // from wasted.
  EXPECT_FALSE(page_enabled(*s, stored({{"wasted", false}}), page(*s, "gta6_failed")));
  // An id that is neither declared nor stored counts as on, so a page or switch naming it is not
  // turned off by that.
  EXPECT_TRUE(option_on(*s, {}, "undeclared"));
  EXPECT_TRUE(option_on(*s, {}, ""));
}

// The check runs inside the script's own runtime, where it can read TEXTS and the declared options
// directly. It demands exactly the listed tags, so a language missing from one text and an extra
// language in another both fail. Adding a switch means changing the count of 18 here.
TEST(Switches, TheBuiltInScriptsLanguageTable) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  auto s = load_script("gta6", std::filesystem::temp_directory_path() / "qv-no-such-folder");
  ASSERT_TRUE(s);
  // 17 switches and the weapon wheel's, each with a name and a description in the same 31 languages
  EXPECT_TRUE(eval_bool(*s, R"((() => {
    const tags = ['bn', 'cs', 'de', 'el', 'es-ES', 'es-MX', 'fa', 'fil', 'fr', 'hi', 'id', 'it', 'ja', 'ko', 'mr', 'ms',
                  'nl', 'pl', 'pt-BR', 'ro', 'ru', 'sw', 'ta', 'te', 'th', 'tr', 'uk', 'ur', 'vi', 'zh-Hans', 'zh-Hant'];
    const ids = Object.keys(TEXTS);
    if (ids.length !== 18 || !ids.includes('weapon_wheel')) return false;
    for (const o of __options.values()) if (!ids.includes(o.id)) return false;
    return ids.every((id) => ['name', 'about'].every((k) => {
      const t = TEXTS[id][k];
      return Object.keys(t).sort().join() === [...tags].sort().join() &&
             tags.every((tag) => typeof t[tag] === 'string' && t[tag].trim() !== '');
    }));
  })())"));
  // the declaration's English and Arabic win
  EXPECT_EQ(s->options[0].name["en"], json::Value("Wasted and Busted"));
  // The German name comes from TEXTS while the English above comes from the declaration, so this
  // shows the two sources merged into one object. Index 0 is the first switch declared, wasted.
  EXPECT_EQ(s->options[0].name["de"], json::Value("Wasted und Busted"));
}

// Inheritance is followed for at most four links, and the walk ends early at a switch with a
// stored state. Replacement is a separate step: option_state ignores it and option_on applies it,
// which is why the table holds both answers.
TEST(Switches, ChainsCyclesAndReplacement) {
  // Switches without an "on" field default to on, so each "on: false" marks the place whose
  // default a walk must or must not reach. The chain from a is exactly four links long and the one
  // from l1 is five.
  PageScripts s = load(R"(
    pages.option({ id: 'a', inherits: 'b' });
    pages.option({ id: 'b', inherits: 'c' });
    pages.option({ id: 'c', inherits: 'd' });
    pages.option({ id: 'd', inherits: 'e' });
    pages.option({ id: 'e', on: false });
    pages.option({ id: 'l1', inherits: 'l2' });
    pages.option({ id: 'l2', inherits: 'l3' });
    pages.option({ id: 'l3', inherits: 'l4' });
    pages.option({ id: 'l4', inherits: 'l5' });
    pages.option({ id: 'l5', inherits: 'l6' });
    pages.option({ id: 'l6', on: false });
    pages.option({ id: 'x', on: false, inherits: 'y' });
    pages.option({ id: 'y', inherits: 'x' });
    pages.option({ id: 'self', on: false, inherits: 'self' });
    pages.option({ id: 'gone', inherits: 'old_one' });
    pages.option({ id: 'new_look', replaces: 'old_look' });
    pages.option({ id: 'old_look' });
    pages.option({ id: 'selfish', replaces: 'selfish' });
    pages.add({ id: 'p_old', option: 'old_look' });
    pages.add({ id: 'p_any', option: 'old_look', anyOf: ['e', 'b'] });
    pages.add({ id: 'p_free' });
    pages.add({ id: 'p_or', anyOf: ['e', 'a', 'self'] });
    pages.add({ id: 'p_undeclared', option: 'nobody' });
  )");
  struct Case {
    const char* id;
    config::ProfileOpts opts;
    bool state;
    bool on;
  };
  // For the cycle, x goes to y, x, y and back to x in four links and answers off, x's default; y
  // goes to x, y, x and y and answers on. With c stored as on, a stops there after two links and
  // does not reach e's "off".
  const Case cases[] = {
      {"a", {}, false, false},  // four links reach e and take its default
      {"l1", {}, true, true},   // after four links the answer is l5's default; l6 is not asked
      {"x", {}, false, false},  // a cycle ends with the default of the switch reached, x's
      {"y", {}, true, true},
      {"self", {}, false, false},
      {"gone", stored({{"old_one", false}}), false, false},  // the stored state of an undeclared switch
      {"gone", {}, true, true},
      {"a", stored({{"c", true}}), true, true},
      {"old_look", {}, true, false},  // replaced by new_look, which is on
      {"old_look", stored({{"new_look", false}}), true, true},
      {"selfish", {}, true, true},  // replacing its own id does not count
      {"nobody", {}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(option_state(s.options, c.opts.more, c.id), c.state) << c.id;
    EXPECT_EQ(option_on(s, c.opts, c.id), c.on) << c.id;
  }
  // new_look is on by default and replaces old_look, so a page that hangs on old_look is disabled
  // although old_look's own state is on.
  EXPECT_FALSE(page_enabled(s, {}, page(s, "p_old")));
  EXPECT_FALSE(page_enabled(s, {}, page(s, "p_any")));  // replaced before any_of is asked
  // Turning new_look off lifts the replacement, and then anyOf decides: e is off by default but b
  // is stored as on, and one is enough.
  EXPECT_TRUE(page_enabled(s, stored({{"new_look", false}, {"b", true}}), page(s, "p_any")));
  EXPECT_TRUE(page_enabled(s, {}, page(s, "p_free")));
  // All three are off without stored states: e and self by their defaults, and a because it
  // inherits e's.
  EXPECT_FALSE(page_enabled(s, {}, page(s, "p_or")));
  EXPECT_TRUE(page_enabled(s, stored({{"self", true}}), page(s, "p_or")));
  // A page whose option is not declared stays enabled, in line with the answer for an undeclared
  // switch.
  EXPECT_TRUE(page_enabled(s, {}, page(s, "p_undeclared")));
}

// A script sees the states as last published, not the stored settings themselves, so they must be
// published again after a change.
TEST(Switches, PublishedStatesAnswerSwitchOn) {
  PageScripts s = load(R"(
    pages.option({ id: 'parent', on: false });
    pages.option({ id: 'child', inherits: 'parent' });
    pages.option({ id: 'other' });
    pages.option({ id: 'replacer', replaces: 'other' });
    pages.add({ id: 'p', present() { return [qv.on('parent'), qv.on('child'), qv.on('other'), qv.on('unknown')]; } });
  )");
  // The stored "on" overrides parent's default of off, and child follows through inheritance.
  // other reads true although replacer is on, where option_on would answer false.
  publish_switch_states(s, stored({{"parent", true}}));
  auto f = testing_support::frame(4, 4);
  EXPECT_EQ(json::to_string(call_page_function(s, "p", "present", f, nullptr, nullptr)), "[true,true,true,true]");
  // The second publication takes the place of the first: parent falls back to its default instead
  // of keeping the earlier stored "on", and child goes with it.
  publish_switch_states(s, {});
  // replacement is not applied to the published states
  EXPECT_EQ(json::to_string(call_page_function(s, "p", "present", f, nullptr, nullptr)), "[false,false,true,true]");
  EXPECT_TRUE(eval_bool(s, "qv.on('child') === false"));  // the map stays between calls
}

// Written from the built-in script's tables and the built-in page groups.
const char* kBuiltinOptions = R"({"groups":[
{"areas":[],"group":"phone","id":"phone_text","pages":[],"setting":"phone_text"},
{"areas":[],"group":"phone","id":"phone_bubble","pages":[],"setting":"phone_bubble"},
{"areas":[],"group":"menus","id":"pause_home","pages":["pause_home"],"setting":""},
{"areas":[],"group":"menus","id":"pause_map","pages":["pause_map"],"setting":""},
{"areas":[],"group":"menus","id":"pause_map_index","pages":["pause_map_index"],"setting":""},
{"areas":[],"group":"menus","id":"pause_map_box","pages":["pause_map_box"],"setting":""},
{"areas":[],"group":"menus","id":"pause_map_buttons","pages":["pause_map_buttons"],"setting":""},
{"areas":[],"group":"menus","id":"pause_brief","pages":["pause_brief"],"setting":""},
{"areas":[],"group":"menus","id":"pause_jason_lucia","pages":["pause_jason_lucia"],"setting":""},
{"areas":[],"group":"menus","id":"pause_progress","pages":["pause_progress"],"setting":""},
{"areas":[],"group":"menus","id":"pause_help","pages":["pause_help"],"setting":""},
{"areas":[],"group":"menus","id":"pause_settings","pages":["pause_settings"],"setting":""},
{"areas":[],"group":"menus","id":"pause_tabs","pages":["pause_tabs"],"setting":""},
{"areas":["help"],"group":"notices","id":"help","pages":[],"setting":""},
{"areas":["instructions"],"group":"notices","id":"instructions","pages":[],"setting":""},
{"areas":[],"group":"notices","id":"game_notices","pages":["game_notices"],"setting":""},
{"areas":[],"group":"notices","id":"buttons","pages":["buttons"],"setting":""},
{"areas":[],"group":"screens","id":"wasted","pages":["wasted"],"setting":""},
{"areas":[],"group":"screens","id":"mission_failed","pages":["mission_failed"],"setting":""},
{"areas":[],"group":"screens","id":"photo_mode","pages":["photo_mode"],"setting":""},
{"areas":[],"group":"screens","id":"place_lookup","pages":["place_lookup"],"setting":""}],
"options":[
{"about":"The big “wasted” when you die and “busted” when you're arrested.","id":"wasted","inherits":"","name":"Wasted and Busted","on":true,"replaces":""},
{"about":"The “failed” page when a mission is lost: its reason and buttons.","id":"mission_failed","inherits":"wasted","name":"Mission failed","on":true,"replaces":""},
{"about":"The map's list on the left: Personal, Story, Robberies and the rest.","id":"pause_map_index","inherits":"pause_map","name":"Map index","on":true,"replaces":""},
{"about":"The box of the place or mission under the cursor, drawn again under it.","id":"pause_map_box","inherits":"pause_map","name":"Map place box","on":true,"replaces":""},
{"about":"The map's buttons at the bottom right: Recenter, 2D view, Add marker and the rest.","id":"pause_map_buttons","inherits":"pause_map","name":"Map buttons","on":true,"replaces":""},
{"about":"The menu's first page (Map, Game, Store, Help…), saving and loading, and their questions.","id":"pause_home","inherits":"pause_menu","name":"First page and Game page","on":true,"replaces":""},
{"about":"The objective card at the top left of the map.","id":"pause_map","inherits":"pause_menu","name":"Map","on":true,"replaces":""},
{"about":"The Brief tab: what was said, help texts and objectives so far.","id":"pause_brief","inherits":"pause_menu","name":"Brief","on":true,"replaces":""},
{"about":"The Jason & Lucia tab.","id":"pause_jason_lucia","inherits":"pause_menu","name":"Jason & Lucia","on":true,"replaces":""},
{"about":"The Progress tab's cards and the stats pages.","id":"pause_progress","inherits":"pause_menu","name":"Progress and stats","on":true,"replaces":""},
{"about":"The Help menu's pages: Basics, Inventory, Vehicles and the rest.","id":"pause_help","inherits":"pause_menu","name":"Help pages","on":true,"replaces":""},
{"about":"The settings: controls, display, audio and the rest.","id":"pause_settings","inherits":"pause_menu","name":"Settings pages","on":true,"replaces":""},
{"about":"The row of tabs at the top of every page.","id":"pause_tabs","inherits":"pause_menu","name":"Tab names","on":true,"replaces":""},
{"about":"Translate the game's notices, like “Controller disconnected”.","id":"game_notices","inherits":"","name":"Game notices","on":true,"replaces":""},
{"about":"The photo mode's panel: its settings and their descriptions.","id":"photo_mode","inherits":"","name":"Photo mode","on":true,"replaces":""},
{"about":"Looking round for places while driving or walking: the card of the place in view, its actions and the legend.","id":"place_lookup","inherits":"","name":"Looking for a place","on":true,"replaces":""},
{"about":"The buttons at the bottom right, wherever they show: each icon with its word.","id":"buttons","inherits":"","name":"Buttons","on":true,"replaces":""}],
"pages":[
{"any_of":[],"id":"gta6_wasted","option":"wasted"},
{"any_of":[],"id":"gta6_busted","option":"wasted"},
{"any_of":[],"id":"gta6_failed","option":"mission_failed"},
{"any_of":["pause_home","pause_map","pause_brief","pause_jason_lucia","pause_progress","pause_help","pause_settings","pause_tabs","pause_map_index","pause_map_box","pause_map_buttons"],"id":"gta6_pause","option":"pause_menu"},
{"any_of":[],"id":"gta6_controller","option":"game_notices"},
{"any_of":[],"id":"gta6_photo","option":"photo_mode"},
{"any_of":[],"id":"gta6_lookup","option":"place_lookup"},
{"any_of":[],"id":"gta6_buttons","option":"buttons"}]})";

// Names and descriptions reduced to their English text, as the tables give them.
json::Value english_only(json::Value list) {
  // The list is taken by value, so the caller's copy keeps its other languages for the checks that
  // follow the comparison.
  for (json::Value& o : list["options"].arr()) {
    for (const char* key : {"name", "about"}) {
      // The English text is copied out first, because it lives inside the very object that the
      // assignment replaces. A value that is already plain text is left alone.
      if (o[key].is_object()) o[key] = json::Value(o[key]["en"]);
    }
  }
  return list;
}

TEST(PageOptions, TheBuiltInScriptsList) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  const auto none = std::filesystem::temp_directory_path() / "qv-no-such-folder";
  // Parsing the written copy and printing it again drops its line breaks, so both sides of the
  // comparison come from the same writer. The order of groups, switches and pages still counts.
  auto golden = json::parse(kBuiltinOptions);
  ASSERT_TRUE(golden) << golden.error().text();
  const json::Value list = page_options_json("gta6", none);
  EXPECT_EQ(json::to_string(english_only(list)), json::to_string(*golden));
  // every name and description in English, Arabic and the 31 languages of the table
  for (const json::Value& o : list["options"].arr()) {
    for (const char* key : {"name", "about"}) {
      ASSERT_TRUE(o[key].is_object()) << key;
      EXPECT_EQ(o[key].obj().size(), 33u) << o["id"].str() << " " << key;
      EXPECT_TRUE(o[key].contains("ar"));
    }
  }
  // A game with no script gets the same three keys with empty lists, not an error or a null.
  EXPECT_EQ(json::to_string(page_options_json("other", none)), R"({"groups":[],"options":[],"pages":[]})");
}

// The steps build on each other: each expected count adds one load to the count before it, so
// moving a call changes the numbers after it.
TEST(PageOptions, CachedUntilTheGameOrTheInstalledScriptsChange) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("qv-cache-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  cached_options("first", dir);  // another game in the cache first
  // Taken after the call for "first", whose own load must not count. Without that call, gta6 might
  // still be cached from an earlier test and the first load below would not happen.
  const auto loads = cached_option_loads();
  EXPECT_EQ(cached_options("gta6", dir).size(), 17u);
  EXPECT_EQ(cached_options("gta6", dir).size(), 17u);
  EXPECT_EQ(cached_option_loads(), loads + 1);
  // Changing the game costs one load. An empty list is cached like any other, so the second call
  // adds none.
  EXPECT_TRUE(cached_options("other", dir).empty());
  EXPECT_TRUE(cached_options("other", dir).empty());
  EXPECT_EQ(cached_option_loads(), loads + 2);
  // an installation that removes a script moves the generation
  std::ofstream(dir / "pages-other.js") << "x";
  json::Value update = json::Value::object();
  update["pages"] = json::Value::array();
  // Must succeed before the next question, because the same game and folder would otherwise be
  // answered from the cache and the count would stay at two.
  ASSERT_TRUE(install_downloaded(dir, "other", update, "abc"));
  EXPECT_TRUE(cached_options("other", dir).empty());
  EXPECT_EQ(cached_option_loads(), loads + 3);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pagescript
