// The presence thread of an Xbox stream: it asks which title the console shows in front, prints each change, and
// tells the source thread when Home came to the front (signal 1) and when a game is back (signal 2). While a
// controller is in use outside Home it asks nothing. It is detached; dropping its handle ends it at its next check.
//
//   auto presence = xbox_native::spawn_presence(api, console.id);
//   presence->set_controllers_in_use(counters.controllers != 0);
//   if (presence->take_signal() == 1) pause();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "xbox/auth/token.h"
#include "base/clock.h"
#include "base/result.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"

namespace xbox_native {

// The cells the source and presence threads share. The presence thread stores 1 or 2 in `focus_signal` and reads
// `controllers_in_use` and `stop`; the source thread swaps the signal with 0 and writes the other two. `ended` is set
// by the presence thread as its last act.
struct PresenceCells {
  std::atomic<std::uint8_t> focus_signal{0};
  std::atomic<bool> controllers_in_use{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::stop_source cancel;  // requested with `stop`: a request in flight gives up
};

// The source thread's side of one presence thread; dropping it stops the thread.
class PresenceHandle {
 public:
  explicit PresenceHandle(std::shared_ptr<PresenceCells> cells) : cells_(std::move(cells)) {}
  PresenceHandle(PresenceHandle&&) noexcept = default;
  PresenceHandle& operator=(PresenceHandle&& other) noexcept;
  ~PresenceHandle() { release(); }

  // The signal since the last take (0: nothing new), left at 0.
  std::uint8_t take_signal() { return cells_->focus_signal.exchange(0); }
  void set_controllers_in_use(bool in_use) { cells_->controllers_in_use.store(in_use); }
  const std::shared_ptr<PresenceCells>& cells() const { return cells_; }

 private:
  void release();
  std::shared_ptr<PresenceCells> cells_;
};

// The title in front (none: the console named none), asked with the caller's presence mode, which the call may set;
// the requests give up once `stop` is requested (the handle was dropped).
using TitleAsk = std::function<xbox::Result<std::optional<std::string>>(bool& presence_mode, std::stop_token stop)>;

struct PresencePorts {
  TitleAsk ask{};                                      // none: the Xbox services, for the handle's console
  base::Clock clock{};                                 // the steady clock by default
  std::function<void(std::string_view line)> print{};  // none: standard error
  // Starts the thread detached; false when the system refused one.
  std::function<bool(std::function<void()> body)> spawn{};
};

// The wait after an observation: 3 s (4 s in presence mode) after 0 or 1 misses, 10 s after 2 to 4, 30 s after more.
std::chrono::seconds presence_wait(std::uint32_t misses, bool presence_mode);

// Starts the thread; "failed to spawn thread" when the system refused it.
base::Result<PresenceHandle> spawn_presence(std::shared_ptr<xbox::auth::XboxAuth> api, std::string console_id,
                                            PresencePorts ports = {});

// The thread body: ask (unless a controller is in use outside Home), print a changed title, feed the debounce, wait.
void presence_thread(const std::shared_ptr<PresenceCells>& cells, const TitleAsk& ask, const base::Clock& clock,
                     const std::function<void(std::string_view)>& print);

}  // namespace xbox_native
