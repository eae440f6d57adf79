/*
 * Links a PS5 by PIN, finds consoles on the network and wakes the linked one. Linking and
 * searching start asynchronous library work, wait for what its callbacks leave in shared, locked
 * state, then release it. A successful link stores the console's keys as base64 in the settings,
 * and waking decodes them again to derive its credential. When linking fails, the library's
 * collected log lines choose the message the user sees.
 */
#include "ps5/ps5_native/link.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "base/base64.h"
#include "base/thread_annotations.h"
#include "text/text.h"
#include "text/utf8.h"

namespace ps5 {

namespace {

constexpr std::string_view kNotAccepted = "The PS5 did not accept the PIN or the account.";

// Any one of the pieces found in the log selects the text.
struct Row {
  std::vector<std::string_view> pieces;
  std::string_view text;
};

// The first matching row wins, so the specific error codes must stay above the general HTTP code
// row. Pieces are written in lower case because they are searched for in a lowered log.
const std::vector<Row>& failure_rows() {
  static const std::vector<Row> rows = {
      {{"0x80108b09", "invalid pin"},
       "The PS5 didn't accept the PIN. Open Link Device on the PS5 again and type the new PIN."},
      {{"0x80108b02", "invalid psn id"},
       "The PS5 didn't accept the PSN account. Sign in to PlayStation Network again."},
      {{"refused the registration search"},
       "The PS5's Link Device screen is closed. Open it again (Settings \xe2\x80\xba System \xe2\x80\xba Remote Play "
       "\xe2\x80\xba Link Device)."},
      {{"getaddrinfo", "timed out waiting for search response", "failed to connect", "connect failed",
        "regist search failed", "failed to send search"},
       "No PS5 answered at that address. Check that it's on and on this network."},
      {{"regist received http code"},
       "The PS5 didn't accept the PIN. Open Link Device on the PS5 again and type the new PIN."},
  };
  return rows;
}

// Changes only A to Z, so the bytes of UTF-8 characters pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The outcome channel of one registration: room for one message.
struct Outcome {
  base::Mutex lock;
  base::CondVar wake;
  std::optional<ps::lib::RegistResult> result QV_GUARDED_BY(lock);
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Demands exactly N bytes: a shorter text would make the copy read past its end, and a longer one
// would be cut silently.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view text) {
  const auto bytes = base::base64_decode(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

void LinkLog::collect(std::uint32_t level, std::string_view text) {
  // Levels 1 and 2 are kept whole. From level 3 up only lines with this exact, case-sensitive
  // phrase stay, so that link_failure_text can find the console's reason in them.
  if (level >= 3 && text.find("Application Reason") == std::string_view::npos) return;
  base::MutexLock g(lock_);
  lines_.emplace_back(text);
}

std::vector<std::string> LinkLog::lines() const {
  base::MutexLock g(lock_);
  return lines_;
}

// Rows are tried in order against all lines at once, so row order counts and line order doesn't.
// "Regist received HTTP code 403" followed by "0x80108B02" gives the PSN account text, because
// that row comes before the HTTP one.
std::string link_failure_text(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); i++) {
    // The line break keeps a piece from matching across the end of one line and the start of the
    // next.
    if (i) joined += '\n';
    joined += ascii_lower(lines[i]);
  }
  for (const Row& row : failure_rows()) {
    for (std::string_view piece : row.pieces) {
      if (joined.find(piece) != std::string::npos) return std::string(row.text);
    }
  }
  std::string out(kNotAccepted);
  if (!lines.empty()) out += " " + lines.back();
  return std::string(text::trim(out));
}

// Accepts eight digits with hyphens and whitespace anywhere, in ASCII or either Arabic-Indic digit
// range: "1234-5678" gives 12345678. Digits are counted apart from the value because leading zeros
// vanish from it: "0012 3456" is valid and gives 123456.
std::optional<std::uint32_t> parse_link_pin(std::string_view text) {
  std::uint32_t value = 0;
  int digits = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = text::next_char(text, pos);
    if (c == U'-' || text::is_whitespace(c)) continue;
    int d = -1;
    if (c >= U'0' && c <= U'9') {
      d = static_cast<int>(c - U'0');
    } else if (c >= 0x0660 && c <= 0x0669) {
      d = static_cast<int>(c - 0x0660);
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      d = static_cast<int>(c - 0x06F0);
    }
    // A ninth digit is refused before it is added, so the value never exceeds 99999999 and fits 32
    // bits.
    if (d < 0 || ++digits > 8) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(d);
  }
  if (digits != 8) return std::nullopt;
  return value;
}

Console console_from_registration(std::string_view host, std::string_view nickname,
                                  const std::array<std::uint8_t, 6>& mac,
                                  const std::array<std::uint8_t, 16>& regist_key,
                                  const std::array<std::uint8_t, 16>& rp_key) {
  Console c;
  c.host = std::string(host);
  c.nickname = std::string(nickname);
  c.regist_key = base::base64_encode(std::span<const std::uint8_t>(regist_key));
  c.rp_key = base::base64_encode(std::span<const std::uint8_t>(rp_key));
  c.mac = base::base64_encode(std::span<const std::uint8_t>(mac));
  return c;
}

std::optional<ConsoleKeys> console_keys(const Console& c) {
  auto regist = decode_exact<16>(c.regist_key);
  auto rp = decode_exact<16>(c.rp_key);
  if (!regist || !rp) return std::nullopt;
  return ConsoleKeys{*regist, *rp};
}

// Reads the key bytes up to the first zero as hexadecimal text, not as a binary number: the
// characters "1a2b" followed by a zero byte give 0x1a2b, or 6699. A key that starts with a zero
// byte, or holds another character before the first zero, gives nothing, apart from one leading
// plus sign.
std::optional<std::uint64_t> parse_wake_credential(const std::array<std::uint8_t, 16>& regist_key) {
  std::size_t n = 0;
  while (n < regist_key.size() && regist_key[n] != 0) n++;
  std::string_view s(reinterpret_cast<const char*>(regist_key.data()), n);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = hex_value(c);
    // Sixteen digits still fit: fifteen f's are exactly UINT64_MAX >> 4, so the last shift loses
    // no bits.
    if (d < 0 || v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

// Blocks the caller until the registration reports or the link wait runs out. Account and PIN are
// checked first, so a bad one starts no network work.
base::Result<std::string> link_console(Ps5State& state, std::string_view host, std::string_view pin_text) {
  const std::optional<std::uint64_t> account = decode_account_id(state.settings().account_id);
  if (!account) return base::Error(std::string(kSignInFirst));
  const std::optional<std::uint32_t> pin = parse_link_pin(pin_text);
  if (!pin) return base::Error(std::string(kPinText));

  std::array<std::uint8_t, 8> account_bytes{};
  // Lowest byte first: account 0x0102 becomes 02 01 and six zeros.
  for (std::size_t i = 0; i < 8; i++) account_bytes[i] = static_cast<std::uint8_t>(*account >> (8 * i));
  // Shared with the callbacks, which hold their own references, so a result arriving after the
  // wait has ended still has a valid place to go.
  auto outcome = std::make_shared<Outcome>();
  auto log = std::make_shared<LinkLog>();
  auto regist = state.ports().start_regist(
      host, account_bytes, *pin,
      [outcome](ps::lib::RegistResult r) {
        {
          base::MutexLock g(outcome->lock);
          if (outcome->result) return;
          outcome->result = std::move(r);
        }
        outcome->wake.notify_all();
      },
      [log](std::uint32_t level, std::string_view text) { log->collect(level, text); });
  if (!regist) return regist.error();

  std::optional<ps::lib::RegistResult> result;
  {
    base::MutexLock g(outcome->lock);
    // The predicate covers a result that came before the wait began, as well as spurious wake-ups.
    // On a timeout the result stays empty.
    outcome->wake.wait_for(g, state.ports().timing.link_wait,
                           [&]() QV_REQUIRES(outcome->lock) { return outcome->result.has_value(); });
    result = std::move(outcome->result);
  }
  regist->release();  // a registration still running stops here

  if (result) {
    if (const auto* ok = std::get_if<ps::lib::RegistSuccess>(&*result)) {
      // Settings are read here, after the wait, so the save keeps changes made meanwhile and
      // replaces only the console.
      Ps5Settings s = state.settings();
      s.console = console_from_registration(host, ok->nickname, ok->mac, ok->regist_key, ok->rp_key);
      state.set_error({});
      state.save_settings(std::move(s));
      return ok->nickname;
    }
    if (std::holds_alternative<ps::lib::RegistCanceled>(*result)) return base::Error(std::string(kLinkCancelled));
  }
  // Reached by a timeout as well as by a reported failure; in both cases the log lines decide the
  // text.
  return base::Error(link_failure_text(log->lines()));
}

base::Result<std::vector<FoundPs5>> find_consoles(Ps5State& state) {
  std::vector<std::uint32_t> extra;
  if (const auto s = state.settings(); s.console) {
    in_addr a{};
    if (inet_pton(AF_INET, s.console->host.c_str(), &a) == 1) extra.push_back(ntohl(a.s_addr));
  }
  struct Shared {
    base::Mutex lock;
    std::vector<ps::lib::Host> hosts QV_GUARDED_BY(lock);
  };
  auto shared = std::make_shared<Shared>();
  auto search = ps::lib::start_discovery(
      std::move(extra),
      [shared](std::vector<ps::lib::Host> hosts) {
        base::MutexLock g(shared->lock);
        // Each report replaces the list, so the result is built from the latest one.
        shared->hosts = std::move(hosts);
      },
      [](std::uint32_t, std::string_view) {}, state.ports().interfaces);
  if (!search) return search.error();

  const Timing& t = state.ports().timing;
  const auto start = t.clock.now();
  // With a limit of 3 s and a settle time of 1 s, for example, a host seen at 0.2 s ends the
  // search just after 1 s, leaving others time to answer, and one first seen at 2 s ends it at the
  // next poll. With none, it stops at the first check at or past 3 s.
  for (;;) {
    if (t.clock.now() - start >= t.search_limit) break;
    t.clock.sleep(t.search_poll);
    bool any = false;
    {
      base::MutexLock g(shared->lock);
      any = !shared->hosts.empty();
    }
    if (any && t.clock.now() - start > t.search_settle) break;
  }
  search->release();

  std::vector<FoundPs5> out;
  base::MutexLock g(shared->lock);
  for (const ps::lib::Host& h : shared->hosts) {
    if (!h.is_ps5) continue;
    out.push_back(FoundPs5{h.address, h.name, h.ready, h.standby});
  }
  return out;
}

// A missing console, keys that don't decode to 16 bytes or an unreadable credential return an
// error before the wakeup call.
base::Status wake_console(Ps5State& state) {
  const Ps5Settings s = state.settings();
  if (!s.console) return base::Error("no PS5 linked");
  state.wake_allowed() = true;
  const auto keys = console_keys(*s.console);
  if (!keys) return base::Error("bad keys");
  const auto credential = parse_wake_credential(keys->regist_key);
  if (!credential) return base::Error("bad keys");
  return ps::lib::wakeup(s.console->host, *credential);
}

}  // namespace ps5
