#include "xbox/xbox_native/presence.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "base/detached.h"
#include "xbox/focus/focus.h"

namespace xbox_native {
namespace {

using namespace std::chrono_literals;

void print_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}


// The 200 ms checks of a wait; false when the stop came.
bool wait_unless_stopped(const PresenceCells& cells, const base::Clock& clock, std::chrono::seconds wait) {
  const xbox::Instant deadline = clock.now() + wait;
  while (clock.now() < deadline) {
    if (cells.stop.load()) return false;
    clock.sleep(200ms);
  }
  return !cells.stop.load();
}

}  // namespace

PresenceHandle& PresenceHandle::operator=(PresenceHandle&& other) noexcept {
  if (this != &other) {
    release();
    cells_ = std::move(other.cells_);
  }
  return *this;
}

void PresenceHandle::release() {
  if (cells_) {
    cells_->stop.store(true);
    cells_->cancel.request_stop();
  }
  cells_.reset();
}

std::chrono::seconds presence_wait(std::uint32_t misses, bool presence_mode) {
  if (misses <= 1) return presence_mode ? 4s : 3s;
  if (misses <= 4) return 10s;
  return 30s;
}

void presence_thread(const std::shared_ptr<PresenceCells>& cells, const TitleAsk& ask, const base::Clock& clock,
                     const std::function<void(std::string_view)>& print) {
  xbox::focus::FocusTracker tracker;
  std::optional<std::string> printed;
  bool presence_mode = false;
  while (!cells->stop.load()) {
    if (!cells->controllers_in_use.load() || tracker.paused) {
      auto title = ask(presence_mode, cells->cancel.get_token());
      if (cells->stop.load()) break;
      std::optional<std::string> seen;
      if (title) {
        seen = *title;
        if (seen != printed) {
          print("[xbox] in front: " + std::string(presence_mode ? "presence: " : "") + seen.value_or("?") + "\n");
          printed = seen;
        }
      }
      const auto change = tracker.update(seen, clock.now());
      if (change != xbox::focus::FocusChange::None) cells->focus_signal.store(static_cast<std::uint8_t>(change));
    }
    if (!wait_unless_stopped(*cells, clock, presence_wait(tracker.misses, presence_mode))) break;
  }
  cells->ended.store(true);
}

base::Result<PresenceHandle> spawn_presence(std::shared_ptr<xbox::auth::XboxAuth> api, std::string console_id,
                                            PresencePorts ports) {
  auto cells = std::make_shared<PresenceCells>();
  TitleAsk ask = ports.ask ? std::move(ports.ask)
                           : TitleAsk([api, console_id](bool& presence_mode, std::stop_token stop) {
                               return xbox::focus::title_in_front(presence_mode, *api, console_id, std::move(stop));
                             });
  auto print = ports.print ? std::move(ports.print) : std::function<void(std::string_view)>(print_to_stderr);
  auto spawn = ports.spawn ? std::move(ports.spawn) : std::function<bool(std::function<void()>)>(base::start_detached);
  const bool started = spawn([cells, ask = std::move(ask), clock = std::move(ports.clock), print = std::move(print)] {
    presence_thread(cells, ask, clock, print);
  });
  if (!started) return base::Error("failed to spawn thread");
  return PresenceHandle(std::move(cells));
}

}  // namespace xbox_native
