// The card-sound watcher: a long-lived thread that follows the capture source and the three card-sound settings,
// chooses the card's sound input, starts, adjusts, rebuilds and stops the pass-through, and keeps the status text
// ("", "none", "missing|{name}", "playing|{name}", "error|{text}") in the capture record.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/system.h"
#include "capture/state.h"
#include "card_sound/passthrough.h"

namespace card_sound {

// What the settings ask for; absent when card sound isn't wanted.
struct Target {
  std::string device;  // the source text after "device:"
  std::string input;   // card_sound_input as stored
  float volume = 1.0f;  // min(card_sound_volume, 100) / 100
  friend bool operator==(const Target&, const Target&) = default;
};

// The target of these settings: present when the capture source begins with "device:" and card sound is on.
std::optional<Target> target_of(const config::Config& c);

struct WatcherSetup {
  std::shared_ptr<capture::SharedSettings> settings;
  std::shared_ptr<capture::CaptureState> capture;  // its sound_status is the status text
  std::shared_ptr<audio::System> system;
  std::function<void(std::chrono::milliseconds)> sleep;  // the pause between passes; a real sleep when empty
};

// The watcher's context, made once by the program; only its own thread calls `pass` and `run`.
class Watcher {
 public:
  explicit Watcher(WatcherSetup setup);

  // One pass; gives the pause before the next: 500 ms while a pass-through runs, 1500 ms while none runs.
  std::chrono::milliseconds pass();
  // Passes for ever.
  [[noreturn]] void run();

  const PassThrough* running() const { return running_ ? &*running_ : nullptr; }

 private:
  void set_status(std::string s);

  WatcherSetup setup_;
  std::optional<PassThrough> running_;
  Target running_target_;
};

}  // namespace card_sound
