/*
 * Runs the controllers, sound and vibration of a stream on one thread. After start succeeds, each
 * pass pumps SDL, folds the open controllers into one pad state, pushes that state when it's due
 * and empties the sound queue. A live flag can switch controller input and vibration off while
 * sound goes on. SDL is claimed first and given up last, and finish undoes whatever part of start
 * succeeded.
 */
#include "xbox/play/xbox_pads.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "xbox/play/xbox_play.h"

namespace xbox::play {
namespace {

using namespace std::chrono_literals;

// SDL's buttons and the pad state's bit for each.
constexpr std::pair<SDL_GameControllerButton, int> kButtons[] = {
    {SDL_CONTROLLER_BUTTON_GUIDE, 1},         {SDL_CONTROLLER_BUTTON_START, 2},
    {SDL_CONTROLLER_BUTTON_BACK, 3},          {SDL_CONTROLLER_BUTTON_A, 4},
    {SDL_CONTROLLER_BUTTON_B, 5},             {SDL_CONTROLLER_BUTTON_X, 6},
    {SDL_CONTROLLER_BUTTON_Y, 7},             {SDL_CONTROLLER_BUTTON_DPAD_UP, 8},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 9},     {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 10},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 11},   {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 12},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 13}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, 14},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 15},
};

// A raw -32768 has no positive twin in 16 bits, so it's raised to -32767 before the sign can
// change; inverted, it gives 32767.
std::int16_t stick(std::int16_t raw, bool invert) {
  const int v = std::max<int>(raw, -32767);
  return static_cast<std::int16_t>(invert ? -v : v);
}

void keep_larger(std::int16_t& have, std::int16_t next) {
  if (std::abs(static_cast<int>(next)) > std::abs(static_cast<int>(have))) have = next;
}

// A half-pulled 16384 gives 16384 × 65535 / 32767 = 32768, and a full 32767 gives 65535.
std::uint16_t trigger(std::int16_t raw) {
  const std::int64_t v = std::max<std::int64_t>(raw, 0);
  return static_cast<std::uint16_t>(v * 65535 / 32767);
}

}  // namespace

transport::PadState merge_pads(std::span<const PadReading> pads) {
  transport::PadState s;
  for (const PadReading& p : pads) {
    s.buttons |= p.buttons;
    keep_larger(s.lx, stick(p.lx, false));
    keep_larger(s.ly, stick(p.ly, true));
    keep_larger(s.rx, stick(p.rx, false));
    keep_larger(s.ry, stick(p.ry, true));
    s.lt = std::max(s.lt, trigger(p.lt));
    s.rt = std::max(s.rt, trigger(p.rt));
  }
  return s;
}

// The cap keeps the result in 16 bits, as a command byte can hold up to 255; 50 gives 32767.
std::uint16_t motor_strength(std::uint32_t percent) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(percent, 100) * 65535 / 100);
}

ControllerLoop::ControllerLoop(std::shared_ptr<transport::XboxStreamShared> shared,
                               std::shared_ptr<transport::XboxLiveFlags> live, std::shared_ptr<PlayOutput> output,
                               std::shared_ptr<SoundQueue> sound, SdlHooks hooks)
    : shared_(std::move(shared)),
      live_(std::move(live)),
      output_(std::move(output)),
      sound_(std::move(sound)),
      hooks_(std::move(hooks)),
      subsystems_(hooks_.init_subsystem) {}

ControllerLoop::~ControllerLoop() { finish(); }

bool ControllerLoop::start(Instant now) {
  last_send_ = now;
  auto claim = platform::sdl::take("xbox-sdl");
  if (!claim) {
    output_->log(1, "SDL: " + claim.error().text());
    return false;
  }
  sdl_ = std::move(*claim);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Failing controllers or sound only cost a log line, and the stream goes on without them; a
  // failure of the events subsystem ends start, because every pass pumps the event queue.
  if (auto st = subsystems_.start(SDL_INIT_GAMECONTROLLER); !st) output_->log(1, "controllers: " + st.error().text());
  if (auto st = subsystems_.start(SDL_INIT_AUDIO); !st) output_->log(1, "sound: " + st.error().text());
  if (auto st = subsystems_.start(SDL_INIT_EVENTS); !st) {
    output_->log(1, "SDL events: " + st.error().text());
    finish();
    return false;
  }
  auto pump = platform::sdl::take_event_pump("xbox-sdl");
  if (!pump) {
    output_->log(1, "SDL events: " + pump.error().text());
    finish();
    return false;
  }
  pump_ = std::move(*pump);
  if (subsystems_.started(SDL_INIT_AUDIO)) {
    auto dev = hooks_.open_sound ? hooks_.open_sound() : open_sdl_sound();
    if (dev) {
      device_ = std::move(*dev);
    } else {
      output_->log(1, "sound: " + dev.error().text());
    }
  }
  return true;
}

void ControllerLoop::take_events() {
  // One pump, then the queue drained without pumping again (SDL_PollEvent would also push and take its end-of-poll
  // marker every pass).
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    // An added event carries a device index, which SDL_GameControllerOpen takes; a removed event
    // carries the instance id, so the open controllers are matched by that below. Other events are
    // taken off the queue and dropped.
    if (e.type == SDL_CONTROLLERDEVICEADDED && subsystems_.started(SDL_INIT_GAMECONTROLLER)) {
      SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
      if (c == nullptr) continue;
      const char* name = SDL_GameControllerName(c);
      output_->log(4, std::string("controller: ") + (name ? name : ""));
      pads_.push_back(c);
    } else if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
      std::erase_if(pads_, [&](SDL_GameController* c) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) != e.cdevice.which) return false;
        SDL_GameControllerClose(c);
        return true;
      });
    }
  }
}

transport::PadState ControllerLoop::read_pads() {
  // With no controller open the state is neutral, so when the last one is unplugged with a button
  // held, pass sees a change and the button is let go.
  if (pads_.empty()) return {};
  std::vector<PadReading>& readings = readings_;  // kept between passes: no allocation while the count stays
  readings.clear();
  for (SDL_GameController* c : pads_) {
    PadReading r;
    for (const auto& [button, bit] : kButtons) {
      // The table's bits run from 1 to 15: A with bit 4 sets 0x10, and bit 0 stays clear.
      if (SDL_GameControllerGetButton(c, button) != 0) r.buttons |= static_cast<std::uint16_t>(1u << bit);
    }
    r.lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    r.ly = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    r.rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    r.ry = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    r.lt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    r.rt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    readings.push_back(r);
  }
  return merge_pads(readings);
}

void ControllerLoop::play_sound() {
  while (auto m = sound_->try_receive()) {
    if (auto* pcm = std::get_if<Pcm>(&*m)) {
      play_pcm(device_.get(), *live_, std::move(*pcm));
      continue;
    }
    if (!live_->controllers_on.load()) continue;
    // The top byte is the high motor's percent, the next the low motor's, and the lower 16 bits
    // the milliseconds: 0x643200C8 is high 100, low 50, for 200 ms.
    const std::uint32_t cmd = std::get<Rumble>(*m).command;
    const std::uint16_t low = motor_strength((cmd >> 16) & 0xff), high = motor_strength(cmd >> 24);
    const std::uint32_t ms = std::max<std::uint32_t>(cmd & 0xffff, 1);
    for (SDL_GameController* c : pads_) (void)SDL_GameControllerRumble(c, low, high, ms);
  }
}

void ControllerLoop::pass(Instant now) {
  // Events come first: pumping refreshes the state that read_pads reads, and a removed controller
  // is closed and dropped before the count and the read.
  take_events();
  shared_->counters->controllers.store(pads_.size());
  const transport::PadState state = read_pads();
  const bool due = state != last_sent_ || (!pads_.empty() && now - last_send_ > 100ms);
  if (due) {
    if (live_->controllers_on.load()) shared_->pad_sender->push(state);
    // Recorded even when the flag is off and nothing was pushed; once it's on again, a controller
    // held still is sent by the 100 ms repeat.
    last_sent_ = state;
    last_send_ = now;
  }
  play_sound();
}

// Controllers and the sound device go before the subsystems they belong to, and the SDL claim goes
// last. The destructor calls this again after a failed start or an explicit call, so each step has
// to bear repeating.
void ControllerLoop::finish() {
  for (SDL_GameController* c : pads_) SDL_GameControllerClose(c);
  pads_.clear();
  device_.reset();
  pump_.release();
  subsystems_.release();
  sdl_.release();
}

void controller_loop(std::shared_ptr<transport::XboxStreamShared> shared,
                     std::shared_ptr<transport::XboxLiveFlags> live, std::shared_ptr<PlayOutput> output,
                     std::shared_ptr<SoundQueue> sound, std::shared_ptr<std::atomic<bool>> stop, SdlHooks hooks) {
  const base::Clock& clock = shared->clock;
  {
    // The inner scope destroys the loop, and so runs finish, before the queue is closed and SDL's
    // thread state is cleaned up. shared and sound are copied in, since the clock reference and
    // the close below still need them.
    ControllerLoop loop(shared, std::move(live), std::move(output), sound, std::move(hooks));
    if (loop.start(clock.now())) {
      while (!stop->load()) {
        loop.pass(clock.now());
        clock.sleep(4ms);
      }
    }
  }
  sound->close();
  SDL_TLSCleanup();  // SDL's per-thread state (its error text) of this thread, which SDL did not start
}

}  // namespace xbox::play
