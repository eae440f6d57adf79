#pragma once
// The three background loops that keep the maker's account, the remote-play client program and the record of lines
// met offline up to date. Each runs for the life of the process on a thread of its own; the program never stops them.
//
// The services they call come in as ports (an empty port is not called), the clock and the sleep as a LoopClock, so
// the loops' hours and minutes are tested on a test clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/clock.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The flag that other parts of the program raise for the account loop. Writers store true; the loop takes it with an
// exchange, so a request that comes while a check runs stays for the next one. (The upload loop's flag is the
// engine's: the lines met offline and their upload-soon flag live in the engine context.)
struct BackgroundFlags {
  // The maker's service answered 403 to the stored account key: check it before the period is over.
  std::atomic<bool> check_account_now{false};
};

// The loops' clock is the program's one clock: its steady time, its sleep and its stop (asked at the top of each
// round; the program's loops never stop).
using LoopClock = base::Clock;

inline constexpr std::chrono::seconds kFirstWait{60};
inline constexpr std::chrono::seconds kAccountRecheck{60};
inline constexpr std::chrono::seconds kAccountPeriod{10800};
inline constexpr std::chrono::seconds kAccountPoll{10};
inline constexpr std::chrono::seconds kClientUpdateRest{43140};
inline constexpr std::chrono::seconds kMinute{60};

struct AccountPorts {
  // A copy of the settings' `libre_key`, taken under the settings lock.
  std::function<std::string()> account_key;
  // The maker's answer to whether the key is valid: the HTTP status, 0 when the service was not reached.
  std::function<int(const std::string& key)> check_account;
  // Drops the stored sign-in and tells the page (takes the settings lock itself).
  std::function<void()> forget_invalid_login;
};

// After 60 s, then every 10 s: with a key stored, checks it when the period (10800 s after the last check) is over or
// a check was asked for. An unasked 403 is believed only when a second check 60 s later also answers 403; an asked
// 403 at once. A 403 drops the sign-in only while the stored key is still the one checked. Without a key the asked
// flag is cleared and the service never called.
void account_check_loop(const AccountPorts& ports, std::atomic<bool>& check_now, const LoopClock& clock = {});

// After 60 s, then every 43140 s after the update's end: the remote-play client program's update check.
void client_update_loop(const std::function<void()>& update_client, const LoopClock& clock = {});

struct OfflineSeenPorts {
  std::function<std::string()> account_key;                // as in AccountPorts
  std::function<void(const std::string& key)> upload;      // sends the lines met offline with the key
  std::function<void()> save;                              // writes the list of lines met offline
};

// Every minute: uploads in minutes 1, 11, 21 … and in any minute after upload_now was raised; saves every minute.
void offline_seen_upload_loop(const OfflineSeenPorts& ports, std::atomic<bool>& upload_now,
                              const LoopClock& clock = {});

}  // namespace app
