// The translation worker: its queues, dropping overtaken jobs, the processing of one job (stats, menu items, screen
// reasons, recolouring, the cover job) and engine::start with its orderly end.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/start.h"
#include "engine/translation_worker.h"
#include "support.h"
#include "support/eventually.h"
#include "json/reader.h"
#include "support/translate_fixture.h"

namespace {

using namespace std::chrono_literals;
using Seg = memory::Segment;
using Segs = std::vector<memory::Segment>;

// The event must carry a stats field, since the lookup is dereferenced without a check.
std::string stats_of(const json::Value& event) { return event.find("stats")->str(); }

// Runs the real worker function on a thread of its own against a scripted translator and a
// recording sink. One start() and finish() pair is one life of the worker; a test may go through
// several, and the memory, the shared state, the script and the job numbers carry over from one to
// the next, so later expectations build on earlier runs.
class Worker : public qv_test::TranslateFixture {
 protected:
  Worker() {
    setup.paths = {dir, dir, dir / "settings.json"};
    setup.settings = std::make_shared<engine::SharedSettings>(settings);
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = memory;
    setup.sink = sink;
    setup.context = context;
    setup.translators = qv_test::fake_translators(script);
  }

  void edit(const std::function<void(config::Config&)>& f) {
    // The settings object is shared with the worker by pointer, so an edit also holds for runs
    // started later without building the setup again.
    setup.settings->update([&](config::Config& c) { f(c); });
  }

  // A job of the area stamped with the next number, which becomes the area's newest.
  engine::TranslateJob job(std::string area, std::string text) {
    engine::TranslateJob j;
    j.area = std::move(area);
    j.text = std::move(text);
    // The fixed distance to the fixture's clock gives the exact "ready 812 ms" in the stats texts;
    // a test that wants another time overwrites read_at before sending.
    j.read_at = now - 812ms;
    j.number = ++counter;
    // The worker thread reads the same map, so the number is entered under its mutex. Making a job
    // is already enough to overtake an earlier one of the same area, even before either is sent.
    base::MutexLock lock(latest->m);
    latest->numbers[j.area] = j.number;
    return j;
  }

  // Starts the worker on its own thread.
  void start() {
    // Two channels: jobs go in through tx, and finished lines come out through crx. The worker
    // owns the other two ends.
    auto [tx, rx] = engine::make_channel<engine::TranslateJob>();
    auto [cx, crx] = engine::make_channel<engine::CoverJob>();
    jobs.emplace(std::move(tx));
    // Replaces the receiver of the run before, so cover jobs not yet collected from that run are
    // lost; collect them before calling start() again.
    covers.emplace(std::move(crx));
    // The thread gets its own copy of setup. Replacing a member such as setup.translators must
    // therefore happen before this call, while changes inside the objects it points to still reach
    // the running worker.
    thread = std::jthread(engine::run_translation_worker, setup, latest, std::move(cx), std::move(rx));
  }
  // A fatal assertion here returns from this helper and not from the test, which goes on with its
  // next statement.
  void send(engine::TranslateJob j) { ASSERT_FALSE(jobs->send(std::move(j))); }
  // Closes the channel and waits for the worker to work everything off.
  void finish() {
    // The sender has to go before the join: the open channel keeps the worker waiting for more
    // jobs, and a join placed first would not return.
    jobs.reset();
    thread.join();
  }
  // Takes what has arrived without waiting and empties the channel. After finish() that is the
  // complete output; during a run it is just what the worker has sent so far.
  std::vector<engine::CoverJob> cover_jobs() {
    std::vector<engine::CoverJob> out;
    std::optional<engine::CoverJob> c;
    while (covers->try_recv(c) == engine::RecvStatus::Message) out.push_back(std::move(*c));
    return out;
  }
  // Drops events of other names, so a test that also checks status messages reads the sink
  // directly.
  std::vector<std::pair<std::string, json::Value>> translation_events() {
    std::vector<std::pair<std::string, json::Value>> out;
    for (auto& e : sink->take()) {
      if (e.first == "translation") out.push_back(std::move(e));
    }
    return out;
  }

  std::shared_ptr<engine_test::RecordingSink> sink = std::make_shared<engine_test::RecordingSink>();
  // Newest job number of each area, shared with the worker. A line whose number is no longer the
  // one noted here counts as overtaken.
  std::shared_ptr<engine::LatestJobs> latest = std::make_shared<engine::LatestJobs>();
  engine::EngineSetup setup;
  // Goes on rising across runs, so a job made for a later run has a higher number than the ones
  // before it.
  std::uint64_t counter = 0;
  // Optional so that finish() can destroy the sender, which is what closes the channel.
  std::optional<engine::Sender<engine::TranslateJob>> jobs;
  std::optional<engine::Receiver<engine::CoverJob>> covers;
  std::jthread thread;
};

TEST_F(Worker, LinesGoFirstAndMenuItemsNewestFirst) {
  script->hold_calls();  // the first line stays in translation while the others come
  start();
  send(job("subtitles", "First line here"));
  // Waits until the worker is inside the first translation. The next four jobs then queue up
  // together, and their order of processing comes from the worker's choice and not from thread
  // timing.
  ASSERT_TRUE(test_support::eventually([&] { return !script->asked().empty(); }, 60s));
  send(job("__menu", "Map"));
  send(job("__menu", "Brief"));
  send(job("__menu", "Stats"));
  // Sent last but expected second, because a line passes the waiting menu items. Those share one
  // area and carry numbers 2, 3 and 4, yet 2 and 3 are still translated: a newer menu item does
  // not overtake an older one.
  send(job("help", "Second line here"));
  // Must come before finish(), which would otherwise wait for a worker that is itself held in the
  // script.
  script->release();
  finish();
  EXPECT_EQ(script->asked(),
            (std::vector<std::string>{"First line here", "Second line here", "Stats", "Brief", "Map"}));
}

TEST_F(Worker, OvertakenJobsAreDroppedUnseenAndABurstCostsOneTranslation) {
  start();
  std::vector<engine::TranslateJob> burst;
  // All twenty are numbered before the first is sent, so the map already says 20 when the worker
  // sees number 1. That makes the 19 drops independent of how fast the worker runs.
  for (int i = 0; i < 20; ++i) burst.push_back(job("subtitles", "Line number " + std::to_string(i)));
  auto menu = job("__menu", "Options");
  {
    base::MutexLock lock(latest->m);
    latest->numbers.erase("__menu");  // a menu item is current without an entry
  }
  for (auto& j : burst) send(std::move(j));
  send(std::move(menu));
  finish();
  EXPECT_EQ(script->asked(), (std::vector<std::string>{"Line number 19", "Options"}));
  auto lines = cover_jobs();
  ASSERT_EQ(lines.size(), 1u);
  // A translated line leaves the worker as a cover job, without an event of its own.
  EXPECT_TRUE(translation_events().empty());
  // Two texts were translated but one time was recorded: neither the menu item nor the dropped
  // lines enter the timing.
  EXPECT_EQ(perf::report(context->perf).find("ready")->find("n")->as_u64(), 1u);
}

TEST_F(Worker, OvertakenDuringTranslationIsDroppedAfterwards) {
  script->hold_calls();
  start();
  auto first = job("subtitles", "Are you with me");
  send(std::move(first));
  ASSERT_TRUE(test_support::eventually([&] { return !script->asked().empty(); }, 60s));
  {
    base::MutexLock lock(latest->m);
    // The job in translation has number 1, so 99 overtakes it after the check made before
    // translating. The worker has to compare again afterwards, and then sends no cover job, emits
    // no event and stores nothing in the memory.
    latest->numbers["subtitles"] = 99;  // a newer line of the area, not yet sent
  }
  script->release();
  finish();
  EXPECT_TRUE(cover_jobs().empty());
  EXPECT_TRUE(translation_events().empty());
  EXPECT_FALSE(held("Are you with me"));
}

TEST_F(Worker, StatsTexts) {
  // A translated line with a language-model engine, with a web service, and a line the memory answers.
  edit([](config::Config& c) { c.engine = "openai"; });
  // The translation that follows raises the count by one, hence "12 lines" in the expected text.
  script->lines = 11;
  script->cost = 0.0031;
  hold("Welcome back home.", "مرحبا بعودتك.", "reviewed");
  start();
  send(job("subtitles", "Hold on a second"));
  finish();
  auto one = cover_jobs();
  ASSERT_EQ(one.size(), 1u);
  auto& line = std::get<engine::CoverJob::Line>(one[0].kind);
  EXPECT_EQ(line.event.stats, "12 lines, $0.0031 · ready 812 ms after the English · saved to memory");
  EXPECT_FALSE(line.event.cached);
  EXPECT_TRUE(line.boxed);  // subtitles stack up by default

  edit([](config::Config& c) { c.engine = "deepl"; });
  // Set back to 11. The memory hit in the next run does not raise it, so the translated line in
  // the run after that reads "12 lines" again. The cost is still 0.0031 in the script but is not
  // shown for this engine.
  script->lines = 11;
  start();
  auto hit = job("instructions", "Welcome back home.");
  // A time of its own, so that the hit's 40 ms can be told apart from the 812 ms of the translated
  // lines in the counters.
  hit.read_at = now - 40ms;
  send(std::move(hit));
  finish();
  auto two = cover_jobs();
  ASSERT_EQ(two.size(), 1u);
  auto& cached = std::get<engine::CoverJob::Line>(two[0].kind);
  EXPECT_EQ(cached.event.stats, "memory hit · ready 40 ms after the English");
  EXPECT_TRUE(cached.event.cached);
  EXPECT_FALSE(cached.boxed);
  EXPECT_FALSE(cached.ride);

  start();
  send(job("instructions", "Go to the marker"));
  finish();
  auto three = cover_jobs();
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(std::get<engine::CoverJob::Line>(three[0].kind).event.stats,
            "12 lines · ready 812 ms after the English · saved to memory");
  {
    // One hit from the second run, two misses from the first and third. The braces release the
    // memory before the next run, in which the worker counts in it again.
    auto m = memory->lock();
    EXPECT_EQ(m->hits, 1u);
    EXPECT_EQ(m->misses, 2u);
    EXPECT_DOUBLE_EQ(m->hit_ms, 40.0);
  }

  // A failed line goes out directly with the lines text. It is counted apart from the translated lines, and its
  // time goes into neither the translator's average nor the last minute's figures.
  const std::uint64_t ready_before = perf::report(context->perf).find("ready")->find("n")->as_u64().value_or(0);
  script->fail("Broken line here", base::Error("request failed", "network error"));
  start();
  send(job("instructions", "Broken line here"));
  // The same text in another area: neither job overtakes the other, and the memory ends up with
  // two failed entries, not one.
  send(job("subtitles", "Broken line here"));
  finish();
  EXPECT_TRUE(cover_jobs().empty());
  auto events = translation_events();
  ASSERT_EQ(events.size(), 2u);
  // The failed request raises the line count too, from 12 to 13.
  EXPECT_EQ(stats_of(events[0].second), "13 lines");
  EXPECT_EQ(events[0].second.find("error")->str(), "request failed: network error");
  EXPECT_EQ(events[0].second.find("segments")->arr().size(), 0u);
  {
    auto m = memory->lock();
    EXPECT_EQ(m->failed, 2u);
    EXPECT_EQ(m->misses, 2u);
    // Still 2 x 812 = 1624 ms from the two translated lines; the failures added nothing to the sum
    // or to the misses.
    EXPECT_DOUBLE_EQ(m->miss_ms, 2 * 812.0);
    EXPECT_EQ(memory::count_entries(*m).failed, 2u);
  }
  EXPECT_EQ(perf::report(context->perf).find("ready")->find("n")->as_u64().value_or(0), ready_before);
}

TEST_F(Worker, PiecesWithNoWordOfTheGameAreNotSent) {
  start();
  auto two = job("subtitles", "Stay close to the wall. \u2014");
  // The pieces are judged one by one: the first goes to the translator and the lone dash is left
  // out.
  two.pieces = {{"Stay close to the wall.", 0.99}, {"\u2014", 0.99}};
  send(std::move(two));
  // Has no pieces, so its text is judged as a whole. The three jobs use three areas, which rules
  // out overtaking as the reason why two of them leave no trace.
  send(job("instructions", "the I"));
  auto marks = job("help", "I \u2014");
  marks.pieces = {{"I", 0.99}, {"the \u2014", 0.99}};
  send(std::move(marks));
  finish();
  EXPECT_EQ(script->asked(), std::vector<std::string>{"Stay close to the wall."});
  // The line with a word is shown without the mark; the jobs with none give no event, no cover and no count.
  auto lines = cover_jobs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::get<engine::CoverJob::Line>(lines[0].kind).event.area, "subtitles");
  EXPECT_TRUE(translation_events().empty());
  auto m = memory->lock();
  // Summed over all three counters, so a skipped job showing up under any of them would fail the
  // test.
  EXPECT_EQ(m->misses + m->failed + m->hits, 1u);
}

TEST_F(Worker, BoxedAndRideFollowTheAreasEffects) {
  edit([](config::Config& c) {
    c.area_fx["instructions"].stack_up = true;
    // Stacking is switched off here so that the two pieces below are the one remaining reason for
    // a box.
    c.area_fx["help"].stack_up = false;
  });
  start();
  send(job("subtitles", "One line here"));
  send(job("instructions", "Two line here"));
  auto pieces = job("help", "Three line here");
  pieces.pieces = {{"Three", 0.99}, {"line here", 0.99}};
  send(std::move(pieces));
  send(job("misc", "Four line here"));
  finish();
  std::map<std::string, std::pair<bool, bool>> flags;
  for (auto& c : cover_jobs()) {
    auto& line = std::get<engine::CoverJob::Line>(c.kind);
    // The help line shows that the flags are separate: several pieces make it boxed, but without
    // stacking it does not ride. The misc line has neither stacking nor pieces and gets neither
    // flag.
    flags[line.event.area] = {line.boxed, line.ride};
  }
  EXPECT_EQ(flags, (std::map<std::string, std::pair<bool, bool>>{{"subtitles", {true, true}},
                                                                 {"instructions", {true, true}},
                                                                 {"help", {true, false}},
                                                                 {"misc", {false, false}}}));
}

TEST_F(Worker, CountersChangeOnlyInTheMemorysLanguage) {
  // A language other than the memory's own. The line is still translated, but it is counted
  // neither as a hit nor as a miss.
  edit([](config::Config& c) { c.target_lang = "fr"; });
  start();
  send(job("subtitles", "Hold on a second"));
  finish();
  auto m = memory->lock();
  EXPECT_EQ(m->hits + m->misses, 0u);
}

TEST_F(Worker, PiecesJoinWithLineBreaksAndLowScoresDim) {
  engine::TranslateJob j;
  j.pieces = {{"Piece A", 0.99}, {"Piece B", 0.5}};
  std::vector<engine::PieceResult> both{Segs{{"X", std::nullopt}}, Segs{{"Y", std::nullopt}, {"", "icon:a"}}};
  auto joined = engine::join_piece_results(j, both);
  ASSERT_TRUE(joined.ok());
  // The score of 0.5 dims "Y", which had no tag, while the icon segment of the same piece keeps
  // its own tag. The line break stands between pieces, not after the last one.
  EXPECT_EQ(*joined, (Segs{{"X", std::nullopt}, {"\n", std::nullopt}, {"Y", "dim"}, {"", "icon:a"}}));
  std::vector<engine::PieceResult> missed{engine::PieceMiss{}, Segs{{"Y", std::nullopt}}};
  // A missed piece adds no text but its line break stays, so the second piece remains on the
  // second line.
  EXPECT_EQ(*engine::join_piece_results(j, missed), (Segs{{"\n", std::nullopt}, {"Y", "dim"}}));
  // An error differs from a miss: one failed piece fails the whole job, even though the other has
  // a translation.
  std::vector<engine::PieceResult> failed{base::Error("a"), Segs{{"Y", std::nullopt}}, };
  EXPECT_EQ(engine::join_piece_results(j, failed).error().text(), "a");

  engine::TranslateJob one;
  // A job without pieces has a single result. With nothing else to show, a miss there becomes an
  // error.
  EXPECT_EQ(engine::join_piece_results(one, {engine::PieceMiss{}}).error().text(), "not in the translation memory");

  // Without a translator a piece the memory lacks is a miss mark; the pieces' own texts or their replacements.
  hold("Piece B", "ب");
  auto c = ctx(false);
  j.texts = {"", ""};
  auto pieces = engine::translate_job_pieces(c, settings, *memory, j, status);
  ASSERT_EQ(pieces.results.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<engine::PieceMiss>(pieces.results[0]));
  EXPECT_EQ(std::get<Segs>(pieces.results[1]), (Segs{{"ب", std::nullopt}}));
  // One of the two pieces was missing, which is enough to make the whole job not cached.
  EXPECT_FALSE(pieces.all_cached);
}

TEST_F(Worker, RecolourSendsOnlyAColouredLine) {
  hold("Move it!", "تحرك!", "deepl");
  start();
  auto plain = job("subtitles", "Move it!");
  // Asks for the colours of a line again. The script gives no colour yet, so the worker has
  // nothing new to send.
  plain.recolour = true;
  send(std::move(plain));
  finish();
  EXPECT_TRUE(cover_jobs().empty());

  script->recolour_tag = "#ffd25a";
  start();
  auto coloured = job("subtitles", "Move it!");
  coloured.recolour = true;
  // Kept because the job is moved away by the send below; the recolouring has to carry the number
  // of the line it belongs to.
  const auto number = coloured.number;
  send(std::move(coloured));
  finish();
  auto sent = cover_jobs();
  ASSERT_EQ(sent.size(), 1u);
  // std::get throws on another alternative, so this also checks that a recolouring was sent and
  // not an ordinary line.
  auto& r = std::get<engine::CoverJob::Recolour>(sent[0].kind);
  EXPECT_EQ(r.number, number);
  EXPECT_EQ(r.event.stats, "memory hit · coloured");
  EXPECT_TRUE(r.event.cached);
  EXPECT_EQ(perf::report(context->perf), json::Value());  // no timing
}

TEST_F(Worker, MenuItemsFillTheMenuTranslations) {
  setup.shared->menu_translations.update([](capture::MenuTranslations& m) { m.lang = "ar"; });
  // An answer of blanks counts as no translation: the text lands in menu_misses and not among the
  // menu texts. The answer for "Map" is stored without its outer spaces.
  script->answer("Quit", "  ");
  script->answer("Map", " خريطة ");
  start();
  send(job("__menu", "Quit"));
  send(job("__menu", "Map"));
  finish();
  auto menu = setup.shared->menu_translations.get();
  EXPECT_EQ(menu.texts, (std::map<std::string, std::string, std::less<>>{{"Map", "خريطة"}}));
  EXPECT_EQ(setup.shared->menu_misses.get(), std::vector<std::string>{"Quit"});
  EXPECT_TRUE(cover_jobs().empty());
  EXPECT_TRUE(translation_events().empty());

  // Menu translations of another language are left alone.
  setup.shared->menu_translations.update([](capture::MenuTranslations& m) { m = {"fr", {}}; });
  start();
  send(job("__menu", "Map"));
  finish();
  EXPECT_TRUE(setup.shared->menu_translations.get().texts.empty());
  // Still just "Quit" from the first run: a translation left out because of the language is not
  // noted as a miss.
  EXPECT_EQ(setup.shared->menu_misses.get().size(), 1u);

  // At their cap (the phone's and chat's lines come through here too) a new text empties them first; a held text
  // is replaced in place.
  setup.shared->menu_translations.update([](capture::MenuTranslations& m) {
    m = {"ar", {}};
    // Stops one short of the cap, so that "Map" below is the entry that fills it exactly.
    for (std::size_t i = 0; i + 1 < capture::kMenuTranslationTexts; ++i) m.texts.emplace("seen " + std::to_string(i), "x");
    m.texts.emplace("Map", "old");
  });
  start();
  send(job("__menu", "Map"));
  finish();
  // Full, but "Map" was already there: its value changes and the size stays at the cap.
  EXPECT_EQ(setup.shared->menu_translations.get().texts.size(), capture::kMenuTranslationTexts);
  EXPECT_EQ(setup.shared->menu_translations.get().texts.at("Map"), "خريطة");
  script->answer("Save", "حفظ");
  start();
  send(job("__menu", "Save"));
  finish();
  // "Save" was not held, so the full map was emptied and this is its one entry.
  EXPECT_EQ(setup.shared->menu_translations.get().texts, (std::map<std::string, std::string, std::less<>>{{"Save", "حفظ"}}));
}

TEST_F(Worker, ScreenReasonIsEmittedAndNeverCoveredOrRemembered) {
  // With the live state on, the event also goes into the ring, where it is counted below.
  setup.shared->live.off = false;
  script->answer("You were wasted", "لقد سقطت");
  start();
  send(job("__screen_reason", "You were wasted"));
  finish();
  EXPECT_TRUE(cover_jobs().empty());
  auto events = translation_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second.find("area")->str(), "__screen_reason");
  // Stored as a list of text and tag pairs; null means the segment has no tag.
  EXPECT_EQ(setup.shared->screen_reason.get(), json::parse(R"([["لقد سقطت",null]])").value());
  EXPECT_EQ(setup.shared->live.ring.get().size(), 1u);
  auto m = memory->lock();
  EXPECT_FALSE(m->last_met.contains("__screen_reason"));
}

TEST_F(Worker, MetLinesBecomeTheAreasRecentLines) {
  hold("Welcome back home.", "مرحبا بعودتك.");
  hold("Where have you been?", "أين كنت؟");
  start();
  send(job("subtitles", "Welcome back home."));
  send(job("help", "Where have you been?"));
  finish();
  auto m = memory->lock();
  // What is stored is the normalised key and not the text as read, so a comparison has to
  // normalise its side too.
  EXPECT_EQ(m->last_met.at("subtitles"), memory::normalize_key("Welcome back home."));
  EXPECT_EQ(m->last_met.at("help"), memory::normalize_key("Where have you been?"));
}

TEST_F(Worker, WithoutATranslatorTheWorkerAnswersFromMemoryAndTriesAgainLater) {
  // Atomic because the worker thread calls the factory while the test reads the count. Calls one
  // and two fail, the third gives a translator.
  std::atomic<int> made{0};
  setup.translators = [&]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
    if (++made < 3) return base::Error("http client");
    return std::unique_ptr<engine::LineTranslator>(std::make_unique<qv_test::FakeTranslator>(script));
  };
  setup.translator_retry = {5s, 300s};
  std::atomic<std::int64_t> ms{3'600'000};
  // Replaces the steady clock by a number the test moves, so the waits between attempts pass
  // without real time. It has to be set before start(), as the worker reads it from its own
  // thread.
  context->clocks.steady = [&] { return engine::Instant(std::chrono::milliseconds(ms.load())); };
  auto failures = [&] {
    // The worker adds events during the run, hence the lock. Events are counted in place and not
    // taken, so the loop at the end still finds all of them.
    std::lock_guard lock(sink->m);
    return std::count_if(sink->events.begin(), sink->events.end(),
                         [](const auto& e) { return e.first == "translation"; });
  };
  auto wait_for = [](const std::function<bool()>& done) { return test_support::eventually(done, 60s); };
  hold("Welcome back home.", "مرحبا بعودتك.");
  start();
  send(job("subtitles", "Welcome back home."));  // the memory still answers
  send(job("help", "Unknown words here"));
  // The clock may move only after this job is done; otherwise the worker could handle it at the
  // later time and make its second attempt too early.
  ASSERT_TRUE(wait_for([&] { return failures() == 1; }));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(cover_jobs().size(), 1u);

  ms += 5'000;  // the first retry, which fails: the next one 10 s later
  send(job("help", "Unknown words here"));
  ASSERT_TRUE(wait_for([&] { return failures() == 2; }));
  EXPECT_EQ(made, 2);
  // 14 s after the start: the second attempt was at 5 s and its wait is 10 s, so no attempt is due
  // yet. One more second reaches 15 s and the third attempt.
  ms += 9'000;
  send(job("help", "Unknown words here"));
  ASSERT_TRUE(wait_for([&] { return failures() == 3; }));
  EXPECT_EQ(made, 2);
  ms += 1'000;
  send(job("help", "Unknown words here"));
  finish();
  EXPECT_EQ(made, 3);
  // The earlier jobs with this text failed without reaching a translator, so it was asked once,
  // after the third attempt.
  EXPECT_EQ(script->asked(), std::vector<std::string>{"Unknown words here"});

  int status = 0;
  for (auto& [name, v] : sink->take()) {
    if (name == "status-msg") {
      ++status;
      EXPECT_EQ(v.str(), "Translation: the translator could not be made: http client");
    }
    if (name == "translation") {
      EXPECT_EQ(v.find("error")->str(), "not in the translation memory");
    }
  }
  // Two attempts failed, but the message was given once; repeated failures do not repeat it.
  EXPECT_EQ(status, 1);
}

TEST_F(Worker, AJobThatThrowsBecomesItsLinesError) {
  setup.translators = [&]() -> base::Result<std::unique_ptr<engine::LineTranslator>> {
    struct Throwing final : engine::LineTranslator {
      base::Result<Segs> translate_text(const config::Config&, std::string_view, const Segs&,
                                        const std::vector<std::string>&, const engine::StatusCallback&) override {
        // The worker turns the exception into the error text of this line and goes on, so the
        // second job gets its own event and the thread stays alive.
        throw std::runtime_error("model file is damaged");
      }
      Segs translate_segments(const config::Config&, Segs s, const Segs&, const engine::StatusCallback&) override {
        return s;
      }
      std::uint64_t lines() const override { return 0; }
      double cost() const override { return 0; }
    };
    return std::unique_ptr<engine::LineTranslator>(std::make_unique<Throwing>());
  };
  start();
  send(job("subtitles", "Hello over there"));
  send(job("help", "Second one here"));
  finish();
  auto events = translation_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second.find("error")->str(), "the translation failed: model file is damaged");
  EXPECT_EQ(events[0].second.find("en")->str(), "Hello over there");
}

// The whole engine: the pass's jobs reach the cover worker, which shows them; dropping the engine works off what was
// sent and ends both threads.
TEST(EngineStart, JobsAreShownAndDroppingTheEngineDrains) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("qv-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto script = std::make_shared<qv_test::FakeScript>();
  // Slows each translation down, so that work is likely still open when the engine goes out of
  // scope and the draining is really put to the test.
  script->latency = 50ms;
  script->fail("Broken line here", base::Error("request failed", "network error"));
  auto sink = std::make_shared<engine_test::RecordingSink>();
  engine::EngineSetup setup;
  setup.paths = {dir, dir, dir / "settings.json"};
  setup.settings = std::make_shared<engine::SharedSettings>(config::Config{});
  setup.shared = std::make_shared<capture::EngineShared>();
  setup.memory = std::make_shared<memory::MemoryContext>(dir, "ar");
  setup.sink = sink;
  setup.translators = qv_test::fake_translators(script);
  {
    // The setup is moved in and must not be used afterwards; the test keeps its own pointers to
    // the script and the sink.
    engine::Engine engine = engine::start(std::move(setup));
    ASSERT_TRUE(engine.pass.has_value());
    for (const char* text : {"Hello over there", "Broken line here"}) {
      engine::TranslateJob j;
      // Two areas, so that the second job does not overtake the first.
      j.area = text[0] == 'H' ? "subtitles" : "help";
      j.text = text;
      j.read_at = std::chrono::steady_clock::now();
      j.number = ++engine.pass->job_counter;
      {
        base::MutexLock lock(engine.latest->m);
        // Entered before the send, because the worker may pick the job up at once and compares its
        // number with this map.
        engine.latest->numbers[j.area] = j.number;
      }
      ASSERT_FALSE(engine.translate.send(std::move(j)));
    }
  }
  // Both threads have ended: every event is in.
  std::vector<std::string> areas;
  for (auto& [name, v] : sink->take()) {
    if (name == "translation" && !v.find("en")->str().empty()) {
      // Here the translated line does appear as an event, since the cover worker runs as well and
      // emits it when the line is shown.
      areas.push_back(v.find("area")->str() + (v.find("error")->is_null() ? "" : " failed"));
    }
  }
  EXPECT_EQ(areas, (std::vector<std::string>{"subtitles", "help failed"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
