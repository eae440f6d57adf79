// The start of one home-play stream: streaming tokens and login, the console found in the account's list (woken and
// waited for when asleep), the session played and polled until the service has provisioned it (connected once with a
// transfer token on the way), then its keep-alive period.
//
//   std::optional<xbox::home::HomeApi> slot;                 // the caller's; the start puts the context there
//   auto keep_alive = xbox::session::start_home_session(auth, slot, console_id, progress, 1080, -60, stop);
//   if (!keep_alive) return keep_alive.error();              // the slot may still hold a context (no session path)
//   ... exchanges under *slot->session_path, keep-alive every *keep_alive seconds ...
//
// The waits (3 s between console lists for at most 45 s, 1 s between state polls for at most 90 s) run on the
// context's clock; a stop ends the start with `Stopped`. No refresh or transfer token appears in a note or an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "xbox/auth/token.h"
#include "xbox/home/api.h"
#include "json/value.h"
#include "xbox/lib/error.h"

namespace xbox::session {

// What the start tells its caller, from the start's own thread between requests.
class SessionProgress {
 public:
  virtual ~SessionProgress() = default;
  // 0 just before the console is woken; 1 when the session is about to be requested.
  virtual void phase(std::uint8_t n) = 0;
  // A failed wake: kind 2 and "wake: {error}".
  virtual void note(std::uint8_t kind, std::string_view text) = 0;
};

inline constexpr std::uint32_t kDefaultKeepAlive = 20;

// The start. `slot` gets the new home API context right after the streaming login and keeps it whatever follows;
// its session path is set once the play answer was read. The result is the keep-alive period in seconds (5 to 300).
Result<std::uint32_t> start_home_session(const std::shared_ptr<auth::XboxAuth>& auth,
                                         std::optional<home::HomeApi>& slot, std::string_view console_id,
                                         SessionProgress& progress, std::uint32_t resolution,
                                         std::int32_t tz_offset_minutes, std::stop_token stop = {});

// The wake command's body (a fresh "sessionId" each call).
json::Value wake_object(std::string_view console_id);
// The play request's body.
json::Value play_object(std::string_view console_id, std::uint32_t resolution, std::int32_t tz_offset_minutes);
// The keep-alive period of a configuration answer: keepAlivePulseInSeconds held between 5 and 300 when it is a
// non-negative whole number, else 20.
std::uint32_t keep_alive_of(std::string_view configuration_text);

}  // namespace xbox::session
