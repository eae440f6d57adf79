/*
 * Keeps at most one pass-through in step with the settings by polling. Each pass derives a target,
 * compares it with the one the running pass-through was started for, and then keeps, adjusts,
 * drops or starts it. Failures only set the status, and the next pass tries again.
 */
#include "card_sound/watcher.h"

#include <algorithm>
#include <thread>

#include "card_sound/choice.h"

namespace card_sound {

std::optional<Target> target_of(const config::Config& c) {
  constexpr std::string_view kPrefix = "device:";
  // A title shorter than the prefix simply compares unequal. "device:Cam" gives the device "Cam",
  // and a stored volume of 250 is capped to 1.0.
  if (!c.card_sound || c.window_title.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  return Target{c.window_title.substr(kPrefix.size()), c.card_sound_input,
                static_cast<float>(std::min<std::uint32_t>(c.card_sound_volume, 100)) / 100.0f};
}

Watcher::Watcher(WatcherSetup setup) : setup_(std::move(setup)) {}

void Watcher::set_status(std::string s) { setup_.capture->sound_status.set(std::move(s)); }

std::chrono::milliseconds Watcher::pass() {
  using std::chrono::milliseconds;
  const auto target = setup_.settings->with([](const config::Config& c) { return target_of(c); });
  if (!target) {
    if (running_) {
      running_.reset();
      set_status("");
    } else if (!setup_.capture->sound_status.get().empty()) {
      // Clears a "none", "missing" or "error" text left by an earlier pass when nothing was
      // running.
      set_status("");
    }
    return milliseconds(1500);
  }
  if (running_) {
    running_->check();
    if (running_target_.device == target->device && running_target_.input == target->input && !running_->dead()) {
      if (running_target_.volume != target->volume) {
        running_->set_volume(target->volume);
        running_target_.volume = target->volume;
      }
      return milliseconds(500);
    }
    // The old streams are closed before the inputs are listed and opened again in this same pass.
    running_.reset();
  }
  const auto choice = choose_input(list_inputs(*setup_.system), target->device, target->input);
  if (choice.kind == Choice::Kind::Missing) {
    set_status("missing|" + choice.name);
    return milliseconds(1500);
  }
  if (choice.kind == Choice::Kind::None) {
    set_status("none");
    return milliseconds(1500);
  }
  auto started = start_passthrough(*setup_.system, choice.name, target->volume);
  if (!started) {
    set_status("error|" + started.error().text());
    return milliseconds(1500);
  }
  running_.emplace(std::move(*started));
  // Keeps the settings' own input text, not the chosen name, because the next pass compares it
  // with the settings.
  running_target_ = *target;
  set_status("playing|" + choice.name);
  return milliseconds(500);
}

void Watcher::run() {
  for (;;) {
    const auto pause = pass();
    if (setup_.sleep)
      setup_.sleep(pause);
    else
      std::this_thread::sleep_for(pause);
  }
}

}  // namespace card_sound
