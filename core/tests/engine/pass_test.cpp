// The reading pass as a whole: its sleep, the set-up steps, the failed pass, the missing frame, the frame size, the
// menu retry and the order of its steps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pass.h"
#include "json/reader.h"
#include "json/writer.h"
#include "memory/memory.h"
#include "support/pass_harness.h"

namespace {

using engine_test::PassHarness;
using engine_test::PassRow;
using engine_test::screen_layout;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The log without the steps' own lines, the layout keys and the areas read.
Strings without_steps(const Strings& log) {
  // Keeps what a pass did to the outside, such as events, cover changes and jobs. rfind from
  // position 0 matches only at the start of a line.
  Strings out;
  for (const auto& l : log) {
    if (l.rfind("step ", 0) != 0 && l.rfind("layouts ", 0) != 0 && l.rfind("read ", 0) != 0) out.push_back(l);
  }
  return out;
}

Strings only_steps(const Strings& log) {
  Strings out;
  for (const auto& l : log) {
    // Cuts the five characters of "step ", so "step chat phone_handled" becomes "chat
    // phone_handled".
    if (l.rfind("step ", 0) == 0) out.push_back(l.substr(5));
  }
  return out;
}

// Call it before a pass state is made, that is before start or before the pass after a failure,
// because the sizes are read from the folder at that point. Two sizes are locked, which is the
// count the tests look for.
void write_text_sizes(const std::filesystem::path& dir, std::uint32_t w, std::uint32_t h) {
  engine::SizeLock lock;
  lock.locked = {{"mission", 0.05}, {"subtitle", 0.04}};
  lock.res = engine::PictureSize{w, h};
  // The stream is a temporary, so the file is written out and closed when this statement ends.
  std::ofstream(dir / "text-sizes.json") << engine::size_lock_to_text(lock);
}

// A full pass sleeps for the interval, at least 16 ms, less the time it took. With a screen that
// keeps no areas the sleep is the smaller of the interval and the capture period, the period being
// at least 30 ms. Neither goes below 0.
TEST(ReadingPass, SleepKeepsPassesApartAndAShownScreenWithoutAreasRunsAtTheCaptureRate) {
  struct Case {
    const char* name;
    std::uint64_t interval_ms;
    std::uint32_t capture_fps;
    bool screen;  // a shown screen without kept areas
    int pass_ms;
    long long sleep_ms;
  };
  // At 12 fps the period is 1000 / 12 = 83 ms, so the interval of 80 wins and 80 - 5 = 75. At 60
  // fps the period of 16 ms is raised to 30, and 30 - 4 = 26. At 0 fps the rate counts as 1, the
  // period is 1000 ms and 80 wins again.
  const Case cases[] = {
      {"interval 10 reads as 16", 10, 60, false, 0, 16},
      {"16 less the pass", 10, 60, false, 5, 11},
      {"a pass longer than the interval", 33, 60, false, 40, 0},
      {"fps 12: 83 ms is not smaller than 80", 80, 12, true, 5, 75},
      {"fps 30: 33 ms", 80, 30, true, 0, 33},
      {"fps 30 less the pass", 80, 30, true, 3, 30},
      {"never below 30 ms", 80, 60, true, 4, 26},
      {"fps 0 reads as 1", 80, 0, true, 0, 80},
      {"a screen pass longer than its sleep", 80, 30, true, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.interval_ms = c.interval_ms;
      cfg.capture_fps = c.capture_fps;
    });
    if (c.screen) h.steps->does["recognise_screen"] = [](engine::PassRun& r) {
      r.state.shown_screen = screen_layout("gta6_map");
    };
    // A warm-up pass gets the language set-up out of the way, and its log is thrown away below.
    h.run(PassRow());
    h.state().no_frame_since = h.clock.steady();  // the screen exit unsets it
    h.state().job_counter = 41;
    h.log->take();
    // The buttons step runs in both kinds of pass, so the time spent there counts in every row.
    EXPECT_EQ(h.run(PassRow().taking("buttons", milliseconds(c.pass_ms))), c.sleep_ms);
    // The job counter is saved on the short way out as well as after a full pass.
    EXPECT_EQ(h.engine->saved_job_counter, 41u);
    EXPECT_FALSE(h.state().no_frame_since.has_value());
    // Only the full pass records its time.
    EXPECT_EQ(perf::report(h.engine->setup.context->perf).is_null(), c.screen);
  }
}

// With no earlier language there is no screen to clear, so no screen event is sent. The covers are
// reset with the counter at 0, and the pass takes no time, which leaves the whole interval of 33
// ms to sleep.
TEST(ReadingPass, FirstPassPublishesTheLanguageAndResetsTheCoversQuietly) {
  PassHarness h;
  h.start();
  EXPECT_EQ(h.run(PassRow()), 33);
  EXPECT_EQ(without_steps(h.log->take()), Strings({"cover reset 0"}));
  EXPECT_EQ(json::to_string(h.engine->setup.shared->language.get()), R"({"code":"ar","rtl":true})");
  EXPECT_EQ(h.engine->setup.shared->menu_translations.get().lang, "ar");
  // The language is published once, not again.
  h.run(PassRow());
  EXPECT_EQ(without_steps(h.log->take()), Strings());
}

TEST(ReadingPass, LanguageChangeWithAScreenShownClearsItInTheSamePass) {
  PassHarness h;
  h.start();
  h.run(PassRow());
  h.log->take();
  // Fills each place that holds something tied to the old language, so the pass below has
  // something to empty everywhere.
  engine::PassState& s = h.state();
  s.shown_screen = screen_layout("gta6_map", {"subtitles"});
  s.requested = {"Map", "Options"};
  s.menu_cache.emplace_back();
  s.job_counter = 12;
  engine::AreaState area;
  area.last_text = area.sent_text = "Get in the car.";
  area.last_lines = area.sent_lines = {"Get in the car."};
  area.line_id = 12;
  s.areas["subtitles"] = area;
  auto& shared = *h.engine->setup.shared;
  shared.menu_translations.set({"ar", {{"Map", "خريطة"}}});
  shared.menu_misses.set({"Options"});

  h.run(PassRow().editing([](config::Config& c) { c.target_lang = "tr"; }));
  // The screen goes first, then the covers, which are reset with the current job counter of 12.
  EXPECT_EQ(without_steps(h.log->take()), Strings({"event screen null", "cover reset 12"}));
  EXPECT_FALSE(h.state().shown_screen.has_value());
  EXPECT_TRUE(h.state().requested.empty());
  EXPECT_TRUE(h.state().menu_cache.empty());
  EXPECT_EQ(shared.menu_translations.get().lang, "tr");
  EXPECT_TRUE(shared.menu_translations.get().texts.empty());
  EXPECT_TRUE(shared.menu_misses.get().empty());
  EXPECT_EQ(json::to_string(shared.language.get()), R"({"code":"tr","rtl":false})");
  const engine::AreaState& after = h.state().areas.at("subtitles");
  // With these empty, the line on the screen no longer equals what was last read or sent, so the
  // old language's result cannot stand for it.
  EXPECT_TRUE(after.last_text.empty() && after.sent_text.empty());
  EXPECT_TRUE(after.last_lines.empty() && after.sent_lines.empty());
  EXPECT_EQ(after.line_id, 12u);  // the line itself stays until the covers drop it
  EXPECT_EQ(h.engine->setup.memory->lock()->language, "tr");
}

// A reopened memory is told apart by an entry added by hand: it is gone after a reopen and still
// there if the memory was left alone.
TEST(ReadingPass, MemoryIsReopenedWhenItsLanguageOrSharedFlagDiffers) {
  PassHarness h;
  h.start();
  h.run(PassRow());
  {
    // m lives only in this block, so the memory is free again before the next pass has to reopen
    // it.
    auto m = h.engine->setup.memory->lock();
    EXPECT_EQ(m->language, "ar");
    EXPECT_TRUE(m->shared_translations);
    memory::Entry e;
    e.en = "Hello";
    memory::add_entry(*m, "hello", e);  // held only in the tables: a reopen rebuilds them from the files
  }
  h.run(PassRow().editing([](config::Config& c) { c.shared_translations = false; }));
  {
    auto m = h.engine->setup.memory->lock();
    EXPECT_FALSE(m->shared_translations);
    EXPECT_EQ(m->language, "ar");
    // The language is the same as before, so the changed flag alone caused the reopen.
    EXPECT_FALSE(memory::contains(*m, "hello"));
    memory::Entry e;
    e.en = "Hello";
    memory::add_entry(*m, "hello", e);
  }
  // Same flag, same language: the memory is left alone.
  h.run(PassRow());
  EXPECT_TRUE(memory::contains(*h.engine->setup.memory->lock(), "hello"));
  // Another language held by the memory (a command switched it) is put back at the next language change.
  h.run(PassRow().editing([](config::Config& c) { c.target_lang = "fa"; }));
  EXPECT_EQ(h.engine->setup.memory->lock()->language, "fa");
}

// After an exception the pass state is dropped and the next pass builds a new one. Job numbers
// have to stay unique across that break, so they continue well above the last saved counter.
TEST(ReadingPass, AFailedPassIsFollowedByAFreshStateWithJobNumbersFarAhead) {
  PassHarness h;
  h.start();
  // The harness lets a step run extra code; here each completed pass uses up five job numbers.
  h.steps->does["help_box"] = [](engine::PassRun& r) { r.state.job_counter += 5; };
  h.run(PassRow());
  EXPECT_EQ(h.engine->saved_job_counter, 5u);
  h.state().shown_screen = screen_layout("gta6_map", {"subtitles"});
  h.state().areas["subtitles"].line_id = 5;

  // The failing pass hands out jobs the saved counter never learns of.
  write_text_sizes(h.dir, 1920, 1080);
  // "buttons" comes before "help_box", so the hook above does not run in this pass. The exception
  // ends it with -1, and the saved counter keeps the value of the last good pass.
  EXPECT_EQ(h.run(PassRow().throwing_at("buttons")), -1);
  EXPECT_FALSE(h.engine->pass.has_value());
  EXPECT_EQ(h.engine->saved_job_counter, 5u);

  std::uint64_t first_job = 0;
  // Replaces the earlier hook. It takes one number and sends a job with it, which shows where the
  // new numbering starts.
  h.steps->does["help_box"] = [&](engine::PassRun& r) {
    first_job = ++r.state.job_counter;
    engine::TranslateJob job;
    job.area = "subtitles";
    job.number = first_job;
    (void)r.engine.translate.send(std::move(job));
  };
  h.log->take();
  h.run(PassRow());
  // The saved 5 plus the jump of 1048576 gives 1048581, and the first job takes the next number,
  // 1048582. The jump leaves room for numbers the failed pass may have handed out without saving
  // them.
  EXPECT_EQ(first_job, 5u + 1048576u + 1u);
  const Strings log = without_steps(h.log->take());
  // A fresh state: the language is taken anew (the covers reset under the new numbering), no screen is shown.
  EXPECT_EQ(log, Strings({"job subtitles 1048582", "cover reset 1048581"}));
  ASSERT_EQ(h.state().areas.size(), 1u);  // only the state the area loop made afresh
  EXPECT_EQ(h.state().areas.at("subtitles").line_id, 0u);
  EXPECT_EQ(h.state().text_sizes.lock.locked.size(), 2u);  // read again from the folder
  // The context's memories live on: the timing rows of earlier passes are still there.
  EXPECT_EQ(perf::report(h.engine->setup.context->perf)["read"]["n"].as_u64(), 2u);
  EXPECT_EQ(h.engine->saved_job_counter, 1048582u);
}

// The wait before clearing is the clear time, but at least 500 ms, measured from the first pass
// without a frame and not from when a line was last seen.
TEST(ReadingPass, WithoutAFrameTheScreenAndLinesGoAfterTheClearTime) {
  struct Case {
    std::uint64_t clear_after_ms;
    long long wait_ms;  // since the first pass without a frame
    bool cleared;
  };
  // A setting of 300 is raised to 500: 499 ms is too early and 500 is enough. A setting of 800
  // stands as it is, and there too the limit itself already clears.
  const Case cases[] = {{300, 499, false}, {300, 500, true}, {800, 799, false}, {800, 800, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clear_after_ms << " ms, " << c.wait_ms << " ms later");
    PassHarness h;
    h.start();
    h.edit([&](config::Config& cfg) { cfg.clear_after_ms = c.clear_after_ms; });
    h.run(PassRow());
    // Three areas for three outcomes: one with a line and a time, one with a line but no time, and
    // one with text but no line.
    engine::PassState& s = h.state();
    s.shown_screen = screen_layout("gta6_map", {"subtitles"});
    s.areas["subtitles"].line_id = 7;
    s.areas["subtitles"].last_seen = h.at_ms(100);
    s.areas["subtitles"].sent_text = "Hold on.";
    s.areas["help"].line_id = 9;  // never seen: the no-frame time stands in
    s.areas["notices"].last_text = "Saving";  // no line
    h.log->take();

    // The next pass first moves the clock on by 10 ms, so the missing frame is noted at now plus
    // 10.
    const long long start = h.ms_since_start(h.clock.steady()) + 10;
    // The first pass without a frame only starts the wait and clears nothing.
    h.run(PassRow().after(milliseconds(10)).without_frame());
    ASSERT_TRUE(h.state().no_frame_since.has_value());
    EXPECT_EQ(h.ms_since_start(*h.state().no_frame_since), start);
    EXPECT_EQ(h.run(PassRow().after(milliseconds(c.wait_ms)).without_frame()), 33);
    const Strings log = h.log->take();
    // Without a frame none of the reading steps run, yet the pass still sleeps its usual 33 ms.
    EXPECT_TRUE(only_steps(log).empty());
    if (c.cleared) {
      // Areas are handled in the order of their names, so "help" comes before "subtitles". Each
      // message carries the last time the line was seen and its number; "notices" has no line and
      // so sends none, but its text is emptied below.
      EXPECT_EQ(log, Strings({"event screen null", "cover gone help " + std::to_string(start) + " 9",
                              "cover gone subtitles 100 7"}));
      EXPECT_FALSE(h.state().shown_screen.has_value());
      for (const auto& [id, area] : h.state().areas) {
        EXPECT_EQ(area.line_id, 0u) << id;
        EXPECT_TRUE(area.last_text.empty() && area.sent_text.empty() && !area.last_seen) << id;
      }
    } else {
      EXPECT_EQ(log, Strings());
      EXPECT_TRUE(h.state().shown_screen.has_value());
      EXPECT_EQ(h.state().areas.at("subtitles").line_id, 7u);
    }
    EXPECT_TRUE(h.state().no_frame_since.has_value());  // kept while frames stay away
    h.run(PassRow());
    EXPECT_FALSE(h.state().no_frame_since.has_value());
  }
}

// Locked text sizes belong to one frame size. They survive while both sides differ by less than
// five pixels and are dropped once either side differs by five.
TEST(ReadingPass, FrameSizeChangeOfFivePixelsReDerivesTheTextSizes) {
  struct Case {
    std::uint32_t w, h;
    bool kept;
  };
  // 1923x1083 is off by 3 on both sides and keeps the sizes. 1925 and 1075 are each off by exactly
  // 5 on one side, which is enough to drop them.
  const Case cases[] = {{1920, 1080, true}, {1923, 1083, true}, {1925, 1080, false}, {1920, 1075, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    PassHarness h;
    // Must come before start, which is when the folder is read.
    write_text_sizes(h.dir, 1920, 1080);
    h.start();
    h.run(PassRow().sized(c.w, c.h));
    const engine::TextSizes& t = h.state().text_sizes;
    EXPECT_EQ(t.lock.locked.size(), c.kept ? 2u : 0u);
    // When the sizes are kept, the stored frame size stays at 1920x1080 and does not follow the
    // new frame, so small changes cannot add up unnoticed.
    EXPECT_EQ(t.lock.res, (c.kept ? engine::PictureSize{1920, 1080} : engine::PictureSize{c.w, c.h}));
  }
  // A first size is stored; a frame of no size changes nothing.
  PassHarness h;
  h.start();
  // A width of 0 is enough to make the frame count as having no size.
  h.run(PassRow().sized(0, 1080));
  EXPECT_FALSE(h.state().text_sizes.lock.res.has_value());
  h.run(PassRow().sized(1280, 720));
  EXPECT_EQ(h.state().text_sizes.lock.res, (engine::PictureSize{1280, 720}));
}

// A text in the requested set is not asked for again. Every 30 s the texts that failed are taken
// out of that set and the list of failures is emptied, which opens them to a new request.
TEST(ReadingPass, UntranslatedMenuTextsMayBeAskedAgainEveryThirtySeconds) {
  PassHarness h;
  h.start();  // the menu-failure timer starts here
  h.run(PassRow());  // the first pass empties both with the language
  h.state().requested = {"Map", "Options"};
  h.engine->setup.shared->menu_misses.set({"Options", "Never asked"});
  // One millisecond short of the limit: nothing may change yet.
  h.run(PassRow().after(milliseconds(29'999)));
  EXPECT_EQ(h.state().requested.size(), 2u);
  EXPECT_EQ(h.engine->setup.shared->menu_misses.get().size(), 2u);
  h.run(PassRow().after(milliseconds(1)));
  // "Options" had failed and leaves the set. "Map" had not, so it stays and is not asked for
  // twice. "Never asked" is in no request and just disappears with the list.
  EXPECT_EQ(h.state().requested, (std::set<std::string, std::less<>>{"Map"}));
  EXPECT_TRUE(h.engine->setup.shared->menu_misses.get().empty());
  // The timer restarted: a new miss waits another 30 s.
  h.state().requested.insert("Options");
  h.engine->setup.shared->menu_misses.set({"Options"});
  h.run(PassRow().after(milliseconds(29'999)));
  EXPECT_EQ(h.state().requested.count("Options"), 1u);
  h.run(PassRow().after(milliseconds(1)));
  EXPECT_EQ(h.state().requested.count("Options"), 0u);
}

// Each row lists the full order of steps for one mix of screen, settings and phone result. The
// first four steps always run; what follows depends on whether a screen is shown, whether it keeps
// areas and who deals with the phone.
TEST(ReadingPass, StepsRunInOrderWithTheScreenExitAndThePhoneStepAtMostOnce) {
  const Strings tail = {"help_box"};
  // Takes its first list by value, so head can be used again in every row.
  const auto join = [](Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Strings head = {"recognise_screen", "page_change", "new_screen", "buttons"};
  struct Case {
    const char* name;
    std::optional<screens::ScreenLayout> screen;
    bool phone_text;
    std::string profile;
    bool pieces;        // QUORVEL_PHONE_PIECES
    bool pieces_found;  // the step-by-step reader finds a phone
    bool handles;       // the phone pass handles the phone
    Strings steps;
  };
  // The phone step needs phone_text on and the gta6 game. With the pieces switch, the step-by-step
  // reader takes its place when no screen is shown, and a phone it finds leads to phone_view
  // instead of chat. A pause page runs end_phone even with the phone setting off. A screen that
  // keeps no areas stops before chat and help_box.
  const std::vector<Case> cases = {
      {"no screen", std::nullopt, true, "gta6", false, false, true,
       join(join(head, {"phone_pass", "chat phone_handled"}), tail)},
      {"no screen, phone not handled", std::nullopt, true, "gta6", false, false, false,
       join(join(head, {"phone_pass", "chat"}), tail)},
      {"phone_text off", std::nullopt, false, "gta6", false, false, true, join(join(head, {"chat"}), tail)},
      {"another game", std::nullopt, true, "other", false, false, true, join(join(head, {"chat"}), tail)},
      {"pieces reader finds a phone", std::nullopt, true, "gta6", true, true, false,
       join(join(head, {"phone_pieces", "phone_view"}), tail)},
      {"pieces reader finds none", std::nullopt, true, "gta6", true, false, false,
       join(join(head, {"phone_pieces", "chat"}), tail)},
      {"screen without kept areas ends after its phone step", screen_layout("gta6_map"), true, "gta6", false,
       false, false, join(head, {"phone_pass"})},
      {"screen keeping areas: the phone step once", screen_layout("gta6_map", {"subtitles"}), true, "gta6", false,
       false, true, join(join(head, {"phone_pass", "chat phone_handled"}), tail)},
      {"screen with pieces: no reader", screen_layout("gta6_map", {"subtitles"}), true, "gta6", true, true, false,
       join(join(head, {"chat"}), tail)},
      {"pause page ends the phone", screen_layout("gta6_pause"), true, "gta6", false, false, true,
       join(head, {"end_phone"})},
      {"pause page keeping areas, phone off", screen_layout("gta6_pause", {"subtitles"}), false, "gta6", false,
       false, true, join(join(head, {"end_phone", "chat"}), tail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::DebugSwitches debug;
    // Debug switches go in when the harness is built, unlike the settings below, which are edited
    // after start.
    debug.phone_pieces = c.pieces;
    PassHarness h(std::move(debug));
    h.start();
    h.edit([&](config::Config& cfg) {
      cfg.phone_text = c.phone_text;
      cfg.profile = c.profile;
      // The profile named by the "another game" row must exist in the list, so it is added for
      // every row.
      config::Profile p;
      p.id = "other";
      p.game = "other";
      cfg.profiles.push_back(p);
    });
    h.steps->pieces_find_phone = c.pieces_found;
    h.phone->handles = c.handles;
    // Set from within the first step, so the steps after it already see the screen in the same
    // pass.
    if (c.screen) h.steps->does["recognise_screen"] = [&](engine::PassRun& r) { r.state.shown_screen = c.screen; };
    h.run(PassRow());
    EXPECT_EQ(only_steps(h.log->take()), c.steps);
  }
}

TEST(ReadingPass, EveryPassSelectsTheLayoutsOfTheGameAndLanguageBeforeTheFrameIsRead) {
  PassHarness h;
  h.start();
  h.run(PassRow().without_frame());
  h.run(PassRow());
  h.run(PassRow().editing([](config::Config& c) { c.target_lang = "tr"; }));
  // Three passes run but two lines are expected: the second pass has the same game and language as
  // the first and logs no new selection.
  Strings keys;
  for (const auto& l : h.log->take()) {
    if (l.rfind("layouts ", 0) == 0) keys.push_back(l);
  }
  // The first pass selects it even without a frame; the language change selects the new one.
  EXPECT_EQ(keys, Strings({"layouts gta6/ar", "layouts gta6/tr"}));
}

// A switch is on as soon as its variable exists, whatever it holds: "" and "0" turn it on just as
// "1" does, and only an unset variable leaves it off.
TEST(ReadingPass, DebugSwitchesAreReadFromTheEnvironment) {
  struct Case {
    const char* debug;
    const char* pieces;
    bool want_debug;
    bool want_pieces;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, false}, {"1", nullptr, true, false}, {nullptr, "", false, true}, {"0", "0", true, true}};
  // A null value removes the variable, which is not the same as setting it to an empty text.
  const auto put = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  const char* old_debug = std::getenv("QUORVEL_DEBUG");
  const char* old_pieces = std::getenv("QUORVEL_PHONE_PIECES");
  // Copied before the first change, because the pointer from getenv may no longer be valid once
  // setenv or unsetenv has run.
  const std::optional<std::string> keep_debug = old_debug ? std::optional<std::string>(old_debug) : std::nullopt;
  const std::optional<std::string> keep_pieces = old_pieces ? std::optional<std::string>(old_pieces) : std::nullopt;
  for (const Case& c : cases) {
    put("QUORVEL_DEBUG", c.debug);
    put("QUORVEL_PHONE_PIECES", c.pieces);
    const engine::DebugSwitches d = engine::debug_from_environment();
    EXPECT_EQ(d.debug, c.want_debug) << (c.debug ? c.debug : "unset");
    EXPECT_EQ(d.phone_pieces, c.want_pieces) << (c.pieces ? c.pieces : "unset");
    // The line callback must be set even with both switches off.
    EXPECT_TRUE(bool(d.line));
  }
  // The environment belongs to the whole process, so the old values go back for the tests that run
  // later.
  put("QUORVEL_DEBUG", keep_debug ? keep_debug->c_str() : nullptr);
  put("QUORVEL_PHONE_PIECES", keep_pieces ? keep_pieces->c_str() : nullptr);
}

// The first callback sends a message on every call. The second sends only its first, so "four"
// never reaches the log. Texts arrive as JSON strings, hence the quotes.
TEST(ReadingPass, StatusCallbacksEmitStatusMessages) {
  auto log = std::make_shared<engine_test::PassLog>();
  auto sink = std::make_shared<engine_test::LogSink>(log);
  auto repeat = engine::emit_status(sink);
  repeat("one");
  repeat("two");
  auto once = engine::emit_status_once(sink);
  once("three");
  once("four");
  EXPECT_EQ(log->take(), Strings({R"(event status-msg "one")", R"(event status-msg "two")",
                                  R"(event status-msg "three")"}));
}

}  // namespace
