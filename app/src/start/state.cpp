/*
 * Records how a start went in start-state.txt and start-error.txt under the data folder, and
 * starts the program again for a report. A later start passes the record left behind through
 * parse_start_state and decide_start, which settle the failure counter and the GPU fallback. The
 * same two formats are produced twice: by the ordinary writers, with strings, locks and
 * config::write_atomic, and by the raw_ functions, with stack buffers and system calls for the
 * crash path. Both sides share the Globals object, so set_start_data_dir has to come first; until
 * it succeeds neither side writes a file.
 */
#include "start/state.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/spawn.h"
#include "base/thread_annotations.h"
#include "config/atomic.h"
#include "start/process.h"
#include "start/read_text.h"

extern char** environ;

namespace app {
namespace sd = start_detail;

namespace {

base::Mutex g_clock_mu;
Clock g_clock QV_GUARDED_BY(g_clock_mu);

// The start record as it was before this process's start guard wrote its own: none before the guard wrote, an
// inner none when there was no file.
base::Mutex g_earlier_mu;
std::optional<std::optional<std::string>> g_earlier_record QV_GUARDED_BY(g_earlier_mu);

// An unsigned decimal with an optional leading "+"; none for anything else or a value too large.
template <class T>
T parse_unsigned(std::string_view w) {
  // from_chars accepts no plus sign, so one is dropped here: "+7" gives 7, while "++7" and "-7"
  // give 0.
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty()) return 0;
  T v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The whole word has to be used up: "12x" gives 0, not 12, and 4294967296 read as 32 bits is out
  // of range and gives 0 too.
  if (ec != std::errc() || p != w.data() + w.size()) return 0;
  return v;
}

// An empty path stands for "no data folder"; the callers test for it before they touch the disk.
std::filesystem::path data_file(const char* name) {
  const auto& dir = start_data_dir();
  return dir.empty() ? std::filesystem::path() : dir / name;
}

}  // namespace

std::optional<std::uint64_t> system_now() {
  timespec ts{};
  // A negative time would turn into a huge number in the unsigned cast below, so it counts as
  // unreadable.
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ts.tv_sec);
}

StartState parse_start_state(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // The same six characters separate words in raw_read_counter; the two sets must stay alike or
  // the crash path would count from another word.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size() && words.size() < 5) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !space(text[j])) ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  // Pads a short record with empty words, so the indexes below are valid and a missing field
  // parses to empty, 0 or false.
  words.resize(5);
  StartState s;
  s.state = std::string(words[0]);
  s.time = parse_unsigned<std::uint64_t>(words[1]);
  s.counter = parse_unsigned<std::uint32_t>(words[2]);
  s.gpu_off = words[3] == "1";
  s.version = std::string(words[4]);
  return s;
}

// The state must be one non-empty word: with an empty one the line would begin with a space and
// parse_start_state would take the time for the state.
std::string format_start_state(const StartState& s) {
  return s.state + " " + std::to_string(s.time) + " " + std::to_string(s.counter) + " " + (s.gpu_off ? "1" : "0") +
         " " + s.version;
}

StartDecision decide_start(const StartState& stored, std::optional<std::uint64_t> now) {
  StartDecision d;
  d.counter = stored.counter;
  // A record still at "starting" means that run wrote no later state. With time 1000 and counter
  // 1, a start at 1031 has age 31 and raises the counter to 2; at 1030 it stays 1. Without a clock
  // nothing is added, and a clock set back gives age 0.
  if (stored.state == "starting" && now) {
    const std::uint64_t age = *now > stored.time ? *now - stored.time : 0;
    if (age >= 31 && d.counter < UINT32_MAX) ++d.counter;
  }
  // Showing the page resets the counter to 0, so the stored flag is what keeps the fallback on for
  // the starts after it. A record of another version does not pass the flag on, which gives the
  // GPU a new try unless the counter is already 2.
  d.gpu_off = d.counter >= 2 || (stored.gpu_off && stored.state != "starting" && stored.version == kStartVersion);
  return d;
}

// ---- process-wide state ----

namespace start_detail {
Globals& globals() {
  static Globals g;
  return g;
}
}  // namespace start_detail

void set_start_data_dir(const std::filesystem::path& dir) {
  auto& g = sd::globals();
  // The first accepted folder stays for the life of the process; start_data_dir relies on that
  // when it converts the path once.
  if (g.data_dir_set.load()) return;
  const std::string d = dir.string();
  // A path that does not fit with its terminator is refused whole, since a cut one would name a
  // different folder.
  if (d.size() >= sd::kPathMax) return;
  std::memcpy(g.data_dir, d.c_str(), d.size() + 1);
  // readlink adds no terminator, so one byte is held back for it. On failure exe becomes empty and
  // raw_relaunch does nothing.
  const ssize_t n = ::readlink("/proc/self/exe", g.exe, sizeof g.exe - 1);
  g.exe[n > 0 ? n : 0] = '\0';
  // Set last: a thread that sees the flag also sees both buffers complete.
  g.data_dir_set.store(true);
}

const std::filesystem::path& start_data_dir() {
  static const std::filesystem::path empty;
  static std::filesystem::path set;
  static std::once_flag once;
  if (!sd::globals().data_dir_set.load()) return empty;
  // Converted once, after the flag is seen, so the returned reference never changes under a
  // caller. Calls made before the folder is set leave the once flag unused.
  std::call_once(once, [] { set = sd::globals().data_dir; });
  return set;
}

bool start_shown() { return sd::globals().shown.load(); }
bool start_safe() { return sd::globals().safe.load(); }
void set_start_safe(bool on) { sd::globals().safe.store(on); }

void set_start_clock(Clock clock) {
  base::MutexLock lock(g_clock_mu);
  g_clock = std::move(clock);
}

std::optional<std::uint64_t> start_now() {
  // The clock is called with the lock held, so it must not itself call start_now or
  // set_start_clock.
  base::MutexLock lock(g_clock_mu);
  return g_clock ? g_clock() : system_now();
}

// ---- writers ----

StartState read_start_state() {
  const auto p = data_file("start-state.txt");
  return p.empty() ? StartState{} : parse_start_state(read_text(p));
}

void write_start_state(const std::string& line) {
  const auto p = data_file("start-state.txt");
  if (!p.empty()) (void)config::write_atomic(p, line);
}

void begin_start_record(const std::string& line) {
  const auto p = data_file("start-state.txt");
  if (p.empty()) return;
  std::error_code ec;
  std::optional<std::string> earlier;
  // Telling a missing file from an empty one matters to undo_start_record, which removes the file
  // in the first case and rewrites it in the second.
  if (std::filesystem::exists(p, ec)) earlier = read_text(p);
  {
    // The earlier text is put aside before the write replaces it, and the block ends the lock
    // before the disk is touched.
    base::MutexLock lock(g_earlier_mu);
    g_earlier_record = std::move(earlier);
  }
  (void)config::write_atomic(p, line);
}

void undo_start_record() {
  const auto p = data_file("start-state.txt");
  std::optional<std::optional<std::string>> earlier;
  {
    base::MutexLock lock(g_earlier_mu);
    // Taking the text out makes a second undo do nothing instead of writing an old record over a
    // newer one.
    earlier = std::exchange(g_earlier_record, std::nullopt);
  }
  if (p.empty() || !earlier) return;
  std::error_code ec;
  if (*earlier) {
    (void)config::write_atomic(p, **earlier);
  } else {
    std::filesystem::remove(p, ec);
  }
}

void mark_start_shown() {
  // The exchange lets one caller through even when several threads arrive together. The counter is
  // written as 0, which ends a run of failed starts.
  if (sd::globals().shown.exchange(true)) return;
  write_start_state(format_start_state({"shown", start_now().value_or(0), 0, start_safe(), std::string(kStartVersion)}));
}

void mark_start_closed() {
  // The GPU flag comes from the stored record here, not from start_safe as in the two other mark
  // functions.
  const StartState stored = read_start_state();
  write_start_state(
      format_start_state({"closed", start_now().value_or(0), 0, stored.gpu_off, std::string(kStartVersion)}));
}

void mark_start_failed() {
  const StartState stored = read_start_state();
  // A stored 1 becomes 2, the value at which decide_start turns the fallback on. The count stops
  // at UINT32_MAX, as wrapping to 0 would forget the failures.
  const std::uint32_t counter = stored.counter < UINT32_MAX ? stored.counter + 1 : stored.counter;
  write_start_state(
      format_start_state({"failed", start_now().value_or(0), counter, start_safe(), std::string(kStartVersion)}));
}

// raw_write_start_error builds the same tail piece by piece; a change of format has to be made in
// both.
std::string start_error_text(std::string_view message, std::uint64_t now, bool shown, bool safe) {
  std::string t(message);
  t += "\n" + std::to_string(now) + " v" + std::string(kStartVersion) + " shown=" + (shown ? "true" : "false") +
       " safe=" + (safe ? "true" : "false") + "\n";
  return t;
}

void write_start_error(std::string_view message) {
  const auto p = data_file("start-error.txt");
  if (p.empty()) return;
  (void)config::write_atomic(p, start_error_text(message, start_now().value_or(0), start_shown(), start_safe()));
}

void relaunch_for_report(bool failed) {
  std::string exe = sd::globals().exe;
  // No folder was set yet, so the program's path is looked up now; a start that fails that early
  // can still be reported.
  if (exe.empty()) {
    char buf[sd::kPathMax];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    exe.assign(buf, static_cast<std::size_t>(n));
  }
  std::string arg = failed ? "--start-failed" : "--crashed";
  // The array points into exe and arg, so both strings must live until the spawn call returns.
  char* argv[] = {exe.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (base::spawn_program(pid, exe.c_str(), argv) != 0) return;
  // Not waited for; when this process goes on running (the watchdog's case), a small reaper collects it.
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
  }
}

// ---- the crash path's allocation-free forms ----

namespace start_detail {

// Appends s and returns the new length, cutting silently at the end of the buffer; used must be
// below cap. With cap 8 and used 5, "abcd" adds "ab", returns 7 and puts the terminator at index
// 7.
std::size_t cat(char* buf, std::size_t used, std::size_t cap, const char* s) {
  while (*s != '\0' && used + 1 < cap) buf[used++] = *s++;
  buf[used] = '\0';
  return used;
}

std::size_t cat_u64(char* buf, std::size_t used, std::size_t cap, std::uint64_t v) {
  char tmp[24];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs at least once so
  // that 0 is written as "0"; the largest value has 20 digits, which tmp holds.
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0 && used + 1 < cap) buf[used++] = tmp[--n];
  buf[used] = '\0';
  return used;
}

std::size_t cat_hex(char* buf, std::size_t used, std::size_t cap, std::uint64_t v) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  } while (v != 0);
  while (n > 0 && used + 1 < cap) buf[used++] = tmp[--n];
  buf[used] = '\0';
  return used;
}

// Writes a temporary file beside the target and renames it over, so a reader finds the old file or
// the whole new one. Any failure before the rename removes the temporary file and leaves the
// target as it was.
void save_file_raw(const char* dir, const char* name, const char* bytes, std::size_t len) {
  if (dir[0] == '\0') return;
  ::mkdir(dir, 0700);
  char target[kPathMax], tmp[kPathMax];
  std::size_t n = cat(target, 0, sizeof target, dir);
  n = cat(target, n, sizeof target, "/");
  cat(target, n, sizeof target, name);
  n = cat(tmp, 0, sizeof tmp, target);
  n = cat(tmp, n, sizeof tmp, ".");
  // The process number keeps two crashing processes from sharing a temporary file: process 4242
  // writes "start-state.txt.4242-crash.tmp".
  n = cat_u64(tmp, n, sizeof tmp, static_cast<std::uint64_t>(::getpid()));
  cat(tmp, n, sizeof tmp, "-crash.tmp");
  const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = true;
  std::size_t off = 0;
  // write may take part of the bytes or be interrupted by a signal; the loop goes on from where it
  // stopped.
  while (off < len) {
    const ssize_t w = ::write(fd, bytes + off, len - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += static_cast<std::size_t>(w);
  }
  // The data must reach the disk before the rename, or a power cut could leave the target's name
  // on an incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  ::close(fd);
  if (ok && ::rename(tmp, target) == 0) {
    // Syncing the folder makes the rename itself last; a failure here is ignored because the new
    // file is already in place.
    const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  } else {
    ::unlink(tmp);
  }
}

std::uint64_t raw_now() {
  timespec ts{};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec);
}

std::uint32_t raw_read_counter() {
  Globals& g = globals();
  char path[kPathMax];
  std::size_t n = cat(path, 0, sizeof path, g.data_dir);
  cat(path, n, sizeof path, "/start-state.txt");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  std::size_t len = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf + len, sizeof buf - 1 - len);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    len += static_cast<std::size_t>(r);
    if (len >= sizeof buf - 1) break;
  }
  ::close(fd);
  // The third word, as parse_start_state reads it.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t i = 0;
  for (int word = 0; word < 3; ++word) {
    while (i < len && space(buf[i])) ++i;
    const std::size_t start = i;
    while (i < len && !space(buf[i])) ++i;
    if (word < 2) continue;
    std::size_t p = start;
    if (p < i && buf[p] == '+') ++p;
    // Either the third word is missing or it is a lone "+".
    if (p == i) return 0;
    std::uint64_t v = 0;
    for (; p < i; ++p) {
      if (buf[p] < '0' || buf[p] > '9') return 0;
      v = v * 10 + static_cast<std::uint64_t>(buf[p] - '0');
      // Checked after each digit, so v never grows past ten times the 32-bit limit and cannot
      // overflow its 64 bits.
      if (v > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(v);
  }
  return 0;
}

void raw_mark_failed() {
  Globals& g = globals();
  if (!g.data_dir_set.load()) return;
  std::uint32_t counter = raw_read_counter();
  if (counter < UINT32_MAX) ++counter;
  // The fixed parts and both numbers take at most 41 bytes; the rest is room for the version.
  char line[128];
  std::size_t n = cat(line, 0, sizeof line, "failed ");
  n = cat_u64(line, n, sizeof line, raw_now());
  n = cat(line, n, sizeof line, " ");
  n = cat_u64(line, n, sizeof line, counter);
  n = cat(line, n, sizeof line, g.safe.load() ? " 1 " : " 0 ");
  n = cat(line, n, sizeof line, QV_START_VERSION);
  save_file_raw(g.data_dir, "start-state.txt", line, n);
}

void raw_write_start_error(const char* message, std::size_t len) {
  Globals& g = globals();
  if (!g.data_dir_set.load()) return;
  char text[2048];
  std::size_t n = 0;
  for (std::size_t i = 0; i < len && n + 1 < sizeof text; ++i) text[n++] = message[i];
  text[n] = '\0';
  n = cat(text, n, sizeof text, "\n");
  n = cat_u64(text, n, sizeof text, raw_now());
  n = cat(text, n, sizeof text, " v" QV_START_VERSION " shown=");
  n = cat(text, n, sizeof text, g.shown.load() ? "true" : "false");
  n = cat(text, n, sizeof text, " safe=");
  n = cat(text, n, sizeof text, g.safe.load() ? "true" : "false");
  n = cat(text, n, sizeof text, "\n");
  save_file_raw(g.data_dir, "start-error.txt", text, n);
}

void raw_relaunch(bool failed) {
  Globals& g = globals();
  if (g.exe[0] == '\0') return;
  char arg[16];
  cat(arg, 0, sizeof arg, failed ? "--start-failed" : "--crashed");
  char* argv[] = {g.exe, arg, nullptr};
  // _Fork, unlike fork, runs no atfork handlers and may be called from a signal handler. The child
  // must end in execve or _exit, so that it never returns into the crashed program's code; the
  // parent goes on without waiting.
  const pid_t pid = ::_Fork();
  if (pid == 0) {
    base::close_inherited_descriptors();
    ::execve(g.exe, argv, environ);
    ::_exit(127);
  }
}

}  // namespace start_detail

}  // namespace app
