// The SDL thread of an Xbox stream ("xbox-sdl"): it holds SDL for the process while it runs, merges the open game
// controllers into one pad state for the stream loop (on a change, and every 100 ms while a controller is open),
// plays the stream's sound and applies the console's vibration.
//
//   ControllerLoop loop(shared, live, output, sound, hooks);
//   if (loop.start(clock.now())) {
//     while (!stop) { loop.pass(clock.now()); clock.sleep(4ms); }
//     loop.finish();
//   }
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "xbox/lib/context.h"
#include "xbox/play/xbox_queue.h"
#include "xbox/play/xbox_sound.h"
#include "sdl/hold.h"
#include "xbox/transport/stream.h"

namespace xbox::play {

class PlayOutput;

// Decoded sound (interleaved stereo, left first) or a vibration command (the packed form of MediaSink::rumble).
using Pcm = std::vector<std::int16_t>;
struct Rumble {
  std::uint32_t command = 0;
};
using SoundMessage = std::variant<Pcm, Rumble>;
using SoundQueue = Queue<SoundMessage>;

// SDL's start-up calls, which tests make fail.
struct SdlHooks {
  platform::sdl::Subsystems::Start init_subsystem;  // none: SDL_InitSubSystem
  std::function<base::Result<std::unique_ptr<SoundDevice>>()> open_sound = open_sdl_sound;
};

// One controller's reading as the merge takes it.
struct PadReading {
  std::uint16_t buttons = 0;
  std::int16_t lx = 0, ly = 0, rx = 0, ry = 0;  // raw, SDL's orientation (down positive)
  std::int16_t lt = 0, rt = 0;                  // raw trigger axes
};
// The merged state: buttons OR-ed; each stick axis raised to -32767, Y negated, the largest magnitude kept (the
// earlier controller on a tie); each trigger as floor(max(v, 0) × 65535 / 32767), the largest kept.
transport::PadState merge_pads(std::span<const PadReading> pads);
// The motor strength of a percent: floor(percent × 65535 / 100).
std::uint16_t motor_strength(std::uint32_t percent);

class ControllerLoop {
 public:
  ControllerLoop(std::shared_ptr<transport::XboxStreamShared> shared, std::shared_ptr<transport::XboxLiveFlags> live,
                 std::shared_ptr<PlayOutput> output, std::shared_ptr<SoundQueue> sound, SdlHooks hooks = {});
  ~ControllerLoop();
  ControllerLoop(const ControllerLoop&) = delete;
  ControllerLoop& operator=(const ControllerLoop&) = delete;

  // SDL, the subsystems, the event pump and the sound device; false (after its log line) when the thread must end.
  bool start(Instant now);
  // One pass: events, the controller count, the merge and send, the sound queue.
  void pass(Instant now);
  // Closes the controllers and releases the device, the event pump, the subsystems and SDL.
  void finish();

  std::size_t open_controllers() const { return pads_.size(); }

 private:
  void take_events();
  void play_sound();
  transport::PadState read_pads();

  std::shared_ptr<transport::XboxStreamShared> shared_;
  std::shared_ptr<transport::XboxLiveFlags> live_;
  std::shared_ptr<PlayOutput> output_;
  std::shared_ptr<SoundQueue> sound_;
  SdlHooks hooks_;
  platform::sdl::Claim sdl_, pump_;
  platform::sdl::Subsystems subsystems_;  // the ones this loop started
  std::unique_ptr<SoundDevice> device_;
  std::vector<SDL_GameController*> pads_;
  std::vector<PadReading> readings_;  // read_pads's scratch
  transport::PadState last_sent_;
  Instant last_send_{};
};

// The body of "xbox-sdl": the loop every 4 ms on the stream's clock until `stop`; the sound queue is closed when
// the thread ends.
void controller_loop(std::shared_ptr<transport::XboxStreamShared> shared,
                     std::shared_ptr<transport::XboxLiveFlags> live, std::shared_ptr<PlayOutput> output,
                     std::shared_ptr<SoundQueue> sound, std::shared_ptr<std::atomic<bool>> stop, SdlHooks hooks = {});

}  // namespace xbox::play
