// Showing a recognised screen and the button bar beside it: the menu items' translation rules, the carry-over from
// the shown screen and the menu cache, the first showing and the comparison with the shown screen, and the buttons
// of the "alongside" pages as a timeline on the fake clock, one row a pass.

#include "engine/screen_show.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "json/writer.h"
#include "engine/text_sizes.h"
#include "memory/keys.h"
#include "ocr/text_tests.h"
#include "memory/memory.h"
#include "screens/layout_json.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassLog;
using engine_test::PassRow;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Alongside pages answering "present" and "read" from tables, each call logged.
struct ButtonsScript final : engine::PageScripts {
  explicit ButtonsScript(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  std::vector<engine::ScriptPage> list;
  std::map<std::string, json::Value> present;
  std::map<std::string, screens::ScreenLayout> read;

  const std::vector<engine::ScriptPage>& pages() const override { return list; }
  std::string source() const override { return "built in"; }
  std::uint64_t version() const override { return 3; }
  std::optional<engine::ScriptPage> find_page(std::string_view) const override { return std::nullopt; }
  bool has_page(std::string_view) const override { return true; }
  bool page_has_function(std::string_view, std::string_view) const override { return false; }
  bool page_enabled(const config::ProfileOpts&, const engine::ScriptPage&) const override { return true; }
  void publish_switch_states(const config::ProfileOpts&) override {}
  std::optional<json::Value> call_page_function(std::string_view, std::string_view, const capture::CapturedFrame&,
                                                const ocr::OcrEngines*, const json::Value&) override {
    return std::nullopt;
  }
  std::optional<json::Value> page_present(std::string_view page, const capture::CapturedFrame&,
                                          const ocr::OcrEngines*) override {
    auto it = present.find(std::string(page));
    if (it == present.end() || it->second.is_null()) return std::nullopt;
    return it->second;
  }
  std::optional<screens::ScreenLayout> read_page(std::string_view page, const capture::CapturedFrame&,
                                                 const ocr::OcrEngines*, const json::Value& argument) override {
    log->add(std::string(page) + ".read " + json::to_string(argument));
    auto it = read.find(std::string(page));
    if (it == read.end()) return std::nullopt;
    return it->second;
  }
  std::optional<screens::ScreenLayout> reread_page(std::string_view, const capture::CapturedFrame&,
                                                   const ocr::OcrEngines*, const screens::ScreenLayout&) override {
    return std::nullopt;
  }
  base::Result<bool> call_same(std::string_view, const capture::CapturedFrame&, const ocr::OcrEngines*,
                               const screens::ScreenLayout&) override {
    return true;
  }
  std::optional<screens::ScreenLayout> result_to_layout(std::string_view, std::string_view,
                                                        const capture::CapturedFrame&, const json::Value&) override {
    return std::nullopt;
  }
};

// The built-in words and phrases from tables; the region tests fail for rectangles whose x is listed; the word list
// logs what it was asked.
struct WordScreens final : engine::ScreensModule {
  explicit WordScreens(std::shared_ptr<PassLog> l) : log(std::move(l)) {}
  std::shared_ptr<PassLog> log;
  std::map<std::string, std::pair<std::string, std::string>> words;
  std::map<std::string, std::string> phrases;
  std::set<double> moved;
  bool content_changed = false;

  std::optional<std::pair<std::string, std::string>> closest_known_word(std::string_view text) override {
    log->add("word " + std::string(text));
    auto it = words.find(std::string(text));
    if (it == words.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> read_layout_items(std::string_view text) override {
    auto it = phrases.find(std::string(text));
    if (it == phrases.end()) return std::nullopt;
    return it->second;
  }
  bool region_matches(const screens::FrameView&, const screens::Rect& rect, const screens::Look&) override {
    return moved.count(rect.x) == 0;
  }
  bool region_same(const screens::FrameView&, const screens::Rect&, const screens::Look&) override {
    return content_changed;
  }
  bool texts_similar(std::string_view a, std::string_view b) override { return a == b; }
};

screens::MenuText item(std::string en, double x = 0.3, double y = 0.5, std::string ar = {}) {
  screens::MenuText t;
  t.en = std::move(en);
  t.ar = std::move(ar);
  t.rect = {x, y, 0.2, 0.04};
  t.item = true;
  return t;
}

screens::MenuText text(std::string en) {
  screens::MenuText t = item(std::move(en));
  t.item = false;
  return t;
}

class ScreenShow : public ::testing::Test {
 protected:
  ScreenShow() {
    auto& context = *h.engine->setup.context;
    context.seams.screens = screens;
    script->list = {engine::ScriptPage{"bar", 0, 0, false, true}, engine::ScriptPage{"main", 0, 0, false, false},
                    engine::ScriptPage{"bar2", 0, 0, false, true}};
    h.steps->does["recognise_screen"] = [this](engine::PassRun& r) {
      r.state.page_scripts = with_script ? script : nullptr;
      if (next) r.candidate = std::exchange(next, std::nullopt);
    };
    h.steps->does["new_screen"] = [](engine::PassRun& r) { engine::show_new_screen(r); };
    h.steps->does["buttons"] = [](engine::PassRun& r) { engine::buttons_step(r); };
    h.edit([](config::Config& c) { c.target_lang = "ar"; });
    h.start();
    pass();  // the first pass takes the target language (and empties the menu translations)
  }

  Strings pass(long long ms = 0, std::optional<screens::ScreenLayout> candidate = std::nullopt) {
    next = std::move(candidate);
    h.run(PassRow().after(milliseconds(ms)));
    Strings out;
    for (auto& l : h.log->take()) {
      if (l.rfind("step ", 0) == 0 || l.rfind("layouts ", 0) == 0 || l.rfind("read ", 0) == 0) continue;
      out.push_back(l);
    }
    return out;
  }

  void translations(std::map<std::string, std::string, std::less<>> texts) {
    h.engine->setup.shared->menu_translations.update([&](capture::MenuTranslations& t) { t.texts = std::move(texts); });
  }

  const screens::ScreenLayout& shown() { return *h.state().shown_screen; }

  std::vector<std::string> shown_ar() {
    std::vector<std::string> out;
    for (const auto& m : shown().menu) out.push_back(m.en + "=" + m.ar);
    return out;
  }

  PassHarness h;
  std::shared_ptr<WordScreens> screens = std::make_shared<WordScreens>(h.log);
  std::shared_ptr<ButtonsScript> script = std::make_shared<ButtonsScript>(h.log);
  bool with_script = false;
  std::optional<screens::ScreenLayout> next;
};

screens::ScreenLayout page(std::string id, std::vector<screens::MenuText> menu = {}) {
  screens::ScreenLayout l;
  l.id = std::move(id);
  l.menu = std::move(menu);
  return l;
}

// Each row: the item, what it ends with, and whether the built-in word list was asked.
TEST_F(ScreenShow, MenuItemRules) {
  screens->words = {{"Map", {"Map", "خريطة"}}, {"Four words long text", {"x", "never"}}};
  translations({{"Four words long text", "نص"}, {"<Back>", "رجوع"}, {"<Back", "رجوع"}, {"Quit game", "خروج"}});
  screens::MenuText fixed_own = item("Fixed", 0.3, 0.1, "ثابت");
  fixed_own.fixed = true;
  screens::MenuText fixed_empty = item("Copy me", 0.3, 0.15);
  fixed_empty.fixed = true;
  screens::MenuText secret = item("Account 1234", 0.6, 0.7);
  secret.private_ = true;
  screens::MenuText heading = text("Map");
  heading.heading = true;
  auto l = page("p", {text("Four words long text"), item("Map"), item("<Back>"), item("<Back"), fixed_own,
                      fixed_empty, secret, heading, item("Quit gane"), item("Unknown thing"), item("Unknown thinq")});
  const Strings log = pass(0, l);
  struct Row {
    std::string en, ar;
    bool asked;
  };
  const std::vector<Row> rows = {{"Four words long text", "نص", false},
                                 {"Map", "خريطة", true},
                                 {"<Back>", "< رجوع >", false},
                                 {"<Back", "رجوع", false},
                                 {"Fixed", "ثابت", false},
                                 {"Copy me", "Copy me", false},
                                 {"Map", "خريطة", true},
                                 {"Quit gane", "خروج", true},
                                 {"Unknown thing", "", true},
                                 {"Unknown thinq", "", true}};
  ASSERT_EQ(shown().menu.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(shown().menu[i].en, rows[i].en) << i;
    EXPECT_EQ(shown().menu[i].ar, rows[i].ar) << rows[i].en;
    const bool asked = std::count(log.begin(), log.end(), "word " + rows[i].en) != 0;
    EXPECT_EQ(asked, rows[i].asked) << rows[i].en;
  }
  const auto rects = h.engine->setup.shared->private_rects.get();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0][0], 0.6);
  // One "__menu" job for the unknown text, none for its look-alike; nothing more on the next visit.
  EXPECT_EQ(std::count(log.begin(), log.end(), "job __menu 1"), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& s) { return s.rfind("job __menu", 0) == 0; }), 1);
  EXPECT_EQ(h.state().requested, (std::set<std::string, std::less<>>{"Unknown thing"}));
  auto again = l;
  again.id = "q";
  const Strings second = pass(100, again);
  EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const auto& s) { return s.rfind("job __menu", 0) == 0; }),
            0);
  // A layout without items leaves the private rectangles alone.
  pass(100, page("r"));
  EXPECT_EQ(h.engine->setup.shared->private_rects.get().size(), 1u);
}

// The memory callback refuses a blank answer and one that drops a fixed term; other texts take the memory's answer.
// A menu item's own memory source keeps the blank answer.
TEST_F(ScreenShow, MemoryAnswers) {
  {
    auto m = h.engine->setup.memory->lock();
    const auto remember = [&](const std::string& en, const std::string& ar) {
      memory::add_entry(*m, memory::normalize_key(en), memory::Entry{en, ar, "deepl", std::nullopt, {}});
    };
    remember("Blank answer", "   ");
    remember("Buy it with GTA$100 now", "اشتر الآن");
    remember("Sell it for GTA$100 now", "بع مقابل GTA$100 الآن");
    remember("Plain words", "كلمات");
  }
  auto lookup = engine::memory_callback(h.engine->setup.memory);
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"Nothing remembered here", std::nullopt},
      {"Blank answer", std::nullopt},
      {"Buy it with GTA$100 now", std::nullopt},
      {"Sell it for GTA$100 now", "بع مقابل GTA$100 الآن"},
      {"Plain words", "كلمات"},
  };
  for (const auto& [en, want] : rows) EXPECT_EQ(lookup(en), want) << en;

  const Strings log = pass(0, page("p", {item("Blank answer"), item("Buy it with GTA$100 now"), item("Plain words")}));
  ASSERT_EQ(shown().menu.size(), 3u);
  EXPECT_EQ(shown().menu[0].ar, "   ");
  EXPECT_EQ(shown().menu[1].ar, "");  // refused: it loses the fixed term, so it is requested
  EXPECT_EQ(shown().menu[2].ar, "كلمات");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& l) { return l.rfind("job __menu", 0) == 0; }), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "job __menu 1"), 1);
}

// The similar-text test of the menu scans answers as the plain test does, at the 15 % edge and where
// lower-casing changes the length (the dotted capital I becomes two characters).
TEST(MenuTextSimilar, SameAnswersAsThePlainTest) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""},
      {"", "a"},
      {"Quit game", "Quit gane"},
      {"Options", "Optons"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopq"},    // 3 of 20 shorter: refused by length
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqr"},   // 2 of 20: compared
      {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrsx"},  // case only, one slip
      {"abcdefghijklmnopqrst", "abcdefghijklmnopxyz"},   // 3 edits in 20: exactly 15 %
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqxyz"},  // 3 edits in 20, same length
      {"abcdefghijklmnopqrst", "abcdefghijklmnwxyz"},    // 4 edits
      {"Pause menu", "Pause men"},
      {"ab", "ba"},
      {"a", "A"},
      {"\u0130stanbul", "istanbul"},
      {"\u0130\u0130\u0130\u0130\u0130\u0130", "i\u0307i\u0307i\u0307i\u0307i\u0307i\u0307"},
      {"Stra\u00dfe", "Strasse"},
      {"caf\u00e9 menu", "cafe menu"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(engine::similar_menu_text(a, b), ocr::similar_text(a, b)) << a << " / " << b;
    EXPECT_EQ(engine::similar_menu_text(b, a), ocr::similar_text(b, a)) << b << " / " << a;
  }
  // Texts of a few letters in both cases, each against a copy with 0 to 4 random edits: near the edges of both rules.
  std::mt19937 random(7);
  const std::string letters = "abAB c";
  int similar = 0;
  for (int n = 0; n < 4000; ++n) {
    std::string a;
    for (std::size_t k = 1 + random() % 30; k > 0; --k) a += letters[random() % letters.size()];
    std::string b = a;
    for (std::size_t e = random() % 5; e > 0; --e) {
      const std::size_t at = b.empty() ? 0 : random() % b.size();
      switch (random() % 3) {
        case 0: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), letters[random() % letters.size()]); break;
        case 1: if (!b.empty()) b.erase(at, 1); break;
        default: if (!b.empty()) b[at] = letters[random() % letters.size()]; break;
      }
    }
    const bool want = ocr::similar_text(a, b);
    similar += want;
    ASSERT_EQ(engine::similar_menu_text(a, b), want) << a << " / " << b;
  }
  EXPECT_GT(similar, 500);
  EXPECT_LT(similar, 3500);
}

TEST_F(ScreenShow, CarryOverFromTheShownMenu) {
  auto first = page("m", {item("Resume", 0.3, 0.5, "استئناف"), item("Resume", 0.305, 0.5, "ثاني"),
                          item("Options", 0.3, 0.6, "خيارات"), item("Quit", 0.3, 0.7, "خروج")});
  first.follow = "menu";
  first.menu[2].icons = {"a", "b"};
  first.menu[2].bg = "#000000";
  pass(0, first);
  ASSERT_EQ(shown_ar().size(), 4u);
  auto second = page("m", {item("Resume", 0.301, 0.505), item("Optons", 0.302, 0.6), item("Quit", 0.3, 0.72)});
  second.follow = "menu";
  second.title_en = "changed";
  second.menu[0].bg = "#FFFFFF";  // highlighted: keeps its own rectangle
  second.menu[1].icons = {"a"};
  second.menu[1].bg = "#000000";
  screens->moved = {};
  pass(100, second);
  ASSERT_EQ(shown().menu.size(), 3u);
  EXPECT_EQ(shown().menu[0].ar, "استئناف");  // the first of two close shown items
  EXPECT_EQ(shown().menu[0].rect.x, 0.301);
  EXPECT_EQ(shown().menu[1].ar, "خيارات");  // second search: similar text, enough icons
  EXPECT_EQ(shown().menu[1].en, "Optons");
  EXPECT_EQ(shown().menu[1].icons.size(), 2u);
  EXPECT_EQ(shown().menu[1].rect.x, 0.3);  // same background: the shown rectangle
  EXPECT_EQ(shown().menu[2].ar, "");       // moved by more than a quarter of its height

  // The second search copies the translation and icons only from an item with as many icons; the rest still comes.
  auto third = second;
  third.title_en = "third";
  third.follow.clear();  // no menu cache for this one
  third.menu = {item("Optons", 0.302, 0.6)};
  third.menu[0].icons = {"a", "b", "c"};
  third.menu[0].bg = "#000000";
  third.menu[0].right = false;
  auto& shown_options = h.state().shown_screen->menu[1];
  shown_options.right = true;
  pass(100, third);
  ASSERT_EQ(shown().menu.size(), 1u);
  EXPECT_EQ(shown().menu[0].ar, "");
  EXPECT_EQ(shown().menu[0].icons.size(), 3u);
  EXPECT_EQ(shown().menu[0].rect.x, 0.3);
  EXPECT_TRUE(shown().menu[0].right);
}

TEST_F(ScreenShow, MenuCacheRestoresAndDropsTheOldest) {
  auto full = page("m", {item("Resume", 0.3, 0.5, "استئناف"), item("Quit", 0.3, 0.6, "خروج")});
  full.follow = "menu";
  full.content_sample = {1};
  pass(0, full);
  ASSERT_EQ(h.state().menu_cache.size(), 1u);
  EXPECT_EQ(h.state().menu_cache[0].key, "m/");
  auto missed = full;
  missed.menu.pop_back();
  missed.title_en = "again";
  pass(100, missed);
  EXPECT_EQ(shown_ar(), (Strings{"Resume=استئناف", "Quit=خروج"}));
  ASSERT_EQ(h.state().menu_cache.size(), 1u);  // replaced in place
  EXPECT_EQ(h.state().menu_cache[0].items.size(), 2u);
  // A missed item whose region no longer matches stays away.
  screens->moved = {0.3};
  missed.title_en = "third";
  pass(100, missed);
  EXPECT_EQ(shown().menu.size(), 1u);
  screens->moved = {};
  for (int i = 0; i < 16; ++i) {
    auto other = full;
    other.id = "page" + std::to_string(i);
    pass(100, other);
  }
  ASSERT_EQ(h.state().menu_cache.size(), 16u);
  EXPECT_EQ(h.state().menu_cache.front().key, "page0/");
  EXPECT_EQ(h.state().menu_cache.back().key, "page15/");
}

TEST_F(ScreenShow, FirstShowingDropsTheLinesThenComparesAndSendsTheReason) {
  h.state().areas["a"].line_id = 5;
  h.state().areas["a"].sent_text = "old";
  h.state().areas["b"];
  h.state().job_counter = 10;
  engine::lock_text_size(h.state().text_sizes, "__title_pause@0", 0.04);
  auto l = page("pause");
  l.reason_en = "Mission failed";
  l.reason_line_h = 0.03;
  l.title = {0.1, 0.1, 0.5, 0.06};
  const Strings first = pass(0, l);
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[0].rfind("event screen {", 0), 0u) << first[0];
  // Areas a, b and the profile's subtitles take 11 to 13.
  EXPECT_EQ(std::count(first.begin(), first.end(), "job __screen_reason 14"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "cover gone a 0 5"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "cover reset 13"), 1);
  EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const auto& s) { return s.rfind("cover gone", 0) == 0; }), 1);
  EXPECT_EQ(h.state().areas["a"].sent_text, "");
  EXPECT_EQ(h.state().areas["a"].line_id, 0u);
  EXPECT_TRUE(h.engine->setup.shared->screen_shown);
  EXPECT_TRUE(h.engine->setup.shared->screen_layout.get().has_value());
  {
    base::MutexLock lock(h.engine->latest->m);
    EXPECT_EQ(h.engine->latest->numbers["a"], 11u);
    EXPECT_EQ(h.engine->latest->numbers["__screen_reason"], 14u);
  }
  EXPECT_TRUE(h.state().text_sizes.runs.count("__reason_pause@0") != 0);
  // The title took its locked size and moved down by half the height it lost.
  EXPECT_DOUBLE_EQ(shown().title.h, 0.04);
  EXPECT_DOUBLE_EQ(shown().title.y, 0.11);

  // The same candidate again: nothing.
  EXPECT_EQ(pass(100, shown()), Strings{});
  // A new title, same reason: "screen" without a job.
  auto retitled = shown();
  retitled.title_en = "Paused";
  const Strings retitled_log = pass(100, retitled);
  EXPECT_EQ(retitled_log[0].rfind("event screen {", 0), 0u);
  EXPECT_EQ(std::count_if(retitled_log.begin(), retitled_log.end(),
                          [](const auto& s) { return s.rfind("job __screen_reason", 0) == 0; }),
            0);
  // An empty reason: the value is reset to [] and nothing is sent.
  h.engine->setup.shared->screen_reason.set(json::Value("x"));
  auto no_reason = shown();
  no_reason.reason_en.clear();
  const Strings last = pass(100, no_reason);
  EXPECT_EQ(last.size(), 1u);
  EXPECT_EQ(json::to_string(h.engine->setup.shared->screen_reason.get()), "[]");
}

TEST_F(ScreenShow, TextsPendingWhenALayoutTextWasAsked) {
  auto l = page("p");
  l.title_en = "Unknown title words";
  const Strings log = pass(0, l);
  EXPECT_TRUE(h.state().texts_pending);
  EXPECT_EQ(std::count(log.begin(), log.end(), "job __menu 1"), 1);
  translations({{"Unknown title words", "عنوان"}});
  auto again = l;
  again.reason_en = "r";
  pass(100, again);
  EXPECT_FALSE(h.state().texts_pending);
  EXPECT_EQ(shown().title_ar, "عنوان");
}

screens::ScreenLayout bar(std::string en, std::string ar) {
  screens::ScreenLayout l;
  l.id = "bar";
  screens::Button b;
  b.en = std::move(en);
  b.ar = std::move(ar);
  l.buttons = {b};
  return l;
}

TEST_F(ScreenShow, ButtonsTimeline) {
  std::vector<std::string> debug;
  h.engine->setup.context->debug.debug = true;
  h.engine->setup.context->debug.line = [&](std::string_view s) { debug.emplace_back(s); };
  with_script = true;
  script->present["bar"] = json::Value("a");
  script->read["bar"] = bar("Back", "رجوع");
  const std::string shown_bar = "event buttons " + json::to_string(screens::layout_to_value(bar("Back", "رجوع")));
  EXPECT_EQ(pass(0), (Strings{"bar.read \"a\"", shown_bar}));
  EXPECT_EQ(debug, (Strings{"[page] alongside bar: [(\"Back\", \"رجوع\")]"}));
  EXPECT_EQ(pass(100), Strings{});  // two equal passes: nothing
  // Another answer within 300 ms of the read is not read.
  script->present["bar"] = json::Value("b");
  EXPECT_EQ(pass(100), Strings{});
  EXPECT_EQ(pass(100), (Strings{"bar.read \"b\""}));  // 300 ms: read, the same layout, nothing emitted
  // The timed reread at 700 ms with an equal layout: nothing.
  EXPECT_EQ(pass(700), (Strings{"bar.read \"b\""}));
  EXPECT_EQ(pass(700), Strings{});
  // Missing: under 350 ms nothing, from 350 ms "buttons" null.
  script->present.erase("bar");
  EXPECT_EQ(pass(100), Strings{});
  EXPECT_EQ(pass(349), Strings{});
  EXPECT_EQ(pass(1), (Strings{"event buttons null"}));
  EXPECT_FALSE(h.engine->setup.shared->buttons_shown);
  // A read that gives no layout is not repeated for 1.5 s.
  script->present["bar2"] = json::Value(true);
  EXPECT_EQ(pass(100), (Strings{"bar2.read true"}));
  EXPECT_EQ(pass(1499), Strings{});
  EXPECT_EQ(pass(1), (Strings{"bar2.read true"}));
}

TEST_F(ScreenShow, ButtonsStepAsideForAScreenWithButtons) {
  with_script = true;
  script->present["bar"] = json::Value("a");
  script->read["bar"] = bar("Back", "رجوع");
  pass(0);
  auto own = page("pause");
  own.buttons = bar("Select", "اختيار").buttons;
  const Strings with_own = pass(100, own);
  ASSERT_EQ(with_own.size(), 3u);
  EXPECT_EQ(with_own[0].rfind("event screen ", 0), 0u);
  EXPECT_EQ(with_own[1], "event buttons null");
  EXPECT_EQ(with_own[2], "cover reset 1");  // the first showing's
  // The screen goes: the kept buttons come back in the same pass.
  h.steps->does["recognise_screen"] = [this](engine::PassRun& r) {
    r.state.page_scripts = script;
    r.state.shown_screen.reset();
  };
  const Strings back = pass(100);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].rfind("event buttons {", 0), 0u);
  // No script: the kept buttons go with one null.
  with_script = false;
  h.steps->does["recognise_screen"] = [](engine::PassRun& r) { r.state.page_scripts = nullptr; };
  EXPECT_EQ(pass(100), (Strings{"event buttons null"}));
  EXPECT_EQ(pass(100), Strings{});
}

}  // namespace
