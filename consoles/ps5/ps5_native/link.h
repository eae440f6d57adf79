// Linking the main program with a PS5 by the 8-digit PIN it shows, the LAN search for PS5 consoles and the wake-up of
// the linked one, over the protocol library's bindings. Each blocks its caller (a blocking worker task): a link up to
// the link wait (30 s), a search up to the search limit (about 6 s). No lock of the state is held while they wait.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "ps5/ps5_native/state.h"
#include "ps5/records/found.h"
#include "ps5/records/settings.h"

// In namespace ps5: the main program's PS5 side, named after the console.
namespace ps5 {

inline constexpr std::string_view kSignInFirst = "Sign in to PlayStation Network first.";
inline constexpr std::string_view kPinText = "The PIN is the 8 digits the PS5 shows.";
inline constexpr std::string_view kLinkCancelled = "Linking was cancelled.";

// Registers with the PS5 at the host (as typed) and stores it as the linked console (replacing one linked before),
// clears the error text and saves: the console's nickname. Errors: kSignInFirst (checked before the PIN), kPinText,
// the library's text when the registration cannot start, kLinkCancelled, or the text its log points to.
base::Result<std::string> link_console(Ps5State& state, std::string_view host, std::string_view pin_text);

// The PS5 consoles that answered a search of the home network (and of the linked console's address when it is a
// dotted IPv4 address), in the order of the library's table; [] when none did.
base::Result<std::vector<FoundPs5>> find_consoles(Ps5State& state);

// Allows the PS5 source to wake the console from now on, then sends the wake-up with the stored keys' credential.
// Errors: "no PS5 linked", "bad keys", or the library's text.
base::Status wake_console(Ps5State& state);

// Eight digits (ASCII, Arabic-Indic or Persian), white space and "-" skipped; none for anything else.
std::optional<std::uint32_t> parse_link_pin(std::string_view text);

Console console_from_registration(std::string_view host, std::string_view nickname,
                                  const std::array<std::uint8_t, 6>& mac,
                                  const std::array<std::uint8_t, 16>& regist_key,
                                  const std::array<std::uint8_t, 16>& rp_key);

struct ConsoleKeys {
  std::array<std::uint8_t, 16> regist_key{};
  std::array<std::uint8_t, 16> rp_key{};
};
// Both keys when each is standard Base64 of exactly 16 bytes.
std::optional<ConsoleKeys> console_keys(const Console& c);

// The regist key's text up to its first NUL (all 16 bytes without one), read as hexadecimal after an optional "+",
// fitting 64 bits.
std::optional<std::uint64_t> parse_wake_credential(const std::array<std::uint8_t, 16>& regist_key);

// The lines a registration logs that explain its outcome: errors, warnings and any "Application Reason" line.
class LinkLog {
 public:
  void collect(std::uint32_t level, std::string_view text);
  std::vector<std::string> lines() const;

 private:
  mutable base::Mutex lock_;
  std::vector<std::string> lines_ QV_GUARDED_BY(lock_);
};

// The message of a failed registration from its log lines (searched in ASCII lower case; the last line, appended to
// the fallback message, as logged).
std::string link_failure_text(const std::vector<std::string>& lines);

}  // namespace ps5
