// The WebKit shell in-process under a private X server: calls through the real page bridge to a dispatcher with a
// command set of its own, events to the windows that have the grant, the per-window document-start script, and the
// CSP of the app's pages.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/dispatcher.h"
#include "web_assets/assets.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

namespace {

// Builds the form in which a CSP names an allowed inline script. The 32-byte digest becomes 44
// base64 characters and a closing zero, which fit in the 64-byte buffer.
std::string sha256_source(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, sizeof d);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The live web content processes this process started.
std::set<long> web_processes() {
  std::set<long> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string text;
    // Entries of /proc that are not processes have no such line to read, and a process may end
    // during the walk; both are skipped.
    if (!std::getline(in, text)) continue;
    // The command name stands in parentheses and may itself contain blanks or parentheses, so the
    // name runs from the first '(' to the last ')'.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
    char state = 0;
    long parent = 0;
    // In "123 (name) S 77 ..." close + 2 lands on the S: the state is read first, then the
    // parent's process number, 77.
    std::istringstream(text.substr(close + 2)) >> state >> parent;
    // Linux keeps only 15 bytes of a command name, hence the missing last letter. Ended processes
    // not yet collected (state Z) and children of other processes do not count.
    if (parent == ::getpid() && state != 'Z' && text.substr(open + 1, close - open - 1) == "WebKitWebProces")
      out.insert(std::atol(e.path().filename().c_str()));
  }
  return out;
}

// A test fills `pages`, sets the invoke handler, creates its windows and then calls
// run_until_reports(). The pages send their findings through report_results, which stores them in
// `reports` and ends the loop once enough have come.
class BridgeTest : public x11_test::XTest {
 protected:
  void SetUp() override {
    x11_test::XTest::SetUp();
    setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
    sh = shell::make_webkit_shell([this](std::string_view path) -> std::optional<shell::PageFile> {
      std::lock_guard lock(m);
      // Looked up at each request, so pages added after SetUp() are found as long as they are
      // there before the window asks for them.
      auto it = pages.find(std::string(path));
      if (it == pages.end()) return std::nullopt;
      const bool html = path.ends_with(".html");
      // Only HTML gets a CSP. A page that has no entry in page_hashes gets an empty hash here,
      // since operator[] creates one.
      return shell::PageFile{it->second, html ? "text/html; charset=utf-8" : "text/javascript",
                             html ? web_assets::csp(page_hashes[std::string(path)]) : ""};
    });
    ASSERT_NE(sh, nullptr);
  }

  // Runs the loop until `expected` reports came (or 30 s passed).
  void run_until_reports(std::size_t expected) {
    // Counts all reports since the test began, not just those of this run: a second run after
    // three reports has to ask for 4 to wait for one more.
    done_at = expected;
    // The watchdog: 3000 rounds of 10 ms, then exit code 1, which the check at the end turns into
    // a timeout message.
    std::thread timer([this] {
      for (int i = 0; i < 3000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!stopped) sh->exit(1);
    });
    const int code = sh->run();
    // Releases the timer if the loop ended in some other way. The flag stays set, so a test that
    // runs the loop again must clear it first.
    stopped = true;
    timer.join();
    EXPECT_EQ(code, 0) << "timed out waiting for the pages";
  }

  std::vector<shell::Command> base_table() {
    std::vector<shell::Command> t;
    t.push_back({"report_results", shell::Kind::Sync, [this](shell::Call& c) {
                   auto v = c.arg<json::Value>("results");
                   if (!v) return;
                   // The page gets its answer before the loop may be told to end.
                   c.reply_null();
                   std::lock_guard lock(m);
                   reports.push_back({c.label(), *v});
                   // The flag is set before exit(), so the watchdog does not send its own exit
                   // code after a finished run.
                   if (reports.size() >= done_at) {
                     stopped = true;
                     sh->exit(0);
                   }
                 }});
    return t;
  }

  std::mutex m;
  std::map<std::string, std::string> pages;
  std::map<std::string, std::string> page_hashes;
  std::vector<std::pair<std::string, json::Value>> reports;
  std::size_t done_at = 1;
  int ready = 0;
  std::atomic<bool> stopped{false};
  // Declared last and so destroyed first, while the mutex and the maps that its page callback uses
  // still exist.
  std::unique_ptr<shell::Shell> sh;
};

// The script comes from a file of its own, so this page needs no inline script hash.
constexpr const char* kPage = "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"t.js\"></script></head>"
                              "<body></body></html>";

TEST_F(BridgeTest, CallsThroughTheBridgeDecodeAndReplyOnce) {
  shell::Runtime runtime(2, 2);
  auto table = base_table();
  table.push_back({"set_volume_u32", shell::Kind::Sync, [](shell::Call& c) {
                     auto on = c.arg<bool>("on");
                     if (!on) return;
                     auto v = c.arg<std::uint32_t>("volume");
                     if (!v) return;
                     if (!c.main_only()) return;
                     c.reply(json::Value(*v));
                   }});
  table.push_back({"async_echo_cmd", shell::Kind::Async, [](shell::Call& c) {
                     auto v = c.arg<std::string>("text");
                     if (!v) return;
                     // A short wait so that the reply comes from the running task some time after
                     // the call was made.
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     c.reply(json::Value(*v));
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });
  pages["/t.html"] = kPage;
  // Promise.all keeps the order of `calls`, so result i below belongs to call i. Each promise is
  // first turned into an {ok, ...} object, because a single rejected call would otherwise reject
  // the whole set and nothing would be reported.
  pages["/t.js"] = R"JS(
    const calls = [
      ['set_volume_u32', {on: true, volume: 0}],
      ['set_volume_u32', {on: true, volume: 4294967295}],
      ['set_volume_u32', {on: true, volume: 50.5}],
      ['set_volume_u32', {on: true, volume: -1}],
      ['set_volume_u32', {on: true, volume: 4294967296}],
      ['set_volume_u32', {on: 0, volume: 1}],
      ['set_volume_u32', {on: 1, volume: 1}],
      ['set_volume_u32', {on: null, volume: 1}],
      ['set_volume_u32', {volume: 1, extra: 'x'}],
      ['set_volume_u32', new Uint8Array([1, 2])],
      ['Set_volume_u32', {on: true, volume: 1}],
      ['set_volume_u32 ', {on: true, volume: 1}],
      ['set-volume-u32', {on: true, volume: 1}],
      ['set_volume_u32_but_longer', {on: true, volume: 1}],
      ['async_echo_cmd', {text: 'one'}],
      ['async_echo_cmd', {text: 'two'}],
    ];
    Promise.all(calls.map(([n, a]) => invoke(n, a).then((v) => ({ok: true, v}), (e) => ({ok: false, e}))))
      .then((results) => invoke('report_results', {results, area: typeof window.__AREA__ === 'string' ? window.__AREA__ : null}));
  )JS";
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "t", .init_script = "window.__AREA__ = 'subtitles';"}));
  run_until_reports(1);
  ASSERT_EQ(reports.size(), 1u);
  const json::Value& r = reports[0].second;
  // Stops here if the number is wrong, because everything below goes by position: 0-1 valid, 2-4
  // bad `volume`, 5-7 bad `on`, 8 no `on`, 9 bytes, 10-13 unknown names, 14-15 asynchronous.
  ASSERT_EQ(r.size(), 16u) << json::to_string(r);
  auto ok = [&](int i) { return r[i]["ok"].as_bool() == true; };
  auto err = [&](int i) { return r[i]["e"].is_string() ? r[i]["e"].str() : std::string("<none>"); };
  EXPECT_TRUE(ok(0));
  EXPECT_EQ(r[0]["v"].as_u64(), 0u);
  EXPECT_EQ(r[1]["v"].as_u64(), 4294967295u);
  for (int i = 2; i <= 4; ++i) EXPECT_TRUE(err(i).starts_with("invalid args `volume` for command `set_volume_u32`: ")) << err(i);
  for (int i = 5; i <= 7; ++i) EXPECT_TRUE(err(i).starts_with("invalid args `on` for command `set_volume_u32`: ")) << err(i);
  EXPECT_EQ(err(8), "invalid args `on` for command `set_volume_u32`: command set_volume_u32 missing required key on");
  EXPECT_EQ(err(9), "invalid args `on` for command `set_volume_u32`: command set_volume_u32 expected a value for key on "
                    "but the IPC call used a bytes payload");
  EXPECT_EQ(err(10), "Command Set_volume_u32 not found");
  // The two blanks are intended: the first is the last character of the name that was called.
  EXPECT_EQ(err(11), "Command set_volume_u32  not found");
  EXPECT_EQ(err(12), "Command set-volume-u32 not found");
  EXPECT_EQ(err(13), "Command set_volume_u32_but_longer not found");
  // Two calls of the same command are open together, and each promise must get the reply to its
  // own call.
  EXPECT_EQ(r[14]["v"].str(), "one");
  EXPECT_EQ(r[15]["v"].str(), "two");
}

TEST_F(BridgeTest, EventsReachTheGrantedWindowsAndTheDocumentStartScriptRunsFirst) {
  shell::Runtime runtime(1, 1);
  auto table = base_table();
  table.push_back({"page_is_ready", shell::Kind::Sync, [this](shell::Call& c) {
                     c.reply_null();
                     std::lock_guard lock(m);
                     // Each page registers its listeners before it calls page_is_ready, so at the
                     // second call both are listening and no event can be sent too early.
                     if (++ready == 2) {
                       // Both pages listen: one event to all, one to "ov-subtitles" only.
                       sh->emit_all("ping", json::Object{{"n", 1}});
                       sh->emit_to("ov-subtitles", "ping", json::Object{{"n", 2}});
                       // Written text arrives with its members in their written order.
                       sh->emit_text_to("ov-subtitles", "order", R"({"w":4,"h":2,"a":1})");
                       // A name with a blank and an exclamation mark must not keep the following
                       // "done" from arriving, or no page would report.
                       sh->emit_all("bad name!", json::Value());
                       // Sent last, because a page reports what it has gathered when this arrives.
                       sh->emit_all("done", json::Value());
                     }
                   }});
  shell::Dispatcher d(std::move(table), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });
  pages["/t.html"] = kPage;
  pages["/t.js"] = R"JS(
    const got = [];
    let order = null;
    const area = typeof window.__AREA__ === 'string' ? window.__AREA__ : null;
    listen('ping', (p) => got.push(p.n));
    listen('order', (p) => { order = Object.keys(p).join(','); });
    listen('done', () => invoke('report_results', {results: {got, area, order}}));
    invoke('page_is_ready', {});
  )JS";
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "main"}));
  ASSERT_TRUE(sh->create_window({.label = "ov-subtitles", .page = "t.html", .title = "ov", .undecorated = true,
                                 .transparent = true, .keep_above = true, .no_focus = true, .click_through = true,
                                 .init_script = "window.__AREA__ = 'subtitles';"}));
  run_until_reports(2);
  ASSERT_EQ(reports.size(), 2u);
  // The two reports may come in either order, so they are looked up by window label.
  std::map<std::string, json::Value> by_label(reports.begin(), reports.end());
  EXPECT_EQ(json::to_string(by_label["main"]), R"({"area":null,"got":[1],"order":null})");
  // The overlay hears both pings, the main window only the one sent to all. The members of the
  // report come out sorted by name, while the string "w,h,a" shows that the written text kept its
  // own order in the page.
  EXPECT_EQ(json::to_string(by_label["ov-subtitles"]), R"({"area":"subtitles","got":[1,2],"order":"w,h,a"})");
}

// Overlay-like windows of one shared process: one web process between them, beside the main window's own, while each
// page keeps its own globals, start-up script and caller label; a window made after the first of its group is gone
// still joins the group's process.
TEST_F(BridgeTest, WindowsOfOneSharedProcessShareItButNotTheirPagesOrLabels) {
  // Earlier tests' processes may still be ending, and on a loaded machine one of theirs can appear only now (WebKit
  // starts them from a thread of its own) and end soon after: the count is the one it settles at within 20 s.
  const std::set<long> before = web_processes();
  auto started_here = [&] {
    int n = 0;
    for (long pid : web_processes()) n += before.count(pid) == 0;
    return n;
  };
  auto settles_at = [&](int want) {
    x11_test::wait_until([&] { return started_here() == want; }, std::chrono::seconds(20));
    // Counts afresh after the wait, so a failed check shows the number actually reached and not
    // just that time ran out.
    return started_here();
  };
  shell::Runtime runtime(1, 1);
  shell::Dispatcher d(base_table(), runtime);
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) { return d.handle(msg); });
  pages["/t.html"] = kPage;
  // If two windows shared one global object, the second would find `mark` already set and report
  // fresh as false.
  pages["/t.js"] = R"JS(
    const fresh = window.mark === undefined;
    window.mark = 1;
    invoke('report_results', {results: {area: typeof window.__AREA__ === 'string' ? window.__AREA__ : null, fresh}});
  )JS";
  auto overlay = [](const char* label, const char* area) {
    return shell::WindowOptions{.label = label, .page = "t.html", .title = "ov", .undecorated = true,
                                .transparent = true, .keep_above = true, .no_focus = true, .click_through = true,
                                .shared_process = "overlay",
                                .init_script = std::string("window.__AREA__ = '") + area + "';"};
  };
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "t.html", .title = "main"}));
  ASSERT_TRUE(sh->create_window(overlay("ov-a", "a")));
  ASSERT_TRUE(sh->create_window(overlay("ov-b", "b")));
  run_until_reports(3);
  // One process for main and one for both overlays; 3 would mean that the overlays did not share.
  EXPECT_EQ(settles_at(2), 2);
  // The first window of the group goes while "ov-b" stays, then "ov-c" has to join the process
  // that is still there, leaving the count at 2.
  ASSERT_TRUE(sh->destroy("ov-a"));
  ASSERT_TRUE(sh->create_window(overlay("ov-c", "c")));
  // Left at true, this would end the next run's watchdog at once, and a page that never reported
  // would hang the test.
  stopped = false;
  run_until_reports(4);
  EXPECT_EQ(settles_at(2), 2);
  std::map<std::string, std::string> by_label;
  for (const auto& [label, v] : reports) by_label[label] = json::to_string(v);
  EXPECT_EQ(by_label, (std::map<std::string, std::string>{{"main", R"({"area":null,"fresh":true})"},
                                                           {"ov-a", R"({"area":"a","fresh":true})"},
                                                           {"ov-b", R"({"area":"b","fresh":true})"},
                                                           {"ov-c", R"({"area":"c","fresh":true})"}}));
}

TEST_F(BridgeTest, InlineScriptsRunOnlyWithTheirHashAndWindowsWithoutTheGrantGetNoBridge) {
  shell::Runtime runtime(1, 1);
  auto table = base_table();
  shell::Dispatcher d(std::move(table), runtime);
  std::vector<std::string> callers;
  sh->set_invoke_handler([&](shell::InvokeMessage& msg) {
    // Noted before the dispatcher sees the message, so a call from the window without the grant
    // would show even if it were refused.
    callers.push_back(msg.label);
    return d.handle(msg);
  });
  const std::string hashed = "invoke('report_results', {results: 'hashed ran'});";
  const std::string unhashed = "invoke('report_results', {results: 'unhashed ran'});";
  pages["/a.html"] = "<!doctype html><script>" + hashed + "</script><script>" + unhashed + "</script>";
  // Only the first script's hash is given. It must cover the exact text between the tags, so the
  // page and the hash are made from the same string.
  page_hashes["/a.html"] = sha256_source(hashed);
  // A window whose label has no grant: its page cannot call, even with the script allowed.
  pages["/b.html"] = "<!doctype html><script>" + unhashed + "</script>";
  // This page's script is allowed to run, so the absence of its report can only be due to the
  // missing bridge.
  page_hashes["/b.html"] = sha256_source(unhashed);
  ASSERT_TRUE(sh->create_window({.label = "other", .page = "b.html", .title = "other"}));
  ASSERT_TRUE(sh->create_window({.label = "main", .page = "a.html", .title = "main"}));
  run_until_reports(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "main");
  EXPECT_EQ(reports[0].second.str(), "hashed ran");
  for (const auto& c : callers) EXPECT_EQ(c, "main");
}

TEST_F(BridgeTest, ClosingAnotherWindowEndsNothingClosingMainEndsWithZeroWhileOthersAreOpen) {
  pages["/t.html"] = kPage;
  pages["/t.js"] = "";
  std::atomic<int> marked{0};
  sh->set_close_handler([&](const std::string& label) {
    app::on_close_requested(*sh, label, [&] { ++marked; });
    // Only main's close ends the waiting; closing "tesmir-map" passes through the same handler and
    // must leave the loop running.
    if (label == "main") stopped = true;
  });
  for (const char* label : {"main", "ov-subtitles", "tesmir-map"})
    ASSERT_TRUE(sh->create_window({.label = label, .page = "t.html", .title = label}));
  std::atomic<bool> other_gone{false}, main_still{false};
  std::thread driver([&] {
    xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
    // Asks again for up to 20 s, since the native window may not exist yet, and gives 0 if it
    // never appears.
    auto id = [&](const char* l) {
      std::optional<std::uint64_t> out;
      x11_test::wait_until(
          [&] {
            auto r = sh->native_window(l);
            if (r) out = *r;
            return r.ok();
          },
          std::chrono::seconds(20));
      return out.value_or(0);
    };
    const auto main_id = id("main");
    x11_test::send_close_request(c, static_cast<std::uint32_t>(id("tesmir-map")));
    other_gone = x11_test::wait_until([&] { return !sh->exists("tesmir-map"); }, std::chrono::seconds(20));
    // Looked at after the wait for "tesmir-map" to go, so it shows that this close took neither of
    // the other windows with it.
    main_still = sh->exists("main") && sh->exists("ov-subtitles");
    // A close request of main ends the loop (sent again if the X server dropped it while the window was settling).
    for (int i = 0; i < 10 && !stopped; ++i) {
      // Sent again only while nothing has been marked, so a request already dealt with is not
      // repeated and the final count of 1 holds.
      if (marked == 0) x11_test::send_close_request(c, static_cast<std::uint32_t>(main_id));
      x11_test::wait_until([&] { return stopped.load(); }, std::chrono::seconds(2));
    }
    xcb_disconnect(c);
  });
  std::thread timer([&] {
    for (int i = 0; i < 3000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A code of its own, so a run ended by the watchdog after about 30 s cannot pass for the
    // expected 0.
    if (!stopped) sh->exit(7);
  });
  const int code = sh->run();
  // Lets both threads leave their waits before the joins, whichever way the loop ended.
  stopped = true;
  driver.join();
  timer.join();
  EXPECT_TRUE(other_gone);
  EXPECT_TRUE(main_still);
  EXPECT_EQ(code, 0);
  // Two windows were closed but the callback ran once, so only one of the two closes led to it.
  EXPECT_EQ(marked, 1);
}

}  // namespace
