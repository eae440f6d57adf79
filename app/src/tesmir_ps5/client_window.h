// The client's window, found by its title: placed after a start (half the work area, centred, or frameless over the
// whole monitor), given the program's icon, and closed when a start begins afresh or failed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.h"

namespace tesmir_ps5 {

// Process-wide: each stream start adds one; a watcher ends once the counter moved on from its own value.
extern std::atomic<std::uint64_t> START_GENERATION;

struct WindowLimits {
  std::chrono::milliseconds cycle{500};
  int cycles = 120;
  std::chrono::seconds windowed_hold{7};  // placed again while this many whole seconds (or fewer) passed
  std::chrono::milliseconds close_step{250};
  std::chrono::milliseconds close_kill{3000};
  std::chrono::milliseconds close_give_up{6000};
  // The steady time the hold and the close limits are measured on (the cycles and steps sleep in real time).
  base::Clock clock;
};

// The client window (the one titled "rovend-ng:tesmir"), or none.
std::optional<std::uint64_t> find_client_window();

// Windowed placement: maximised state removed, frame on, half the work area of the nearest monitor, centred.
void place_window(std::uint64_t window);
// Full-screen placement: frame off, over the nearest monitor, brought to the front.
void place_fullscreen(std::uint64_t window);
// Sets the program's icon (48 then 16 pixels).
void set_icons(std::uint64_t window);

// Thread body: places the client window of the start `generation` for up to `cycles` cycles.
void watch_client_window(std::uint64_t generation, bool fullscreen, const WindowLimits& limits = {});

// Asks the client window to close; after close_kill ends its process when this program started it; gives up after
// close_give_up. True when a close request went to at least one window.
bool close_client_window(const WindowLimits& limits = {});

}  // namespace tesmir_ps5
