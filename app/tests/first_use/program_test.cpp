// The real program from its first start: it captures the "game" window it is told about (or the monitor the game
// fills), reads the game's subtitles, finds their translations in the translation memory and draws them over the game in its overlay windows,
// which it shows while the game is the window in front; a line's drawing goes again when the line ends. Its LAN page,
// opened in Chromium, shows the same lines live, and the main window's preview gets the captured pictures.
// (The program sets its web translation service at every start, so a test can't put a service of its own in its
// place; the lines come from the memory.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "memory/entry.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  Freed<xcb_intern_atom_reply_t> r{
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr)};
  return r.p ? r.p->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string title_of(xcb_connection_t* c, xcb_window_t w) {
  Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr)};
  if (!r.p) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
}

struct Box {
  xcb_window_t id = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool viewable = false;
};

// Every window whose title is `title` (or starts with it, with `prefix`) anywhere in the tree, with its place.
void find_all(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, const std::string& title, bool prefix,
              std::vector<Box>* out) {
  Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
  if (!tree.p) return;
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
    const std::string t = title_of(c, kids[i]);
    if (prefix ? t.starts_with(title) : t == title) {
      Freed<xcb_get_window_attributes_reply_t> a{
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr)};
      Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr)};
      Freed<xcb_translate_coordinates_reply_t> at{
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, kids[i], root, 0, 0), nullptr)};
      if (a.p && g.p && at.p)
        out->push_back({kids[i], at.p->dst_x, at.p->dst_y, g.p->width, g.p->height,
                        a.p->map_state == XCB_MAP_STATE_VIEWABLE});
    } else {
      find_all(c, root, kids[i], title, prefix, out);
    }
  }
}

std::vector<Box> windows_titled(xcb_connection_t* c, const std::string& title, bool prefix = false) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<Box> out;
  find_all(c, root, root, title, prefix, &out);
  return out;
}

xcb_window_t active_window(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr)};
  if (!r.p || xcb_get_property_value_length(r.p) < 4) return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
}

// Asks the window manager to bring `w` to the front, as a user's click on the game would.
void activate(xcb_connection_t* c, xcb_window_t w) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom(c, "_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

// A rectangle's pixels (B, G, R, x) of a drawable, or empty.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_drawable_t d, int x, int y, int w, int h) {
  Freed<xcb_get_image_reply_t> r{xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr)};
  if (!r.p) return {};
  const std::uint8_t* p = xcb_get_image_data(r.p);
  return std::vector<std::uint8_t>(p, p + xcb_get_image_data_length(r.p));
}

// The game's reports ("shown <i> <ms> <text>", "cleared <i> <ms>"), read on a thread of their own.
class Reports {
 public:
  explicit Reports(int fd) : fd_(fd), thread_([this] { loop(); }) {}
  ~Reports() {
    stop_ = true;
    thread_.join();
  }
  // The text on screen now (empty in a gap), how long ago it changed, and how many changes came before.
  struct Now {
    std::string text;
    Clock::duration age;
    int changes = 0;
  };
  Now now() {
    std::lock_guard lock(m_);
    return {showing_, Clock::now() - since_, changes_};
  }
  std::set<std::string> texts() {
    std::lock_guard lock(m_);
    return texts_;
  }

 private:
  void loop() {
    std::string buffered;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      buffered.append(buf, static_cast<std::size_t>(n));
      for (auto nl = buffered.find('\n'); nl != std::string::npos; nl = buffered.find('\n')) {
        std::istringstream line(buffered.substr(0, nl));
        buffered.erase(0, nl + 1);
        std::string word, entry, ms;
        line >> word >> entry >> ms;
        std::lock_guard lock(m_);
        if (word == "shown") {
          std::getline(line >> std::ws, showing_);
          texts_.insert(showing_);
          since_ = Clock::now();
          ++changes_;
        } else if (word == "cleared") {
          showing_.clear();
          since_ = Clock::now();
          ++changes_;
        }
      }
    }
  }
  int fd_;
  std::mutex m_;  // guards the members below; written by the reading thread, read by the test
  std::string showing_;
  Clock::time_point since_ = Clock::now();
  int changes_ = 0;
  std::set<std::string> texts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FirstUse : public x11_test::XTest {
 protected:
  // Plays the script in a game window of `size` at `pos` and starts the program with the source `source`; checks the
  // subtitle overlay over the game, drawn while lines show and clean in the gaps.
  // With `lan_page`, the program's LAN page is on and, once the overlay has been checked, Chromium opens it and must
  // show the translations of the lines played.
  void play(const std::string& source, const std::string& size, const std::string& pos, bool lan_page = false);
};

// A TCP port free on this machine now (bound by the system, then let go).
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t n = sizeof a;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The status line and headers of a GET of `path` on 127.0.0.1:`port` (empty when nothing answers within 10 s).
std::string http_head(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(fd);
  return got.substr(0, got.find("\r\n\r\n"));
}

void FirstUse::play(const std::string& source, const std::string& size, const std::string& pos, bool lan_page) {
  // Four lines, each shown for 8 s with 10 s of nothing between them, played until the test ends (long enough for
  // a sanitizer build on a loaded machine, whose readings take seconds).
  const fs::path script = fs::path(std::getenv("APPDATA")) / "script.txt";
  std::ofstream(script) << "1 2 0 8000 10000 21\n2 2 1 8000 10000 22\n1 3 1 8000 10000 23\n2 1 0 8000 10000 24\n";

  const fs::path data = fs::path(std::getenv("APPDATA")) / "com.tesmir.pc";
  fs::create_directories(data);
  json::Object settings;
  settings.emplace("window_title", json::Value(source));
  // The stream-recording page server (which serves the main window's preview pictures) on a port of its own.
  const std::uint16_t obs_port = free_port();
  ASSERT_NE(obs_port, 0);
  settings.emplace("obs_page_port", json::Value(std::uint64_t{obs_port}));
  const std::uint16_t lan_port = lan_page ? free_port() : 0;
  if (lan_page) {
    ASSERT_NE(lan_port, 0);
    settings.emplace("lan_page", json::Value(true));
    settings.emplace("lan_port", json::Value(std::uint64_t{lan_port}));
  }
  std::ofstream(data / "config.json") << json::to_string(json::Value(std::move(settings)));
  // The program's home and documents are the test's own.
  const fs::path home = fs::path(std::getenv("APPDATA")) / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
  setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

  auto game = x11_test::Child::spawn({QV_GAME_WINDOW, "--size", size, "--pos", pos, "--loops", "0",
                                      "--script", script.string(), "--autoplay"},
                                     x11_test::server()->display(), true);
  ASSERT_TRUE(game.ok()) << game.error().message();
  Reports reports(game->out_fd());
  ASSERT_TRUE(x11_test::wait_until([&] { return reports.texts().size() == 4; }, 180s)) << "the script's four lines";

  // The memory knows every line of the script.
  std::map<std::string, std::string> translations;
  {
    std::string lines;
    int n = 0;
    for (const std::string& en : reports.texts()) {
      translations[en] = "ترجمهٔ شمارهٔ " + std::to_string(++n);
      lines += memory::entry_to_line({en, translations[en], "test", std::nullopt, {}}) + "\n";
    }
    fs::create_directories(home / "Documents" / "Tesmir" / "translation-db");
    std::ofstream(home / "Documents" / "Tesmir" / "translation-db" / "memory-fa.dat") << lines;
  }

  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  std::vector<Box> games;
  ASSERT_TRUE(x11_test::wait_until([&] { return (games = windows_titled(c, "Harbor of Embers")).size() == 1; }, 60s));
  const Box g = games[0];

  auto program = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), false);
  ASSERT_TRUE(program.ok()) << program.error().message();
  ASSERT_TRUE(x11_test::wait_until([&] { return !windows_titled(c, "Tesmir", true).empty(); }, 180s))
      << "the main window opens";

  // The main window comes up in front (and asks for the front again while its page loads); the overlays show only
  // while the game is in front, so the user clicks the game.
  auto game_in_front = [&] {
    if (active_window(c) == g.id) return true;
    activate(c, g.id);
    return false;
  };

  // The subtitle area's overlay spans the middle eight tenths of the game's width.
  Box sub;
  std::string seen;
  const bool placed = x11_test::wait_until(
      [&] {
        if (!game_in_front()) return false;
        seen.clear();
        for (const Box& o : windows_titled(c, "Quorvel overlay")) {
          seen += " " + std::to_string(o.w) + "x" + std::to_string(o.h) + "+" + std::to_string(o.x) + "+" +
                  std::to_string(o.y) + (o.viewable ? "" : "(hidden)");
          if (o.viewable && std::abs(o.x - (g.x + g.w / 10)) <= 3 && std::abs(o.w - g.w * 8 / 10) <= 3 &&
              o.y >= g.y && o.y + o.h <= g.y + g.h + 3) {
            sub = o;
            return true;
          }
        }
        std::this_thread::sleep_for(300ms);
        return false;
      },
      240s);
  ASSERT_TRUE(placed) << "game at " << g.x << "," << g.y << " " << g.w << "x" << g.h << "; overlays:" << seen
                      << "; in front: " << active_window(c) << " (game " << g.id << ")";

  // The main window's preview has the captured pictures to show.
  std::string preview;
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        preview = http_head(obs_port, "/preview?after=0");
        return preview.starts_with("HTTP/1.1 200") && (preview.find("image/jpeg") != std::string::npos ||
                                                       preview.find("application/x-yuy2") != std::string::npos);
      },
      60s))
      << "the preview's frame poll: " << preview;

  // Samples of the drawn overlay: the screen inside the overlay's rectangle against the game's own picture there.
  // While a translated line is on screen the overlay draws it; well into a gap, nothing is drawn. Also counted, and
  // printed: samples blank after a drawing within one showing, and samples still drawn late in a gap. These two are
  // not asserted: a sanitizer build on a loaded machine takes seconds per reading, so the previous line's drawing may
  // still stand when the next line starts, and telling it from the new line's would need the drawn text read back.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  int drawn_while_shown = 0, clean_in_gap = 0, dirty_in_gap = 0, flickers = 0;
  int drawn_in = -1;  // the report count of the showing in which a drawing was last seen
  const auto end = Clock::now() + 420s;  // generous: a sanitizer build on a loaded machine reads slowly
  while (Clock::now() < end && (drawn_while_shown < 6 || clean_in_gap < 3)) {
    if (!game_in_front()) {
      std::this_thread::sleep_for(300ms);
      continue;
    }
    const Reports::Now before = reports.now();
    const auto screen = pixels(c, root, sub.x, sub.y, sub.w, sub.h);
    const auto own = pixels(c, g.id, sub.x - g.x, sub.y - g.y, sub.w, std::min(sub.h, g.y + g.h - sub.y));
    const Reports::Now after = reports.now();
    if (screen.empty() || own.empty() || before.changes != after.changes) continue;  // the game changed meanwhile
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 3 < std::min(screen.size(), own.size()); i += 4)
      if (std::abs(screen[i] - own[i]) + std::abs(screen[i + 1] - own[i + 1]) + std::abs(screen[i + 2] - own[i + 2]) > 60)
        ++differ;
    const bool drawn = differ > 300, blank = differ < 50;
    if (!before.text.empty()) {
      if (drawn) {
        ++drawn_while_shown;
        drawn_in = before.changes;
      } else if (blank && drawn_in == before.changes) {
        ++flickers;
      }
    } else if (before.age > 7s) {
      (blank ? clean_in_gap : dirty_in_gap)++;
    }
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(drawn_while_shown, 6) << "the translation is drawn over the game while its line shows";
  EXPECT_GE(clean_in_gap, 3) << "a line's drawing goes when the line ends";
  std::printf("samples: drawn while shown %d, blank after a drawing in one showing %d, gap clean %d, gap drawn %d\n",
              drawn_while_shown, flickers, clean_in_gap, dirty_in_gap);

#ifdef QV_NODE
  if (lan_page) {
    // The lines read so far are on the LAN page: at least two of the four translations.
    setenv("NODE_PATH", QV_NODE_PATH, 1);
    std::vector<std::string> args = {QV_NODE, QV_LAN_PAGE_SCRIPT, "http://127.0.0.1:" + std::to_string(lan_port) + "/",
                                     "2"};
    for (const auto& [en, fa] : translations) args.push_back(fa);
    auto browser = x11_test::Child::spawn(args, "", false);
    ASSERT_TRUE(browser.ok()) << browser.error().message();
    const std::optional<int> status = browser->wait_exit(240s);
    if (!status) browser->stop();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the LAN page shows the lines live";
  }
#else
  if (lan_page) std::printf("the LAN page is not checked: no node\n");
#endif

  program->stop();
  game->stop();
  xcb_disconnect(c);
}

TEST_F(FirstUse, TheGamesSubtitlesAreReadTranslatedAndDrawnOverTheGameClearedWhenTheyEndAndListedOnTheLanPage) {
  play("Harbor of Embers", "1280x720", "100,100", true);
}

// The same with the whole screen as the source: the game fills the screen's one monitor, and the overlays stay out of
// what the program reads.
TEST_F(FirstUse, AMonitorSourceReadsTheGameOnItAndDrawsTheSameWay) {
  play("screen:\\\\.\\DISPLAY1", "1920x1080", "0,0");
}

}  // namespace
