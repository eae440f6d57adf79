// The content-sync thread on the test clock against a scripted service: when cycles run (start, sign-in, the pack
// requests, a change of language), what each cycle asks for, the layout base, the stored layouts, and a whole sync of
// a new server game with its signed page script.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/access.h"
#include "config/defaults.h"
#include "config/records.h"
#include "content_sync/layouts.h"
#include "content_sync/run/run.h"
#include "fixture.h"
#include "pagescript/sources.h"
#include "support/ed25519.h"
#include "support/http_server/server.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;
using sync_fixture::parse;
using test_support::Recorded;
using test_support::Reply;

namespace {

// One request as the server received it, recorded by answer() before it picks a reply.
struct Seen {
  double at = 0;  // seconds since the start
  std::string path;
  std::string query;
  std::string if_none_match;  // "" when not sent
};

// Runs the real sync loop against a local scripted server on a clock the test drives. Requests
// land in seen_, replies come from docs_, and run_for() plays the thread for a stretch of test
// time. Settings, files and flags persist between calls, so a second run_for() acts like a restart
// of the program.
class SyncRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    w_.settings->update([&](config::Config& c) {
      c.server_url = server_.origin();
      // The fixture's default record carries a token. Without one no pack is asked for, so the
      // tests that want pack requests set a token themselves.
      c.libre_key.clear();
    });
    memory_ = std::make_shared<memory::MemoryContext>(w_.dir.path / "memory", "fa");
    content_sync::ServiceLink link;
    link.service_base = [this] { return server_.origin(); };
    link.recheck_service_soon = [] {};
    link.clock = clock_.clock();
    sync_ = std::make_shared<content_sync::SyncContext>(std::make_shared<std::atomic<bool>>(false), link);
    server_.handle([this](const Recorded& r) { return answer(r); });
  }

  // Layouts answer from `docs` (path -> body, tagged with its length) with 304 for the tag offered; the rest 304.
  Reply answer(const Recorded& r) {
    std::lock_guard lock(m_);
    // Times count from the clock's fixed start and not from the current run_for(), so they keep
    // growing over several runs in one test.
    const auto at = std::chrono::duration<double>(clock_.now() - test_support::TestClock::kStart).count();
    const std::string* inm = r.header("If-None-Match");
    // Recorded before the reply is chosen, so requests that end in a 304 are seen too.
    seen_.push_back({at, r.path, r.query, inm ? *inm : ""});
    const auto doc = docs_.find(r.path);
    // A path nobody served, the packs included, answers "not modified", so a test has to provide
    // just the documents it cares about.
    if (doc == docs_.end()) return {.status = 304};
    // The tag depends on the length alone: a body of 120 bytes gets "t120" in quotes. A test that
    // swaps a body must change its length, or the client is told that nothing changed.
    const std::string tag = "\"t" + std::to_string(doc->second.size()) + "\"";
    if (inm != nullptr && *inm == tag) return {.status = 304};
    return {.headers = {{"ETag", tag}}, .body = doc->second};
  }

  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(m_);
    docs_[path] = std::move(body);
  }
  // Returns a copy made under the lock, so a test can walk it while the server goes on recording.
  // An empty path selects the whole record.
  std::vector<Seen> seen(std::string_view path = "") {
    std::lock_guard lock(m_);
    std::vector<Seen> out;
    for (const Seen& s : seen_) {
      if (path.empty() || s.path == path) out.push_back(s);
    }
    return out;
  }
  std::vector<double> times(std::string_view path) {
    std::vector<double> out;
    for (const Seen& s : seen(path)) out.push_back(s.at);
    return out;
  }

  // Runs the thread on this test's thread until `seconds` have passed on the test clock; `hook` runs after every
  // sleep with the time reached.
  void run_for(double seconds, std::function<void(double)> hook = {}) {
    const auto start = clock_.now();
    // The hook is given the time since the clock's start, while the length of the run is measured
    // from this call. After run_for(200), a run of 20 ends near 220 on the hook's scale.
    clock_.on_sleep([&, hook] {
      if (hook) hook(std::chrono::duration<double>(clock_.now() - test_support::TestClock::kStart).count());
    });
    clock_.stop_when([&, start, seconds] { return clock_.now() - start >= std::chrono::duration<double>(seconds); });
    // A new context on every call, but built from the same shared parts, so what an earlier run
    // stored or merged is still there.
    content_sync::RunContext ctx{w_.sink, w_.settings, memory_, w_.words,      w_.phrases,
                                 sync_,   w_.paths,    site_,   clock_.clock()};
    // Returns once the stop condition above holds. Until then the calling test makes progress
    // through the hook alone.
    content_sync::run(ctx);
    // The hook usually refers to local variables of the test, so it must not stay attached after
    // the run.
    clock_.on_sleep({});
  }

  sync_fixture::World w_;
  test_support::ScriptedServer server_;
  test_support::TestClock clock_;
  std::shared_ptr<memory::MemoryContext> memory_;
  std::shared_ptr<content_sync::SyncContext> sync_;
  // Asked for layouts only when the server address in the settings is blank. LayoutBase points it
  // at the scripted server.
  std::string site_ = "https://site.invalid";
  // Guards seen_ and docs_, which the server's handler and the test body both use.
  std::mutex m_;
  std::vector<Seen> seen_;
  std::map<std::string, std::string> docs_;
};

TEST_F(SyncRun, FirstCycleAfterAboutTwentyTwoSecondsThenHourly) {
  // The run ends at 7260 seconds. Cycles fall at 22, 22 + 3600 and 22 + 7200, and the next one, at
  // 10822, lies beyond the end.
  run_for(2 * 3600 + 60);
  EXPECT_EQ(times("/v1/layout/games"), (std::vector<double>{22, 3622, 7222}));
  EXPECT_EQ(times("/v1/layout/gta6"), (std::vector<double>{22, 3622, 7222}));
  EXPECT_TRUE(seen("/pack").empty());                              // no token: no pack request ...
  EXPECT_EQ(sync_->pack.err(), content_sync::kSignInForPackText);  // ... and the sign-in text
}

TEST_F(SyncRun, WithoutAnswersTheFirstCycleFailsQuietlyAndTheNextComesAnHourLater) {
  // Replaces the handler from SetUp. It still calls answer() so that the attempts are recorded,
  // then drops the reply.
  server_.handle([this](const Recorded& r) {
    (void)answer(r);  // recorded only
    return Reply{.no_answer = true};
  });
  const config::Config before = w_.config();
  run_for(3700);
  // The gap after the failed cycle is the full 3600 seconds: a failure brings no earlier retry.
  EXPECT_EQ(times("/v1/layout/games"), (std::vector<double>{22, 3622}));
  EXPECT_EQ(w_.config(), before);
  EXPECT_TRUE(w_.sink->taken().empty());
  // No entry may be kept for a download that failed, or the next cycle would offer a tag for
  // content it does not have.
  EXPECT_TRUE(content_sync::load_folder_state(w_.paths.data).versions.empty());
}

TEST_F(SyncRun, TriggersStartCyclesWithinAPass) {
  const auto set_key = [&](const char* key) { w_.settings->update([key](config::Config& c) { c.libre_key = key; }); };
  // The hook runs after every sleep, so each step needs a flag to happen once and not on every
  // later pass.
  bool signed_in = false, again = false, out = false, now = false, same = false;
  run_for(1000, [&](double t) {
    if (t >= 100 && !signed_in) signed_in = true, set_key("tok-1");
    if (t >= 200 && !same) same = true, set_key("tok-1");  // the same token: no cycle
    if (t >= 300 && !out) out = true, set_key("");         // sign-out: no cycle
    if (t >= 400 && !now) now = true, sync_->pack.now = true;
    if (t >= 500 && !again) {
      again = true;
      // The new token and the pack request arrive in the same pass and must share one cycle, which
      // is why four cycles are expected below and not five.
      set_key("tok-2");
      sync_->pack.again = true;
      sync_->pack.now = true;
    }
  });
  const auto cycles = times("/v1/layout/games");
  ASSERT_EQ(cycles.size(), 4u);
  EXPECT_EQ(cycles[0], 22);
  // The hook acts at 100 at the earliest and the loop notices on a following pass, hence a window
  // of 5 seconds and not an exact time.
  EXPECT_GT(cycles[1], 100);
  EXPECT_LE(cycles[1], 105);
  EXPECT_GT(cycles[2], 400);
  EXPECT_LE(cycles[2], 405);
  EXPECT_GT(cycles[3], 500);
  EXPECT_LE(cycles[3], 505);
  // The sign-in cycle asks for both packs with the token; the pack-now cycle signed out asks for none.
  const auto packs = seen("/pack");
  // Two requests for the sign-in and two for the cycle after 500. The cycle at 22 had no token
  // yet, and the one after 400 ran signed out.
  ASSERT_EQ(packs.size(), 4u);
  EXPECT_NE(packs[0].query.find("key=tok-1"), std::string::npos);
  EXPECT_NE(packs[0].query.find("part=qv"), std::string::npos);
  // The two packs are told apart by the query alone: the main pack's request carries no "part=qv".
  EXPECT_EQ(packs[1].query.find("part=qv"), std::string::npos);
  EXPECT_EQ(packs[2].at, cycles[3]);
  EXPECT_NE(packs[3].query.find("key=tok-2"), std::string::npos);
  EXPECT_FALSE(sync_->pack.again.load());  // cleared at the end of the cycle
}

TEST_F(SyncRun, AFreshMainPackIsNotAskedForAgainUnlessAskedAgain) {
  w_.settings->update([](config::Config& c) { c.libre_key = "tok"; });
  test_support::write_file(w_.paths.data / "tesmir-pack-gta6.bin", "{}");
  // The file's age is set from the test clock, not the machine's, so the pack is one hour old when
  // the run starts. The conversion is needed because file times use a clock of their own.
  fs::last_write_time(w_.paths.data / "tesmir-pack-gta6.bin",
                      std::chrono::file_clock::from_sys(clock_.wall() - std::chrono::hours(1)));
  bool asked = false;
  run_for(200, [&](double t) {
    if (t >= 100 && !asked) asked = true, sync_->pack.now = true;
  });
  for (const Seen& s : seen("/pack")) EXPECT_NE(s.query.find("part=qv"), std::string::npos) << s.query;
  // One request from the cycle at 22 and one from the cycle asked for at 100, both for the other
  // pack. "Now" starts a cycle but does not override the freshness of the main pack.
  EXPECT_EQ(seen("/pack").size(), 2u);
  // This flag is what lifts the freshness check. Both flags are set before the run, so its cycle
  // finds them waiting.
  sync_->pack.again = true;
  sync_->pack.now = true;
  run_for(20);
  const auto packs = seen("/pack");  // the restart's cycle, asked again: the main pack too
  ASSERT_EQ(packs.size(), 4u);
  EXPECT_EQ(packs[3].query.find("part=qv"), std::string::npos);
}

TEST_F(SyncRun, ABuildWithoutThePackServiceSaysSoAndAsksForNoPack) {
  w_.settings->update([](config::Config& c) { c.libre_key = "tok"; });
  // Changes the base of the pack service alone. Layouts go to the server address in the settings,
  // so they are not affected.
  sync_->service.service_base = [] { return std::string("https://api.tesmir.invalid"); };
  run_for(100);
  // Not "Could not resolve host: api.tesmir.invalid": the build's own words, and nothing sent.
  EXPECT_EQ(sync_->pack.err(), content_sync::kNoPackService);
  EXPECT_EQ(sync_->pack.err_detail(), "");
  EXPECT_TRUE(seen("/pack").empty());
}

TEST_F(SyncRun, ALanguageOtherThanPersianSyncsLayoutsAndLeavesPacks) {
  w_.settings->update([](config::Config& c) {
    c.libre_key = "tok";
    c.target_lang = "ar";
  });
  run_for(100);
  EXPECT_EQ(times("/v1/layout/games").size(), 1u);
  EXPECT_TRUE(seen("/pack").empty());
  // With a token set, the missing pack requests come from the language. The error stays blank
  // because there is nothing the user should be told to do.
  EXPECT_EQ(sync_->pack.err(), "");
}

TEST_F(SyncRun, SwitchingTheLanguageAwayAndBackSetsUpTwice) {
  bool away = false, back = false;
  run_for(300, [&](double t) {
    if (t >= 100 && !away) away = true, w_.settings->update([](config::Config& c) { c.target_lang = "ar"; });
    if (t >= 200 && !back) back = true, w_.settings->update([](config::Config& c) { c.target_lang = "fa"; });
  });
  // One cycle at 22 seconds, one after the switch at 100 and one after the switch back at 200.
  // Returning to a language seen before still counts as a change.
  EXPECT_EQ(times("/v1/layout/games").size(), 3u);
}

TEST_F(SyncRun, LayoutBase) {
  struct Case {
    const char* server_url;
    bool to_site;  // the site (our server here) is asked; false: no layout request at all
  };
  // Only a blank address falls back to the site. "///" is not blank, but nothing is left of it
  // once the slashes are cut, so it gives no base, just like a scheme other than http or https.
  const Case cases[] = {{"", true}, {"   ", true}, {"///", false}, {"ftp://x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_url);
    {
      std::lock_guard lock(m_);
      // One server records all the cases, so the requests of the case before must go first or the
      // count below would include them.
      seen_.clear();
    }
    // The extra slashes must be trimmed before the path is added, or the recorded path would not
    // equal the one looked up below.
    site_ = server_.origin() + "//";
    w_.settings->update([&](config::Config& s) { s.server_url = c.server_url; });
    run_for(30);
    const auto games = seen("/v1/layout/games");
    EXPECT_EQ(games.size(), c.to_site ? 1u : 0u);
  }
  EXPECT_EQ(content_sync::layout_base(" https://a.test/// ", "https://s"), "https://a.test");
  EXPECT_EQ(content_sync::layout_base("", "https://s/"), "https://s");
  // The scheme is recognised in any case, and the address is returned as it was typed.
  EXPECT_EQ(content_sync::layout_base("HTTP://a", ""), "HTTP://a");
  EXPECT_FALSE(content_sync::layout_base("///", "https://s"));
  EXPECT_FALSE(content_sync::layout_base("file:///etc", "https://s"));
}

TEST_F(SyncRun, AStoredLayoutWithoutItsEntryIsNeitherAppliedNorOffered) {
  test_support::write_file(w_.paths.data / "layout-gta6.json", R"({"version":9,"style":{"font_size":41}})");
  test_support::write_file(w_.paths.data / "layout-games.json", R"({"version":9,"games":[]})");
  const config::Config before = w_.config();
  run_for(25);
  // Version 9 is greater than anything the record holds, so applying either file would have shown
  // up as a change.
  EXPECT_EQ(w_.config(), before);
  // Offering a tag here could earn a 304 and leave the client with a file it does not trust to be
  // current, so the request has to go out without one.
  for (const Seen& s : seen()) EXPECT_EQ(s.if_none_match, "") << s.path;
}

TEST_F(SyncRun, OldFilesAreRemovedAtStart) {
  for (const char* name : {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"}) {
    test_support::write_file(w_.paths.translation_db / name, "x");
  }
  // One second ends well before the first cycle at 22, so the removal cannot depend on a cycle or
  // on the service answering.
  run_for(1);
  for (const char* name : {"lines-log.dat", "lines-log.old.dat", "lines-log.jsonl"}) {
    EXPECT_FALSE(fs::exists(w_.paths.translation_db / name)) << name;
  }
}

TEST_F(SyncRun, AGameIdUnfitForAFileNameGetsNoLayoutSync) {
  // The id becomes part of the name layout-<id>.json, where a slash would turn the name into a
  // path. The games list does not depend on the id and is still asked for.
  sync_fixture::play_user_game(*w_.settings, "../evil");
  ASSERT_EQ(config::active_game(w_.config()), "../evil");
  run_for(30);
  EXPECT_EQ(seen("/v1/layout/games").size(), 1u);
  for (const Seen& s : seen()) EXPECT_EQ(s.path.find("evil"), std::string::npos) << s.path;
}

// A new server game and its layout, with a page script signed by a key made here.
class WholeSync : public SyncRun {
 protected:
  // The base SetUp has to come first: it starts the handler and the settings that the lines below
  // build on. Playing "neon" before the service lists it makes its word lists count as those of
  // the active game.
  void SetUp() override {
    SyncRun::SetUp();
    pagescript::set_public_key_for_tests(keys_.public_key());
    sync_fixture::play_user_game(*w_.settings, "neon");
    json::Value game = config::profile_to_value(config::builtin_game_profile());
    game["id"] = "neon";
    game["name"] = "Neon";
    serve("/v1/layout/games", json::to_string(json::Object{{"version", 4}, {"games", json::Array{game}}}));
  }
  // The key is shared by the whole process, so the one made for this test must not stay in place
  // for the next.
  void TearDown() override { pagescript::set_public_key_for_tests(""); }

  // Script and signature are separate arguments so that a test can pair a script with the
  // signature of another.
  std::string layout(const std::string& script, const std::string& sig) {
    json::Value doc = parse(R"({"version":1,
      "areas":[{"id":"neon_sub","x":0.1,"y":0.7,"w":0.8,"h":0.1,"name":"Neon subtitles"}],
      "style":{"font_size":31},
      "words":{"fa":{"menu":{"Map":"نقشه"},"buttons":{"Back":"بازگشت"},"tabs":{}}},
      "phrases":{"fa":{"Welcome {0}":"خوش آمدی {1}"}},
      "ocr":{"words":{"Dont":"Don't"},"junk":["qqzz"],"ok":[]}})");
    // Added as values and not spliced into the text above, so the writer escapes the script's line
    // breaks and the text reads back byte for byte.
    doc["pages"] = json::Object{{"script", script}, {"sig", sig}};
    return json::to_string(doc);
  }

  test_support::KeyPair keys_;
  const std::string script_ = "// pages-version: 50\npages.add({ id: 'neon' });\n";
};

TEST_F(WholeSync, OneCycleInstallsTheGameAndTheNextChangesNothing) {
  serve("/v1/layout/neon", layout(script_, keys_.sign(script_)));
  run_for(30);
  const config::Config c = w_.config();
  const auto* neon = w_.builtin(c, "neon");
  ASSERT_NE(neon, nullptr);
  EXPECT_EQ(neon->style.font_size, 31);
  ASSERT_FALSE(neon->areas.empty());
  // The area's id is new to the profile, so it was appended and is found at the back.
  EXPECT_EQ(neon->areas.back().id, "neon_sub");
  EXPECT_EQ(c.layout_versions.at("neon"), 1u);
  EXPECT_EQ(c.games_version, 4u);
  EXPECT_EQ(w_.menu("neon", "fa"), (screens::WordList{{"Map", "نقشه"}}));
  EXPECT_TRUE(w_.phrases->match_line("neon", "fa", "Welcome ⟦1⟧", {"x"}).has_value());
  {
    ocr::WordListsView lists;
    EXPECT_EQ(lists->junk, std::vector<std::string>{"qqzz"});
  }
  EXPECT_EQ(test_support::read_file(pagescript::script_paths(w_.paths.data, "neon").first), script_);
  EXPECT_EQ(w_.sink->count("pages"), 1u);
  EXPECT_TRUE(fs::exists(w_.paths.data / "layout-neon.json"));
  const auto state = content_sync::load_folder_state(w_.paths.data);
  EXPECT_EQ(state.versions.count("layout/games"), 1u);
  EXPECT_EQ(state.versions.count("layout/neon"), 1u);

  // Counts events of every kind, so the check after the restart also notices one of a name this
  // test does not think of.
  const std::size_t events = w_.sink->taken().size();
  run_for(3600);  // a restart: the stored content applies again, then a cycle; then the hourly cycle
  EXPECT_EQ(w_.config(), c);
  EXPECT_EQ(w_.sink->count("pages"), 1u);
  EXPECT_EQ(w_.sink->taken().size(), events);  // nothing merged again: the versions did not grow
  const auto later = seen("/v1/layout/neon");
  ASSERT_GE(later.size(), 2u);
  // The stored tag went out with the later request, so the server could answer 304 and the script
  // was not installed a second time.
  EXPECT_NE(later.back().if_none_match, "");
  EXPECT_EQ(w_.menu("neon", "fa"), (screens::WordList{{"Map", "نقشه"}}));  // set up again from the stored file
}

TEST_F(WholeSync, AScriptWithAFlippedByteIsNotInstalledAndSendsNoPages) {
  std::string bad = script_;
  // The script ends in "});" and a line break, so the third byte from the end is ")" (0x29), and
  // flipping its lowest bit makes it "(" (0x28). The length stays the same, and the signature is
  // still that of the unflipped script.
  bad[bad.size() - 3] ^= 1;
  serve("/v1/layout/neon", layout(bad, keys_.sign(script_)));
  // Captured and dropped, so that what the refusal may print does not clutter the test output.
  testing::internal::CaptureStderr();
  run_for(30);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(pagescript::script_paths(w_.paths.data, "neon").first));
  EXPECT_EQ(w_.sink->count("pages"), 0u);
  ASSERT_NE(w_.builtin(w_.config(), "neon"), nullptr);  // the rest of the layout still merges
  // config() returns a copy that lives until the end of the statement, so the profile is looked up
  // and read in one expression. A pointer kept from it would dangle.
  EXPECT_EQ(w_.builtin(w_.config(), "neon")->style.font_size, 31);
}

}  // namespace
