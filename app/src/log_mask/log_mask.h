// The program's logs on their way out of the PC (support messages, error reports): the end of a long log, and every
// key-like value masked. Pure functions, for any thread.
//
//   std::string sent = tesmir::redact_log(tesmir::log_tail(client_log, tesmir::kClientLogLimit));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// In namespace tesmir: one namespace for the program's side of the maker's site and service (account, support, logs).
namespace tesmir {

// The limits the callers cut with: the remote-play client's session log, and panics.log.
inline constexpr std::size_t kClientLogLimit = 40'000;
inline constexpr std::size_t kPanicsLogLimit = 12'000;

// The text itself when it is at most `limit` bytes. Otherwise its last `limit` bytes, the start moved forward out of
// a character it cuts and then past the first line feed of what is left; without a line feed there, the rest is kept
// whole. Never longer than `limit`.
std::string log_tail(std::string_view text, std::size_t limit);

// The text line by line (a line ends at a line feed, a carriage return before it dropped; a last piece without a line
// feed is a line when not empty), each line followed by a line feed, with runs masked as "***":
// - a run opens at a hexadecimal digit and goes on through hexadecimal digits;
// - in a sensitive line (holding "=" or ":" and, ignoring ASCII case, one of "regist", "morning", "rp-key",
//   "account", "token", "nonce" or "auth") it also goes on through ASCII letters, digits, "+", "/" and "=";
// - a run of 16 or more characters is masked, in a sensitive line one of 8 or more.
// An empty text gives an empty text.
std::string redact_log(std::string_view text);

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tesmir
