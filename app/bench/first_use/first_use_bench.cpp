// The program as a user runs it, measured: the real `quorvel` (this build) on a private X server (Xvfb + openbox +
// xcompmgr) reads the "game" window's subtitles at 30 frames a second, finds half of the lines in its translation
// memory and asks a loopback translation service for the other half, and draws the translations over the game.
// One run prints, side by side:
// - the time from a line's first frame on screen (the game's report) to the subtitle overlay showing a drawing
//   (its own pixels polled every few milliseconds: the first drawing after a blank overlay, or the first one that
//   differs from what the overlay showed when the line appeared), median and 95th percentile, for lines answered by
//   the memory and for lines answered by the service on their first showing (later showings of those come from the
//   program's cache and are counted apart), with the service's own answer time; how many lines were drawn over the
//   previous line's drawing, how many gaps never saw a blank overlay, and how many lines got no new drawing;
// - the CPU the program and its web processes use while the script plays, in cores, in all and apart;
// - their resident memory after 1 minute of play and at the end (QV_FIRST_USE_MINUTES, 10 by default), and, per
//   process, after 5, 15 and 30 minutes when the play lasts that long (printed as they are taken);
// - the first line's time to its drawing, apart from the rest (the program's start-up work it may wait for);
// - the time from a line's first frame to the program's "translation" event for it, inside the program, per kind
//   (memory, service on a first showing), and the first line's apart: the engine sets the line an area shows just
//   before it sends that event to the pages, and the program's stream-recording page server (on loopback, at a port
//   the benchmark picks) hands that out as "/state"; while a line's event is still to come, the document is fetched
//   every 10 ms, so a time is at most one fetch late.
// - the time from a line's end in the game to the end of its drawing (lines whose drawing was up when the line ended),
//   and to the first "/state" whose shown lines no longer hold it (the program's own clear, before its web process);
// - with QV_FIRST_USE_RESTART_MINUTES=N: the game quit and started again every N minutes of play, each time followed
//   by a visit of the LAN page (switched on for the run) and the stream-recording page in Chromium; the program's own
//   resident memory is printed every minute and its growth from 10 minutes to the end is given.
// QV_FIRST_USE_PROGRAM names another build of the program to measure in place of this build's.
// With QV_FIRST_USE_TRACE set, each showing, each change of the overlay between blank and drawn, and each line's
// outcomes (its drawing, its event) are written to standard error, the showings with their times since the start of
// play.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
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
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "memory/entry.h"
#include "subtitle_frames/subtitle_frames.h"
#include "support/http_server/server.h"
#include "support/raw_client/client.h"
#include "text/text.h"
#include "lines.h"
#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

using x11_test::activate;
using x11_test::active_window;
using x11_test::atom;
using x11_test::Box;
using x11_test::Freed;
using x11_test::title_of;
using x11_test::windows_titled;

// The overlay window's own drawing (32-bit, alpha in the fourth byte): how many pixels are not transparent, and a
// digest of where they are, which tells one drawing from another.
struct Drawing {
  long pixels = -1;
  std::uint64_t digest = 0;
};

Drawing drawing_of(xcb_connection_t* c, const Box& o) {
  Freed<xcb_get_image_reply_t> r{xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, o.id, 0, 0, static_cast<std::uint16_t>(o.w),
                    static_cast<std::uint16_t>(o.h), ~0u),
      nullptr)};
  if (!r.p) return {};
  const std::uint8_t* p = xcb_get_image_data(r.p);
  const int n = xcb_get_image_data_length(r.p);
  Drawing d{0, 1469598103934665603ull};
  for (int i = 3; i < n; i += 4) {
    if (p[i] <= 128) continue;
    ++d.pixels;
    d.digest = (d.digest ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
  }
  return d;
}

// The game's reports: the line on screen and the monotonic time it appeared.
class Reports {
 public:
  explicit Reports(int fd) { attach(fd); }
  // Reads a new game's reports (after a restart) in place of the last one's; the line the last game showed is over.
  void attach(int fd) {
    reader_.reset();
    {
      std::lock_guard lock(m_);
      now_.text.clear();
      now_.since = now_ms();
      now_.restarted = true;
    }
    reader_.emplace(fd, [this](const std::string& line) { take(line); });
  }
  struct Now {
    std::string text;  // empty in a gap
    long long since = 0;
    int showing = 0;   // how many showings began so far
    bool restarted = false;  // the game was restarted since the last showing began (its end was not a line's end)
  };
  Now now() {
    std::lock_guard lock(m_);
    return now_;
  }

 private:
  void take(const std::string& text) {
    std::istringstream line(text);
    std::string word, entry;
    long long ms = 0;
    line >> word >> entry >> ms;
    std::lock_guard lock(m_);
    if (word == "shown") {
      std::getline(line >> std::ws, now_.text);
      now_.since = ms;
      now_.restarted = false;
      ++now_.showing;
    } else if (word == "cleared") {
      now_.text.clear();
      now_.since = ms;
    }
  }
  std::mutex m_;  // guards now_; written by the reading thread
  Now now_;
  std::optional<x11_test::LineReader> reader_;  // last: stops reading before the members above go
};

// The program and every process below it (its web processes): CPU ticks and resident kilobytes summed, the program's
// own ticks apart, and each process's name and resident kilobytes.
struct Usage {
  long long ticks = 0;
  long long own_ticks = 0;  // the program's own process
  long long rss_kb = 0;
  long long own_rss_kb = 0;  // the program's own process
  std::vector<std::pair<std::string, long long>> processes;
};

Usage usage_of_tree(pid_t top) {
  std::map<pid_t, pid_t> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text;
      std::getline(stat, text);
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(d);
  }
  Usage u;
  for (const auto& [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != top) p = parent.count(p) ? parent[p] : 0;
    if (p != top) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; rest >> x;) f.push_back(x);
    if (f.size() > 12) {
      const long long t = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());  // utime, stime
      u.ticks += t;
      if (pid == top) u.own_ticks += t;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long long rss = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("VmRSS:")) rss = std::atoll(line.c_str() + 6);
    }
    u.rss_kb += rss;
    if (pid == top) u.own_rss_kb = rss;
    u.processes.emplace_back(name + " " + std::to_string(pid), rss);
  }
  return u;
}

// "name pid: N MB" for each process, largest first.
std::string resident_list(Usage u) {
  std::sort(u.processes.begin(), u.processes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [name, kb] : u.processes) out += (out.empty() ? "" : ", ") + name + ": " + std::to_string(kb / 1024) + " MB";
  return out;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

std::u32string letters(const std::string& s) {
  std::u32string out;
  for (char32_t ch : text::chars(s))
    if (text::is_alphabetic(ch)) out.push_back(text::is_upper(ch) && ch < 128 ? ch + 32 : ch);
  return out;
}

// The script's line nearest to a text read from the game (within a fifth of its letters), or -1. With `parts`, a
// text may also be the start or the end of a line (the program asks for each line of a two-line subtitle alone).
int nearest_line(const std::map<std::u32string, int>& lines, const std::string& read, bool parts = false) {
  const std::u32string got = letters(read);
  int best = -1;
  std::size_t best_d = 0;
  for (const auto& [en, i] : lines) {
    std::size_t d = text::levenshtein(got, en);
    if (parts && got.size() < en.size()) {
      d = std::min({d, text::levenshtein(got, std::u32string_view(en).substr(0, got.size())),
                    text::levenshtein(got, std::u32string_view(en).substr(en.size() - got.size()))});
      if (d * 5 > got.size()) continue;
    } else if (d * 5 > en.size()) {
      continue;
    }
    if (best < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// A loopback port no one listens on now.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The program's "translation" events as its stream-recording page server shows them: each line's time from its
// first frame to the first fetch of "/state" whose shown lines hold its translation, read after the line appeared.
class Events {
 public:
  struct Seen {
    int showing = 0;
    int line = -1;
    double ms = 0;
  };
  Events(std::uint16_t port, Reports& reports, const std::map<std::u32string, int>& line_of)
      : port_(port), reports_(reports), line_of_(line_of), thread_([this](std::stop_token st) { watch(st); }) {}
  std::vector<Seen> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }
  int missed() {
    std::lock_guard lock(m_);
    return missed_;
  }
  // Each line's time from the game's end of it to the first fetch of "/state" whose shown lines no longer hold it
  // (lines whose event was seen), and how many were still held when the next line came or 2.9 s had passed.
  std::vector<double> cleared() {
    std::lock_guard lock(m_);
    return cleared_;
  }
  int not_cleared() {
    std::lock_guard lock(m_);
    return not_cleared_;
  }

 private:
  // Unix milliseconds less the monotonic ones, to tell an event's reading time against the game's clock.
  static long long wall_offset_ms() {
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return wall - now_ms();
  }
  // Whether one of the shown lines of the document is the translation of `line`, read at `since` or later (at any
  // time when `since` is none).
  bool holds(const std::string& answer, int line, std::optional<long long> since) const {
    const auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos) return false;
    auto doc = json::parse(std::string_view(answer).substr(body + 4));
    if (!doc || !doc->is_object()) return false;
    const json::Value* shown = doc->find("shown");
    if (!shown || !shown->is_object()) return false;
    for (const auto& [area, ev] : *shown->as_object()) {
      const json::Value* en = ev.find("en");
      const json::Value* at = ev.find("at");
      const json::Value* segments = ev.find("segments");
      if (!en || !en->is_string() || !at || !at->is_u64() || !segments || !segments->is_array() ||
          segments->as_array()->empty())
        continue;
      // The reading's time, on the monotonic clock, with some room for the two clocks' reads.
      const long long read = static_cast<long long>(at->get_u64()) - wall_offset_ms();
      if ((!since || read + 100 >= *since) && nearest_line(line_of_, en->str(), true) == line) return true;
    }
    return false;
  }
  std::string fetch_state() const {
    return test_client::exchange(
        port_, "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n");
  }
  void watch(std::stop_token st) {
    int done = 0;         // the showing last measured (or given up)
    int held_line = -1;   // the line of showing `done` while its event was seen and its clear is still to come
    while (!st.stop_requested()) {
      const Reports::Now r = reports_.now();
      if (held_line >= 0 && (r.showing != done || r.restarted)) {
        // the next line came (or the game was restarted) before the program let go of this one
        if (r.showing != done) {
          if (trace_) std::fprintf(stderr, "showing %d line %d: not cleared before the next line\n", done, held_line);
          std::lock_guard lock(m_);
          ++not_cleared_;
        }
        held_line = -1;
      }
      if (held_line >= 0 && r.text.empty()) {
        const std::string answer = fetch_state();
        const long long at = now_ms();
        const bool answered = answer.starts_with("HTTP/1.1 200");
        if (answered && !holds(answer, held_line, std::nullopt)) {
          if (trace_) std::fprintf(stderr, "showing %d line %d event cleared after %lld ms\n", done, held_line, at - r.since);
          std::lock_guard lock(m_);
          cleared_.push_back(static_cast<double>(at - r.since));
          held_line = -1;
        } else if (at - r.since > 2900) {
          std::lock_guard lock(m_);
          ++not_cleared_;
          held_line = -1;
        } else {
          std::this_thread::sleep_for(10ms);
        }
        continue;
      }
      if (r.text.empty() || r.showing == done) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      const int line = nearest_line(line_of_, r.text);
      const std::string answer = fetch_state();
      const long long at = now_ms();
      if (line >= 0 && holds(answer, line, r.since)) {
        if (trace_) std::fprintf(stderr, "showing %d line %d event after %lld ms\n", r.showing, line, at - r.since);
        std::lock_guard lock(m_);
        seen_.push_back({r.showing, line, static_cast<double>(at - r.since)});
        done = r.showing;
        held_line = line;
        continue;
      }
      if (line < 0 || at - r.since > 2900) {
        if (trace_) std::fprintf(stderr, "showing %d line %d: no event\n", r.showing, line);
        std::lock_guard lock(m_);
        ++missed_;
        done = r.showing;
        continue;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  const bool trace_ = std::getenv("QV_FIRST_USE_TRACE") != nullptr;
  const std::uint16_t port_;
  Reports& reports_;
  const std::map<std::u32string, int>& line_of_;
  std::mutex m_;             // guards seen_, missed_, cleared_ and not_cleared_; written by the watching thread
  std::vector<Seen> seen_;
  int missed_ = 0;           // showings with no event within 2.9 s
  std::vector<double> cleared_;
  int not_cleared_ = 0;
  std::jthread thread_;      // last: stops before the members above go
};

void BM_FirstUseOverTheGame(benchmark::State& state) {
  const char* minutes_text = std::getenv("QV_FIRST_USE_MINUTES");
  const double minutes = minutes_text ? std::max(1.5, std::atof(minutes_text)) : 10.0;

  auto started = x11_test::XServer::start({.composite = true, .window_manager = true, .compositing_manager = true});
  if (!started) {
    state.SkipWithError(started.error().text().c_str());
    return;
  }
  auto server = std::move(started).value();
  const fs::path dir = fs::temp_directory_path() / ("qv-first-use-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path home = dir / "home";
  fs::create_directories(dir / "com.tesmir.pc");
  fs::create_directories(home / "Documents" / "Tesmir" / "translation-db");
  setenv("APPDATA", dir.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
  setenv("XDG_PICTURES_DIR", (home / "Pictures").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("PULSE_SERVER", (dir / "no-sound").c_str(), 1);

  // Forty lines of 3 s with 1.5 s gaps, one and two lines, outlined and shadowed. Two of every four are in the memory
  // (a one-line and a two-line subtitle), so the memory and the service both answer lines of either kind. Lines whose
  // English repeats an earlier line's are known by the first one's number.
  constexpr int kLines = 40;
  std::ostringstream script;
  std::map<std::u32string, int> line_of;  // letters of the English -> line number
  std::set<int> known;                     // the line numbers the memory answers
  std::set<int> two_lines;                 // the line numbers shown on two lines
  std::string memory_lines;
  for (int i = 0; i < kLines; ++i) {
    const int lines = 1 + i % 2, outline = 1 + i % 3, shadow = (i / 2) % 2;
    script << lines << " " << outline << " " << shadow << " 3000 1500 " << 300 + i << "\n";
    subtitle_frames::Spec spec;
    spec.lines = lines;
    spec.outline = outline;
    spec.shadow = shadow != 0;
    spec.seed = static_cast<std::uint32_t>(300 + i);
    const std::string en = subtitle_frames::render(spec).text;
    const int first = line_of.emplace(letters(en), i).first->second;
    if (lines == 2) two_lines.insert(first);
    if ((i / 2) % 2 == 0) known.insert(first);
    if ((i / 2) % 2 == 0) memory_lines += memory::entry_to_line({en, "ترجمهٔ سطر " + std::to_string(i), "bench", std::nullopt, {}}) + "\n";
  }
  std::ofstream(dir / "script.txt") << script.str();
  std::ofstream(home / "Documents" / "Tesmir" / "translation-db" / "memory-fa.dat") << memory_lines;

  std::mutex answer_m;
  std::vector<double> answer_ms;  // the service's own answer times; guarded by answer_m
  test_support::ScriptedServer service;
  service.handle([&](const test_support::Recorded& r) {
    const auto t0 = std::chrono::steady_clock::now();
    auto body = json::parse(r.body);
    json::Array out;
    if (body && (*body)["q"].is_array())
      for (const json::Value& q : *(*body)["q"].as_array()) {
        const int at = q.is_string() ? nearest_line(line_of, q.str(), true) : -1;
        out.push_back(json::Value(at < 0 ? std::string() : "پاسخ سرویس " + std::to_string(at)));
      }
    json::Object answer;
    answer.emplace("translatedText", json::Value(std::move(out)));
    test_support::Reply reply{.headers = {{"Content-Type", "application/json"}},
                              .body = json::to_string(json::Value(std::move(answer)))};
    std::lock_guard lock(answer_m);
    answer_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return reply;
  });
  setenv("QUORVEL_TEST_TRANSLATE_URL", service.origin().c_str(), 1);

  json::Object settings;
  settings.emplace("window_title", json::Value(std::string("Harbor of Embers")));
  const std::uint16_t state_port = free_port();
  settings.emplace("obs_page_port", json::Value(std::uint64_t{state_port}));
  // QV_FIRST_USE_RESTART_MINUTES: every so many minutes of play the game is quit and started again, and the LAN page
  // and the stream-recording page are visited in Chromium (the LAN page switched on for it).
  const char* restart_text = std::getenv("QV_FIRST_USE_RESTART_MINUTES");
  const double restart_minutes = restart_text ? std::atof(restart_text) : 0.0;
  // QV_FIRST_USE_RESTART_ONLY=game or pages: only that half of it (to tell which one a growth of memory follows).
  const char* only_text = std::getenv("QV_FIRST_USE_RESTART_ONLY");
  const std::string only = only_text ? only_text : "";
  const bool restart_game = only != "pages", visit_pages = only != "game";
  const std::uint16_t lan_port = restart_minutes > 0 ? free_port() : 0;
  if (lan_port != 0) {
    settings.emplace("lan_page", json::Value(true));
    settings.emplace("lan_port", json::Value(std::uint64_t{lan_port}));
  }
  std::ofstream(dir / "com.tesmir.pc" / "config.json") << json::to_string(json::Value(std::move(settings)));

  const std::vector<std::string> game_argv = {QV_GAME_WINDOW, "--size", "1280x720", "--pos", "100,100", "--loops", "0",
                                              "--fps", "30", "--script", (dir / "script.txt").string(), "--autoplay"};
  auto game = x11_test::Child::spawn(game_argv, server->display(), true);
  if (!game) {
    state.SkipWithError(game.error().text().c_str());
    return;
  }
  Reports reports(game->out_fd());
  xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
  std::vector<Box> games;
  if (!x11_test::wait_until([&] { return (games = windows_titled(c, "Harbor of Embers")).size() == 1; }, 60s)) {
    state.SkipWithError("the game window never showed");
    return;
  }
  Box g = games[0];
  // QV_FIRST_USE_PROGRAM: another build of the program (a before/after pair run back to back).
  const char* other = std::getenv("QV_FIRST_USE_PROGRAM");
  auto program = x11_test::Child::spawn({other && *other ? other : QUORVEL_BIN}, server->display(), false);
  if (!program) {
    state.SkipWithError(program.error().text().c_str());
    return;
  }
  auto game_in_front = [&] {
    if (active_window(c) == g.id) return true;
    activate(c, g.id);
    return false;
  };
  Box sub;
  auto find_overlay = [&](std::chrono::seconds limit) {
    return x11_test::wait_until(
        [&] {
          if (!game_in_front()) return false;
          for (const Box& o : windows_titled(c, "Tesmir overlay"))
            if (o.viewable && std::abs(o.x - (g.x + g.w / 10)) <= 3 && std::abs(o.w - g.w * 8 / 10) <= 3) {
              sub = o;
              return true;
            }
          std::this_thread::sleep_for(100ms);
          return false;
        },
        limit);
  };
  const bool placed = find_overlay(180s);
  if (!placed) {
    program->stop();
    state.SkipWithError("no subtitle overlay over the game");
    return;
  }

  // From here on, as the drawings below.
  std::optional<Events> events;
  if (state_port != 0) events.emplace(state_port, reports, line_of);
  std::vector<double> memory_ms, service_ms, repeat_ms;
  std::vector<double> one_ms, two_ms;  // the same first drawings (memory and first service showings) by line count
  std::set<int> service_seen;
  long long rss_1min = 0;
  std::map<int, long long> rss_at;  // minute of play -> resident kilobytes of the tree then
  std::map<int, long long> own_rss_at;  // minute of play -> resident kilobytes of the program's own process then
  std::vector<double> clear_ms;  // a line's end in the game to its drawing's end (lines drawn until then)
  int cleared_early = 0;         // lines whose drawing was gone before their end in the game
  int restarts = 0, visits = 0, visits_failed = 0;
  std::optional<x11_test::Child> visit;  // the page visit under way
  // Quits the game and starts it again, and finds the overlay over its new window; what failed, or "".
  auto restart_the_game = [&]() -> std::string {
    game->stop();
    auto again = x11_test::Child::spawn(game_argv, server->display(), true);
    if (!again) return again.error().text();
    *game = std::move(*again);
    reports.attach(game->out_fd());
    if (!x11_test::wait_until([&] { return (games = windows_titled(c, "Harbor of Embers")).size() == 1; }, 60s))
      return "the restarted game's window never showed";
    g = games[0];
    if (!find_overlay(120s)) return "no overlay over the restarted game";
    ++restarts;
    return "";
  };
  // Ends the page visit under way (waiting up to `limit` for it), counting how it ended.
  auto end_visit = [&](std::chrono::milliseconds limit) {
    if (!visit) return;
    const std::optional<int> status = visit->wait_exit(limit);
    if (!status) visit->stop();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) ++visits_failed;
    visit.reset();
  };
  // Opens the LAN page and the stream-recording page in Chromium for a while (the visit goes on beside the play).
  auto visit_the_pages = [&] {
#ifdef QV_NODE
    end_visit(0ms);
    setenv("NODE_PATH", QV_NODE_PATH, 1);
    auto browser = x11_test::Child::spawn({QV_NODE, QV_VISIT_SCRIPT, "http://127.0.0.1:" + std::to_string(lan_port) + "/",
                                           "http://127.0.0.1:" + std::to_string(state_port) + "/"},
                                          "", false);
    if (browser) {
      visit.emplace(std::move(*browser));
      ++visits;
    } else {
      ++visits_failed;
    }
#endif
  };
  double first_line_ms = -1;
  int missed = 0;      // showings with no new drawing within 2.9 s
  int replaced = 0;    // showings drawn over the previous line's drawing, with no blank overlay between
  int gaps_kept = 0;   // gaps in which the overlay never went blank
  const long ticks_per_s = sysconf(_SC_CLK_TCK);
  // QV_FIRST_USE_TRACE: one line per showing on standard error (its line, what was measured or why not).
  const bool trace = std::getenv("QV_FIRST_USE_TRACE") != nullptr;
  for (auto _ : state) {
    const Usage u0 = usage_of_tree(program->pid());
    const long long t0 = now_ms(), end = t0 + static_cast<long long>(minutes * 60000);
    if (trace) std::fprintf(stderr, "t0 %lld\n", t0);
    int measured = 0;  // the showing last measured (or given up)
    int current = 0;   // the showing of the last poll
    // What the overlay showed when the showing began, and whether it was seen blank since: the line's drawing is the
    // first drawing after a blank one, or the first one that differs from the drawing the showing began with (the
    // previous line's translation replaced without a blank between, as when a gap's reading kept it up).
    Drawing before;
    bool prev_blank = true, blank_since = false, gap_blank = true;
    int drawn = 0;          // the showing whose drawing was measured
    int clear_done = 0;     // the showing whose end was measured (or given up)
    bool clear_armed = false;  // the showing's end came while its drawing was up
    int next_minute = 1;
    long long next_restart = restart_minutes > 0 ? t0 + static_cast<long long>(restart_minutes * 60000) : 0;
    while (now_ms() < end) {
      if (next_restart != 0 && now_ms() >= next_restart) {
        // The game quits and starts again (the program follows its new window), then the pages are visited.
        next_restart += static_cast<long long>(restart_minutes * 60000);
        if (restart_game) {
          if (const std::string failed = restart_the_game(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
          }
          current = measured = drawn = clear_done = reports.now().showing;
          clear_armed = false;
          prev_blank = true;
        }
        if (visit_pages) visit_the_pages();
        if (trace) std::fprintf(stderr, "%lld game restarted\n", now_ms() - t0);
        continue;
      }
      if (!game_in_front()) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      if (rss_1min == 0 && now_ms() - t0 >= 60000) rss_1min = usage_of_tree(program->pid()).rss_kb;
      if (now_ms() - t0 >= next_minute * 60000LL) {
        const Usage u = usage_of_tree(program->pid());
        own_rss_at[next_minute] = u.own_rss_kb;
        std::printf("minute %d: quorvel %lld MB, in all %lld MB\n", next_minute, u.own_rss_kb / 1024, u.rss_kb / 1024);
        std::fflush(stdout);
        ++next_minute;
      }
      for (const int minute : {5, 15, 30}) {
        if (rss_at.count(minute) || now_ms() - t0 < minute * 60000LL) continue;
        const Usage u = usage_of_tree(program->pid());
        rss_at[minute] = u.rss_kb;
        std::printf("resident after %d min: %lld MB in all; %s\n", minute, u.rss_kb / 1024, resident_list(u).c_str());
        std::fflush(stdout);
      }
      const Reports::Now r = reports.now();
      const Drawing d = drawing_of(c, sub);
      const bool blank = d.pixels <= 200;
      const long long at = now_ms();
      if (r.showing != current) {
        if (trace)
          std::fprintf(stderr, "%lld game showing %d line %d since %lld: %s\n", at - t0, r.showing,
                       nearest_line(line_of, r.text), r.since - t0, r.text.c_str());
        if (current != 0 && !gap_blank) ++gaps_kept;
        current = r.showing;
        before = d;
        blank_since = prev_blank;
        gap_blank = false;
      }
      if (r.text.empty() && blank) gap_blank = true;
      // The line's end: from the game's report to the overlay's blank, for lines whose drawing was up then.
      if (r.text.empty() && !r.restarted && current != 0 && clear_done != current) {
        if (drawn != current) {
          clear_done = current;
        } else if (!clear_armed) {
          clear_armed = !blank;
          if (blank) ++cleared_early, clear_done = current;
        } else if (blank) {
          clear_ms.push_back(static_cast<double>(at - r.since));
          if (trace) std::fprintf(stderr, "showing %d cleared after %lld ms\n", current, at - r.since);
          clear_done = current;
          clear_armed = false;
        }
      }
      if (!r.text.empty()) clear_armed = false;
      if (!r.text.empty() && r.showing != measured) {
        if (blank) {
          blank_since = true;
        } else if (blank_since || d.digest != before.digest) {
          const int line = nearest_line(line_of, r.text);
          const double ms = static_cast<double>(at - r.since);
          if (trace)
            std::fprintf(stderr, "showing %d line %d drawn after %.0f ms%s\n", r.showing, line, ms,
                         blank_since ? "" : " (over the previous drawing)");
          if (!blank_since) ++replaced;
          drawn = r.showing;
          if (first_line_ms < 0) first_line_ms = ms;
          if (line < 0) {
            ++missed;
          } else if (known.count(line)) {
            memory_ms.push_back(ms);
            (two_lines.count(line) ? two_ms : one_ms).push_back(ms);
          } else if (service_seen.insert(line).second) {
            service_ms.push_back(ms);
            (two_lines.count(line) ? two_ms : one_ms).push_back(ms);
          } else {
            repeat_ms.push_back(ms);
          }
          measured = r.showing;
        }
        if (r.showing != measured && at - r.since > 2900) {
          if (trace)
            std::fprintf(stderr, "showing %d line %d missed: no new drawing\n", r.showing,
                         nearest_line(line_of, r.text));
          ++missed;
          measured = r.showing;
        }
      }
      if (trace && blank != prev_blank)
        std::fprintf(stderr, "%lld overlay %s (%ld px); game: showing %d %s since %lld\n", at - t0,
                     blank ? "blank" : "drawn", d.pixels, r.showing, r.text.empty() ? "gap" : "line", r.since - t0);
      prev_blank = blank;
      std::this_thread::sleep_for(5ms);
    }
    const Usage u1 = usage_of_tree(program->pid());
    const double seconds = static_cast<double>(now_ms() - t0) / 1000.0;
    state.SetIterationTime(seconds);
    const auto cores = [&](long long ticks) {
      return static_cast<double>(ticks) / static_cast<double>(ticks_per_s) / seconds;
    };
    state.counters["cpu_cores"] = cores(u1.ticks - u0.ticks);
    state.counters["cpu_cores_program"] = cores(u1.own_ticks - u0.own_ticks);
    state.counters["cpu_cores_web"] = cores((u1.ticks - u1.own_ticks) - (u0.ticks - u0.own_ticks));
    state.counters["rss_1min_MB"] = static_cast<double>(rss_1min) / 1024.0;
    state.counters["rss_end_MB"] = static_cast<double>(u1.rss_kb) / 1024.0;
    for (const auto& [minute, kb] : rss_at) state.counters["rss_" + std::to_string(minute) + "min_MB"] = kb / 1024.0;
    // The program's own memory: after 5, 10, 20 and 30 minutes, at the end, and its growth from 10 minutes on.
    for (const auto& [minute, kb] : own_rss_at)
      if (minute == 5 || minute == 10 || minute == 20 || minute == 30)
        state.counters["rss_program_" + std::to_string(minute) + "min_MB"] = kb / 1024.0;
    state.counters["rss_program_end_MB"] = static_cast<double>(u1.own_rss_kb) / 1024.0;
    if (own_rss_at.count(10) && own_rss_at[10] > 0 && minutes >= 15)
      state.counters["rss_program_growth_from_10min_pct"] =
          100.0 * static_cast<double>(u1.own_rss_kb - own_rss_at[10]) / static_cast<double>(own_rss_at[10]);
    std::printf("resident at the end: %lld MB in all; %s\n", u1.rss_kb / 1024, resident_list(u1).c_str());
  }
  end_visit(30s);
  state.counters["first_line_ms"] = first_line_ms;
  state.counters["mem_p50_ms"] = percentile(memory_ms, 0.5);
  state.counters["mem_p95_ms"] = percentile(memory_ms, 0.95);
  state.counters["mem_n"] = static_cast<double>(memory_ms.size());
  state.counters["svc_p50_ms"] = percentile(service_ms, 0.5);
  state.counters["svc_p95_ms"] = percentile(service_ms, 0.95);
  state.counters["svc_n"] = static_cast<double>(service_ms.size());
  state.counters["one_line_p50_ms"] = percentile(one_ms, 0.5);
  state.counters["two_lines_p50_ms"] = percentile(two_ms, 0.5);
  state.counters["svc_again_p50_ms"] = percentile(repeat_ms, 0.5);
  state.counters["svc_again_p95_ms"] = percentile(repeat_ms, 0.95);
  {
    std::lock_guard lock(answer_m);
    state.counters["svc_answer_p95_ms"] = percentile(answer_ms, 0.95);
  }
  if (events) {
    std::vector<double> mem, svc, again;
    std::set<int> asked;
    const std::vector<Events::Seen> seen = events->seen();
    for (const Events::Seen& e : seen)
      (known.count(e.line) ? mem : asked.insert(e.line).second ? svc : again).push_back(e.ms);
    state.counters["event_first_line_ms"] = seen.empty() ? -1 : seen.front().ms;
    state.counters["event_mem_p50_ms"] = percentile(mem, 0.5);
    state.counters["event_mem_p95_ms"] = percentile(mem, 0.95);
    state.counters["event_svc_p50_ms"] = percentile(svc, 0.5);
    state.counters["event_svc_p95_ms"] = percentile(svc, 0.95);
    state.counters["event_svc_again_p50_ms"] = percentile(again, 0.5);
    state.counters["event_n"] = static_cast<double>(seen.size());
    state.counters["event_not_seen"] = events->missed();
  }
  state.counters["clear_p50_ms"] = percentile(clear_ms, 0.5);
  state.counters["clear_p95_ms"] = percentile(clear_ms, 0.95);
  state.counters["clear_n"] = static_cast<double>(clear_ms.size());
  state.counters["cleared_before_the_end"] = cleared_early;
  if (events) {
    state.counters["event_clear_p50_ms"] = percentile(events->cleared(), 0.5);
    state.counters["event_clear_p95_ms"] = percentile(events->cleared(), 0.95);
    state.counters["event_not_cleared"] = events->not_cleared();
  }
  if (restart_minutes > 0) {
    state.counters["restarts"] = restarts;
    state.counters["page_visits"] = visits;
    state.counters["page_visits_failed"] = visits_failed;
  }
  state.counters["not_drawn"] = missed;
  state.counters["drawn_over_previous"] = replaced;
  state.counters["gaps_not_cleared"] = gaps_kept;
  state.counters["minutes"] = minutes;
  program->stop();
  game->stop();
  xcb_disconnect(c);
  fs::remove_all(dir);
}
BENCHMARK(BM_FirstUseOverTheGame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
