/*
 * Finds the newest client log on disk, judges from its text whether a stream came up, and turns a
 * failure into a message for the user. await_stream_outcome polls: newest_session_log picks the
 * file, marker phrases decide, log_failure_text maps the text to a cause and failure_message wraps
 * it. last_session_log chooses its file the same way but passes the text through blank_secrets,
 * with a secret list such as console_secrets builds. The polling path reads the raw text and
 * returns fixed sentences, not parts of the log.
 */
#include "tesmir_ps5/session_log.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app_records/lists.h"
#include "base/base64.h"
#include "config/load.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tesmir_ps5 {

namespace fs = std::filesystem;

namespace {

// Its longest run of hex digits is "dde", so the dump pass that runs after the secrets leaves this
// mark as it stands.
constexpr std::string_view kHidden = "[hidden]";

constexpr std::string_view kOpening = "بازی باز نشد.";
constexpr std::string_view kNotSeen = " PS5 روی شبکه پیدا نشد.";
constexpr std::string_view kChecklist =
    "\nاین‌ها را بررسی کنید:\n"
    "۱) PS5 روشن یا در حالت استراحت باشد (نه کاملاً خاموش).\n"
    "۲) کامپیوتر و PS5 به یک مودم (یا یک هات‌اسپات) وصل باشند و VPN کامپیوتر خاموش باشد.\n"
    "۳) در PS5: Settings › System › Remote Play › Enable Remote Play روشن باشد، و کلید کنار «حساب دوم» هم روشن باشد.\n"
    "۴) ریموت پلی جای دیگری باز نباشد (برنامهٔ تسمیر روی گوشی یا PS Remote Play سونی).\n"
    "۵) PS5 را یک بار کامل خاموش و روشن کنید و دوباره «شروع بازی» را بزنید.\n"
    "اگر باز هم نشد: «راهنما» › «پشتیبانی»، متن همین پیام را برای ما بفرستید.";

// Phrases must be lower case, because log_failure_text searches a lower-cased copy of the log.
struct Rule {
  std::vector<std::string_view> phrases;
  std::string_view detail;
};

// The order is the priority: the first rule with a phrase anywhere in the log wins, wherever that
// phrase stands. A log with both "connection refused" and "connect failed" gets the advice of the
// former, and the general refusal comes last so that a specific code is preferred.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = {
      {{"0x80108b10", "already in use"},
       "ریموت پلی همین الان جای دیگری روی این PS5 باز است (برنامهٔ تسمیر روی گوشی، PS Remote Play سونی یا دستگاهی "
       "دیگر). آن را ببندید و دوباره «شروع بازی» را بزنید."},
      {{"0x80108b09", "0x80108b02", "registration using psn has failed"},
       "PS5 این کامپیوتر را دیگر نمی‌شناسد. «قطع اتصال و وصل کردن دوباره» را بزنید و با «حساب دوم» دوباره Pair "
       "Device کنید."},
      {{"0x80108b12"},
       "Remote Play برای «حساب دوم» روشن نیست. در PS5: Settings › System › Remote Play › Enable Remote Play را روشن "
       "کنید و کلید کنار «حساب دوم» (همان حسابی که با آن Pair Device زدید) را هم روشن کنید؛ هر حساب کلید جدای خودش را "
       "دارد."},
      {{"0x80108b11", "version mismatch"},
       "نسخهٔ ریموت پلی PS5 با برنامه جور نیست. PS5 را به‌روز کنید (Settings › System › System Software)."},
      {{"0x80108b15", "has crashed"},
       "ریموت پلی روی PS5 خطا داد. PS5 را یک بار کامل خاموش و روشن کنید (Power › Restart PS5)."},
      {{"connection refused"},
       "PS5 پیدا شد ولی ریموت پلی را قبول نکرد: در PS5 Settings › System › Remote Play › Enable Remote Play روشن "
       "باشد؛ اگر PS5 را تازه روشن کرده‌اید یک دقیقه صبر کنید."},
      {{"connect failed"},
       "PS5 در آدرس قبلی‌اش جواب نداد. PS5 روشن و روی همین مودم باشد؛ اگر مودم عوض یا ری‌استارت شده، در «منبع» › PS5 "
       "دوباره PS5 را پیدا کنید."},
      {{"reported application reason", "session request error"}, "PS5 شروع ریموت پلی را قبول نکرد."},
  };
  return r;
}

bool qualifies(const std::string& name) {
  constexpr std::string_view prefix = "rovend_session_";
  constexpr std::string_view suffix = ".log";
  return name.size() >= 15 && name.compare(0, prefix.size(), prefix) == 0 && name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> read_bytes(const fs::path& p) {
  std::string bytes;
  if (config::read_file(p, bytes)) return std::nullopt;
  return bytes;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Replaces hex dumps in one line: eight or more byte pairs separated by single blanks, or 32 or more hex digits in
// a row.
std::string blank_dumps(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_hex(line[i]) || (i > 0 && is_hex(line[i - 1]))) {
      out.push_back(line[i++]);
      continue;
    }
    std::size_t run = i;
    while (run < line.size() && is_hex(line[run])) ++run;
    // 32 digits are 16 bytes written without blanks; a run of 31 is left for the pair check and
    // then copied.
    if (run - i >= 32) {
      out += kHidden;
      i = run;
      continue;
    }
    // byte pairs: "xx xx xx ..."
    std::size_t j = i;
    std::size_t pairs = 0;
    std::size_t end = i;
    // A pair counts only when no third hex digit follows, so "abc" is none. `end` stays behind the
    // last full pair, which keeps the blank after a dump: "de ad be ef 00 11 22 33 ok" becomes
    // "[hidden] ok".
    while (j + 1 < line.size() && is_hex(line[j]) && is_hex(line[j + 1]) &&
           (j + 2 == line.size() || !is_hex(line[j + 2]))) {
      ++pairs;
      end = j + 2;
      if (j + 2 < line.size() && line[j + 2] == ' ') {
        j += 3;
      } else {
        break;
      }
    }
    if (pairs >= 8) {
      out += kHidden;
      i = end;
      continue;
    }
    // Only this run is copied, not the whole row, so the scan starts again at the next one. In
    // "0010 de ad ..." the four-digit offset stays and the pairs after it are still counted from
    // their start.
    out.append(line.substr(i, run - i));
    i = run;
  }
  return out;
}

}  // namespace

std::vector<std::string> console_secrets(const ps5::Ps5Settings& s) {
  std::vector<std::string> out;
  // Adds the stored text first, so a value that is not valid Base64 is still blanked in that form.
  const auto add = [&](const std::string& b64, bool number) {
    if (b64.empty()) return;
    out.push_back(b64);
    const auto bytes = base::base64_decode(b64);
    if (!bytes || bytes->empty()) return;
    out.push_back(hex_bytes(*bytes));
    if (number && bytes->size() == 8) {
      std::uint64_t v = 0;
      // The bytes are little-endian, so the loop starts with the last one: 01 02 followed by six
      // zero bytes gives 0x0201, added as "513".
      for (std::size_t i = 8; i-- > 0;) v = (v << 8) | (*bytes)[i];
      out.push_back(std::to_string(v));
    }
  };
  if (s.console) {
    add(s.console->regist_key, false);
    add(s.console->rp_key, false);
  }
  add(s.account_id, true);
  return out;
}

std::vector<fs::path> session_log_folders() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (data && *data) {
    // An empty XDG_DATA_HOME counts as unset. With no usable HOME either, the list is empty and no
    // log is ever found.
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return {base / "Rovend" / "Rovend" / "log"};
}

std::optional<fs::path> newest_session_log(std::chrono::system_clock::time_point since,
                                           const std::vector<fs::path>& folders) {
  std::optional<fs::path> best;
  std::chrono::system_clock::time_point best_time;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing or cannot be read is skipped, and the error_code overloads keep the
    // walk from throwing.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!qualifies(it->path().filename().string())) continue;
      std::error_code tec;
      const auto ft = it->last_write_time(tec);
      if (tec) continue;
      // File times run on their own clock and must be converted before they can be compared with
      // `since`.
      const auto t = std::chrono::file_clock::to_sys(ft);
      if (t < since) continue;
      if (!best || t > best_time) {
        best = it->path();
        best_time = t;
      }
    }
  }
  return best;
}

std::string blank_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    // An empty needle would match at `from` again and again without moving on, and the loop below
    // would never end.
    if (secret.empty()) continue;
    const bool hex = std::all_of(secret.begin(), secret.end(), is_hex);
    // Positions found in `hay` are used to cut `out`, so lower-casing must not change the length.
    // Working on a copy keeps the letter case of the surrounding text.
    std::string hay = hex ? text::ascii_lower(out) : out;
    const std::string needle = hex ? text::ascii_lower(secret) : secret;
    std::string next;
    std::size_t from = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, from)) {
      next.append(out, from, at - from);
      next += kHidden;
      from = at + needle.size();
    }
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  std::string result;
  std::size_t start = 0;
  // `<=` admits the empty line after a final newline; the pass finds no further LF and leaves, so
  // the line count stays the same.
  while (start <= out.size()) {
    const std::size_t lf = out.find('\n', start);
    const std::string_view line = std::string_view(out).substr(start, lf == std::string::npos ? std::string::npos
                                                                                               : lf - start);
    result += blank_dumps(line);
    if (lf == std::string::npos) break;
    result.push_back('\n');
    start = lf + 1;
  }
  return result;
}

std::optional<std::string> last_session_log(const std::vector<std::string>& secrets, const std::vector<fs::path>& folders) {
  const auto since = std::chrono::system_clock::now() - std::chrono::hours(24);
  const auto path = newest_session_log(since, folders);
  if (!path) return std::nullopt;
  const auto bytes = read_bytes(*path);
  if (!bytes) return std::nullopt;
  // The text is made valid UTF-8 first, so the secrets are searched in the very text that is
  // returned.
  return blank_secrets(text::to_utf8(text::chars(*bytes)), secrets);
}

std::string log_failure_text(std::string_view log) {
  const std::string low = text::ascii_lower(log);
  for (const Rule& r : rules()) {
    for (std::string_view p : r.phrases) {
      if (low.find(p) != std::string::npos) return std::string(r.detail);
    }
  }
  return {};
}

// The detail gets its separating blank here, while kNotSeen and kChecklist bring their own blank
// or newline; an empty detail therefore leaves no gap.
std::string failure_message(std::string_view detail, bool seen) {
  std::string m(kOpening);
  if (!seen) m += kNotSeen;
  if (!detail.empty()) {
    m.push_back(' ');
    m += detail;
  }
  m += kChecklist;
  return m;
}

Outcome await_stream_outcome(const std::function<bool()>& ended, std::chrono::system_clock::time_point since,
                             bool seen, const std::function<void()>& close_window, const WatchLimits& limits,
                             const std::vector<fs::path>& folders) {
  // The wait runs on the steady clock, so setting the system time does not stretch or cut it;
  // `since` stays on the system clock to match file times.
  const auto deadline = std::chrono::steady_clock::now() + limits.wait;
  while (true) {
    std::this_thread::sleep_for(limits.cycle);
    std::optional<std::string> text;
    // The choice is made afresh in each cycle, so a log created later takes over from an older
    // one.
    if (const auto path = newest_session_log(since, folders)) {
      text = read_bytes(*path);
      // A log caught in the middle of a multi-byte character counts as unread for this cycle.
      if (text && !text::is_valid_utf8(*text)) text.reset();
    }
    // Tested before the failure marks and before `ended`, so a stream that came up and has since
    // quit still counts as up.
    if (text && text->find(kStreamUp) != std::string::npos) return {true, {}};
    if (text && (text->find(kSessionQuit) != std::string::npos || text->find(kConnectFailed) != std::string::npos)) {
      const std::string detail = log_failure_text(*text);
      if (close_window) close_window();
      return {false, failure_message(detail, seen)};
    }
    // The client is already gone here, so close_window is not called.
    if (ended && ended()) return {false, failure_message(text ? log_failure_text(*text) : std::string(), seen)};
    // With the defaults, 57 cycles sleep 39.9 s and the 58th passes the limit at about 40.6 s.
    // kTimedOutDetail names the seconds in fixed words, so it must be changed along with the wait.
    if (std::chrono::steady_clock::now() > deadline) {
      // Without a readable log there is no evidence of failure, so the start is reported as up and
      // the window stays open.
      if (!text) return {true, {}};
      if (close_window) close_window();
      return {false, failure_message(kTimedOutDetail, seen)};
    }
  }
}

}  // namespace tesmir_ps5
