// The pass's area steps: which areas a pass reads, how their words are got, the phone filter and the stray letters,
// and the shaping of words into each area's text with its reading record.

#include "engine/area_step.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../ocr/fake_recognizer.h"
#include "config/defaults.h"
#include "config/normalize.h"
#include "engine/area_reading.h"
#include "memory/keys.h"
#include "engine/context.h"
#include "json/writer.h"
#include "memory/memory.h"
#include "ocr/engines.h"
#include "support.h"
#include "support/pass_harness.h"
#include "text/text.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;
using ocr::OcrWord;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

OcrWord word(std::string text, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
             std::uint32_t line = 0) {
  return OcrWord{std::move(text), x, y, w, h, line, 0};
}

// A grey picture, with rectangles painted in.
ocr::RgbaPicture picture(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  return ocr::RgbaPicture{std::vector<std::uint8_t>(std::size_t{w} * h * 4, grey), w, h};
}
void paint(ocr::RgbaPicture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
           std::uint8_t grey) {
  for (std::uint32_t y = y0; y < y0 + h && y < p.height; ++y)
    for (std::uint32_t x = x0; x < x0 + w && x < p.width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      px[0] = px[1] = px[2] = grey;
      px[3] = 255;
    }
}

Strings texts(const std::vector<OcrWord>& words) {
  Strings out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

// The "read <area> ..." lines of a log.
Strings reads(const Strings& log) {
  Strings out;
  for (const auto& l : log)
    if (l.rfind("read ", 0) == 0) out.push_back(l.substr(5));
  return out;
}

TEST(AreaWords, StrayLettersAndClockTimes) {
  struct Case {
    const char* text;
    bool stray;
  };
  for (const Case& c : {Case{"x", true}, Case{" Q ", true}, Case{"é", true}, Case{"a", false}, Case{"A", false},
                        Case{"I", false}, Case{"xy", false}, Case{"7", false}, Case{"", false}, Case{"©", false}}) {
    EXPECT_EQ(engine::is_stray_letter(c.text), c.stray) << c.text;
  }
  for (const char* yes : {"9:45", "12:30", "(10:05)", "0:00,"}) EXPECT_TRUE(engine::is_clock_time(yes)) << yes;
  for (const char* no : {"1:2", "123:45", "1:23:45", "12:3a", "1230", ":30", "a9:45b:"}) {
    EXPECT_FALSE(engine::is_clock_time(no)) << no;
  }
}

TEST(AreaWords, StrayLettersGoOnlyBesideALongerWord) {
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    Strings kept;
  };
  const std::vector<Case> cases = {
      {"x Press loses x", {word("Press", 30, 0, 50, 10), word("x", 0, 0, 10, 10)}, {"Press"}},
      {"I agree keeps both", {word("I", 0, 0, 5, 10), word("agree", 20, 0, 50, 10)}, {"I", "agree"}},
      {"x y keeps both", {word("x", 0, 0, 5, 10), word("y", 20, 0, 5, 10)}, {"x", "y"}},
      {"a one-word line is untouched", {word("x", 0, 0, 5, 10)}, {"x"}},
      {"both ends, per line",
       {word("Go", 0, 0, 20, 10), word("b", 30, 0, 5, 10), word("k", 0, 20, 5, 10, 1), word("now", 10, 20, 30, 10, 1)},
       {"Go", "now"}},
  };
  for (const Case& c : cases) {
    auto words = c.words;
    engine::drop_stray_letters(words);
    EXPECT_EQ(texts(words), c.kept) << c.name;
  }
}

TEST(AreaWords, InstructionBoxesShrinkAroundTheirMiddle) {
  std::vector<OcrWord> words = {word("a", 0, 10, 5, 2), word("b", 0, 10, 5, 10), word("c", 0, 10, 5, 0)};
  engine::shrink_word_boxes(words);
  EXPECT_EQ(words[0].h, 1u);  // round(1.4) = 1, below 2
  EXPECT_EQ(words[0].y, 10u);
  EXPECT_EQ(words[1].h, 7u);
  EXPECT_EQ(words[1].y, 11u);
  EXPECT_EQ(words[2].h, 1u);
}

TEST(AreaWords, PhoneFilterDropsFlatRowsAndWordsOnThePhone) {
  // A 200 x 100 picture at (1000, 500) in the frame.
  ocr::RgbaPicture p = picture(200, 100, 40);
  // Row 1 (y 10..20): bright letters on a dark backing, so the mean is well above the median.
  paint(p, 12, 12, 4, 6, 250);
  paint(p, 20, 12, 4, 6, 250);
  paint(p, 28, 12, 4, 6, 250);
  // Row 2 (y 60..70): a flat backing: mean equal to median.
  const std::vector<OcrWord> words = {word("Hi", 10, 10, 30, 10), word("flat", 10, 60, 30, 10),
                                      word("tiny", 150, 90, 2, 2)};
  // The third word's box gives 1 x 1 samples (t = 0): under 8 samples, it stays whatever its colours.
  auto kept = engine::keep_words_off_phone(words, p, 1000, 500, std::nullopt);
  EXPECT_EQ(texts(kept), Strings({"Hi", "tiny"}));

  // A phone whose right edge passes exactly through the first word's centre (1000 + 10 + 15 = 1025).
  kept = engine::keep_words_off_phone(words, p, 1000, 500, ocr::PixelRect{900, 400, 125, 200});
  EXPECT_EQ(texts(kept), Strings({"tiny"}));
  kept = engine::keep_words_off_phone(words, p, 1000, 500, ocr::PixelRect{900, 400, 124, 200});
  EXPECT_EQ(texts(kept), Strings({"Hi", "tiny"}));
}

TEST(AreaWords, PhoneFilterRowOfSevenSamplesStays) {
  ocr::RgbaPicture p = picture(40, 40, 90);
  // 13 x 1 with t = 0: 7 columns, one row: 7 samples of one colour, yet it stays.
  EXPECT_EQ(engine::keep_words_off_phone({word("seven", 0, 0, 13, 1)}, p, 0, 0, std::nullopt).size(), 1u);
  // 15 x 1: 8 samples of one colour: dropped.
  EXPECT_EQ(engine::keep_words_off_phone({word("eight", 0, 0, 15, 1)}, p, 0, 0, std::nullopt).size(), 0u);
}

// The shaping on its own: a memory in a temporary folder, the shared record and the clock memo.
class Shaping : public ::testing::Test {
 protected:
  Shaping() {
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("qv-shape-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    memory = std::make_unique<memory::MemoryContext>(dir, "ar");
  }
  ~Shaping() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  engine::AreaShaping shaping(engine::AreaPassValues values = {}) {
    return engine::AreaShaping{1000, 1000, "gta6", *memory, memo, shared, wall, values};
  }
  engine::AreaRead area_read(config::Area area, std::vector<OcrWord> words) {
    engine::AreaRead r;
    r.area = std::move(area);
    r.words = std::move(words);
    r.now = now;
    return r;
  }
  std::string shape(config::Area area, std::vector<OcrWord> words, engine::AreaPassValues values = {}) {
    auto r = area_read(std::move(area), std::move(words));
    EXPECT_TRUE(engine::shape_area_text(shaping(values), r, state));
    return r.text;
  }

  std::filesystem::path dir;
  std::unique_ptr<memory::MemoryContext> memory;
  std::optional<engine::ClockLineMemo> memo;
  capture::EngineShared shared;
  engine::WallTime wall{std::chrono::seconds(1'700'000'000)};
  engine::Instant now{std::chrono::hours(1000)};
  engine::AreaState state;
};

// One line of words, 20 px high, starting at x.
std::vector<OcrWord> line_of(const std::string& text, std::uint32_t x, std::uint32_t y, std::uint32_t line = 0) {
  std::vector<OcrWord> out;
  for (std::string_view w : text::split_whitespace(text)) {
    const auto width = std::uint32_t(w.size() * 10);
    out.push_back(word(std::string(w), x, y, width, 20, line));
    x += width + 8;
  }
  return out;
}
std::uint32_t line_width(const std::string& text) {
  auto words = line_of(text, 0, 0);
  return words.back().x + words.back().w;
}

TEST_F(Shaping, CentredAreasKeepOnlyTheColumnOnTheFramesMiddle) {
  config::Area a = engine_test::area("center", 0.0, 0.5, 1.0, 0.2);
  a.centered_only = true;
  const std::string line = "We should get going now";
  const std::uint32_t w = line_width(line);
  struct Case {
    const char* name;
    std::int64_t offset;  // of the line's middle from the frame's middle, in px of a 1000 px frame
    bool kept;
  };
  for (const Case& c : {Case{"centred", 0, true}, Case{"3.9 % off", 39, true}, Case{"4.1 % off", 41, false}}) {
    const auto x = std::uint32_t(500 + c.offset - w / 2);
    EXPECT_EQ(shape(a, line_of(line, x, 10)), c.kept ? line : "") << c.name;
  }
  // A stray column beside the centred line goes; the line stays.
  auto words = line_of(line, 500 - w / 2, 40);
  auto column = line_of("Ammo", 20, 0);
  words.insert(words.begin(), column.begin(), column.end());
  EXPECT_EQ(shape(a, words), line);
}

TEST_F(Shaping, BottomLinesOfAStackedAreaAndTheLineStillUp) {
  // A 300 x 200 stacked picture; 20 px words give a line unit of 20, so the bottom block must reach y 160.
  config::Area subs = engine_test::area("subtitles", 0.1, 0.5, 0.8, 0.2);
  const auto high = line_of("Get in the car", 10, 130);  // centre 140: only found with the raised limit
  struct Case {
    const char* name;
    milliseconds seen_ago;
    const char* sent;
    bool skipped;
    const char* text;
  };
  const Case cases[] = {
      {"the line still up holds it: skipped", milliseconds(399), "Now get in the car.", true, ""},
      {"seen 400 ms ago: read", milliseconds(400), "Now get in the car.", false, "Get in the car"},
      {"no line up: read", milliseconds(100), "", false, "Get in the car"},
      {"another line up: read", milliseconds(100), "Run to the docks.", false, "Get in the car"},
  };
  for (const Case& c : cases) {
    state = {};
    state.sent_text = c.sent;
    state.last_seen = now - c.seen_ago;
    const engine::AreaState before = state;
    engine::AreaRead r = area_read(subs, high);
    r.stacked = true;
    r.picture = picture(300, 200, 0);
    shared.area_readings.set({});
    EXPECT_EQ(engine::shape_area_text(shaping(), r, state), !c.skipped) << c.name;
    if (c.skipped) {
      EXPECT_TRUE(shared.area_readings.get().empty()) << c.name;  // no record
      EXPECT_EQ(state.sent_text, before.sent_text);
      EXPECT_EQ(state.last_seen, before.last_seen);
    } else {
      EXPECT_EQ(r.text, c.text) << c.name;
    }
  }
}

TEST_F(Shaping, UnknownCapitalLinesLeaveTheirNeighboursInOrder) {
  config::Area subs = engine_test::area("subtitles", 0.1, 0.5, 0.8, 0.2);
  struct Case {
    const char* middle;
    Strings lines;
  };
  const Case cases[] = {
      {"PRESS START", {"Where are you going", "Hello there my friend"}},
      {"OK", {"Where are you going", "", "Hello there my friend"}},  // under 5 letters (and no line text)
      {"Hello", {"Where are you going", "Hello", "Hello there my friend"}},
  };
  for (const Case& c : cases) {
    // Centred lines, as subtitles stand.
    const auto centred = [](const std::string& t, std::uint32_t y, std::uint32_t line) {
      return line_of(t, 150 - line_width(t) / 2, y, line);
    };
    auto words = centred("Where are you going", 130, 0);
    for (auto& w : centred(c.middle, 155, 1)) words.push_back(w);
    for (auto& w : centred("Hello there my friend", 180, 2)) words.push_back(w);
    engine::AreaRead r = area_read(subs, words);
    r.stacked = true;
    r.picture = picture(300, 200, 0);
    ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
    EXPECT_EQ(r.line_texts, c.lines) << c.middle;
    const bool caps = std::string(c.middle) == "PRESS START";
    EXPECT_EQ(r.text, caps ? "Where are you going Hello there my friend"
                           : "Where are you going " + std::string(c.middle) + " Hello there my friend")
        << c.middle;
  }
}

TEST_F(Shaping, TextTestsClearHintsCodesAndForeignText) {
  config::Area plain = engine_test::area("notices", 0.1, 0.1, 0.5, 0.2);
  config::Area centre = plain;
  centre.centered_only = true;
  centre.x = 0.0;
  centre.w = 1.0;
  EXPECT_EQ(shape(plain, line_of("SELECT BACK ZOOM", 10, 10)), "");
  EXPECT_EQ(shape(plain, line_of("Déjà vu à côté", 10, 10)), "");
  EXPECT_EQ(shape(plain, line_of("Find the car in town", 10, 10)), "Find the car in town");
  const std::uint32_t w = line_width("LB RB");
  EXPECT_EQ(shape(centre, line_of("LB RB", 500 - w / 2, 10)), "");
  // The mission card goes while the phone shows a text.
  config::Area card = engine_test::area("mission_card", 0.1, 0.1, 0.5, 0.2);
  engine::AreaPassValues phone;
  phone.phone_text = true;
  EXPECT_EQ(shape(card, line_of("Meet Jason at the docks", 10, 10), phone), "");
  EXPECT_EQ(shape(card, line_of("Meet Jason at the docks", 10, 10)), "Meet Jason at the docks");
}

TEST_F(Shaping, BubblesDropWordsBelowTheReferenceTop) {
  config::Area bubble = engine_test::area("bubble", 0.0, 0.2, 1.0, 0.6);
  bubble.bubbles = true;
  // Reference top 0.5: threshold (0.5 - 0.2) * 1000 = 300 px into the area.
  auto words = line_of("Where are you going", 10, 100);
  auto below = line_of("Meet me at the docks", 10, 290, 1);  // centre 300: at the threshold
  words.insert(words.end(), below.begin(), below.end());
  engine::AreaPassValues ref;
  ref.reference_top = 0.5;
  ref.reference_text = "meet me at the docks ";
  EXPECT_EQ(shape(bubble, words, ref), "Where are you going");
  ref.reference_text = " ";  // the reference area's line and last text are both empty
  EXPECT_EQ(shape(bubble, words, ref), "Where are you going Meet me at the docks");
  EXPECT_EQ(shape(bubble, words, {}), "Where are you going Meet me at the docks");  // no reference state
}

TEST_F(Shaping, ClockLinesAndTheLinesThatFollowThem) {
  config::Area a = engine_test::area("notices", 0.1, 0.1, 0.5, 0.2);
  struct Step {
    const char* name;
    milliseconds after;
    const char* text;
    const char* kept;
    std::optional<const char*> memo;  // the memo's text after the step; none: no memo
    milliseconds deadline;            // from the start, when there is a memo
  };
  const std::vector<Step> steps = {
      {"a clock line starts the memo", milliseconds(0), "10:45 Lucia Santos", "", "lucia santos",
       milliseconds(8000)},
      {"its word renews it", milliseconds(1000), "Where is Lucia?", "", "lucia santos", milliseconds(9000)},
      {"a one-word text goes", milliseconds(1000), "Hello", "", "lucia santos", milliseconds(9000)},
      {"a five-word text stays", milliseconds(1000), "Get to the car now", "Get to the car now",
       "lucia santos", milliseconds(9000)},
      {"at the deadline the memo goes", milliseconds(6000), "Hello", "Hello", std::nullopt, milliseconds(0)},
  };
  const engine::Instant start = now;
  for (const Step& s : steps) {
    now += s.after;
    EXPECT_EQ(shape(a, line_of(s.text, 10, 10)), s.kept) << s.name;
    ASSERT_EQ(memo.has_value(), s.memo.has_value()) << s.name;
    if (memo) {
      EXPECT_EQ(memo->text, *s.memo) << s.name;
      EXPECT_EQ(memo->deadline - start, s.deadline) << s.name;
    }
  }
  // A memo whose first word has two characters never matches: only the short-text rule applies.
  memo = engine::ClockLineMemo{"jo and the rest", now + std::chrono::seconds(8)};
  EXPECT_EQ(shape(a, line_of("Where is Jo going now", 10, 10)), "Where is Jo going now");
  EXPECT_EQ(shape(a, line_of("Jo is here", 10, 10)), "");
  // A clock time never starts a memo in a centred or bubble area.
  memo.reset();
  config::Area bubble = a;
  bubble.bubbles = true;
  (void)shape(bubble, line_of("10:45 Lucia is here", 10, 10));
  EXPECT_FALSE(memo.has_value());
}

TEST_F(Shaping, BoxedTextsNeedTheBoxAndASentence) {
  // The help area with needs_box and no anchor of its own: the built-in anchor (1/60, 4/15) of width 0.232.
  config::Area help = engine_test::area("help", 0.0, 0.2, 0.3, 0.4);
  help.needs_box = true;
  // Anchor point (17, 267) in the frame, (17, 67) in the area.
  const auto block = line_of("Press the button to jump.", 20, 70);
  const std::string text = "Press the button to jump.";
  // No text box on the picture: not confirmed, and the first time not in the same place either.
  engine::AreaRead r = area_read(help, block);
  r.picture = picture(300, 400, 0);
  ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
  EXPECT_EQ(r.text, "");
  ASSERT_TRUE(state.block_position.has_value());
  // In the same place again: kept, with the block's box.
  r = area_read(help, block);
  r.picture = picture(300, 400, 0);
  ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
  EXPECT_EQ(r.text, text);
  EXPECT_TRUE(r.box_found);
  // Far from the anchor: no block, the place forgotten.
  r = area_read(help, line_of(text, 20, 300));
  ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
  EXPECT_EQ(r.text, "");
  EXPECT_FALSE(state.block_position.has_value());
  // Without needs_box the anchor is not used at all.
  config::Area plain = help;
  plain.needs_box = false;
  EXPECT_EQ(shape(plain, line_of(text, 20, 300)), text);

  // Twice in the same place, but no sentence end: cleared.
  state = {};
  for (int i = 0; i < 2; ++i) {
    r = area_read(help, line_of("Hold the button", 20, 70));
    ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
    EXPECT_EQ(r.text, "");
  }
}

TEST_F(Shaping, AnEarlierTextBoxHintsForFifteenSeconds) {
  config::Area boxed = engine_test::area("bubble", 0.1, 0.1, 0.5, 0.5);
  boxed.needs_box = true;
  const auto words = line_of("Where is the car", 40, 40);
  state.rows_box = std::pair{engine::RowsBox{30, 30, 200, 40}, now};
  state.rows_text = "Where is the car";
  struct Case {
    milliseconds after;
    bool kept;
  };
  for (const Case& c : {Case{milliseconds(14999), true}, Case{milliseconds(15000), false}}) {
    engine::AreaRead r = area_read(boxed, words);
    r.now = now + c.after;
    r.picture = picture(500, 500, 0);
    ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
    EXPECT_EQ(r.text, c.kept ? "Where is the car" : "") << c.after.count();
    EXPECT_EQ(r.box_found, c.kept) << c.after.count();
  }
}

TEST_F(Shaping, TheReadingRecordKeeps600CharactersAndNeedsARawText) {
  config::Area a = engine_test::area("notices", 0.1, 0.1, 0.5, 0.2);
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "éte ";  // 800 characters, 1000 bytes
  engine::AreaRead r = area_read(a, {word(long_text, 0, 0, 10, 10)});
  r.sure = false;
  ASSERT_TRUE(engine::shape_area_text(shaping(), r, state));
  const auto records = shared.area_readings.get();
  ASSERT_EQ(records.size(), 1u);
  const json::Value& rec = records.at("notices");
  EXPECT_EQ(text::char_count(rec["read"].str()), 600u);
  EXPECT_EQ(rec["read"].str(), long_text.substr(0, 750));
  EXPECT_EQ(rec["kept"].str(), "");  // cleared: accented foreign text
  EXPECT_EQ(rec["sure"].as_bool(), false);
  EXPECT_EQ(rec["at"].as_u64(), 1'700'000'000u);

  config::Area other = engine_test::area("other", 0.1, 0.1, 0.5, 0.2);
  (void)shape(other, {});
  (void)shape(other, {word("x", 0, 0, 5, 5)});  // words, but no text
  EXPECT_EQ(shared.area_readings.get().count("other"), 0u);
}

// ---- through the pass ----

config::Profile other_game() {
  config::Profile p;
  p.id = "other";
  p.game = "other";
  return p;
}

TEST(AreaChoice, WhichAreasAPassReadsAndWhichAreStacked) {
  const auto areas = [] {
    config::Area centre = engine_test::area("center", 0.0, 0.4, 1.0, 0.2);
    centre.centered_only = true;
    config::Area off = engine_test::area("off", 0.1, 0.1, 0.2, 0.2);
    off.enabled = false;
    return std::vector<config::Area>{engine_test::area("subtitles", 0.1, 0.75, 0.8, 0.2), centre,
                                     engine_test::area("notices", 0.6, 0.1, 0.3, 0.2),
                                     engine_test::area("subtitle", 0.1, 0.6, 0.8, 0.1),
                                     engine_test::area("help", 0.0, 0.2, 0.3, 0.4), off};
  };
  struct Case {
    const char* name;
    std::function<void(config::Config&)> edit;
    std::optional<std::vector<std::string>> listed;  // a shown screen keeping these areas
    std::vector<Strings> passes;                     // areas read in passes 0, 1, 2, 3
  };
  const Strings all = {"subtitles", "center", "notices", "subtitle"};
  const Strings every = {"subtitles", "center"};
  const std::vector<Case> cases = {
      {"every third pass for plain areas", nullptr, std::nullopt, {all, every, every, all}},
      {"help is read for another game",
       [](config::Config& c) {
         c.profiles.push_back(other_game());
         c.profile = "other";
       },
       std::nullopt,
       {{"subtitles", "center", "notices", "subtitle", "help"}, every, every}},
      {"a shown screen's areas every pass", nullptr,
       std::vector<std::string>{"notices", "help", "off"},
       {{"notices"}, {"notices"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.areas = areas();
      if (c.edit) c.edit(cfg);
    });
    if (c.listed) {
      h.steps->does["recognise_screen"] = [&](engine::PassRun& r) {
        r.state.shown_screen = engine_test::screen_layout("gta6_map", *c.listed);
      };
    }
    for (const Strings& want : c.passes) {
      h.run(PassRow());
      Strings ids;
      for (const auto& l : reads(h.log->take())) ids.push_back(l.substr(0, l.find(' ')));
      EXPECT_EQ(ids, want);
    }
  }

  // Stacking: "subtitles" by default, never "subtitle"; the effects decide when they say.
  struct Stack {
    const char* id;
    std::optional<bool> stack_up;
    bool stacked;
  };
  for (const Stack& st : {Stack{"subtitles", std::nullopt, true}, Stack{"subtitle", std::nullopt, false},
                          Stack{"subtitles", false, false}, Stack{"notices", true, true}}) {
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.areas = {engine_test::area(st.id, 0.1, 0.7, 0.8, 0.2)};
      if (st.stack_up) cfg.area_fx[st.id].stack_up = st.stack_up;
      cfg.clear_after_ms = 400;
    });
    h.run(PassRow());
    ASSERT_EQ(h.steps->reads.size(), 1u) << st.id;
    const engine::AreaRead& r = h.steps->reads[0];
    EXPECT_EQ(r.stacked, st.stacked) << st.id;
    EXPECT_EQ(r.wait, milliseconds(st.stacked ? 500 : 400)) << st.id;
    EXPECT_TRUE(r.words.empty() && r.sure && !r.picture) << st.id;  // no recogniser: nothing read
  }
}

TEST(AreaChoice, RemovedAreasSendOneClearAndAreForgotten) {
  PassHarness h;
  h.start();
  h.edit([](config::Config& c) {
    c.areas.push_back(engine_test::area("notices", 0.6, 0.1, 0.3, 0.2));
    c.areas.push_back(engine_test::area("mission", 0.6, 0.4, 0.3, 0.2));
  });
  h.run(PassRow());
  h.state().areas["notices"].line_id = 4;
  h.state().areas["mission"].line_id = 0;
  h.log->take();
  h.run(PassRow().after(milliseconds(50)).editing([](config::Config& c) {
    c.areas.erase(c.areas.begin() + 1);  // notices removed
    c.areas.back().enabled = false;      // mission switched off
  }));
  const long long now = h.ms_since_start(h.clock.steady());
  Strings gone;
  for (const auto& l : h.log->take())
    if (l.rfind("cover gone", 0) == 0) gone.push_back(l);
  EXPECT_EQ(gone, Strings({"cover gone notices " + std::to_string(now) + " 4"}));
  EXPECT_EQ(h.state().areas.count("notices"), 0u);
  EXPECT_EQ(h.state().areas.count("mission"), 0u);
  h.run(PassRow());
  EXPECT_TRUE(reads(h.log->take()) == Strings({R"(subtitles "")"}));
}

// A frame of one grey with the pixels a test paints in.
std::shared_ptr<capture::CapturedFrame> grey_frame(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = w;
  f->h = h;
  f->pixels.assign(std::size_t{w} * h * 4, grey);
  return f;
}

// A primary (system) and secondary (model) pair of scripted recognisers.
struct Recognisers {
  Recognisers() {
    auto p = std::make_unique<ocr_test::FakeRecognizer>();
    auto s = std::make_unique<ocr_test::FakeRecognizer>();
    primary = p.get();
    secondary = s.get();
    ocr::OcrEngines head;
    head.recognizer = std::move(p);
    engines = ocr::new_engines(std::move(head), std::move(s));
  }
  ocr::OcrEngines engines;
  ocr_test::FakeRecognizer* primary;
  ocr_test::FakeRecognizer* secondary;
};

std::vector<ocr::RecognizedWord> recognised(const std::string& text, double x, double y) {
  std::vector<ocr::RecognizedWord> out;
  for (std::string_view w : text::split_whitespace(text)) {
    out.push_back({std::string(w), x, y, double(w.size() * 10), 20, 0});
    x += double(w.size() * 10) + 8;
  }
  return out;
}

TEST(AreaWordsInThePass, BothReadersUseTheAreaCacheAndFailedReadsGiveNothing) {
  struct Case {
    const char* name;
    const char* reader;  // the settings' reader for "area:notices"
    double area_w;
    bool fails;
    int model_calls, system_calls;  // over two passes (the system reader's read is two scored passes)
    const char* text;
    bool changes = false;  // the second pass's frame differs from the first's
  };
  const Case cases[] = {
      {"the model reader once, then its cache", "paddle", 0.5, false, 1, 0, "Find the car in town"},
      // An area whose pixels are unchanged is not read again by the system reader either.
      {"the system reader once, then its cache", "system", 0.5, false, 0, 2, "Find the car in town"},
      {"a crop under 8 px reads nothing", "system", 0.01, false, 0, 0, ""},
      {"a failed read gives no words", "system", 0.5, true, 0, 1, ""},
      {"a changed area is read again", "system", 0.5, false, 0, 4, "Find the car in town", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.areas = {engine_test::area("notices", 0.1, 0.1, c.area_w, 0.3)};
      cfg.readers["area:notices"] = c.reader;
    });
    Recognisers r;
    for (auto* f : {r.primary, r.secondary}) {
      f->words = recognised("Find the car in town", 10, 10);
      if (c.fails) f->error = ocr::OcrError{"scripted", ""};
    }
    const auto frame = grey_frame(600, 400, 30);
    const auto other = grey_frame(600, 400, 90);
    for (int pass = 0; pass < 2; ++pass) {
      h.run(PassRow().after(milliseconds(40)).showing(pass == 1 && c.changes ? other : frame).reading_with(&r.engines));
      // Plain areas are read every third pass only: make each of these passes one that reads them.
      h.engine->setup.context->pass_number = 0;
    }
    EXPECT_EQ(r.secondary->calls, c.model_calls);
    EXPECT_EQ(r.primary->calls, c.system_calls);
    ASSERT_EQ(h.steps->reads.size(), 2u);
    for (const auto& read : h.steps->reads) {
      EXPECT_EQ(read.text, c.text);
      if (c.model_calls > 0 || c.text[0] == '\0') { EXPECT_TRUE(read.sure); }
    }
  }
}

TEST(AreaWordsInThePass, SubtitlesOfGta6AreReadInTheirTextBands) {
  for (const char* profile : {"gta6", "other"}) {
    SCOPED_TRACE(profile);
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.profiles.push_back(other_game());
      cfg.profile = profile;
    });
    Recognisers r;
    for (auto* f : {r.primary, r.secondary}) {
      f->offers_regions = true;
      f->words = recognised("Get in the car", 10, 5);
    }
    // Light strokes on a dark backing, 30 rows high, near the bottom of the subtitles area.
    auto frame = grey_frame(640, 1080, 20);
    for (std::uint32_t y = 990; y < 1020; ++y)
      for (std::uint32_t x = 100; x < 500; x += 8)
        for (std::uint32_t dx = 0; dx < 3; ++dx) {
          std::uint8_t* px = &frame->pixels[(std::size_t{y} * 640 + x + dx) * 4];
          px[0] = px[1] = px[2] = 240;
        }
    h.run(PassRow().showing(frame).reading_with(&r.engines));
    const bool gta6 = std::string(profile) == "gta6";
    EXPECT_EQ(!r.secondary->seen_rects.empty(), gta6);
    const auto records = h.engine->setup.shared->area_readings.get();
    ASSERT_EQ(records.count("subtitles"), 1u);
    EXPECT_EQ(records.at("subtitles")["read"].str(), "Get in the car");
    if (gta6) { EXPECT_EQ(records.at("subtitles")["sure"].as_bool(), true); }  // region reads count as sure
  }
}

// A subtitle is drawn once, in its own area: with the default layout the "phone" area (bubbles, drawn at the top left)
// covers the top of the subtitle band, so in the pass in which a two-line subtitle first shows it read the subtitle's
// first line, and where the memory knew that line alone (a service line met before: the service is asked line by
// line) it committed it as a phone line. A table of frame sequences; each line is read on every pass number modulo
// three (the phone area is read every third pass).
TEST(AreaWordsInThePass, ATwoLineSubtitleIsDrawnOnlyInTheSubtitlesArea) {
  constexpr std::uint32_t W = 1920, H = 1080;
  const std::string first = "Keep the engine running,", second = "I will be back in a minute.";
  // The two lines as the game draws them: centred, 38 px high, the first one inside the phone area's bottom.
  struct Placed {
    std::string text;
    double x, y, w, h;  // frame pixels
    std::uint32_t line;
  };
  auto line_words = [](const std::string& text, double top, std::uint32_t line) {
    std::vector<Placed> out;
    const auto words = text::split_whitespace(text);
    double width = 0;
    for (std::string_view w : words) width += double(w.size()) * 20 + 12;
    double x = (W - width) / 2;
    for (std::string_view w : words) {
      out.push_back({std::string(w), x, top, double(w.size()) * 20, 38, line});
      x += double(w.size()) * 20 + 12;
    }
    return out;
  };
  std::vector<Placed> subtitle = line_words(first, 0.822 * H, 0);
  for (Placed& w : line_words(second, 0.868 * H, 1)) subtitle.push_back(std::move(w));
  // What a reader finds in an area: the words whose middle lies in it, in the area picture's pixels.
  auto words_in = [&](const config::Area& a, const std::vector<Placed>& scene) {
    std::vector<OcrWord> out;
    const double left = std::trunc(a.x * W), top = std::trunc(a.y * H);
    for (const Placed& w : scene) {
      const double mx = w.x + w.w / 2, my = w.y + w.h / 2;
      if (mx < left || my < top || mx >= left + a.w * W || my >= top + a.h * H) continue;
      out.push_back(word(w.text, std::uint32_t(w.x - left), std::uint32_t(w.y - top), std::uint32_t(w.w),
                         std::uint32_t(w.h), w.line));
    }
    return out;
  };

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> memory;
    bool line_before = false;  // another subtitle up until the two-line one comes (no gap)
  };
  const Case cases[] = {
      {"a service line on its first showing", {}},
      {"a service line met before: the memory knows each line alone",
       {{first, "موتور را روشن نگه دار،"}, {second, "یک دقیقهٔ دیگر برمی‌گردم."}}},
      {"a memory line", {{first + " " + second, "موتور را روشن نگه دار، یک دقیقهٔ دیگر برمی‌گردم."}}},
      {"right after another subtitle", {{first, "موتور را روشن نگه دار،"}}, true},
  };
  for (const Case& c : cases) {
    for (std::uint64_t phase = 0; phase < 3; ++phase) {
      SCOPED_TRACE(std::string(c.name) + ", the phone area read on pass " + std::to_string(phase) + " of the line");
      PassHarness h;
      h.start();
      h.edit([](config::Config& cfg) {
        cfg = config::default_config();
        config::normalize(cfg);
        cfg.target_lang = "ar";
      });
      for (const auto& [en, tr] : c.memory) {
        auto m = h.engine->setup.memory->lock();
        memory::Entry e;
        e.en = en;
        e.ar = tr;
        memory::add_entry(*m, memory::normalize_key(en), e);
      }
      const config::Config cfg = h.engine->setup.settings->get();
      const config::Area* phone = nullptr;
      const config::Area* subs = nullptr;
      for (const config::Area& a : cfg.areas) {
        if (a.id == "phone") phone = &a;
        if (a.id == "subtitles") subs = &a;
      }
      ASSERT_TRUE(phone && subs && phone->enabled && phone->bubbles && subs->enabled);
      ASSERT_GT(phone->y + phone->h, 0.822 + 38.0 / 2 / H) << "the phone area covers the first line's middle";
      const config::Area subs_read = config::stretch_area_up(*subs, true);
      Recognisers r;
      // The frames: 4 passes of a gap (or of another line), 16 of the subtitle, 16 of a gap, 40 ms apart.
      std::vector<Placed> before;
      if (c.line_before) before = line_words("Where did you park it?", 0.868 * H, 0);
      auto gap = grey_frame(W, H, 20), other = grey_frame(W, H, 24), shown = grey_frame(W, H, 30);
      for (int pass = 0; pass < 36; ++pass) {
        const bool on = pass >= 4 && pass < 20;
        const std::vector<Placed> scene = on ? subtitle : pass < 4 ? before : std::vector<Placed>{};
        const auto& frame = on ? shown : pass < 4 && c.line_before ? other : gap;
        engine::EngineContext& context = *h.engine->setup.context;
        // The line's first pass is pass `phase` of three (the phone area is read on multiples of three).
        if (pass == 4) context.pass_number = (3 - phase) % 3;
        h.clock.advance(milliseconds(40));
        engine::remember_area_reading(context, "subtitles", frame->pixels, W, H, subs_read, words_in(subs_read, scene), true);
        engine::remember_area_reading(context, "phone", frame->pixels, W, H, *phone, words_in(*phone, scene), true);
        h.run(PassRow().showing(frame).reading_with(&r.engines));
      }
      Strings subtitles_lines, other_lines;
      // The lines sent to be drawn: "job <area> ..." (to the translation worker), "cover line <area> ..." (answered).
      for (const auto& l : h.log->take()) {
        const std::size_t from = l.rfind("job ", 0) == 0 ? 4 : l.rfind("cover line ", 0) == 0 ? 11 : 0;
        if (from == 0) continue;
        (l.substr(from, l.find(' ', from) - from) == "subtitles" ? subtitles_lines : other_lines).push_back(l);
      }
      EXPECT_FALSE(subtitles_lines.empty()) << "the subtitle is sent in its own area";
      EXPECT_EQ(other_lines, Strings()) << "and in no other";
    }
  }
}

}  // namespace
