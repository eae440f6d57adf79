// Microsoft's web player window in the real WebKitGTK shell under a private X server, on a loopback https stand-in
// of the player (a certificate of the test CA; the listed domain is 127.0.0.1): one window however often it is
// opened, brought back from minimised with the focus; the page reads itself as shown with its window hidden, and its listeners never see the window's or the
// document's visibilitychange, blur and pagehide (an element's blur still comes), in frames too; it has no invoke;
// its cookie is kept in "xbox-web"; an address of another host or over http goes to the browser and the page stays;
// a link that opens a new window (clicked with the X server's test pointer) makes one of the player's for a listed
// address, whose page loads, and goes to the browser for any other; a 20 ms timer of the page keeps its rate with the
// window unmapped and minimised; an engine feature the engine lacks is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/http_server/server.h"
#include "xbox/player/xbox_player.h"
#include "webkit_shell/webkit_shell.h"
#include "xserver.h"

// Last, for its macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;

// The test CA, a server on a host that is not listed (the window must never ask it for anything), the listed
// player's server on 127.0.0.1, the shell that trusts both, and a browser that records what it is given.
class XboxPlayerWindow : public x11_test::XTest {
 protected:
  void SetUp() override {
    x11_test::XTest::SetUp();
    setenv("DISPLAY", x11_test::server()->display().c_str(), 1);
    ASSERT_TRUE(ca.ok);
    // WebKit's network process opens connections ahead of its requests and may send a request on another one.
    other.serve_side_by_side();
    player.serve_side_by_side();
    other.reply({.status = 200, .body = "elsewhere"});
    ASSERT_TRUE(player.ok() && other.ok());
  }
  // The shell, once the test has set the player's answers; the main window's web data in "main-web".
  std::shared_ptr<shell::Shell> make_shell() {
    shell::WebKitOptions options;
    options.web_data_dir = dir / "main-web";
    options.test_certificates = {{ca.server_pem, "127.0.0.1"}, {ca.server_pem, "127.0.0.2"}};
    return std::shared_ptr<shell::Shell>(shell::make_webkit_shell(
        [](std::string_view) -> std::optional<shell::PageFile> { return std::nullopt; }, options));
  }
  xbox::ServiceSettings services(const std::string& path) const {
    xbox::ServiceSettings s;
    s.player_start_page = player.origin() + path;
    s.player_domains = {"127.0.0.1"};
    return s;
  }
  std::vector<std::string> browser() {
    std::lock_guard l(opened_m);
    return opened;
  }
  // The player's requests of one path.
  std::size_t asked(const std::string& path) const {
    std::size_t n = 0;
    for (const Recorded& r : player.requests()) n += r.path == path;
    return n;
  }
  bool check(bool ok, const std::string& what) {
    if (!ok && failure.empty()) failure = what;
    return ok;
  }

  const std::filesystem::path dir = [] {
    auto d = test_support::appdata_dir("xbox-player-window");
    std::filesystem::create_directories(d / "ca");
    return d;
  }();
  test_support::TestCa ca{dir / "ca"};
  test_support::ScriptedServer other{ca, "127.0.0.2"};
  test_support::ScriptedServer player{ca, "127.0.0.1"};
  std::mutex opened_m;
  std::vector<std::string> opened;
  const desktop::Launcher launch = [this](const std::string& program, const std::vector<std::string>& args) {
    std::lock_guard l(opened_m);
    opened.push_back(program + " " + (args.empty() ? std::string() : args.front()));
    return true;
  };
  std::string failure;
};

template <class F>
bool wait_for(F done, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reports the page's view of itself to "/report" every 200 ms, and takes one step at a time from "/next".
constexpr const char* kPage = R"HTML(<!doctype html><html><body><input id="a"><iframe src="/frame"></iframe><script>
const seen = {visibilitychange: 0, blur: 0, pagehide: 0, element: 0};
for (const t of ['visibilitychange', 'blur', 'pagehide']) {
  window.addEventListener(t, () => seen[t]++);
  document.addEventListener(t, () => seen[t]++);
}
const a = document.getElementById('a');
a.addEventListener('blur', () => seen.element++);
window.dispatchEvent(new Event('blur'));
window.dispatchEvent(new Event('pagehide'));
document.dispatchEvent(new Event('visibilitychange'));
a.dispatchEvent(new FocusEvent('blur'));
document.cookie = 'xpcookie=kept; Secure; Max-Age=86400; Path=/';
setInterval(() => {
  fetch('/report?where=top&hidden=' + document.hidden + '&state=' + document.visibilityState + '&invoke=' +
        typeof window.invoke + '&seen=' + encodeURIComponent(JSON.stringify(seen)));
  fetch('/next').then((r) => r.text()).then((to) => { if (to) location.href = to; });
}, 200);
</script></body></html>)HTML";

constexpr const char* kFrame = R"HTML(<!doctype html><html><body><script>
let n = 0;
document.addEventListener('visibilitychange', () => n++);
document.dispatchEvent(new Event('visibilitychange'));
fetch('/report?where=frame&hidden=' + document.hidden + '&state=' + document.visibilityState + '&seen=' + n);
</script></body></html>)HTML";

TEST_F(XboxPlayerWindow, KeepsPlayingUnseenAndSendsOtherAddressesToTheBrowser) {
  // The fixture's server outlives this body and the page may still ask for /next while the shell closes: the
  // handler owns the addresses it hands out.
  struct Steps {
    std::mutex m;
    std::vector<std::string> to;
  };
  const auto steps = std::make_shared<Steps>();
  player.handle([steps](const Recorded& r) {
    const auto html = [](const char* body) {
      return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = body};
    };
    if (r.path == "/remoteplay") return html(kPage);
    if (r.path == "/frame") return html(kFrame);
    if (r.path == "/next") {
      std::lock_guard l(steps->m);
      if (steps->to.empty()) return Reply{.status = 200};
      std::string to = steps->to.front();
      steps->to.erase(steps->to.begin());
      return Reply{.status = 200, .body = to};
    }
    return Reply{.status = 204};
  });
  const auto reports = [&](const std::string& where) {
    std::vector<std::string> out;
    for (const Recorded& r : player.requests())
      if (r.path == "/report" && r.query.starts_with("where=" + where)) out.push_back(r.query);
    return out;
  };

  auto sh = make_shell();
  ASSERT_NE(sh, nullptr);
  const xbox::ServiceSettings services = this->services("/remoteplay");

  std::thread driver([&] {
    const std::string shown = "hidden=false&state=visible&invoke=undefined&seen=" +
                              std::string("%7B%22visibilitychange%22%3A0%2C%22blur%22%3A0%2C%22pagehide%22%3A0%2C%22element%22%3A1%7D");
    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the window did not open");
    check(wait_for([&] { return !reports("top").empty(); }), "the page never reported");
    // Twice: still one window, brought back.
    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the second open failed");
    std::size_t windows = 0;
    for (const auto& label : sh->labels()) windows += label == "xbox";
    check(windows == 1, "not one xbox window");
    check(!reports("top").empty() && reports("top").back() == "where=top&" + shown,
          "the shown page's view: " + (reports("top").empty() ? std::string() : reports("top").back()));
    check(wait_for([&] { return !reports("frame").empty(); }), "the frame never reported");
    check(!reports("frame").empty() && reports("frame").front() == "where=frame&hidden=false&state=visible&seen=0",
          "the frame's view: " + (reports("frame").empty() ? std::string() : reports("frame").front()));

    // Hidden, the page still reads itself as shown.
    (void)sh->hide("xbox");
    const std::size_t before = reports("top").size();
    check(wait_for([&] { return reports("top").size() > before + 2; }), "the hidden page stopped reporting");
    check(reports("top").back() == "where=top&" + shown, "the hidden page's view: " + reports("top").back());
    (void)sh->show("xbox");

    // Another host, then http on the listed one: each goes to the browser and the page stays.
    {
      std::lock_guard l(steps->m);
      steps->to = {other.origin() + "/away", "http://127.0.0.1:" + std::to_string(player.port()) + "/plain"};
    }
    check(wait_for([&] { return browser().size() == 2; }), "the browser did not get both addresses");
    const std::size_t now = reports("top").size();
    check(wait_for([&] { return reports("top").size() > now + 2; }), "the page did not stay");
    check(wait_for([&] {
            const std::string jar = file_bytes(dir / "xbox-web" / "cookies.sqlite");
            return jar.find("xpcookie") != std::string::npos;
          }),
          "the cookie is not in xbox-web");
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(browser(), (std::vector<std::string>{"xdg-open " + other.origin() + "/away",
                                                 "xdg-open http://127.0.0.1:" + std::to_string(player.port()) + "/plain"}));
  EXPECT_TRUE(other.requests().empty()) << "the other host was asked";
  for (const Recorded& r : player.requests()) EXPECT_NE(r.path, "/plain");
  EXPECT_EQ(test_support::mode_of(dir / "xbox-web") & 0777, 0700u);
  // The main window's web data never saw the player's cookie.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "main-web", ec))
    if (e.is_regular_file()) EXPECT_EQ(file_bytes(e.path()).find("xpcookie"), std::string::npos) << e.path();
}

// Asks the window manager to minimise a window, as its own button would.
bool minimise(std::uint64_t window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool ok = XIconifyWindow(d, static_cast<Window>(window), DefaultScreen(d)) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  return ok;
}

TEST_F(XboxPlayerWindow, OpenedAgainComesBackFromMinimisedWithTheFocus) {
  player.reply({.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                .body = "<!doctype html><html><body><input autofocus><script>fetch('/ready');</script></body></html>"});
  auto sh = make_shell();
  ASSERT_NE(sh, nullptr);
  const xbox::ServiceSettings services = this->services("/remoteplay");
  const auto minimised = [&] { return sh->window("xbox").minimized; };
  const auto focused = [&] {
    const auto f = sh->is_focused("xbox");
    return f.ok() && *f;
  };

  std::thread driver([&] {
    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the window did not open");
    check(wait_for([&] { return asked("/ready") > 0; }), "the page never loaded");
    check(wait_for(focused), "the new window has no focus");
    const auto window = sh->native_window("xbox");
    check(window.ok() && minimise(*window), "no minimise request");
    check(wait_for([&] { return minimised() == true && !focused(); }), "the window did not minimise");

    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the second open failed");
    check(wait_for([&] { return minimised() == false && focused(); }), "the window did not come back with the focus");
    check(sh->window("xbox").visible == true, "the window is not shown");
    const auto labels = sh->labels();
    check(std::count(labels.begin(), labels.end(), "xbox") == 1, "not one xbox window");
    check(asked("/remoteplay") == 1, "the page loaded again");
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
}

// The ticks of a 20 ms timer in the page, as the page last reported them (every fifth tick).
long last_tick(const test_support::ScriptedServer& server) {
  long n = 0;
  for (const Recorded& r : server.requests())
    if (r.path == "/tick" && r.query.starts_with("n=")) n = std::max(n, std::stol(r.query.substr(2)));
  return n;
}

// How many times the timer ran over a span of 3 s.
long ticks_over_3s(const test_support::ScriptedServer& server) {
  const long before = last_tick(server);
  std::this_thread::sleep_for(3s);
  return last_tick(server) - before;
}

// The most ticks over 3 s in up to three spans, stopping at the first that reaches `enough`: on a loaded machine one
// span can be starved of the processor, while a throttled page (about one tick a second) never comes near.
long ticks_reaching(const test_support::ScriptedServer& server, long enough) {
  long best = 0;
  for (int i = 0; i < 3 && best < enough; ++i) best = std::max(best, ticks_over_3s(server));
  return best;
}

// WebKit throttles the timers of a page whose view is not shown to about one a second, whatever the page script
// makes the page read of itself; the player window's engine features keep them at their rate.
TEST_F(XboxPlayerWindow, TimersKeepTheirRateUnmappedAndMinimised) {
  player.handle([](const Recorded& r) {
    if (r.path != "/remoteplay") return Reply{.status = 204};
    return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                 .body = "<!doctype html><html><body><script>let n = 0;"
                         "setInterval(() => { if (++n % 5 === 0) fetch('/tick?n=' + n); }, 20);</script></body></html>"};
  });
  auto sh = make_shell();
  ASSERT_NE(sh, nullptr);
  const xbox::ServiceSettings services = this->services("/remoteplay");
  long shown_1 = 0, unmapped = 0, shown_2 = 0, iconified = 0;
  std::thread driver([&] {
    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the window did not open");
    check(wait_for([&] { return last_tick(player) >= 50; }), "the timer never ran");
    shown_1 = ticks_over_3s(player);
    (void)sh->hide("xbox");
    check(wait_for([&] { return sh->window("xbox").visible == false; }), "the window did not hide");
    unmapped = ticks_reaching(player, (shown_1 * 4 + 4) / 5);

    (void)sh->show("xbox");
    check(wait_for([&] { return sh->window("xbox").visible == true; }), "the window did not come back");
    shown_2 = ticks_over_3s(player);
    const auto window = sh->native_window("xbox");
    check(window.ok() && minimise(*window), "no minimise request");
    check(wait_for([&] { return sh->window("xbox").minimized == true; }), "the window did not minimise");
    iconified = ticks_reaching(player, (shown_2 * 4 + 4) / 5);
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  std::printf("20 ms timer over 3 s: shown %ld, unmapped %ld; shown %ld, minimised %ld\n", shown_1, unmapped, shown_2,
              iconified);
  EXPECT_GT(shown_1, 50);
  EXPECT_GE(unmapped * 5, shown_1 * 4) << "unmapped " << unmapped << " of " << shown_1;
  EXPECT_GE(iconified * 5, shown_2 * 4) << "minimised " << iconified << " of " << shown_2;
}

// A feature the installed engine does not list is named and skipped; the window opens all the same.
TEST_F(XboxPlayerWindow, AnEngineFeatureTheEngineLacksIsSkipped) {
  player.reply({.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                .body = "<!doctype html><html><body><script>fetch('/ready');</script></body></html>"});
  auto sh = make_shell();
  ASSERT_NE(sh, nullptr);
  std::vector<std::string> missing;
  std::thread driver([&] {
    shell::WindowOptions w = shell::outside_page_window("other", player.origin() + "/page", "Other", 640, 400);
    w.engine_features = {{"NoSuchFeatureHere", false}, {"DOMTimersThrottling", false}};
    w.on_missing_feature = [&](const std::string& id) { missing.push_back(id); };
    check(sh->create_window(w).ok(), "the window did not open");
    check(wait_for([&] { return asked("/ready") > 0; }), "the page never loaded");
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(missing, std::vector<std::string>{"NoSuchFeatureHere"});
}

// Clicks the left mouse button at a share of the window's inner size with the X server's test pointer.
bool click_at(std::uint64_t window, double fx, double fy) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  const bool ok = XGetWindowAttributes(d, static_cast<Window>(window), &a) != 0 &&
                  XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  if (ok) {
    XTestFakeMotionEvent(d, -1, x + static_cast<int>(a.width * fx), y + static_cast<int>(a.height * fy), 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

TEST_F(XboxPlayerWindow, NewWindowsOpenForListedAddressesOnly) {
  const std::string elsewhere = other.origin() + "/other";
  player.handle([&](const Recorded& r) {
    if (r.path == "/popup")
      return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                   .body = "<!doctype html><html><head><title>Second</title></head><body><script>"
                           "fetch('/popup-read?title=' + encodeURIComponent(document.title));</script></body></html>"};
    if (r.path != "/links") return Reply{.status = 204};
    const std::string half = "position:fixed;top:0;width:50%;height:100%;display:block;";
    return Reply{.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                 .body = "<!doctype html><html><body><a target=\"_blank\" href=\"/popup\" style=\"" + half +
                         "left:0\">in</a><a target=\"_blank\" href=\"" + elsewhere + "\" style=\"" + half +
                         "left:50%\">out</a><script>fetch('/ready');</script></body></html>"};
  });
  auto sh = make_shell();
  ASSERT_NE(sh, nullptr);
  const xbox::ServiceSettings services = this->services("/links");
  const auto has = [&](const std::string& label) {
    const auto labels = sh->labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  };

  std::thread driver([&] {
    check(video_source::open_xbox_player(*sh, dir, services, launch).ok(), "the window did not open");
    check(wait_for([&] { return asked("/ready") > 0; }), "the page never loaded");
    const auto window = sh->native_window("xbox");
    check(window.ok(), "no X window");
    // The other host's link: to the browser, no window.
    check(window.ok() && click_at(*window, 0.75, 0.5), "no click");
    check(wait_for([&] { return browser().size() == 1; }), "the browser did not get the other address");
    check(!has("xbox/1"), "a window opened for the other address");
    // The listed one: a player window of its own, whose page loads and reads itself back.
    check(window.ok() && click_at(*window, 0.25, 0.5), "no click");
    check(wait_for([&] { return has("xbox/1"); }), "no window for the listed address");
    check(browser().size() == 1, "the listed address went to the browser");
    check(wait_for([&] {
            for (const Recorded& r : player.requests())
              if (r.path == "/popup-read") return r.query == "title=Second";
            return false;
          }),
          "the new window's page did not load");
    check(wait_for([&] { return sh->window("xbox/1").visible == true; }), "the new window is not shown");
    sh->exit(0);
  });
  const int code = sh->run();
  driver.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(browser(), (std::vector<std::string>{"xdg-open " + elsewhere}));
  EXPECT_TRUE(other.requests().empty()) << "the other host was asked";
}

}  // namespace
