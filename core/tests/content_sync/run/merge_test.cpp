// The layout merge into the settings: the runtime lists of the game being played, the version test, and the merge of
// areas, style, timing, effects and fonts into the built-in profile, with what is saved and announced.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/access.h"
#include "config/defaults.h"
#include "config/records.h"
#include "content_sync/layouts.h"
#include "fixture.h"

using sync_fixture::parse;
using sync_fixture::World;

namespace {

// The first area of gta6's built-in profile as the default record has it.
config::Area first_area(const config::Config& c) {
  // The temporary World lends its lookup method and dies at the end of this line. The pointer
  // stays valid because it points into the caller's c, not into the World.
  const auto* p = World().builtin(c, "gta6");
  // The EXPECT form is needed here: gtest's ASSERT macros return without a value, so they do not
  // compile in a function that returns an Area.
  EXPECT_NE(p, nullptr);
  EXPECT_FALSE(p->areas.empty());
  return p->areas.front();
}

TEST(StringPairs, TextsOnlyInByteOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The number n and the object o are dropped rather than turned into text. Byte order puts "B"
  // (0x42) before "a" (0x61), so a sort that ignores case would fail here.
  EXPECT_EQ(content_sync::string_pairs(parse(R"({"b":"2","a":"1","n":3,"o":{},"B":"0"})")),
            (Pairs{{"B", "0"}, {"a", "1"}, {"b", "2"}}));
  // A value that is not an object, an array or a null here, gives an empty list and no error.
  EXPECT_TRUE(content_sync::string_pairs(parse(R"(["a"])")).empty());
  EXPECT_TRUE(content_sync::string_pairs(json::Value()).empty());
}

// An unknown member is skipped and the rest of the patch still applies, but a known member of the
// wrong kind rejects the whole patch. The caller then gets no record at all, not a half-patched
// one.
TEST(PatchRecords, KnownMembersOnlyAndNothingWhenItDoesNotRead) {
  config::Area a = config::default_area();
  auto p = content_sync::patch_area(a, parse(R"({"name":"Talk","nosuch":1})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Talk");
  EXPECT_FALSE(content_sync::patch_area(a, parse(R"({"x":"left"})")));
  config::Style s;
  auto q = content_sync::patch_style(s, parse(R"({"font_size":30})"));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->font_size, 30);
  EXPECT_FALSE(content_sync::patch_style(s, parse(R"({"bold":"yes"})")));
}

// Each case merges one document (version 5 unless said) into the default record playing gta6 in "fa".
TEST(MergeLayout, ProfileEdgeCases) {
  // This record is the yardstick for the cases: each World starts from an equal one, so a member a
  // document must leave alone is compared with its value here.
  const config::Config base = sync_fixture::default_settings();
  const config::Area area = first_area(base);
  // A reference into base.builtins, so base has to outlive the cases and must not be changed while
  // they run.
  const config::Profile& gta = *World().builtin(base, "gta6");
  struct Case {
    const char* why;
    std::string doc;
    std::function<void(const config::Profile&)> check;
  };
  // The checks capture area and gta by reference, and several documents splice in area.id so that
  // they hit an area the profile already has. An id the profile lacks takes the append path
  // instead.
  const std::vector<Case> cases = {
      {"a coordinate out of range keeps the place and takes the name",
       R"({"areas":[{"id":")" + area.id + R"(","x":1.5,"y":0.2,"name":"Renamed"}]})",
       [&](const config::Profile& p) {
         EXPECT_EQ(p.areas.front().name, "Renamed");
         EXPECT_EQ(p.areas.front().x, area.x);
         EXPECT_EQ(p.areas.front().y, area.y);
       }},
      {"a coordinate in range moves the area", R"({"areas":[{"id":")" + area.id + R"(","y":0.25}]})",
       [&](const config::Profile& p) { EXPECT_EQ(p.areas.front().y, 0.25); }},
      {"an unknown id without all four coordinates adds nothing",
       R"({"areas":[{"id":"fresh","x":0.1,"y":0.1,"w":0.2}]})",
       [&](const config::Profile& p) { EXPECT_EQ(p.areas.size(), gta.areas.size()); }},
      {"an unknown id with all four is appended over the default area",
       R"({"areas":[{"id":"fresh","x":0.2,"y":0.3,"w":0.4,"h":0.05,"style":{"font_size":40}}]})",
       [&](const config::Profile& p) {
         // An ASSERT in a check leaves just that lambda. The loop below still goes on to its
         // version and event checks for the same case.
         ASSERT_EQ(p.areas.size(), gta.areas.size() + 1);
         const config::Area& a = p.areas.back();
         EXPECT_EQ(a.id, "fresh");
         // The four coordinates came from the document, while the name, which the document leaves
         // out, comes from default_area().
         EXPECT_EQ(a.w, 0.4);
         EXPECT_EQ(a.name, config::default_area().name);
         ASSERT_TRUE(a.style);
         EXPECT_EQ(a.style->font_size, 40);
         EXPECT_EQ(a.style->text_color, p.style.text_color);  // the profile's style as the base
       }},
      {"an x that is a text leaves the area but applies its style patch",
       R"({"areas":[{"id":")" + area.id + R"(","x":"left","name":"No","style":{"font_size":33}}]})",
       [&](const config::Profile& p) {
         // The text in x makes the area patch fail as a whole, so the name "No" is lost with it.
         // The style is patched on its own and still arrives.
         EXPECT_EQ(p.areas.front().name, area.name);
         EXPECT_EQ(p.areas.front().x, area.x);
         ASSERT_TRUE(p.areas.front().style);
         EXPECT_EQ(p.areas.front().style->font_size, 33);
       }},
      {"an element without an id is skipped",
       R"({"areas":[{"name":"x","x":0.1,"y":0.1,"w":0.1,"h":0.1},{"id":"","x":0.1,"y":0.1,"w":0.1,"h":0.1}]})",
       [&](const config::Profile& p) { EXPECT_EQ(p.areas, gta.areas); }},
      {"a style patch is repaired (a bad colour takes the default)",
       R"({"areas":[{"id":")" + area.id + R"(","style":{"text_color":"red;x","font_size":31}}]})",
       [&](const config::Profile& p) {
         ASSERT_TRUE(p.areas.front().style);
         EXPECT_EQ(p.areas.front().style->font_size, 31);
         // The repair works member by member: "red;x" falls back to the colour of a fresh Style,
         // not to the profile's colour, while the size 31 next to it is kept.
         EXPECT_EQ(p.areas.front().style->text_color, config::Style{}.text_color);
       }},
      {"the profile's style takes known members", R"({"style":{"font_size":28,"nosuch":1}})",
       [&](const config::Profile& p) { EXPECT_EQ(p.style.font_size, 28); }},
      {"timing takes interval_ms and ignores an unknown member", R"({"timing":{"interval_ms":700,"warp":5}})",
       [&](const config::Profile& p) {
         // The patch goes over the existing timing, so the two members the document does not name
         // keep the profile's values.
         EXPECT_EQ(p.timing.interval_ms, 700u);
         EXPECT_EQ(p.timing.stable_ms, gta.timing.stable_ms);
         EXPECT_EQ(p.timing.clear_after_ms, gta.timing.clear_after_ms);
       }},
      {"timing that does not read stays", R"({"timing":{"interval_ms":"fast"}})",
       [&](const config::Profile& p) { EXPECT_EQ(p.timing, gta.timing); }},
      {"fx skips an empty name and a value that is no record",
       R"({"fx":{"":{"fade_ms":1},"bad":{"fade_ms":"slow"},"sub":{"fade_ms":250}}})",
       [&](const config::Profile& p) {
         // Entries are judged one at a time: the empty name and the "slow" fade are left out, and
         // the good entry "sub" in the same object is still added.
         EXPECT_EQ(p.fx.count(""), 0u);
         EXPECT_EQ(p.fx.count("bad"), 0u);
         ASSERT_EQ(p.fx.count("sub"), 1u);
         EXPECT_EQ(p.fx.at("sub").fade_ms, 250u);
       }},
      {"a number as title_font leaves it, a text as text_font takes it",
       R"({"fonts":{"title_font":3,"text_font":"Vazirmatn"}})",
       [&](const config::Profile& p) {
         // Each font is taken on its own, so the number given for one does not stop the text given
         // for the other.
         EXPECT_EQ(p.pages.title_font, gta.pages.title_font);
         EXPECT_EQ(p.pages.text_font, "Vazirmatn");
       }},
      {"members of the wrong kind are ignored and the rest applies",
       R"({"areas":{"id":"x"},"style":[1],"timing":3,"fx":[],"fonts":"x","version":"z","style2":1,)"
       R"("timing":{"stable_ms":900}})",
       [&](const config::Profile& p) {
         EXPECT_EQ(p.areas, gta.areas);
         // The document holds "timing" twice, first as 3 and then as an object. The 900 can come
         // from the second one alone, so this also pins that a later duplicate member is the one
         // used.
         EXPECT_EQ(p.timing.stable_ms, 900u);
       }},
  };
  // Each case gets a World of its own. With a shared one, the second case would already find
  // version 5 recorded, and its document would not be merged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    World w;
    // The version travels as an argument and is not read from the document, so the case with
    // "version":"z" still merges as version 5.
    content_sync::merge_layout(w.targets(), w.paths.config, parse(c.doc), 5, "fa", "gta6");
    const config::Config after = w.config();
    const auto* p = w.builtin(after, "gta6");
    ASSERT_NE(p, nullptr);
    c.check(*p);
    // The version is recorded and one event sent even when the document changed nothing else, as
    // in the case whose areas have no usable id. That keeps the same version from being merged
    // again.
    EXPECT_EQ(after.layout_versions.at("gta6"), 5u);
    EXPECT_EQ(w.sink->count("config"), 1u);
  }
}

// The test is strictly "greater than the stored version", and a game without an entry counts as 0.
// So 0 over nothing fails, 4 over 4 fails, and 5 over 4 passes.
TEST(MergeLayout, VersionTest) {
  struct Case {
    const char* why;
    std::uint32_t stored;  // 0: no entry
    std::uint32_t version;
    bool merged;
  };
  const Case cases[] = {
      {"a first document of version 0 is never merged", 0, 0, false},
      {"an equal version is not merged", 4, 4, false},
      {"an older version is not merged", 4, 3, false},
      {"a greater version is merged", 4, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    World w;
    // The entry is written just for a stored version above 0, so that the first case runs with no
    // entry and not with an entry of 0.
    if (c.stored != 0) w.settings->update([&](config::Config& s) { s.layout_versions["gta6"] = c.stored; });
    const config::Config before = w.config();
    content_sync::merge_layout(w.targets(), w.paths.config,
                               parse(R"({"style":{"font_size":44},"words":{"fa":{"menu":{"Map":"نقشه"}}}})"), c.version,
                               "fa", "gta6");
    // The runtime lists are installed for the active game either way.
    EXPECT_EQ(w.menu("gta6", "fa"), (screens::WordList{{"Map", "نقشه"}}));
    // Comparing whole records catches any stray change in the refused cases. In the merged case
    // the version entry alone, going from 4 to 5, makes them differ.
    EXPECT_EQ(w.config() == before, !c.merged);
    EXPECT_EQ(w.sink->count("config"), c.merged ? 1u : 0u);
    // The World creates the data folder but no settings file, so the file exists only if the merge
    // saved it.
    EXPECT_EQ(std::filesystem::exists(w.paths.config), c.merged);
  }
}

TEST(MergeLayout, RuntimeListsOnlyForTheActiveGameAndTargetLanguage) {
  const std::string doc = R"({"words":{"fa":{"menu":{"Map":"نقشه"},"buttons":{"Back":"بازگشت"},"tabs":{"Tab":"ت"}},)"
                          R"("ar":{"menu":{"Map":"خريطة"}}},"phrases":{"fa":{"Hello {0}":"سلام {1}"}},)"
                          R"("ocr":{"words":{"Dont":"Don't"},"junk":["zzq"],"ok":["ok"]}})";
  {
    World w;  // the active game in another language: nothing installed
    // The settings target "fa", so a merge for "ar" does not fit. The document does hold an "ar"
    // menu word, which means the empty list comes from the language test and not from missing
    // data.
    content_sync::merge_layout(w.targets(), w.paths.config, parse(doc), 0, "ar", "gta6");
    EXPECT_TRUE(w.menu("gta6", "ar").empty());
  }
  {
    World w;  // a game with no built-in profile that is being played: lists installed, settings untouched
    sync_fixture::play_user_game(*w.settings, "othergame");
    const config::Config before = w.config();
    // Guards the setup: if the user profile were not the active one, the lists would not be
    // installed and the checks below would fail for the wrong reason.
    ASSERT_EQ(config::active_game(before), "othergame");
    // Version 9 would pass the version test. The settings stay as they are because no built-in
    // profile has this game's id, and a user's own profile is not merged into.
    content_sync::merge_layout(w.targets(), w.paths.config, parse(doc), 9, "fa", "othergame");
    EXPECT_EQ(w.menu("othergame", "fa"), (screens::WordList{{"Map", "نقشه"}}));
    w.words->select_words_key("othergame", "fa");
    // The lookup is in lower case while the document says "Back", so the match does not depend on
    // case.
    EXPECT_EQ(w.words->button_word("back"), "بازگشت");
    EXPECT_TRUE(w.phrases->match_line("othergame", "fa", "Hello ⟦1⟧", {"x"}).has_value());
    {
      // The inner scope ends the view before the next merge replaces the lists it reads.
      ocr::WordListsView lists;
      EXPECT_EQ(lists->junk, std::vector<std::string>{"zzq"});
      EXPECT_EQ(lists->words.size(), 1u);
    }
    EXPECT_EQ(w.config(), before);
    EXPECT_EQ(w.sink->count("config"), 0u);
    // A document without the lists empties them for that language.
    content_sync::merge_layout(w.targets(), w.paths.config, parse("{}"), 9, "fa", "othergame");
    // Installing replaces the lists and does not add to them, so words the service has withdrawn
    // do not linger from an older document.
    EXPECT_TRUE(w.menu("othergame", "fa").empty());
    EXPECT_FALSE(w.phrases->match_line("othergame", "fa", "Hello ⟦1⟧", {"x"}).has_value());
    ocr::WordListsView lists;
    EXPECT_TRUE(lists->junk.empty());
  }
}

TEST(MergeLayout, SavedFileEqualsTheRecordAndThePayloadHoldsNoSecret) {
  World w;
  content_sync::merge_layout(w.targets(), w.paths.config, parse(R"({"style":{"font_size":29}})"), 3, "fa", "gta6");
  const config::Config live = w.config();
  // The file must match the live record's own text exactly. A save made before the version entry
  // was set, or from another copy, would differ here.
  EXPECT_EQ(w.stored_config(), config::config_to_text(live));
  const auto events = w.sink->taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "config");
  const json::Value& payload = events[0].second;
  // The member has to be present but blank. This check comes first because the next line
  // dereferences what find returns.
  ASSERT_NE(payload.find("libre_key"), nullptr);
  EXPECT_EQ(*payload.find("libre_key")->as_string(), "");
  EXPECT_EQ(*payload.find("install_id")->as_string(), "");
  // Searches the whole text of the payload, so a token copied into some other member would be
  // caught as well.
  EXPECT_EQ(json::to_string(payload).find("SECRET"), std::string::npos);
}

// Builds a games document from copies of the built-in game profile with a new id and name, so that
// each entry reads back as a complete profile.
std::string game_list(std::uint32_t version, std::initializer_list<const char*> ids) {
  json::Value games = json::Value::array();
  for (const char* id : ids) {
    json::Value p = config::profile_to_value(config::builtin_game_profile());
    p["id"] = id;
    p["name"] = std::string("Game ") + id;
    games.push_back(p);
  }
  json::Value doc = json::Object{{"version", version}, {"games", games}};
  return json::to_string(doc);
}

TEST(ApplyGamesLayout, InstallsGamesAndMergesEachStoredLayoutInFull) {
  World w;
  content_sync::State state;
  for (const char* id : {"alpha", "beta"}) {
    test_support::write_file(w.paths.data / (std::string("layout-") + id + ".json"),
                             R"({"version":2,"fonts":{"title_font":"T-)" + std::string(id) + R"("}})");
    // The state entry is what makes a stored layout count. A file on disk without one is passed
    // over, which the run tests check for gta6.
    state.versions[content_sync::layout_key(id)] = "x";
  }
  // An earlier merge of alpha's layout is dropped by the install, so the stored one merges again.
  w.settings->update([](config::Config& c) { c.layout_versions["alpha"] = 7; });
  content_sync::apply_games_layout(w.targets(), w.paths, state, parse(game_list(3, {"alpha", "beta"})), 3, "fa");
  const config::Config c = w.config();
  EXPECT_EQ(c.games_version, 3u);
  for (const char* id : {"alpha", "beta"}) {
    SCOPED_TRACE(id);
    const auto* p = w.builtin(c, id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pages.title_font, std::string("T-") + id);
    // Alpha must end at 2, not 7. Had the old entry survived the install, 2 would not be greater
    // than 7 and the title font would have stayed out.
    EXPECT_EQ(c.layout_versions.at(id), 2u);
  }
  EXPECT_EQ(w.sink->count("config"), 3u);  // the list, then each game's merge

  // A list whose version is not greater changes nothing and emits nothing.
  const config::Config before = w.config();
  // Version 3 equals the installed one and version 2 is older. Either list, if accepted, would
  // swap alpha and beta for gamma, so the comparison below would notice.
  content_sync::apply_games_layout(w.targets(), w.paths, state, parse(game_list(3, {"gamma"})), 3, "fa");
  content_sync::apply_games_layout(w.targets(), w.paths, state, parse(game_list(2, {"gamma"})), 2, "fa");
  EXPECT_EQ(w.config(), before);
  EXPECT_EQ(w.sink->count("config"), 3u);
}

}  // namespace
