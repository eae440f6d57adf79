// The title in front on the chosen console, and the debounce that turns it into pausing and resuming the stream.
//
//   bool presence_mode = false;                          // the caller's; once set, the console is not asked again
//   xbox::focus::FocusTracker tracker;
//   auto title = xbox::focus::title_in_front(presence_mode, *auth, console_id, stop);
//   auto change = tracker.update(title ? *title : std::nullopt, ctx->clock.now());
//   if (change == xbox::focus::FocusChange::Pause) pause_stream();
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "xbox/auth/token.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"

namespace xbox::focus {

// The console's own home title.
inline constexpr std::string_view kHomeTitleId = "750323071";

// The focus text of a presence answer (one object or an array of them): the first full-screen title of a console
// device as "{name} (title {id})", else the last home title seen, else nothing.
Result<std::optional<std::string>> parse_devices(std::string_view text);
// The trimmed "focusAppAumid" of a console-focus answer, or nothing when it is missing, not a text or blank.
Result<std::optional<std::string>> parse_focus_app(std::string_view text);
// Whether a focus text names one of the console's own apps (its home, settings or store).
bool is_system_app(std::string_view focus);

enum class FocusChange : std::uint8_t { None = 0, Pause = 1, Resume = 2 };

// The presence thread's debounce: a system app pauses at once; 3 s of other titles, or 60 s without any, resume.
struct FocusTracker {
  bool paused = false;
  std::optional<Instant> title_since;   // while paused: when a non-system title was first seen
  std::optional<Instant> absent_since;  // while paused: when the first report without a title came
  std::uint32_t misses = 0;             // reports in a row without a title

  // `focus` is this poll's text, or nothing when the answer named none or the query failed.
  FocusChange update(const std::optional<std::string>& focus, Instant now);
};

// The title in front, asked with a fresh authorization: the console-focus service first (unless `presence_mode` is
// set), then the presence service when the console names nothing or answers 400 to 404 (which sets
// `presence_mode`; nothing here clears it).
Result<std::optional<std::string>> title_in_front(bool& presence_mode, auth::XboxAuth& auth,
                                                  std::string_view console_id, std::stop_token stop = {});

}  // namespace xbox::focus
