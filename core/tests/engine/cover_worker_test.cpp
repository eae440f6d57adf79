#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/cover_worker.h"
#include "engine/covers.h"
#include "json/reader.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using engine::CoverJob;
using memory::Segment;

// A timeline on a fake clock: each step sets the time, runs one cycle with its jobs and lists the events it emitted:
// "show <area> <en>", "clear <area>", "cover <area> null" or "cover <area> <seq>".
struct Timeline : ::testing::Test {
  test_support::TestClock clock;
  engine::Clocks clocks = clock.clock();
  engine_test::RecordingSink sink;
  capture::EngineShared shared;
  engine::CoverTables tables;
  const engine::Instant t0 = clock.steady();

  engine::Instant at(int ms) const { return t0 + std::chrono::milliseconds(ms); }

  static engine::LineEvent event(std::string area, std::string en, std::vector<Segment> segs = {}) {
    engine::LineEvent e;
    e.area = std::move(area);
    e.en_segments = {{en, std::nullopt}};
    e.en = std::move(en);
    e.segments = segs.empty() ? std::vector<Segment>{{"ترجمة " + e.en, std::nullopt}} : std::move(segs);
    return e;
  }
  CoverJob line(std::string area, std::uint64_t n, int read_ms, bool boxed = false, std::string en = "") {
    if (en.empty()) en = "line " + std::to_string(n);
    return {CoverJob::Line{event(std::move(area), std::move(en)), at(read_ms), n, boxed, false}};
  }
  CoverJob gone(std::string area, std::uint64_t n, int at_ms) { return {CoverJob::Gone{std::move(area), at(at_ms), n}}; }
  static CoverJob reset(std::uint64_t n) { return {CoverJob::Reset{n}}; }

  std::vector<std::string> step(int now_ms, std::vector<CoverJob> jobs = {}) {
    clock.set_steady(at(now_ms));
    engine::carry_out(tables, engine::cover_cycle(tables, std::move(jobs), clock.steady()), sink, shared, clocks);
    std::vector<std::string> out;
    for (const auto& [name, v] : sink.take()) {
      if (name == "translation") {
        const std::string& en = *v["en"].as_string();
        out.push_back(en.empty() ? "clear " + *v["area"].as_string() : "show " + *v["area"].as_string() + " " + en);
      } else {
        const json::Value& cover = v["cover"];
        out.push_back("cover " + *v["area"].as_string() + " " +
                      (cover.is_null() ? std::string("null") : std::to_string(*cover["seq"].as_u64())));
      }
    }
    return out;
  }
  using Events = std::vector<std::string>;
};

TEST_F(Timeline, MinimumTimeAndClearAfterGone) {
  struct Step {
    int ms;
    std::vector<CoverJob> jobs;
    Events want;
  };
  const std::vector<Step> steps = {
      {0, {line("subtitles", 1, 0)}, {"show subtitles line 1"}},  // nothing on display: shown at the next tick
      {100, {line("subtitles", 2, 100)}, {}},
      {599, {}, {}},
      {600, {}, {"show subtitles line 2"}},  // 600 ms after line 1 was shown
      {700, {gone("subtitles", 2, 650)}, {}},
      {1200, {}, {}},
      {1649, {}, {}},
      {1650, {}, {"clear subtitles"}},  // 1 s after the gone time
      {1700, {line("subtitles", 3, 1700)}, {"show subtitles line 3"}},
      {30000, {}, {}},  // neither a gone time nor a newer line: it stays
      // A gone time beats a newer read time.
      {30010, {gone("subtitles", 3, 30900), line("subtitles", 4, 30100)}, {}},
      {30899, {}, {}},
      {30900, {}, {"show subtitles line 4"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(step(s.ms, s.jobs), s.want);
  }
  EXPECT_EQ(shared.shown.get().at("subtitles")["en"], json::Value("line 4"));
  EXPECT_EQ(shared.on_screen.get().at("subtitles"), json::parse(R"({"ar":"ترجمة line 4","en":"line 4"})").value());
}

TEST_F(Timeline, BoxedLinesAndEndsOfOlderLines) {
  struct Step {
    int ms;
    std::vector<CoverJob> jobs;
    Events want;
  };
  const std::vector<Step> steps = {
      {0, {line("a", 1, 0)}, {"show a line 1"}},
      {40, {line("a", 2, 40, true)}, {"show a line 2"}},  // boxed: at once
      {80, {line("a", 2, 80, false, "line 2 again")}, {}},  // same number, unboxed: waits
      {5000, {}, {}},
      {5010, {gone("a", 2, 5010)}, {"show a line 2 again"}},  // its gone time ends the wait
      {5050, {line("a", 2, 5050, true, "line 2 boxed")}, {"show a line 2 boxed"}},  // same number, boxed: at once
      // Gone(n) for a newer n also ends the older line on display, without touching an end already recorded.
      {6000, {line("b", 20, 6000)}, {"show b line 20"}},
      {6010, {gone("b", 29, 6010)}, {"clear a"}},  // a's line 2 goes 1 s after its gone time 5010
      {7009, {}, {}},
      {7010, {}, {"clear b"}},
      {8000, {line("a", 10, 8000)}, {"show a line 10"}},
      {8010, {gone("a", 10, 8300), gone("a", 11, 8020), line("a", 11, 8020)}, {}},
      {8599, {}, {}},
      {8610, {}, {"show a line 11"}},  // 600 ms after line 10 was shown, its own end (8300) kept
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(step(s.ms, s.jobs), s.want);
  }
}

TEST_F(Timeline, ResetAndFloor) {
  engine_test::RecordingSink setup;
  engine::emit_cover(setup, shared, "help", json::parse(R"({"seq":0})").value());
  engine::emit_cover(setup, shared, "subtitles", json::parse(R"({"seq":0})").value());
  EXPECT_EQ(step(0, {line("subtitles", 1, 0), line("instructions", 2, 0), line("other", 3, 0)}),
            (Events{"show instructions line 2", "show other line 3", "show subtitles line 1"}));
  EXPECT_EQ(step(10, {line("other", 4, 10), reset(5), line("instructions", 5, 10), line("instructions", 6, 10)}),
            (Events{"cover help null", "cover subtitles null", "clear instructions", "clear other", "clear subtitles",
                    "show instructions line 6"}));
  EXPECT_EQ(tables.reset_floor, 5u);
  EXPECT_EQ(step(20, {line("subtitles", 4, 20), reset(3)}), (Events{"clear instructions"}));  // 4 <= floor 5
  EXPECT_EQ(tables.reset_floor, 5u);
  EXPECT_TRUE(shared.covers.get().empty());
  EXPECT_TRUE(shared.shown.get().empty());
  EXPECT_TRUE(shared.on_screen.get().empty());
}

TEST_F(Timeline, ShowingTakesTheCoverOnlyForItsSeq) {
  struct Case {
    const char* cover;
    bool removed;
  };
  const std::vector<Case> cases = {
      {R"({"seq":5})", true},  {R"({"seq":1})", true},     {R"({"seq":0})", false},   {R"({})", false},
      {R"({"seq":-1})", false}, {R"({"seq":2.0})", false}, {R"({"seq":"3"})", false}, {R"({"seq":6})", false},
  };
  int ms = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    shared.covers.set({{"a", json::parse(c.cover).value()}});
    ms += 1000;
    const Events want = c.removed ? Events{"show a line 5", "cover a null"} : Events{"show a line 5"};
    EXPECT_EQ(step(ms, {line("a", 5, ms, true)}), want);
    EXPECT_EQ(shared.covers.get().count("a"), c.removed ? 0u : 1u);
  }
}

TEST_F(Timeline, Recolour) {
  auto recolour = [&](std::uint64_t n, std::string tr) {
    engine::LineEvent e = event("a", "", {{std::move(tr), "#ffd25a"}});
    return CoverJob{CoverJob::Recolour{std::move(e), n}};
  };
  // Neither pending nor shown: dropped.
  EXPECT_EQ(step(0, {recolour(1, "x")}), Events{});
  // Pending: only its segments change, and it shows later with them.
  EXPECT_EQ(step(10, {line("a", 1, 10), recolour(1, "ملون")}), (Events{"show a line 1"}));
  EXPECT_EQ(shared.shown.get().at("a")["segments"], json::parse(R"([["ملون","#ffd25a"]])").value());
  // Shown: sent again at once with the slots it had; a recolour of another number is dropped.
  EXPECT_EQ(step(20, {recolour(2, "y")}), Events{});
  EXPECT_EQ(step(30, {recolour(1, "ملون 2")}).size(), 1u);
  EXPECT_EQ(shared.shown.get().at("a")["segments"], json::parse(R"([["ملون 2","#ffd25a"]])").value());
  EXPECT_EQ(shared.live.ring.get().back()["text"], json::Value("ملون 2"));
}

TEST_F(Timeline, RidingLinesKeepTheirSlots) {
  auto ride = [&](std::uint64_t n, std::vector<Segment> en, std::vector<Segment> tr) {
    engine::LineEvent e;
    e.area = "subtitles";
    e.en = "line " + std::to_string(n);
    e.en_segments = std::move(en);
    e.segments = std::move(tr);
    return CoverJob{CoverJob::Line{std::move(e), at(0), n, true, true}};
  };
  const Segment nl{"\n", std::nullopt};
  auto s = [](const char* t) { return Segment{t, std::nullopt}; };
  auto slots = [&] {
    const json::Value v = shared.shown.get().at("subtitles");
    std::string out = "run " + std::to_string(v.find("slot_run") ? *v["slot_run"].as_u64() : 0) + ":";
    if (const json::Value* sl = v.find("slots")) {
      for (const json::Value& x : sl->arr()) out += " " + std::to_string(*x.as_u64());
    }
    return out;
  };
  struct Step {
    CoverJob job;
    const char* want;
  };
  std::vector<Step> steps;
  steps.push_back({ride(1, {s("Go"), nl, s("Now")}, {s("اذهب"), nl, s("الآن")}), "run 1: 0 1"});
  steps.push_back({ride(2, {s("Something else"), nl, s("Now")}, {s("شيء"), nl, s("الآن")}), "run 1: 2 1"});
  // Unequal line counts: the single line "en".
  steps.push_back({ride(3, {s("Go"), nl, s("Now")}, {s("اذهب الآن")}), "run 2: 0"});
  // One line.
  steps.push_back({ride(4, {s("Go")}, {s("اذهب")}), "run 3: 0"});
  int ms = 0;
  for (Step& st : steps) {
    ms += 100;
    EXPECT_EQ(step(ms, {std::move(st.job)}).size(), 1u);
    EXPECT_EQ(slots(), st.want);
  }
  // A clear empties the slots and keeps the run: the next riding line starts run 4.
  EXPECT_EQ(step(ms + 10, {gone("subtitles", 4, ms)}), Events{});
  EXPECT_EQ(step(ms + 2000), Events{"clear subtitles"});
  EXPECT_TRUE(tables.slots.at("subtitles").slots.empty());
  EXPECT_EQ(step(ms + 2100, {ride(5, {s("Go")}, {s("اذهب")})}).size(), 1u);
  EXPECT_EQ(slots(), "run 4: 0");
  // A line that does not ride drops the slot memory.
  EXPECT_EQ(step(ms + 2200, {line("subtitles", 6, ms, true)}).size(), 1u);
  EXPECT_FALSE(tables.slots.count("subtitles"));
}

TEST_F(Timeline, TidyingLiveLinesAndPruning) {
  using Segs = std::vector<Segment>;
  CoverJob arabic = line("a", 1, 0);
  std::get<CoverJob::Line>(arabic.kind).event.segments = {{"\u00A9 مرحبا ab", std::nullopt}, {"", "icon:r1"},
                                                           {"x @", std::nullopt}};
  EXPECT_EQ(step(0, {std::move(arabic)}).size(), 1u);
  EXPECT_EQ(shared.shown.get().at("a")["segments"],
            json::parse(R"([["مرحبا ab",null],["","icon:r1"],["x",null]])").value());
  CoverJob latin = line("b", 2, 0);
  std::get<CoverJob::Line>(latin.kind).event.segments = {{"\u00A9 hello ab", std::nullopt}};
  EXPECT_EQ(step(10, {std::move(latin)}).size(), 1u);
  EXPECT_EQ(shared.shown.get().at("b")["segments"], json::parse(R"([["© hello ab",null]])").value());

  // A blank translation is shown but kept off the live lines.
  const std::size_t live = shared.live.ring.get().size();
  CoverJob blank = line("c", 3, 0);
  std::get<CoverJob::Line>(blank.kind).event.segments = Segs{{" \n ", std::nullopt}};
  EXPECT_EQ(step(20, {std::move(blank)}), Events{"show c line 3"});
  EXPECT_EQ(shared.live.ring.get().size(), live);

  // Gone times are kept for an hour, counted in whole seconds.
  EXPECT_EQ(step(30, {gone("z", 7, 30)}), Events{});
  step(30 + 3599'999);
  EXPECT_TRUE(tables.gone.count({"z", 7}));
  step(30 + 3600'000);
  EXPECT_FALSE(tables.gone.count({"z", 7}));
}

// The real loop: with every sender gone, the worker works off its last messages and returns without an event of its
// own.
TEST(CoverWorker, EndsAfterItsLastMessages) {
  auto sink = std::make_shared<engine_test::RecordingSink>();
  auto shared = std::make_shared<capture::EngineShared>();
  auto [tx, rx] = engine::make_channel<CoverJob>();
  std::thread worker(engine::run_cover_worker, sink, std::move(rx), shared, engine::Clocks{});
  for (std::uint64_t n = 1; n <= 3; ++n) {
    engine::LineEvent e;
    e.area = "area" + std::to_string(n);
    e.en = "line";
    e.segments = {{"سطر", std::nullopt}};
    tx.send({CoverJob::Line{e, std::chrono::steady_clock::now(), n, false, false}});
  }
  { auto gone = std::move(tx); }
  worker.join();
  EXPECT_EQ(sink->take().size(), 3u);
  EXPECT_EQ(shared->shown.get().size(), 3u);
}

// A cycle that throws (here the sink) is logged and the worker goes on with the next cycle.
TEST(CoverWorker, GoesOnAfterAFailedCycle) {
  struct ThrowingOnce final : capture::EventSink {
    void emit(std::string name, json::Value payload) override {
      if (!thrown.exchange(true)) throw std::runtime_error("sink broke");
      inner.emit(std::move(name), std::move(payload));
    }
    std::atomic<bool> thrown{false};
    engine_test::RecordingSink inner;
  };
  auto sink = std::make_shared<ThrowingOnce>();
  auto shared = std::make_shared<capture::EngineShared>();
  auto [tx, rx] = engine::make_channel<CoverJob>();
  std::thread worker(engine::run_cover_worker, sink, std::move(rx), shared, engine::Clocks{});
  auto send = [&tx](std::string area, std::uint64_t n) {
    engine::LineEvent e;
    e.area = std::move(area);
    e.en = "line " + std::to_string(n);
    e.segments = {{"سطر", std::nullopt}};
    tx.send({CoverJob::Line{e, std::chrono::steady_clock::now(), n, true, false}});
  };
  send("a", 1);
  while (!sink->thrown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  send("b", 2);
  { auto gone = std::move(tx); }
  worker.join();
  const auto events = sink->inner.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["area"], json::Value("b"));
}

}  // namespace
