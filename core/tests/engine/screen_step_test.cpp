// Recognising the game screen through a scripted page script: the script load and its retries, the user's page
// choices, the check of a shown page (same, present, read, hold, reread, dark frames), "ended" on a page change, and
// the menu screens followed region by region. Each test is a timeline on the fake clock, one row a pass, each row
// asserting which page functions were called and what the pass emitted.

#include "engine/screen_step.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/writer.h"
#include "ocr/engines.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassLog;
using engine_test::PassRow;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Recognisers are only compared by address here.
const ocr::OcrEngines kPassReader;
const ocr::OcrEngines kPageReader;

std::string reader_name(const ocr::OcrEngines* r) {
  if (r == nullptr) return "-";
  if (r == &kPassReader) return "pass";
  if (r == &kPageReader) return "page";
  return "?";
}

// A page script whose page functions answer from tables the test sets per pass, each call logged as
// "<page>.<function>(<recogniser>)", a read also with its argument.
struct ScriptedScript final : engine::PageScripts {
  ScriptedScript(std::shared_ptr<PassLog> l, std::vector<engine::ScriptPage> p) : log(std::move(l)), list(std::move(p)) {}
  std::shared_ptr<PassLog> log;
  std::vector<engine::ScriptPage> list;
  std::string from = "built in";
  std::set<std::string> off;                              // pages switched off
  std::set<std::pair<std::string, std::string>> defines;  // (page, function) beyond present, read and same
  std::map<std::string, json::Value> present;             // missing: null
  std::map<std::string, bool> same;                       // missing: the call fails
  std::map<std::string, screens::ScreenLayout> read;      // missing: nothing to show
  std::map<std::string, screens::ScreenLayout> reread;
  int publishes = 0;

  void note(std::string_view page, std::string_view function, const ocr::OcrEngines* r, std::string more = {}) {
    log->add(std::string(page) + "." + std::string(function) + "(" + reader_name(r) + ")" + more);
  }

  const std::vector<engine::ScriptPage>& pages() const override { return list; }
  std::string source() const override { return from; }
  std::uint64_t version() const override { return 1; }
  std::optional<engine::ScriptPage> find_page(std::string_view page) const override {
    for (const auto& p : list) {
      if (p.id == page) return p;
    }
    return std::nullopt;
  }
  bool has_page(std::string_view page) const override { return find_page(page).has_value(); }
  bool page_has_function(std::string_view page, std::string_view function) const override {
    return defines.count({std::string(page), std::string(function)}) != 0;
  }
  bool page_enabled(const config::ProfileOpts&, const engine::ScriptPage& page) const override {
    return off.count(page.id) == 0;
  }
  void publish_switch_states(const config::ProfileOpts&) override { ++publishes; }
  std::optional<json::Value> call_page_function(std::string_view page, std::string_view function,
                                                const capture::CapturedFrame&, const ocr::OcrEngines* r,
                                                const json::Value& argument) override {
    note(page, function, r, " " + json::to_string(argument));
    return std::nullopt;
  }
  std::optional<json::Value> page_present(std::string_view page, const capture::CapturedFrame&,
                                          const ocr::OcrEngines* r) override {
    note(page, "present", r);
    auto it = present.find(std::string(page));
    if (it == present.end() || it->second.is_null()) return std::nullopt;
    return it->second;
  }
  std::optional<screens::ScreenLayout> read_page(std::string_view page, const capture::CapturedFrame&,
                                                 const ocr::OcrEngines* r, const json::Value& argument) override {
    note(page, "read", r, " " + json::to_string(argument));
    auto it = read.find(std::string(page));
    if (it == read.end()) return std::nullopt;
    return it->second;
  }
  std::optional<screens::ScreenLayout> reread_page(std::string_view page, const capture::CapturedFrame&,
                                                   const ocr::OcrEngines* r, const screens::ScreenLayout&) override {
    note(page, "reread", r);
    auto it = reread.find(std::string(page));
    if (it == reread.end()) return std::nullopt;
    return it->second;
  }
  base::Result<bool> call_same(std::string_view page, const capture::CapturedFrame&, const ocr::OcrEngines* r,
                               const screens::ScreenLayout&) override {
    note(page, "same", r);
    auto it = same.find(std::string(page));
    if (it == same.end()) return base::Error("same failed");
    return it->second;
  }
  std::optional<screens::ScreenLayout> result_to_layout(std::string_view, std::string_view,
                                                        const capture::CapturedFrame&, const json::Value&) override {
    return std::nullopt;
  }
};

// Loads the game's script from a table ("load <game>"); a game without an entry fails to load.
struct ScriptedHost final : engine::PageScriptHost {
  explicit ScriptedHost(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  std::map<std::string, std::shared_ptr<ScriptedScript>> scripts;
  std::uint64_t gen = 7;

  std::shared_ptr<engine::PageScripts> load_script(std::string_view game, const std::filesystem::path&) override {
    log->add("load " + std::string(game));
    auto it = scripts.find(std::string(game));
    return it == scripts.end() ? nullptr : it->second;
  }
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> script_paths(
      const std::filesystem::path& dir, std::string_view game) const override {
    const std::string name = "pages-" + std::string(game) + ".js";
    return std::pair{dir / name, dir / (name + ".sig")};
  }
  std::uint64_t generation() const override { return gen; }
  const ocr::OcrEngines* recognizer_for_page(const engine::PageScripts&, std::string_view,
                                             const ocr::OcrEngines*) const override {
    return &kPageReader;
  }
};

// The region tests: a region "moves" when its rectangle's x is listed; the content region shows `content`.
struct ScriptedScreens final : engine::ScreensModule {
  explicit ScriptedScreens(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  bool dark = false;
  std::set<double> moved;
  screens::Look content;
  std::vector<screens::Rect> content_rects;  // where region_same looked

  bool frame_is_dark(const screens::FrameView&) override { return dark; }
  bool region_matches(const screens::FrameView&, const screens::Rect& rect, const screens::Look& look) override {
    return look.empty() || moved.count(rect.x) == 0;
  }
  bool region_same(const screens::FrameView&, const screens::Rect& rect, const screens::Look& look) override {
    content_rects.push_back(rect);
    return !look.empty() && look != content;
  }
  void match_rows(const screens::FrameView&, screens::ScreenLayout&, const screens::ScreenLayout&) override {
    log->add("match_rows");
  }
  // What the new read lacks is taken from the shown layout (here: the reason text).
  void layout_changed(screens::ScreenLayout& fresh, const screens::ScreenLayout& shown) override {
    if (fresh.reason_en.empty()) fresh.reason_en = shown.reason_en;
  }
};

engine::ScriptPage page(std::string id, std::uint64_t hold_ms = 0, std::uint64_t reread_ms = 0, bool dark = false) {
  return engine::ScriptPage{std::move(id), hold_ms, reread_ms, dark, false};
}

screens::ScreenLayout layout(std::string id, std::string title = "T") {
  screens::ScreenLayout l;
  l.id = std::move(id);
  l.title_en = std::move(title);
  return l;
}

screens::MenuText menu_text(std::string en, std::string ar, double x, bool item = true) {
  screens::MenuText t;
  t.en = std::move(en);
  t.ar = std::move(ar);
  t.rect = {x, 0.5, 0.1, 0.05};
  t.item = item;
  t.sample = {1, 2, 3};
  return t;
}

// A menu layout: a tab bar of two labels (x 0.1 selected, x 0.2), items at x 0.31 and 0.32, a heading at 0.33, a
// button bar at x 0.9 and the content picture {10}.
screens::ScreenLayout menu_layout(std::string tab = "Map", std::string item = "Resume") {
  screens::ScreenLayout l = layout("menu");
  l.follow = "menu";
  screens::Label a;
  a.en = tab;
  a.rect = {0.1, 0.1, 0.1, 0.05};
  a.selected = true;
  a.sample = {4};
  screens::Label b = a;
  b.en = "Brief";
  b.rect.x = 0.2;
  b.selected = false;
  l.labels = {a, b};
  l.menu = {menu_text(item, "ar " + item, 0.31), menu_text("Quit", "ar Quit", 0.32),
            menu_text("Heading", "ar Heading", 0.33, false)};
  l.content_rect = screens::Rect{0.3, 0.2, 0.5, 0.6};
  l.buttons_rect = screens::Rect{0.9, 0.9, 0.1, 0.05};
  l.buttons_sample = {5};
  l.content_sample = {10};
  return l;
}

class ScreenStep : public ::testing::Test {
 protected:
  ScreenStep() {
    ocr::reset_page_recognizers_for_tests();
    auto& context = *h.engine->setup.context;
    context.seams.page_scripts = host;
    context.seams.screens = screens;
    h.steps->does["recognise_screen"] = [](engine::PassRun& r) { engine::recognise_shown_screen(r); };
    h.steps->does["page_change"] = [](engine::PassRun& r) { engine::tell_ended_page(r); };
    // The screen showing stands in as: the candidate becomes the shown screen.
    h.steps->does["new_screen"] = [this](engine::PassRun& r) {
      if (!r.candidate) return;
      h.log->add("shown " + r.candidate->id + " " + r.candidate->title_en);
      r.state.shown_screen = r.candidate;
    };
    h.start();
  }
  ~ScreenStep() override { ocr::reset_page_recognizers_for_tests(); }

  std::shared_ptr<ScriptedScript> script(const std::string& game, std::vector<engine::ScriptPage> pages) {
    auto s = std::make_shared<ScriptedScript>(h.log, std::move(pages));
    host->scripts[game] = s;
    return s;
  }

  // One pass after `ms` on the clock: the calls and events it made (steps, layout keys, worker messages left out).
  Strings pass(long long ms = 0, PassRow row = PassRow()) {
    h.run(row.after(milliseconds(ms)).reading_with(&kPassReader));
    Strings out;
    for (auto& l : h.log->take()) {
      if (l.rfind("step ", 0) == 0 || l.rfind("layouts ", 0) == 0 || l.rfind("cover ", 0) == 0 ||
          l.rfind("job ", 0) == 0 || l.rfind("read ", 0) == 0) {
        continue;
      }
      out.push_back(l);
    }
    return out;
  }

  void play_game(const std::string& game) {
    h.edit([&](config::Config& c) {
      c.profile = game;
      c.server_games = {game};
    });
  }

  PassHarness h;
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>(h.log);
  std::shared_ptr<ScriptedScreens> screens = std::make_shared<ScriptedScreens>(h.log);
};

// ---- Loading the script ----

TEST_F(ScreenStep, AGameSwitchReloadsAtOnceAndEveryLoadEmptiesTheMenuCache) {
  script("gta6", {page("a")});
  play_game("rdr3");
  EXPECT_EQ(pass(), (Strings{"load rdr3"}));  // fails: no script for rdr3
  EXPECT_EQ(pass(100), Strings{});            // no file, no change: no retry
  h.state().menu_cache.push_back(engine::MenuCacheEntry{"a/", {}, {}});
  play_game("gta6");
  EXPECT_EQ(pass(100), (Strings{"load gta6", "a.present(pass)"}));  // right after the failed load
  EXPECT_TRUE(h.state().menu_cache.empty());
  EXPECT_EQ(h.state().script_load_attempts, 0u);
  h.state().menu_cache.push_back(engine::MenuCacheEntry{"a/", {}, {}});
  host->gen = 8;  // a script installed or removed
  EXPECT_EQ(pass(100), (Strings{"load gta6", "a.present(pass)"}));
  EXPECT_TRUE(h.state().menu_cache.empty());
  EXPECT_EQ(pass(100), (Strings{"a.present(pass)"}));  // loaded: no reload
}

TEST_F(ScreenStep, AFailedLoadIsRetriedOnlyWhileADownloadedFileExistsThreeTimesThirtySecondsApart) {
  EXPECT_EQ(pass(), (Strings{"load gta6"}));
  EXPECT_EQ(pass(60'000), Strings{});  // no downloaded file: never retried
  std::ofstream(h.dir / "pages-gta6.js") << "// pages-version: 50\n";
  const std::pair<long long, Strings> rows[] = {
      {0, {"load gta6"}},    // 30 s and more since the first attempt
      {29'999, {}},          //
      {1, {"load gta6"}},    // second retry
      {30'000, {"load gta6"}},  // third
      {30'000, {}},          // no fourth
      {300'000, {}},
  };
  for (const auto& [ms, calls] : rows) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(pass(ms), calls);
  }
  EXPECT_EQ(h.state().script_load_attempts, 3u);
  play_game("rdr3");  // a game switch loads and restarts the count
  EXPECT_EQ(pass(), (Strings{"load rdr3"}));
  EXPECT_EQ(h.state().script_load_attempts, 0u);
}

TEST_F(ScreenStep, TheDebugLineNamesTheSourceAndQuotesThePageIds) {
  Strings lines;
  h.engine->setup.context->debug.debug = true;
  h.engine->setup.context->debug.line = [&](std::string_view l) { lines.emplace_back(l); };
  script("gta6", {page("a"), page("b\n\"x\"")})->from = "downloaded";
  pass();
  EXPECT_EQ(lines, (Strings{R"([pages] gta6 script (downloaded): ["a", "b\n\"x\""])"}));
  h.engine->setup.context->debug.debug = false;
  host->gen = 9;
  pass();
  EXPECT_EQ(lines.size(), 1u);
}

// ---- The user's choices ----

TEST_F(ScreenStep, ChoicesReachTheRecognisersAndOnlyEnabledPagesAreTriedInTheScriptsOrder) {
  auto s = script("gta6", {page("c"), page("a"), page("b")});
  s->off = {"a"};
  h.edit([](config::Config& c) { c.readers = {{"c", "system"}}; });
  EXPECT_EQ(pass(), (Strings{"load gta6", "c.present(pass)", "b.present(pass)"}));
  EXPECT_EQ(s->publishes, 1);
  // the stored preferences name the system reader for page "c"
  (void)ocr::recognizer_for_pages(ocr::OcrEngines{}, {"c"});
  EXPECT_EQ(ocr::page_reader_mark(), 1);

  // "present" false is no; any other answer is read with the page's recogniser; the first layout wins
  s->present = {{"c", json::Value(false)}, {"b", json::Value(3)}};
  s->read["b"] = layout("b");
  EXPECT_EQ(pass(), (Strings{"c.present(pass)", "b.present(pass)", "b.read(page) 3", "shown b T"}));
  EXPECT_EQ(s->publishes, 2);
}

// ---- A shown page ----

TEST_F(ScreenStep, ASwitchedOffPageIsClearedAndAnotherFoundInTheSamePass) {
  auto s = script("gta6", {page("a"), page("b")});
  s->defines = {{"a", "ended"}};
  s->present = {{"a", json::Value(true)}};
  s->read["a"] = layout("a");
  EXPECT_EQ(pass(), (Strings{"load gta6", "a.present(pass)", "a.read(page) true", "shown a T"}));
  s->off = {"a"};
  s->present = {{"b", json::Value("x")}};
  s->read["b"] = layout("b");
  EXPECT_EQ(pass(), (Strings{"event screen null", "b.present(pass)", "b.read(page) \"x\"", "a.ended(-) null",
                             "shown b T"}));
  // every page off: the screen goes and nothing is looked for
  s->off = {"a", "b"};
  EXPECT_EQ(pass(), (Strings{"event screen null"}));
  EXPECT_EQ(pass(), Strings{});
}

TEST_F(ScreenStep, WithoutHoldOrRereadAPageThatIsNotTheSameIsReadAgainOrCleared) {
  auto s = script("gta6", {page("a")});
  s->present = {{"a", json::Value(1)}};
  s->read["a"] = layout("a", "one");
  pass();
  s->same = {{"a", true}};
  EXPECT_EQ(pass(1000), (Strings{"a.same(pass)"}));
  s->same = {{"a", false}};
  s->present = {{"a", json::Value(false)}};  // false is still an answer here
  s->read["a"] = layout("a", "two");
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)", "a.present(pass)", "a.read(page) false", "shown a two"}));
  s->same.clear();  // a failed "same" counts as false
  s->read.clear();
  // no layout: cleared, and nothing else is looked for in that pass
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)", "a.present(pass)", "a.read(page) false", "event screen null"}));
  ASSERT_TRUE(h.state().shown_screen == std::nullopt);
  s->present = {{"a", json::Value(1)}};
  s->read["a"] = layout("a", "three");
  EXPECT_EQ(pass(10), (Strings{"a.present(pass)", "a.read(page) 1", "shown a three"}));
  s->present.clear();  // no answer: cleared
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)", "a.present(pass)", "event screen null"}));
}

TEST_F(ScreenStep, HoldKeepsAPageThatStoppedAnsweringForItsTimeAndASameInBetweenStartsItAfresh) {
  auto s = script("gta6", {page("a", 1500)});
  s->present = {{"a", json::Value(true)}};
  s->read["a"] = layout("a");
  pass();
  s->present.clear();
  const struct {
    long long ms;
    bool same;
    Strings calls;
  } rows[] = {
      {100, false, {"a.same(pass)"}},                       // first failure at t
      {1500, false, {"a.same(pass)"}},                      // t + 1.5 s: not more than hold_ms
      {100, true, {"a.same(pass)"}},                        // answers again: the wait starts afresh from here
      {1000, false, {"a.same(pass)"}},                      // 1 s after the last "same"
      {500, false, {"a.same(pass)"}},                       // 1.5 s
      {1, false, {"a.same(pass)", "event screen null"}},  // more than 1.5 s
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ms);
    s->same = {{"a", r.same}};
    EXPECT_EQ(pass(r.ms), r.calls);
  }
  EXPECT_FALSE(h.state().last_seen_same);
}

TEST_F(ScreenStep, APageThatEndsWhenDarkGoesAtOnceOnADarkFrame) {
  auto s = script("gta6", {page("a", 60'000, 0, true), page("b", 60'000)});
  s->present = {{"a", json::Value(true)}};
  s->read["a"] = layout("a");
  pass();
  s->present.clear();
  screens->dark = true;
  s->same = {{"a", true}};
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)"}));  // still the same: a dark frame does not matter
  s->same = {{"a", false}};
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)", "event screen null"}));
  EXPECT_FALSE(h.state().last_seen_same);

  // a page without the flag waits out its hold on a dark frame
  s->present = {{"b", json::Value(true)}};
  s->read["b"] = layout("b");
  EXPECT_EQ(pass(10), (Strings{"a.present(pass)", "b.present(pass)", "b.read(page) true", "shown b T"}));
  s->present.clear();
  EXPECT_EQ(pass(10), (Strings{"b.same(pass)"}));
}

TEST_F(ScreenStep, RereadEveryTwoSecondsKeepsWhatTheNewReadLacks) {
  auto s = script("gta6", {page("a", 0, 2000)});
  s->present = {{"a", json::Value(true)}};
  screens::ScreenLayout first = layout("a", "one");
  first.reason_en = "Mission failed";
  s->read["a"] = first;
  EXPECT_EQ(pass(), (Strings{"load gta6", "a.present(pass)", "a.read(page) true", "shown a one"}));
  s->same = {{"a", true}};
  s->read["a"] = layout("a", "two");  // without the reason
  // the first pass reads at once (last read starts 10 s back), then every 2 s
  EXPECT_EQ(pass(100), (Strings{"a.same(pass)", "a.present(pass)", "a.read(page) true", "shown a two"}));
  EXPECT_EQ(h.state().shown_screen->reason_en, "Mission failed");
  EXPECT_EQ(pass(1999), (Strings{"a.same(pass)"}));
  s->read["a"] = layout("a", "three");
  EXPECT_EQ(pass(1), (Strings{"a.same(pass)", "a.present(pass)", "a.read(page) true", "shown a three"}));
  EXPECT_EQ(h.state().shown_screen->reason_en, "Mission failed");
  s->present.clear();  // not present: the screen stays
  EXPECT_EQ(pass(2000), (Strings{"a.same(pass)", "a.present(pass)"}));
  EXPECT_EQ(h.state().shown_screen->title_en, "three");
  EXPECT_EQ(pass(1000), (Strings{"a.same(pass)"}));  // the failed reread counts as a read
}

TEST_F(ScreenStep, EndedIsCalledOncePerPageChangeAndOnceWhenTheScreenGoes) {
  auto s = script("gta6", {page("a"), page("b")});
  s->defines = {{"a", "ended"}, {"b", "ended"}};
  s->present = {{"a", json::Value(true)}};
  s->read["a"] = layout("a");
  pass();
  s->same = {{"a", false}};
  s->present.clear();
  EXPECT_EQ(pass(10), (Strings{"a.same(pass)", "a.present(pass)", "event screen null", "a.ended(-) null"}));
  EXPECT_EQ(pass(10), (Strings{"a.present(pass)", "b.present(pass)"}));  // once
  s->present = {{"b", json::Value(true)}};
  s->read["b"] = layout("b");
  EXPECT_EQ(pass(10), (Strings{"a.present(pass)", "b.present(pass)", "b.read(page) true", "shown b T"}));
  s->off = {"b"};
  EXPECT_EQ(pass(10), (Strings{"event screen null", "a.present(pass)", "b.ended(-) null"}));
  EXPECT_EQ(pass(10), (Strings{"a.present(pass)"}));
}

// ---- Menus ----

class MenuScreen : public ScreenStep {
 protected:
  MenuScreen() {
    s = script("gta6", {page("menu")});
    s->defines = {{"menu", "reread"}};
    pass();  // loaded
    show(menu_layout());
    s->same = {{"menu", true}};
    screens->content = {10};
  }
  // The menu as the screen showing leaves it, with the last read at that moment.
  void show(screens::ScreenLayout l) {
    h.state().shown_screen = std::move(l);
    h.state().last_read = h.clock.steady();
  }
  std::shared_ptr<ScriptedScript> s;
};

TEST_F(MenuScreen, AnUnchangedTranslatedMenuCallsOnlySameUntilThreeSecondsHavePassed) {
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)"}));
  EXPECT_EQ(pass(2800), (Strings{"menu.same(pass)"}));  // 2.9 s: 2 whole seconds
  s->reread["menu"] = menu_layout();
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "menu.reread(page)", "shown menu T"}));  // 3 s: read again
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)"}));
}

TEST_F(MenuScreen, MissingTranslationsOrPendingTextsHandACopyOn) {
  screens::ScreenLayout l = menu_layout();
  l.menu[1].ar.clear();
  show(l);
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "shown menu T"}));
  show(menu_layout());
  h.state().texts_pending = true;
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "shown menu T"}));
  h.state().texts_pending = false;
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)"}));
}

TEST_F(MenuScreen, ARememberedStateComesBackWithoutAReadAndANewOneIsReadAtMostOnceASecond) {
  screens::MenuText remembered = menu_text("Settings", "ar Settings", 0.31);
  h.state().menu_cache = {engine::MenuCacheEntry{"menu/Map", {20}, {remembered}},
                          engine::MenuCacheEntry{"menu/Map", {10}, {}}};
  h.state().last_menu_reread = h.clock.steady() - milliseconds(1500);

  // the content now shows a remembered state: its items, no read
  screens->content = {20};
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "shown menu T"}));
  ASSERT_EQ(h.state().shown_screen->menu.size(), 1u);
  EXPECT_EQ(h.state().shown_screen->menu[0].en, "Settings");
  EXPECT_EQ(h.state().shown_screen->content_sample, (screens::Look{20}));
  EXPECT_EQ(screens->content_rects.back(), (screens::Rect{0.3, 0.2, 0.5, 0.6}));

  // back to the first state: the first entry no longer matches the frame, the second does
  screens->content = {10};
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "shown menu T"}));
  EXPECT_TRUE(h.state().shown_screen->menu.empty());

  // a state not seen before, more than 1 s after the last menu reread: read again in this pass
  screens->content = {30};
  screens::ScreenLayout fresh = menu_layout("Map", "Online");
  fresh.content_sample = {30};
  s->reread["menu"] = fresh;
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "menu.reread(page)", "shown menu T"}));
  // a second change within that second waits for the second to pass
  screens->content = {40};
  fresh.content_sample = {40};
  s->reread["menu"] = fresh;
  EXPECT_EQ(pass(500), (Strings{"menu.same(pass)"}));
  EXPECT_EQ(pass(499), (Strings{"menu.same(pass)"}));
  EXPECT_EQ(pass(1), (Strings{"menu.same(pass)", "menu.reread(page)", "shown menu T"}));
}

TEST_F(MenuScreen, AnEmptyRereadKeepsTheMenuAndIsRetriedHalfASecondLater) {
  h.state().last_menu_reread = h.clock.steady() - milliseconds(5000);
  screens->content = {30};
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "menu.reread(page)"}));
  EXPECT_EQ(h.state().shown_screen->menu.size(), 3u);
  EXPECT_EQ(pass(400), (Strings{"menu.same(pass)"}));  // 2.9 s against the 3 s rule, within the second
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "menu.reread(page)"}));  // 0.5 s later: 3 s
  // without a "reread" function the page is asked "present" and read
  s->defines.clear();
  s->present = {{"menu", json::Value(true)}};
  EXPECT_EQ(pass(500), (Strings{"menu.same(pass)", "menu.present(pass)", "menu.read(page) true"}));
}

TEST_F(MenuScreen, AChangedStructureTrimsTheMenuOrReadsItAgain) {
  // a moved label: the moved menu texts go, read again at the next pass through present and read
  screens->moved = {0.2, 0.32};
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "shown menu T"}));
  ASSERT_EQ(h.state().shown_screen->menu.size(), 2u);
  EXPECT_EQ(h.state().shown_screen->menu[1].en, "Heading");
  s->present = {{"menu", json::Value(true)}};
  s->read["menu"] = menu_layout("Map", "Online");
  EXPECT_EQ(pass(10), (Strings{"menu.same(pass)", "menu.present(pass)", "menu.read(page) true", "shown menu T"}));

  // a moved menu text with the labels in place: read again (rows matched while a hold is set) or, without a read,
  // only the texts that are not items go, retried 0.2 s later
  screens->moved = {0.31, 0.33};
  show(menu_layout());
  s->list = {page("menu", 700)};
  s->reread["menu"] = menu_layout("Map", "Online");
  EXPECT_EQ(pass(10), (Strings{"menu.same(pass)", "menu.reread(page)", "match_rows", "shown menu T"}));
  show(menu_layout());
  s->reread.clear();
  EXPECT_EQ(pass(10), (Strings{"menu.same(pass)", "menu.reread(page)", "shown menu T"}));
  ASSERT_EQ(h.state().shown_screen->menu.size(), 2u);
  EXPECT_EQ(h.state().shown_screen->menu[0].en, "Resume");  // an item stays even though it moved
  show(menu_layout());
  h.state().last_read = h.clock.steady() - milliseconds(2800);
  screens->moved.clear();
  EXPECT_EQ(pass(199), (Strings{"menu.same(pass)"}));
  EXPECT_EQ(pass(1), (Strings{"menu.same(pass)", "menu.reread(page)"}));
}

TEST_F(MenuScreen, WithoutRectanglesTheWholeFrameIsWatchedAndNoBarCounts) {
  screens::ScreenLayout l = menu_layout();
  l.content_rect.reset();
  l.buttons_rect.reset();
  l.buttons_sample.clear();
  show(l);
  screens->moved = {0.0};  // the empty rectangle would count as moved if its empty pattern were not a match
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)"}));
  EXPECT_EQ(screens->content_rects.back(), (screens::Rect{0.0, 0.0, 1.0, 1.0}));
  // a bar pattern at a moved place counts
  l.buttons_rect = screens::Rect{0.9, 0.9, 0.1, 0.05};
  l.buttons_sample = {5};
  show(l);
  screens->moved = {0.9};
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "menu.reread(page)", "shown menu T"}));
}

TEST_F(MenuScreen, AMenuThatStopsAnsweringGoesAtOnceOrAfterItsHold) {
  s->same.clear();  // fails
  EXPECT_EQ(pass(100), (Strings{"menu.same(pass)", "event screen null"}));

  s->list = {page("menu", 700)};
  show(menu_layout());
  s->same = {{"menu", false}};
  const std::pair<long long, Strings> rows[] = {
      {100, {"menu.same(pass)"}},  // first failure
      {400, {"menu.same(pass)"}},
      {300, {"menu.same(pass)"}},  // 0.7 s: not more
      {1, {"menu.same(pass)", "event screen null"}},
  };
  for (const auto& [ms, calls] : rows) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(pass(ms), calls);
  }
  EXPECT_FALSE(h.state().last_seen_same);
}

}  // namespace
