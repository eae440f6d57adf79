// The real program from its first start: with no settings file, the user picks the "game" window (or the monitor the
// game fills) on the main window's Source tab; the program reads the game's subtitles, finds half of their
// translations in the translation memory and asks a loopback web translation service for the rest, and draws them
// over the game in its overlay windows, which it shows while the game is the window in front; a line's drawing goes
// again when the line ends. The drawn Persian is read back from the screen. Its LAN page, switched on in the Show-on
// tab and opened in Chromium, shows the same lines live, and the main window's preview gets the captured pictures.
// The page is driven by a script run in the main window's page (QUORVEL_TEST_PAGE_SCRIPT), the service's address is
// the one the start forces (QUORVEL_TEST_TRANSLATE_URL): both read by test builds only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "memory/entry.h"
#include "support/http_server/server.h"
#include "support/ports.h"
#include "tesseract_ocr/engine.h"
#include "text/text.h"
#include "lines.h"
#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using x11_test::activate;
using x11_test::active_window;
using x11_test::atom;
using x11_test::Box;
using x11_test::pixels;
using x11_test::title_of;
using x11_test::windows_titled;

// The game's reports ("line <i> <text>" for each line of its script at its start, "shown <i> <ms> <text>",
// "cleared <i> <ms>"), read on a thread of their own.
class Reports {
 public:
  explicit Reports(int fd) : reader_(fd, [this](const std::string& line) { take(line); }) {}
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
  void take(const std::string& text) {
    std::istringstream line(text);
    std::string word, entry, ms;
    line >> word >> entry >> ms;
    std::lock_guard lock(m_);
    if (word == "line") {
      texts_.insert(text.substr(text.find(' ', 5) + 1));  // "line <i> <text>"
    } else if (word == "shown") {
      std::getline(line >> std::ws, showing_);
      since_ = Clock::now();
      ++changes_;
    } else if (word == "cleared") {
      showing_.clear();
      since_ = Clock::now();
      ++changes_;
    }
  }
  std::mutex m_;  // guards the members below; written by the reading thread, read by the test
  std::string showing_;
  Clock::time_point since_ = Clock::now();
  int changes_ = 0;
  std::set<std::string> texts_;
  x11_test::LineReader reader_;  // last: stops reading before the members above go
};

// What a run plays and how the user sets the program up.
struct Play {
  std::string source;       // the source picked on the Source tab: the game's title or a monitor
  std::string size, pos;    // the game window's
  bool settings_file = false;  // false: no config.json at all; true: one holding only the preview server's free port
  bool lan_page = false;    // the LAN page switched on in the Show-on tab and opened in Chromium (default port)
};

// The program's default ports belong to the whole machine, not to one test run: a run that starts the program on them
// holds this lock until the program has ended, so two test runs on one machine (two clones, two build folders) wait
// for each other instead of one finding the ports taken. The lock file is in the machine's /tmp: each test program
// has a temporary folder of its own (TMPDIR), where no other run would see the lock.
class DefaultPortsLock {
 public:
  DefaultPortsLock() {
    const std::string path = "/tmp/quorvel-test-default-ports.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DefaultPortsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DefaultPortsLock(const DefaultPortsLock&) = delete;
  DefaultPortsLock& operator=(const DefaultPortsLock&) = delete;

 private:
  int fd_ = -1;
};

class FirstUse : public x11_test::XTest {
 protected:
  // Plays the script in a game window and starts the program; the page picks the source. Checks the subtitle overlay
  // over the game: each line's translation read back while the line shows, nothing drawn well into the gaps.
  void play(const Play& run);
};

// Four Persian translations that look nothing alike, so a reading of the drawn text tells them apart.
const char* const kPersian[] = {"کشتی به بندر رسید", "درها را ببندید", "باران شدید است", "نقشه را پیدا کن"};

// The page as the user's hands: open the Source tab and pick `source` in the source list (refreshing the list now and
// then until it is there); then, with `lan`, switch the LAN page on in the Show-on tab; then go to Play mode.
std::string page_script(const std::string& source, bool lan) {
  return "const want = " + json::to_string(json::Value(source)) + ", lan = " + (lan ? "true" : "false") + ";\n" +
         R"JS(
let step = 0, tries = 0;
const tick = setInterval(() => {
  const pick = document.getElementById('source-list');
  const tab = document.querySelector('#rail [data-tab="source"]');
  if (!document.body || !document.body.dataset.mode || !pick || !tab || typeof invoke !== 'function') return;
  if (step === 0) {
    tab.click();
    if (pick.value !== want) {
      if (!Array.from(pick.options).some((o) => o.value === want)) {
        if (++tries % 10 === 0) document.getElementById('source-refresh')?.click();
        return;
      }
      pick.value = want;
      pick.dispatchEvent(new Event('change'));
    }
    step = 1;
  } else {
    if (lan) {
      document.querySelector('#rail [data-tab="show"]')?.click();
      const on = document.getElementById('lan-on');
      if (!on) return;
      if (!on.checked) on.click();
    }
    // Then Play mode, whose main area is the live list of the lines translated.
    document.querySelector('[data-mode-tab="play"]')?.click();
    clearInterval(tick);
  }
}, 500);
)JS";
}

// Letters only, with the Arabic forms of yeh and kaf written as Persian ones: what a reading is compared by.
std::u32string letters(const std::string& s) {
  std::u32string out;
  for (char32_t ch : text::chars(s)) {
    if (ch == U'\u064A' || ch == U'\u0649') ch = U'\u06CC';
    if (ch == U'\u0643') ch = U'\u06A9';
    if (text::is_alphabetic(ch)) out.push_back(ch);
  }
  return out;
}

// The fewest edits that turn some stretch of `got` into `want`: letters Tesseract makes up around a drawing (from the
// edges of its outline) cost nothing before or after it.
std::size_t distance_within(const std::u32string& got, const std::u32string& want) {
  std::vector<std::size_t> row(got.size() + 1, 0), next(got.size() + 1);
  for (std::size_t i = 1; i <= want.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= got.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (want[i - 1] == got[j - 1] ? 0 : 1)});
    std::swap(row, next);
  }
  return *std::min_element(row.begin(), row.end());
}

// Which of the translations a reading holds (its index), when a stretch of it is within a third of that translation's
// letters of it and nearer to it than to any other; -1 otherwise.
int which_translation(const std::string& reading) {
  const std::u32string got = letters(reading);
  int best = -1;
  std::size_t best_d = 0, second = static_cast<std::size_t>(-1);
  for (int i = 0; i < 4; ++i) {
    const std::size_t d = distance_within(got, letters(kPersian[i]));
    if (best < 0 || d < best_d) {
      second = best < 0 ? second : best_d;
      best = i;
      best_d = d;
    } else if (d < second) {
      second = d;
    }
  }
  if (best < 0 || best_d * 3 > letters(kPersian[best]).size() || best_d >= second) return -1;
  return best;
}

// Reads the overlay's own drawing: the pixels where the screen differs from the game's picture under it become ink,
// dark on white, read by Tesseract's Persian model; the near-white pixels of that ink alone (the letters' fill inside
// their outline) are read too. The texts read, the fill's first.
std::vector<std::string> read_drawn(tesseract_ocr::Engine& reader, const std::vector<std::uint8_t>& screen,
                                    const std::vector<std::uint8_t>& own, int w, int h) {
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * h, 255), fill(ink.size(), 255);
  for (std::size_t p = 0; p < ink.size() && p * 4 + 3 < std::min(screen.size(), own.size()); ++p) {
    const std::uint8_t* a = &screen[p * 4];
    const std::uint8_t* b = &own[p * 4];
    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 60) continue;
    ink[p] = 0;
    if (a[0] > 220 && a[1] > 220 && a[2] > 220) fill[p] = 0;
  }
  std::vector<std::string> out;
  for (const auto* grey : {&fill, &ink}) {
    std::string line;
    if (auto words = reader.read_grey(grey->data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)))
      for (const tesseract_ocr::Word& word : *words) line += (line.empty() ? "" : " ") + word.text;
    out.push_back(line);
  }
  return out;
}

// The settings file's value of `key` as text, empty when the file or the key is missing.
std::string saved_setting(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  auto v = json::parse(text.str());
  if (!v) return {};
  const json::Value* got = v->find(key);
  return got && got->is_string() ? got->str() : std::string();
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

void FirstUse::play(const Play& run) {
  // Four lines, each shown for 12 s with 14 s of nothing between them, played until the test ends (long enough for
  // a sanitizer build on a loaded machine, whose readings take seconds).
  const fs::path appdata = std::getenv("APPDATA");
  const fs::path script = appdata / "script.txt";
  std::ofstream(script) << "1 2 0 12000 14000 21\n2 2 1 12000 14000 22\n1 3 1 12000 14000 23\n2 1 0 12000 14000 24\n";

  auto persian = tesseract_ocr::find_tessdata(tesseract_ocr::default_tessdata_dirs(), "fas");
  ASSERT_TRUE(persian) << "Tesseract's Persian model (tesseract-ocr-fas) reads the drawn translations back";
  auto reader = tesseract_ocr::Engine::open(*persian, "fas");
  ASSERT_TRUE(reader.ok()) << reader.error().message();

  // No settings file: the program starts with its defaults (the preview server's own port included). The monitor
  // run keeps a file with only the preview server's port, a free one, so that its preview is checked.
  const fs::path data = appdata / "com.tesmir.pc";
  fs::remove_all(data);
  fs::create_directories(data);
  const std::uint16_t obs_port = run.settings_file ? test_support::unused_port() : 0;
  if (run.settings_file) {
    ASSERT_NE(obs_port, 0);
    json::Object settings;
    settings.emplace("obs_page_port", json::Value(std::uint64_t{obs_port}));
    std::ofstream(data / "config.json") << json::to_string(json::Value(std::move(settings)));
  }
  // The program's home and documents are the test's own.
  const fs::path home = appdata / "home";
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
  setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  // The model reader a user gets reads the subtitles (the installed models, as the program finds them).
  unsetenv("QUORVEL_OCR_MODELS");
  const fs::path driver = appdata / "page_script.js";
  std::ofstream(driver) << page_script(run.source, run.lan_page);
  setenv("QUORVEL_TEST_PAGE_SCRIPT", driver.c_str(), 1);

  auto game = x11_test::Child::spawn({QV_GAME_WINDOW, "--size", run.size, "--pos", run.pos, "--loops", "0",
                                      "--script", script.string(), "--autoplay"},
                                     x11_test::server()->display(), true);
  ASSERT_TRUE(game.ok()) << game.error().message();
  Reports reports(game->out_fd());
  ASSERT_TRUE(x11_test::wait_until([&] { return reports.texts().size() == 4; }, 180s)) << "the script's four lines";

  // The memory knows the first two lines; a loopback translation service in the program's wire form for its one
  // engine answers the other two (and any other text with nothing).
  std::map<std::string, int> index;  // English line -> its translation in kPersian
  std::map<std::u32string, int> by_letters;
  for (const std::string& en : reports.texts()) {
    by_letters[letters(en)] = static_cast<int>(index.size());
    index[en] = static_cast<int>(index.size());
  }
  {
    std::string lines;
    for (const auto& [en, i] : index)
      if (i < 2) lines += memory::entry_to_line({en, kPersian[i], "test", std::nullopt, {}}) + "\n";
    fs::create_directories(home / "Documents" / "Tesmir" / "translation-db");
    std::ofstream(home / "Documents" / "Tesmir" / "translation-db" / "memory-fa.dat") << lines;
  }
  std::mutex asked_m;
  std::set<int> asked;  // the lines the service was asked for; guarded by asked_m (written on the server's thread)
  test_support::ScriptedServer service;
  ASSERT_TRUE(service.ok());
  service.handle([&](const test_support::Recorded& r) {
    auto body = json::parse(r.body);
    if (r.path != "/translate" || !body || !(*body)["q"].is_array()) return test_support::Reply{.status = 400};
    json::Array out;
    for (const json::Value& q : *(*body)["q"].as_array()) {
      // The line read may differ from the drawn one by a few letters, and the program asks for each line of a
      // two-line subtitle alone: a text that is the start of a line gets the first half of its translation's words,
      // one that is its end the second half.
      std::string reply;
      if (q.is_string()) {
        const std::u32string got = letters(q.str());
        std::size_t best = static_cast<std::size_t>(-1);
        for (const auto& [en, i] : by_letters) {
          if (i < 2) continue;
          std::vector<std::string> words;
          for (std::string_view w : text::split_whitespace(kPersian[i])) words.emplace_back(w);
          const std::size_t half = words.size() / 2;
          auto join = [&](std::size_t from, std::size_t to) {
            std::string out;
            for (std::size_t k = from; k < to; ++k) out += (out.empty() ? "" : " ") + words[k];
            return out;
          };
          const std::u32string_view line = en;
          const std::size_t n = std::min(got.size(), line.size());
          const std::pair<std::size_t, std::string> tries[] = {
              {text::levenshtein(got, line) * 5 <= line.size() ? text::levenshtein(got, line) : best, kPersian[i]},
              {got.size() < line.size() && text::levenshtein(got, line.substr(0, n)) * 5 <= n
                   ? text::levenshtein(got, line.substr(0, n)) : best, join(0, half)},
              {got.size() < line.size() && text::levenshtein(got, line.substr(line.size() - n)) * 5 <= n
                   ? text::levenshtein(got, line.substr(line.size() - n)) : best, join(half, words.size())}};
          for (const auto& [d, answer] : tries) {
            if (d >= best) continue;
            best = d;
            reply = answer;
            std::lock_guard lock(asked_m);
            asked.insert(i);
          }
        }
      }
      out.push_back(json::Value(reply));
    }
    json::Object answer;
    answer.emplace("translatedText", json::Value(std::move(out)));
    return test_support::Reply{.headers = {{"Content-Type", "application/json"}},
                               .body = json::to_string(json::Value(std::move(answer)))};
  });
  setenv("QUORVEL_TEST_TRANSLATE_URL", service.origin().c_str(), 1);

  xcb_connection_t* c = xcb_connect(x11_test::server()->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  std::vector<Box> games;
  ASSERT_TRUE(x11_test::wait_until([&] { return (games = windows_titled(c, "Harbor of Embers")).size() == 1; }, 60s));
  const Box g = games[0];

  std::optional<DefaultPortsLock> ports;
  if (!run.settings_file) ports.emplace();
  auto program = x11_test::Child::spawn({QUORVEL_BIN}, x11_test::server()->display(), false);
  ASSERT_TRUE(program.ok()) << program.error().message();
  // The main window is titled as its Persian page names the program. The sanitizer build of the program, started
  // beside the other long tests on a two-core machine, has taken more than three minutes to open its window (its web
  // view's processes start at the same time).
  const bool opened = x11_test::wait_until([&] { return !windows_titled(c, "تسمیر", true).empty(); }, 600s);
  ASSERT_TRUE(opened) << "the main window opens (the program " << (program->wait_exit(0ms) ? "has ended" : "still runs")
                      << ")";
  // The user picks the source in the page, which saves it.
  EXPECT_TRUE(x11_test::wait_until([&] { return saved_setting(data / "config.json", "window_title") == run.source; },
                                   240s))
      << "the source picked on the Source tab is saved: " << saved_setting(data / "config.json", "window_title");

  // The main window comes up in front (and asks for the front again while its page loads); the overlays show only
  // while the game is in front, so the user clicks the game.
  auto game_in_front = [&] {
    if (active_window(c) == g.id) return true;
    activate(c, g.id);
    return false;
  };

  // The subtitle area's overlay spans the middle eight tenths of the game's width, lowest of the overlays that do
  // (another area's overlay of that width stands higher, and a two-line translation drawn below its bottom edge would
  // never be sampled there).
  Box sub;
  std::string seen;
  const bool placed = x11_test::wait_until(
      [&] {
        if (!game_in_front()) return false;
        seen.clear();
        bool found = false;
        for (const Box& o : windows_titled(c, "Tesmir overlay")) {
          seen += " " + std::to_string(o.w) + "x" + std::to_string(o.h) + "+" + std::to_string(o.x) + "+" +
                  std::to_string(o.y) + (o.viewable ? "" : "(hidden)");
          if (o.viewable && std::abs(o.x - (g.x + g.w / 10)) <= 3 && std::abs(o.w - g.w * 8 / 10) <= 3 &&
              o.y >= g.y && o.y + o.h <= g.y + g.h + 3 && (!found || o.y > sub.y)) {
            sub = o;
            found = true;
          }
        }
        if (!found) std::this_thread::sleep_for(300ms);
        return found;
      },
      240s);
  ASSERT_TRUE(placed) << "game at " << g.x << "," << g.y << " " << g.w << "x" << g.h << "; overlays:" << seen
                      << "; in front: " << active_window(c) << " (game " << g.id << ")";

  // The main window's preview has the captured pictures to show.
  if (obs_port != 0) {
    std::string preview;
    EXPECT_TRUE(x11_test::wait_until(
        [&] {
          preview = http_head(obs_port, "/preview?after=0");
          return preview.starts_with("HTTP/1.1 200") && (preview.find("image/jpeg") != std::string::npos ||
                                                         preview.find("application/x-yuy2") != std::string::npos);
        },
        60s))
        << "the preview's frame poll: " << preview;
  }

  // Samples of the drawn overlay: the screen in the overlay's columns (rows below) against the game's own picture.
  // While a line is on screen the overlay draws its translation, read back from the screen; well into a gap, nothing
  // is drawn; no sample is blank after the line's own translation was read in the same showing (a flicker). Also
  // counted, and printed: samples drawn with another line's translation (the previous line's drawing still standing
  // while a sanitizer build reads slowly), drawings that could not be read, and samples still drawn late in a gap.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::map<int, int> read_back;  // line -> samples in which its own translation was read
  std::map<int, std::string> unread_last;  // line -> what the last of its unread or mismatched samples read as
  int clean_in_gap = 0, dirty_in_gap = 0, flickers = 0, other_line = 0, unread = 0;
  int own_seen_in = -1;  // the report count of the showing in which the line's own translation was last read
  // The translation stands just above the game's text, and the top row of a two-row one can reach above the overlay's
  // own top edge: the samples take the overlay's columns from the middle of the game (the game's moving square stays
  // in its upper half) down to the overlay's bottom.
  const int top = std::min(sub.y, g.y + g.h / 2);
  const int oh = std::min(sub.y + sub.h, g.y + g.h) - top;
  const auto end = Clock::now() + 900s;  // generous: a sanitizer build on a loaded machine reads seconds late
  while (Clock::now() < end && (read_back.size() < 4 || clean_in_gap < 3)) {
    if (!game_in_front()) {
      std::this_thread::sleep_for(300ms);
      continue;
    }
    const Reports::Now before = reports.now();
    const auto screen = pixels(c, root, sub.x, top, sub.w, oh);
    const auto own = pixels(c, g.id, sub.x - g.x, top - g.y, sub.w, oh);
    const Reports::Now after = reports.now();
    if (screen.empty() || own.empty() || before.changes != after.changes) continue;  // the game changed meanwhile
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 3 < std::min(screen.size(), own.size()); i += 4)
      if (std::abs(screen[i] - own[i]) + std::abs(screen[i + 1] - own[i + 1]) + std::abs(screen[i + 2] - own[i + 2]) > 60)
        ++differ;
    const bool drawn = differ > 300, blank = differ < 50;
    if (!before.text.empty()) {
      const auto line = index.find(before.text);
      if (drawn && line != index.end()) {
        int got = -1;
        const std::vector<std::string> readings = read_drawn(**reader, screen, own, sub.w, oh);
        for (const std::string& reading : readings)
          if ((got = which_translation(reading)) >= 0) break;
        if (got == line->second) {
          ++read_back[got];
          own_seen_in = before.changes;
        } else {
          ++(got >= 0 ? other_line : unread);
          std::string& last = unread_last[line->second];
          last.clear();
          for (const std::string& reading : readings) last += " [" + reading + "]";
        }
      } else if (blank && own_seen_in == before.changes) {
        ++flickers;
      }
    } else if (before.age > 7s) {
      (blank ? clean_in_gap : dirty_in_gap)++;
    }
    std::this_thread::sleep_for(200ms);
  }
  // What a line never read back was drawn as, and what the service was asked, for the failure's text.
  auto exchanges = [&service] {
    std::string out;
    for (const test_support::Recorded& r : service.requests()) out += "\n  " + r.body;
    return out;
  };
  for (const auto& [en, i] : index)
    EXPECT_GT(read_back[i], 0) << "the translation of \"" << en << "\" (" << kPersian[i] << ", from the "
                               << (i < 2 ? "memory" : "service") << ") is read back from over the game; the last "
                               << "other reading of its drawing:" << unread_last[i] << "; the service was asked:"
                               << exchanges();
  EXPECT_GE(clean_in_gap, 3) << "a line's drawing goes when the line ends";
  EXPECT_EQ(flickers, 0) << "no line's drawing goes while its English is still on screen";
  {
    std::lock_guard lock(asked_m);
    EXPECT_TRUE(asked.count(2) && asked.count(3)) << "the service is asked for the lines the memory lacks:"
                                                  << exchanges();
  }
  std::printf("samples: read back per line %d %d %d %d, another line's %d, drawn but unread %d, blank after the own "
              "translation in one showing %d, gap clean %d, gap drawn %d; service requests %zu\n",
              read_back[0], read_back[1], read_back[2], read_back[3], other_line, unread, flickers, clean_in_gap,
              dirty_in_gap, service.request_count());

  // With QV_SCREENSHOTS, the main window as the user sees it now (its live list of the lines) is photographed there.
  if (const char* shots = std::getenv("QV_SCREENSHOTS"); shots && *shots) {
    const std::string file = fs::path(shots) / (run.lan_page ? "main-window-window.png" : "main-window-monitor.png");
    fs::create_directories(shots);
    std::set<xcb_window_t> overlays;
    for (const Box& o : windows_titled(c, "Tesmir overlay", true)) overlays.insert(o.id);
    for (const Box& w : windows_titled(c, "تسمیر", true)) {
      if (overlays.count(w.id) || !w.viewable) continue;
      std::printf("main window %u: %dx%d, photographed into %s\n", w.id, w.w, w.h, file.c_str());
      auto shot = x11_test::Child::spawn({"import", "-window", std::to_string(w.id), file},
                                         x11_test::server()->display(), false);
      if (shot.ok() && !shot->wait_exit(60s)) shot->stop();
    }
  }

#ifdef QV_NODE
  if (run.lan_page) {
    // The lines read so far are on the LAN page (the default port, as switched on): at least two of the four.
    setenv("NODE_PATH", QV_NODE_PATH, 1);
    std::vector<std::string> args = {QV_NODE, QV_LAN_PAGE_SCRIPT, "http://127.0.0.1:8791/", "2"};
    for (const char* fa : kPersian) args.push_back(fa);
    auto browser = x11_test::Child::spawn(args, "", false);
    ASSERT_TRUE(browser.ok()) << browser.error().message();
    const std::optional<int> status = browser->wait_exit(240s);
    if (!status) browser->stop();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the LAN page shows the lines live";
  }
#else
  if (run.lan_page) std::printf("the LAN page is not checked: no node\n");
#endif

  program->stop();
  game->stop();
  xcb_disconnect(c);
}

TEST_F(FirstUse, TheGamesSubtitlesAreReadTranslatedAndDrawnOverTheGameClearedWhenTheyEndAndListedOnTheLanPage) {
  play({.source = "Harbor of Embers", .size = "1280x720", .pos = "100,100", .lan_page = true});
}

// The same with the whole screen as the source: the game fills the screen's one monitor, and the overlays stay out of
// what the program reads.
TEST_F(FirstUse, AMonitorSourceReadsTheGameOnItAndDrawsTheSameWay) {
  play({.source = "screen:\\\\.\\DISPLAY1", .size = "1920x1080", .pos = "0,0", .settings_file = true});
}

}  // namespace
