// The LAN page's routes end to end over loopback: assets by name, refusals, the live document with its "after" value,
// and the control and snapshot actions with a recording event sink and a settings file in a temporary folder.
#include "lan_page/routes/route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/clock.h"
#include "config/defaults.h"
#include "config/load.h"
#include "json/reader.h"
#include "json/writer.h"
#include "lan_page/lan_server.h"
#include "lan_page/server.h"
#include "lan_page/routes/documents.h"
#include "lan_page/routes/live_answers.h"
#include "live/push_line.h"
#include "support/raw_client/client.h"
#include "support/test_clock.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Events are emitted on the server's connection threads and read on the test's thread, hence the
// lock around both.
struct RecordingSink : capture::EventSink {
  void emit(std::string name, json::Value payload) override {
    std::lock_guard lock(m);
    events.emplace_back(std::move(name), std::move(payload));
  }
  // Empties the record as it hands it over, so a later check sees just what was emitted since the
  // last call.
  std::vector<std::pair<std::string, json::Value>> take() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> events;
};

struct Reply {
  std::string status;  // "200 OK"
  std::string body;
};

// The status starts at byte 9, after "HTTP/1.1 ": in "HTTP/1.1 200 OK" the line ends at 15, which
// leaves 6 bytes, "200 OK". An empty answer returns an empty Reply, since substr(9) on it would
// throw; the status check of the test then fails with a readable message.
Reply parse_reply(const std::string& raw) {
  Reply r;
  if (raw.empty()) return r;
  auto line_end = raw.find("\r\n");
  r.status = raw.substr(9, line_end - 9);
  auto head_end = raw.find("\r\n\r\n");
  if (head_end != std::string::npos) r.body = raw.substr(head_end + 4);
  return r;
}

// Runs the real accept loop and route chain on a loopback port, with the program's side replaced
// by members a test can change: the settings, the event sink, the snapshot and page-option
// functions. The thread runs from the constructor on, so a test changes ctx before it sends the
// request that needs the change.
class LanRoutesTest : public ::testing::Test {
 protected:
  LanRoutesTest() {
    // Process id and test name keep tests that run side by side out of each other's folder; what
    // an earlier run left under the same name is removed first.
    dir = fs::temp_directory_path() / ("lan_routes_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    config::Config c = config::default_config();
    c.lan_page = true;
    // Two known areas replace the defaults so that whole documents can be compared as text. The
    // second reuses the first's record, so enabled is cleared only after "subs" has been copied
    // into the list.
    c.areas.clear();
    config::Area a;
    a.id = "subs";
    a.name = "Subtitles";
    c.areas.push_back(a);
    a.id = "menu";
    a.name = "Menu";
    a.enabled = false;
    c.areas.push_back(a);
    for (auto* list : {&c.builtins, &c.profiles}) {
      for (auto& p : *list) {
        if (p.id == c.profile) p.areas = c.areas;  // the active profile's own areas, which a switch keeps in step
      }
    }
    settings.set(c);
    ctx.paths.data_dir = dir;
    ctx.paths.settings_file = dir / "config.json";
    ctx.settings = &settings;
    ctx.shared = std::make_shared<capture::EngineShared>();
    ctx.events = &sink;
    // snapshot_ok is read at each call, so one test can see the failure first and then the
    // success.
    ctx.take_snapshot = [this]() -> base::Result<snapshot::SnapshotResult> {
      if (!snapshot_ok) return base::Error("no picture yet", "pick a source first");
      snapshot::SnapshotResult r;
      r.id = "s1";
      r.w = 4;
      r.h = 2;
      r.service = "google";
      r.lang = "ar";
      r.rtl = true;
      return r;
    };
    // The option reports itself as on at each lookup, whatever was switched before, so a test of
    // the page action can rely on the status but not on this value.
    ctx.page_options = [](std::string_view, const fs::path&) {
      pagescript::OptionInfo o;
      o.id = "hints";
      o.name = json::Object{{"en", "Hints"}};
      o.on = true;
      return std::vector<pagescript::OptionInfo>{o};
    };
    ctx.perf_report = [] { return json::Value(json::Object{{"pass_ms", 3}}); };
    base::Clock stamp_clock;
    // The wall clock stands at 5000 ms after the epoch, which is the "run":5000 the documents are
    // compared with.
    stamp_clock.wall = [] { return std::chrono::system_clock::time_point(5000ms); };
    ctx.run_stamp = std::make_shared<live::RunStamp>(stamp_clock);

    acceptor.open(asio::ip::tcp::v4());
    // Port 0 lets the system choose a free port, read back below for the Host and Origin headers.
    acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    routes.push_back([this](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
      // The asset function answers with the name it was asked for, so a test sees which file a
      // path was turned into, for example /live into live.html.
      return lan_page::route(ctx, req, std::move(conn), [](lan_page::Connection& c, std::string_view name) {
        lan_page::reply(c, "200 OK", "text/plain", "asset " + std::string(name));
      });
    });
    thread = std::jthread([this](std::stop_token st) {
      lan_page::accept_loop(
          acceptor, server_ctx,
          [this](std::unique_ptr<lan_page::Connection> c) { lan_page::handle_connection(std::move(c), routes); }, st);
    });
  }
  // The order matters: first no new connections, then up to 400 × 5 ms = 2 s for the open ones,
  // and only then the folder, into which a request still running could write its settings file.
  ~LanRoutesTest() override {
    thread.request_stop();
    thread.join();
    for (int i = 0; i < 400 && server_ctx.open.load() != 0; ++i) std::this_thread::sleep_for(5ms);
    fs::remove_all(dir);
  }

  Reply send(const std::string& request) { return parse_reply(test_client::exchange(port, request)); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // An empty origin stands for the page's own, "none" leaves the header out, and other text is
  // sent as it is. Content-Length counts the body's bytes, so UTF-8 text needs no extra care.
  Reply post(const std::string& path, const std::string& body, std::string origin = "") {
    if (origin.empty()) origin = "http://" + host();
    std::string o = origin == "none" ? "" : "Origin: " + origin + "\r\n";
    return send("POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + o +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  Reply get(const std::string& target) { return send("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"); }
  // Puts records into the ring as they are, past live::push_line, so a test can store lines with
  // no id or a negative one. Those leave seq alone: after 1, no id, -4, 2 and 3 it stands at 3.
  void push_lines(std::initializer_list<json::Value> records) {
    ctx.shared->live.ring.update([&](auto& ring) {
      for (const auto& r : records) {
        ring.push_back(r);
        // As push_line takes them: the last id taken is the highest.
        if (const json::Value* id = r.find("id"); id && id->is_u64()) {
          ctx.shared->live.seq.store(std::max(ctx.shared->live.seq.load(), *id->as_u64()));
        }
      }
    });
  }
  // Tells whether a change has reached the file in the default place; a test that moves
  // ctx.paths.settings_file cannot use it.
  bool saved() const { return fs::exists(dir / "config.json"); }

  fs::path dir;
  capture::Guarded<config::Config> settings;
  RecordingSink sink;
  bool snapshot_ok = false;
  lan_page::LanPageContext ctx;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  lan_page::ServerContext server_ctx;
  std::vector<lan_page::Route> routes;
  std::jthread thread;
};

TEST_F(LanRoutesTest, PathsAndRefusals) {
  struct Case {
    std::string request_line;
    const char* status;
    const char* body;  // nullptr: not checked
  };
  // The byte counts noted below include the leading slash: /i18n/ is 6, abcdefghijk 11 and .js 3,
  // together 20, which is still taken. One letter more makes 21 and is not found.
  const Case cases[] = {
      {"GET / HTTP/1.1", "200 OK", "asset live.html"},
      {"GET /live HTTP/1.1", "200 OK", "asset live.html"},
      {"GET /i18n.js HTTP/1.1", "200 OK", "asset i18n.js"},
      {"GET /draw_text.js HTTP/1.1", "200 OK", "asset draw_text.js"},
      {"GET /draw_lines.js HTTP/1.1", "200 OK", "asset draw_lines.js"},
      {"GET /draw_screens.js HTTP/1.1", "200 OK", "asset draw_screens.js"},
      {"GET /draw_phones.js HTTP/1.1", "200 OK", "asset draw_phones.js"},
      {"GET /common.js HTTP/1.1", "200 OK", "asset common.js"},
      {"GET /snapshot.js HTTP/1.1", "200 OK", "asset snapshot.js"},
      {"GET /fonts.css HTTP/1.1", "200 OK", "asset fonts.css"},
      {"GET /i18n/pt-BR.js HTTP/1.1", "200 OK", "asset i18n/pt-BR.js"},
      {"GET /i18n/fa.js HTTP/1.1", "200 OK", "asset i18n/fa.js"},
      {"GET /i18n/.js HTTP/1.1", "200 OK", "asset i18n/.js"},
      {"GET /i18n/abcdefghijk.js HTTP/1.1", "200 OK", "asset i18n/abcdefghijk.js"},  // 20 bytes
      {"GET /fonts/x.woff2 HTTP/1.1", "200 OK", "asset fonts/x.woff2"},
      {"GET /i18n/abcdefghijkl.js HTTP/1.1", "404 Not Found", "not found"},  // 21 bytes
      {"GET /i18n/zh_CN.js HTTP/1.1", "404 Not Found", "not found"},
      {"GET /fonts/../config.json HTTP/1.1", "404 Not Found", "not found"},
      {"GET /fonts/a..b HTTP/1.1", "404 Not Found", "not found"},
      {"GET /%2e%2e/x HTTP/1.1", "404 Not Found", "not found"},
      {"GET /Live HTTP/1.1", "404 Not Found", "not found"},
      {"GET /live.json/ HTTP/1.1", "404 Not Found", "not found"},
      {"GET http://127.0.0.1/live.json HTTP/1.1", "404 Not Found", "not found"},
      {"GET /control HTTP/1.1", "404 Not Found", "not found"},
      {"GET /snapshot HTTP/1.1", "404 Not Found", "not found"},
      {"post /control HTTP/1.1", "404 Not Found", "not found"},
      {"POST /live.json HTTP/1.1", "200 OK", nullptr},
      {"GET /favicon.ico HTTP/1.1", "200 OK", "asset logo.png"},
      // Methods no route takes: not answered like a GET.
      {"PUT /live.json HTTP/1.1", "405 Method Not Allowed", "method not allowed"},
      {"DELETE /control HTTP/1.1", "405 Method Not Allowed", "method not allowed"},
      {"OPTIONS / HTTP/1.1", "405 Method Not Allowed", "method not allowed"},
      {"BREW /live HTTP/1.1", "405 Method Not Allowed", "method not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_line);
    // Host and Origin are the page's own in each request, so a refusal here is due to the path or
    // the method and not to the guards.
    Reply r = send(c.request_line + "\r\nHost: " + host() + "\r\nOrigin: http://" + host() + "\r\n\r\n");
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
    }
  }
  EXPECT_EQ(send("GET /live.json HTTP/1.1\r\nHost: example.com\r\n\r\n").status, "403 Forbidden");
  // None of the requests so far, the refused ones included, may have emitted an event.
  EXPECT_TRUE(sink.take().empty());
  // The raw text is checked because parse_reply drops the headers, and a 405 has to name the
  // allowed methods.
  std::string raw = test_client::exchange(port, "PATCH /live.json HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_TRUE(
      raw.starts_with("HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nAllow: GET, HEAD, POST\r\n"))
      << raw;
}

TEST_F(LanRoutesTest, LiveDocumentAndItsAfterValue) {
  auto first = json::parse(get("/live.json").body);
  ASSERT_TRUE(first);
  // The long language list is taken out and checked by its size and its two ends, which keeps the
  // exact comparison below readable.
  auto langs = first->find("control")->find("langs")->arr();
  first->find("control")->obj().erase("langs");
  // The two "lang" members have different sources: the one inside control is the target language
  // of the settings, while the outer one is the shared language slot, still null because nothing
  // has set it.
  EXPECT_EQ(json::to_string(*first),
            R"({"control":{"areas":[{"id":"subs","name":"Subtitles","on":true},{"id":"menu","name":"Menu","on":false}],)"
            R"("lang":"ar","live":true,"overlays":true,"pages":[{"id":"hints","name":{"en":"Hints"},"on":true}]},)"
            R"("lang":null,"lines":[],"live":true,"perf":{"pass_ms":3},"run":5000,"snap":true,"ui":"en"})");
  ASSERT_EQ(langs.size(), 22u);
  EXPECT_EQ(json::to_string(langs[0]), R"({"code":"ar","name":"Arabic","native":"العربية"})");
  EXPECT_EQ(*langs[21].find("code")->as_string(), "hu");

  // Five records go in, but the answers below list three: a line without an id, or with a negative
  // one, is left out, since a page could not ask for what comes after it.
  push_lines({json::Object{{"id", 1}, {"text", "a"}}, json::Object{{"text", "no id"}},
              json::Object{{"id", -4}, {"text", "negative"}}, json::Object{{"id", 2}, {"text", "b"}},
              json::Object{{"id", 3}, {"text", "c"}}});
  ctx.shared->language.set(json::Object{{"code", "ar"}, {"rtl", true}});
  struct Case {
    const char* query;
    const char* ids;
  };
  const Case cases[] = {{"", "1,2,3"},   {"?after=x", "1,2,3"},   {"?after=3", ""},
                        {"?after=+2", "3"}, {"?after=99999999999999999999", "1,2,3"}, {"?b=1&after=1", "2,3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto doc = json::parse(get(std::string("/live.json") + c.query).body);
    ASSERT_TRUE(doc);
    std::string ids;
    for (const auto& l : doc->find("lines")->arr()) ids += (ids.empty() ? "" : ",") + std::to_string(*l.find("id")->as_u64());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(json::to_string(*doc->find("lang")), R"({"code":"ar","rtl":true})");
  }

  settings.update([](config::Config& c) {
    c.lan_control = false;
    c.snap_lan = false;
    c.ui_lang = "fa";
  });
  // Only the flag is set, while live_translations stays true in the settings: the document's
  // "live" follows the flag.
  ctx.shared->live.off = true;
  auto doc = json::parse(get("/live.json?after=3").body);
  EXPECT_EQ(json::to_string(*doc),
            R"({"control":null,"lang":{"code":"ar","rtl":true},"lines":[],"live":false,"perf":{"pass_ms":3},"run":5000,"snap":false,"ui":"fa"})");
}

// The live and control documents are written member by member: each is exactly the writer's own compact text of the
// value it reads as, whatever the lines, the language and the settings hold.
TEST_F(LanRoutesTest, DocumentsAreTheWritersCompactText) {
  // Reads the text and writes it again with the shared writer. An unreadable body comes back with
  // a prefix, so it can never equal itself and the failure shows the text.
  auto canonical = [](const std::string& body) {
    auto v = json::parse(body);
    return v ? json::to_string(*v) : "unreadable: " + body;
  };
  // The records hold what a hand-written join could get wrong: quotes, a backslash, control
  // characters, a skipped record between two sent ones, an empty array, a fraction and a nested
  // null.
  push_lines({json::Object{{"id", 1}, {"text", "quote \" backslash \\ tab \t nul \x01 \u062e\u0637"}},
              json::Object{{"text", "no id"}}, json::Object{{"id", 2}, {"en", json::Array{}}, {"x", 0.1}},
              json::Object{{"id", 3}, {"segs", json::Array{json::Value(json::Array{"a", nullptr})}}}});
  ctx.shared->language.set(json::Object{{"code", "fa"}, {"rtl", true}});
  ctx.perf_report = [] { return json::Value(json::Object{{"pass_ms", 12.25}, {"n", json::Value::u64(7)}}); };
  struct Case {
    const char* target;
    bool control;
  };
  // The after values give three lines, two, one and none, so the commas between lines are checked
  // for each length, with the control part and without it.
  for (const Case& c : {Case{"/live.json", true}, Case{"/live.json?after=1", true}, Case{"/live.json?after=3", true},
                        Case{"/live.json", false}, Case{"/live.json?after=2", false}}) {
    SCOPED_TRACE(std::string(c.target) + (c.control ? " control" : " no control"));
    settings.update([&](config::Config& s) {
      s.lan_control = c.control;
      // Quotes and a backslash in the settings check that the control part escapes its strings as
      // well.
      s.target_lang = "fa\"\\";
      s.areas[0].name = "Sub \"titles\"";
    });
    const std::string body = get(c.target).body;
    EXPECT_EQ(body, canonical(body));
  }
  // The last case left control switched off, and the post would be answered 403.
  settings.update([](config::Config& s) { s.lan_control = true; });
  const std::string answer = post("/control", R"({"what":"overlays","on":false})").body;
  EXPECT_EQ(answer, canonical(answer));
  EXPECT_NE(answer.find(R"("lang":"fa\"\\")"), std::string::npos) << answer;
}

// A line replaced in the ring (same area and time) comes again under its new id to a page that saw the old one.
TEST_F(LanRoutesTest, AReplacedLineIsSentAgain) {
  // The area and the last argument, the time, identify a line: 100 and 200 make these two separate
  // entries.
  live::push_line(ctx.shared->live, "subs", "Hello", {{"Hello", std::nullopt}}, {{"مرحبا", std::nullopt}}, 100);
  live::push_line(ctx.shared->live, "subs", "Bye", {{"Bye", std::nullopt}}, {{"وداعا", std::nullopt}}, 200);
  auto doc = json::parse(get("/live.json").body);
  ASSERT_EQ(doc->find("lines")->arr().size(), 2u);
  std::uint64_t newest = *doc->find("lines")->arr()[1].find("id")->as_u64();
  // Same area and time as the first line, so it takes that line's place. Had it kept the old id, a
  // page asking with after=newest would never get the new text.
  live::push_line(ctx.shared->live, "subs", "Hello", {{"Hello", std::nullopt}}, {{"أهلا", std::nullopt}}, 100);
  doc = json::parse(get("/live.json?after=" + std::to_string(newest)).body);
  const auto& lines = doc->find("lines")->arr();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(*lines[0].find("id")->as_u64(), newest);
  EXPECT_EQ(*lines[0].find("text")->as_string(), "أهلا");
}

// A poll costs what it returns: one that has every line already is answered without the ring (here held by a
// writer all along), and one for the newest lines reads those alone.
TEST_F(LanRoutesTest, APollReadsOnlyWhatItReturns) {
  // The times 1 to 5 differ, so five lines are stored although their text is the same; equal times
  // would replace one another.
  for (std::uint64_t at = 1; at <= 5; ++at) {
    live::push_line(ctx.shared->live, "subs", "Hi", {{"Hi", std::nullopt}}, {{"سلام", std::nullopt}}, at);
  }
  const std::uint64_t newest = ctx.shared->live.seq.load();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  // Keeps the ring's lock from another thread until release is set, so a poll that needs the ring
  // cannot be answered meanwhile.
  std::thread writer([&] {
    ctx.shared->live.ring.with([&](const auto&) {
      held = true;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string got = test_client::exchange(
      port, "GET /live.json?after=" + std::to_string(newest) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
      std::chrono::seconds(5));
  // Any answer at all came while the writer held the ring, since release is set only on the next
  // line. The writer is joined before the first ASSERT: leaving the test with a joinable
  // std::thread would end the whole program.
  const bool while_held = !got.empty();
  release = true;
  writer.join();
  EXPECT_TRUE(while_held);
  EXPECT_NE(got.find(R"("lines":[])"), std::string::npos) << got;
  // With newest at 5 this asks for what follows 3 and gets 4 and 5, in that order.
  auto doc = json::parse(get("/live.json?after=" + std::to_string(newest - 2)).body);
  ASSERT_TRUE(doc);
  const auto& lines = doc->find("lines")->arr();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*lines[0].find("id")->as_u64(), newest - 1);
  EXPECT_EQ(*lines[1].find("id")->as_u64(), newest);
}

// The polls of a server share their answers: one text for every poll that has the newest line, exactly the document
// of that moment for the lines and the live flag, and for the rest at most LiveAnswers::kFresh old, unless the page
// changed a setting itself.
TEST_F(LanRoutesTest, PollsShareTheAnswerForTheNewestLine) {
  // Time moves only where the test advances this clock, so an answer's age is exact. The cache is
  // called directly at first and is given to the server's context near the end.
  test_support::TestClock clock;
  auto answers = std::make_shared<lan_page::LiveAnswers>(clock.clock());
  for (std::uint64_t at = 1; at <= 3; ++at) {
    live::push_line(ctx.shared->live, "subs", "Hi", {{"Hi", std::nullopt}}, {{"سلام", std::nullopt}}, at);
  }
  std::uint64_t newest = ctx.shared->live.seq.load();
  auto first = answers->answer(ctx, newest);
  // live_document builds the text without the cache and so serves as the reference.
  EXPECT_EQ(*first, lan_page::live_document(ctx, newest));
  EXPECT_NE(first->find(R"("lines":[])"), std::string::npos) << *first;
  // Every poll that has the newest line gets the same text; an older `after` gets its own, kept too.
  EXPECT_EQ(answers->answer(ctx, newest).get(), first.get());
  // Comparing pointers shows that the text itself is shared and not merely equal. A value past the
  // newest line counts as having it, up to UINT64_MAX, where adding one would wrap to 0.
  EXPECT_EQ(answers->answer(ctx, newest + 7).get(), first.get());
  EXPECT_EQ(answers->answer(ctx, UINT64_MAX).get(), first.get());
  auto older = answers->answer(ctx, newest - 1);
  EXPECT_EQ(*older, lan_page::live_document(ctx, newest - 1));
  EXPECT_EQ(answers->answer(ctx, newest - 1).get(), older.get());

  // The settings and the language slot may be up to kFresh old; a new line and the live flag never are.
  settings.update([](config::Config& c) { c.ui_lang = "fa"; });
  ctx.shared->language.set(json::Object{{"code", "fa"}, {"rtl", true}});
  // One millisecond short of the limit: the changed settings and language must not show yet, so
  // the first text is still handed out.
  clock.advance(lan_page::LiveAnswers::kFresh - 1ms);
  EXPECT_EQ(answers->answer(ctx, newest).get(), first.get());
  // The new line raises seq, so the same after value is answered anew although the clock has not
  // reached the limit. Time 9 differs from 1 to 3, so nothing is replaced.
  live::push_line(ctx.shared->live, "subs", "Bye", {{"Bye", std::nullopt}}, {{"خداحافظ", std::nullopt}}, 9);
  auto with_line = answers->answer(ctx, newest);
  EXPECT_NE(with_line->find("خداحافظ"), std::string::npos) << *with_line;
  // One line was pushed, so newest equals seq again.
  ++newest;
  ctx.shared->live.off = true;
  EXPECT_NE(answers->answer(ctx, newest)->find(R"("live":false)"), std::string::npos);
  ctx.shared->live.off = false;
  // Together with the step above, the clock has moved by exactly kFresh since the first answer,
  // and the changed settings have to show.
  clock.advance(1ms);
  EXPECT_EQ(*answers->answer(ctx, newest), lan_page::live_document(ctx, newest));
  EXPECT_NE(answers->answer(ctx, newest)->find(R"("ui":"fa")"), std::string::npos);

  // A line whose id is taken but which is not in the ring yet: the answer read meanwhile is not kept.
  ctx.shared->live.seq.fetch_add(1);
  // seq is now newest + 1 while the ring still ends at newest, so this answer has no lines. The
  // clock stands still: if the answer were kept, the same poll below would get it again and miss
  // the late line.
  auto meanwhile = answers->answer(ctx, newest);
  EXPECT_NE(meanwhile->find(R"("lines":[])"), std::string::npos) << *meanwhile;
  ctx.shared->live.ring.update([&](auto& ring) {
    ring.push_back(json::Object{{"id", json::Value::u64(newest + 1)}, {"text", "stored late"}});
  });
  EXPECT_NE(answers->answer(ctx, newest)->find("stored late"), std::string::npos);

  // Through the server: a change the page makes shows in the next poll, whatever the clock.
  ctx.answers = answers;
  const std::string target = "/live.json?after=" + std::to_string(newest + 1);
  // This poll leaves an answer with the old value in the cache. As the clock does not move, the
  // next poll can show the change only if the control action made the kept answer invalid.
  EXPECT_NE(get(target).body.find(R"("overlays":true)"), std::string::npos);
  ASSERT_EQ(post("/control", R"({"what":"overlays","on":false})").status, "200 OK");
  EXPECT_NE(get(target).body.find(R"("overlays":false)"), std::string::npos);
}

// A poll that finds another poll building its answer takes the one before (same lines, members a moment older)
// rather than waiting; here the build waits in the page-options lookup.
TEST_F(LanRoutesTest, APollDoesNotWaitForAnotherPollsBuild) {
  test_support::TestClock clock;
  lan_page::LiveAnswers answers(clock.clock());
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  auto options = ctx.page_options;
  // Wraps the fixture's lookup so that a build can be stopped halfway. With hold unset it passes
  // straight through, which the first answer below relies on.
  ctx.page_options = [&](std::string_view game, const fs::path& folder) {
    if (hold.load()) {
      held = true;
      while (hold.load()) std::this_thread::sleep_for(1ms);
    }
    return options(game, folder);
  };
  // There must be an earlier answer, or the second poll would have nothing to take; moving the
  // clock by kFresh then makes it old enough for the next poll to build a new one.
  const auto before = answers.answer(ctx, 0);
  clock.advance(lan_page::LiveAnswers::kFresh);
  hold = true;
  // Gets a new text, hence a different pointer. The wait for held after it makes sure the build is
  // under way before the second poll starts.
  std::thread builder([&] { EXPECT_NE(answers.answer(ctx, 0).get(), before.get()); });
  while (!held.load()) std::this_thread::sleep_for(1ms);
  std::atomic<bool> answered{false};
  std::thread poll([&] {
    EXPECT_EQ(answers.answer(ctx, 0).get(), before.get());
    answered = true;
  });
  // A poll that waited for the build would hang until hold is cleared, which happens further down.
  // The limit turns that into a failed check, and as this is an EXPECT, both threads are still
  // released and joined.
  for (auto end = std::chrono::steady_clock::now() + 30s; !answered && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(answered.load());
  hold = false;
  builder.join();
  poll.join();
}

// The control action's answer is written after the settings lock is let go: a phone that does not read it holds up
// nothing else (here its answer is far larger than what the sockets hold).
TEST_F(LanRoutesTest, AControlAnswerIsWrittenWithoutTheSettingsLock) {
  auto options = ctx.page_options;
  ctx.page_options = [&](std::string_view game, const fs::path& folder) {
    auto o = options(game, folder);
    // 16 << 20 is 16,777,216 bytes for one option's name, and the control document carries it.
    o[0].name = std::string(16 << 20, 'n');
    return o;
  };
  test_client::RawClient phone(port, 4096);
  const std::string body = R"({"what":"overlays","on":false})";
  ASSERT_TRUE(phone.send("POST /control HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  // The file's appearance shows that the action has changed and stored the settings. The phone has
  // read nothing so far, so the server cannot finish sending its answer.
  for (auto end = std::chrono::steady_clock::now() + 10s; !saved() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(saved());
  std::atomic<bool> read_settings{false};
  // The lock is taken on a thread of its own: if the action still held it, the test would see the
  // time limit pass instead of hanging here.
  std::thread reader([&] {
    settings.with([](const config::Config&) {});
    read_settings = true;
  });
  for (auto end = std::chrono::steady_clock::now() + 30s; !read_settings && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(read_settings.load());
  // Reading starts only after the check. It also lets the server get on with its answer, so that a
  // reader blocked by it could finish and be joined.
  const std::string got = phone.read_until("nnnn", 10s);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK")) << got.substr(0, 200);
  phone.wait_closed(10s);
  reader.join();
}

TEST_F(LanRoutesTest, AcceptedControlChangesSavesEmitsAndAnswersTheControlDocument) {
  Reply r = post("/control", R"({"what":"live","id":"","on":false})");
  EXPECT_EQ(r.status, "200 OK");
  auto doc = json::parse(r.body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find("live")->as_bool(), false);
  // One change has to arrive in three places: the flag the live lines use, the settings in memory
  // and the file, which is loaded afresh here.
  EXPECT_TRUE(ctx.shared->live.off.load());
  EXPECT_FALSE(settings.get().live_translations);
  auto stored = config::load(dir / "config.json");
  EXPECT_FALSE(stored.live_translations);
  auto events = sink.take();
  // A change emits two events in a fixed order: "lan-control" with the switches, the areas given
  // as a map from id to on or off, and then "config".
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "lan-control");
  EXPECT_EQ(json::to_string(*events[0].second.find("areas")), R"({"menu":false,"subs":true})");
  EXPECT_EQ(*events[0].second.find("live_translations")->as_bool(), false);
  EXPECT_EQ(*events[0].second.find("target_lang")->as_string(), "ar");
  EXPECT_TRUE(events[0].second.find("shown") && events[0].second.find("more") && events[0].second.find("profile"));
  EXPECT_EQ(events[1].first, "config");
  EXPECT_EQ(*events[1].second.find("live_translations")->as_bool(), false);

  // The live document's control part equals an accepted change's answer made at the same moment.
  auto live_doc = json::parse(get("/live.json").body);
  // The control part is written out again and compared with the answer's bytes, so both the values
  // and their order must agree.
  EXPECT_EQ(json::to_string(*live_doc->find("control")), r.body);

  // A language is taken whatever "on" says; a page option of the active game is switched.
  r = post("/control", R"({"what":"lang","id":"fa","on":false})");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(settings.get().target_lang, "fa");
  EXPECT_EQ(post("/control", R"({"what":"page","id":"hints","on":false})").status, "200 OK");
  EXPECT_EQ(post("/control", R"({"what":"area","id":"menu","on":true})").status, "200 OK");
  EXPECT_EQ(post("/control", R"({"what":"overlays","on":false})").status, "200 OK");
  EXPECT_FALSE(settings.get().overlays_enabled);
}

TEST_F(LanRoutesTest, RefusedControlChangesNothing) {
  struct Case {
    const char* body;
    const char* origin;  // "" the page's own, "none" absent
    const char* status;
    const char* answer;
  };
  // Nothing has to listen on this port, as it appears only in the Origin header. The string is
  // declared before the table because the last case keeps a pointer into it.
  const std::string other_port = "http://127.0.0.1:" + std::to_string(port + 1);
  // A body of the wrong shape gives 400: "on" missing or not a boolean, no JSON, no object. An
  // unknown name gives 404, and so does an absent or foreign origin, even though its body is a
  // valid change.
  const Case cases[] = {
      {R"({"what":"live","id":""})", "", "400 Bad Request", "bad request"},
      {R"({"what":"live","on":"false"})", "", "400 Bad Request", "bad request"},
      {R"(not json)", "", "400 Bad Request", "bad request"},
      {R"([true])", "", "400 Bad Request", "bad request"},
      {R"({"what":"lang","id":"xx","on":true})", "", "404 Not Found", "not found"},
      {R"({"what":"area","id":"nope","on":true})", "", "404 Not Found", "not found"},
      {R"({"what":"page","id":"nope","on":true})", "", "404 Not Found", "not found"},
      {R"({"what":"sound","id":"","on":true})", "", "404 Not Found", "not found"},
      {R"({"what":"live","id":"","on":false})", "none", "404 Not Found", "not found"},
      {R"({"what":"live","id":"","on":false})", other_port.c_str(), "404 Not Found", "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + " " + c.origin);
    Reply r = post("/control", c.body, c.origin);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
  }
  // With a right origin and a valid body, the switch alone decides, and the answer is a sentence
  // for the user.
  settings.update([](config::Config& c) { c.lan_control = false; });
  Reply r = post("/control", R"({"what":"live","id":"","on":false})");
  EXPECT_EQ(r.status, "403 Forbidden");
  EXPECT_EQ(r.body, "Changes from this page are switched off in Quorvel.");
  // Checked once after all the cases: had any of them been let through, it would show in the
  // settings, the flag, the file or the events.
  EXPECT_TRUE(settings.get().live_translations);
  EXPECT_FALSE(ctx.shared->live.off.load());
  EXPECT_FALSE(saved());
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(LanRoutesTest, ASettingsFileThatCannotBeWrittenStillAnswers) {
  // "deeper" is made a regular file, so no file can be created below it. Unlike a folder without
  // write permission, this fails for a test run as root too.
  ctx.paths.settings_file = dir / "missing" / "deeper" / "config.json";
  fs::create_directories(dir / "missing");
  std::ofstream(dir / "missing" / "deeper") << "a file where a folder should be";
  Reply r = post("/control", R"({"what":"overlays","id":"","on":false})");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_FALSE(settings.get().overlays_enabled);
  // The change holds in memory and both events go out, although nothing could be stored.
  EXPECT_EQ(sink.take().size(), 2u);
}

TEST_F(LanRoutesTest, SnapshotAction) {
  Reply r = post("/snapshot", "");
  EXPECT_EQ(r.status, "500 Internal Server Error");
  // The two parts of the error are joined with ": " into one line.
  EXPECT_EQ(r.body, "no picture yet: pick a source first");
  EXPECT_TRUE(sink.take().empty());

  snapshot_ok = true;
  r = post("/snapshot", "");
  EXPECT_EQ(r.status, "200 OK");
  // Compared as text, so the order of the members counts as well: id first, not sorted by name as
  // in the live document.
  EXPECT_EQ(r.body,
            R"({"id":"s1","w":4,"h":2,"image":"","translated_image":null,"blocks":[],"service":"google","lang":"ar","rtl":true,"ms":0,"blocks_read":0})");
  auto events = sink.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "snapshot");
  EXPECT_EQ(*events[0].second.find("id")->as_string(), "s1");

  EXPECT_EQ(post("/snapshot", "", "none").status, "404 Not Found");
  // snapshot_ok is still true, so the 403 comes from the setting and not from a failed snapshot.
  settings.update([](config::Config& c) { c.snap_lan = false; });
  r = post("/snapshot", "");
  EXPECT_EQ(r.status, "403 Forbidden");
  EXPECT_EQ(r.body, "Snapshots from this page are switched off in Quorvel.");
}

// The control action emits while it holds the settings lock: a sink that only queues, delivered by a thread that
// itself takes the settings lock, never deadlocks.
TEST_F(LanRoutesTest, EventsDeliveredOnAThreadThatTakesTheSettingsLock) {
  // Its emit takes just the queue's lock and returns. If it waited for the delivery instead, the
  // action would hold the settings lock that the deliverer needs.
  struct QueueSink : capture::EventSink {
    void emit(std::string name, json::Value) override {
      std::lock_guard lock(m);
      queue.push_back(std::move(name));
    }
    std::mutex m;
    std::vector<std::string> queue;
  } queue_sink;
  ctx.events = &queue_sink;
  std::atomic<int> delivered{0};
  // Declared after the queue and the counter it uses, so it is stopped and joined before they are
  // destroyed.
  std::jthread deliverer([&](std::stop_token st) {
    while (!st.stop_requested()) {
      std::vector<std::string> batch;
      {
        std::lock_guard lock(queue_sink.m);
        // The batch is taken out under the queue's lock, which is let go before the settings lock
        // is taken. Holding both here would reverse the action's order, settings first and then
        // queue, and the two threads could block each other.
        batch.swap(queue_sink.queue);
      }
      for (std::size_t i = 0; i < batch.size(); ++i) {
        settings.with([](const config::Config&) {});  // the receiver reads the settings
        ++delivered;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  // The switch alternates, starting with off. Twenty changes with two events each make the 40
  // deliveries awaited below.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(post("/control", std::string(R"({"what":"overlays","on":)") + (i % 2 ? "true" : "false") + "}").status,
              "200 OK");
  }
  // Deliveries may lag behind the answers, so they get time to catch up; a deadlock would end as a
  // failed count.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (delivered.load() < 40 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(delivered.load(), 40);
}

}  // namespace
