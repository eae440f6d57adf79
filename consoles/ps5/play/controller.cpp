// The "ps5-sdl" thread: the PC's game controllers merged into one state for the console, the console's sound on a
// queued SDL playback device, and rumble back to the controllers.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ps5/play/stream.h"
#include "sdl/hold.h"
#include "sdl/volume.h"

namespace ps::play {

using namespace std::chrono_literals;

namespace {

// SDL game-controller button -> the console's button bit (paddles 16-19 are not read).
constexpr std::uint32_t kButtonBits[] = {
    0x0001,  // A: cross
    0x0002,  // B: moon
    0x0004,  // X: box
    0x0008,  // Y: pyramid
    0x2000,  // back: share
    0x8000,  // guide: PS
    0x1000,  // start: options
    0x0400,  // left stick: L3
    0x0800,  // right stick: R3
    0x0100,  // left shoulder: L1
    0x0200,  // right shoulder: R1
    0x0040,  // d-pad up
    0x0080,  // d-pad down
    0x0010,  // d-pad left
    0x0020,  // d-pad right
    0x2000,  // misc 1: share, as back
    0, 0, 0, 0,
    0x4000,  // touchpad click
};

std::uint8_t trigger(std::int16_t axis) { return axis <= 0 ? 0 : static_cast<std::uint8_t>(axis >> 7); }

// The later value replaces the current one only when its magnitude is strictly larger (-32768 is the largest).
void take_larger(std::int16_t& current, std::int16_t v) {
  if (std::abs(static_cast<int>(v)) > std::abs(static_cast<int>(current))) current = v;
}

struct Pad {
  SDL_GameController* controller;
  SDL_JoystickID id;
};

PadState read_pads(const std::vector<Pad>& pads) {
  PadState m;
  for (const Pad& p : pads) {
    for (int b = 0; b < static_cast<int>(std::size(kButtonBits)); ++b)
      if (kButtonBits[b] && SDL_GameControllerGetButton(p.controller, static_cast<SDL_GameControllerButton>(b)))
        m.buttons |= kButtonBits[b];
    auto axis = [&](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(p.controller, a); };
    m.l2 = std::max(m.l2, trigger(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)));
    m.r2 = std::max(m.r2, trigger(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
    take_larger(m.left_x, axis(SDL_CONTROLLER_AXIS_LEFTX));
    take_larger(m.left_y, axis(SDL_CONTROLLER_AXIS_LEFTY));
    take_larger(m.right_x, axis(SDL_CONTROLLER_AXIS_RIGHTX));
    take_larger(m.right_y, axis(SDL_CONTROLLER_AXIS_RIGHTY));
  }
  return m;
}

struct Playback {
  SDL_AudioDeviceID device = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  void close() {
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
  }
};

void open_playback(Playback& out, const SoundFormat& f, StreamSink& sink) {
  out.close();
  // A rate Opus refuses has no sound to play; the handler said so when the format came.
  if (!opus_rate(f.rate) || f.channels == 0) return;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(f.rate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(f.channels);
  want.samples = 512;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    sink.on_log(1, std::string("sound: ") + SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(id, 0);
  out.device = id;
  out.channels = f.channels;
  out.rate = f.rate;
}

void play_samples(Playback& out, SoundSamples& s, const LiveSound* live) {
  if (!out.device) return;
  const std::uint32_t volume = live ? live->volume.load() : 100;
  const bool on = live ? live->on.load() : true;
  const float gain = platform::sdl::volume_gain(volume);
  if (!on || gain == 0.0f) {
    SDL_ClearQueuedAudio(out.device);
    return;
  }
  platform::sdl::apply_gain(s.samples, gain);
  const std::uint64_t limit = static_cast<std::uint64_t>(out.channels) * out.rate * 300 / 1000;  // 150 ms
  if (SDL_GetQueuedAudioSize(out.device) > limit) SDL_ClearQueuedAudio(out.device);
  (void)SDL_QueueAudio(out.device, s.samples.data(), static_cast<Uint32>(s.samples.size() * 2));
}

}  // namespace

void controller_loop(std::shared_ptr<SoundQueue> sound, std::shared_ptr<SessionSlot> slot,
                     std::shared_ptr<std::atomic<bool>> quit, std::shared_ptr<LiveSound> live,
                     std::shared_ptr<StreamSink> sink, std::shared_ptr<StreamCounters> counters,
                     ControllerOptions options) {
  struct CloseOnExit {
    SoundQueue& q;
    ~CloseOnExit() {
      q.close_receiver();
      SDL_TLSCleanup();  // SDL's per-thread error text, which SDL frees only for threads it made itself
    }
  } close_sound{*sound};
  const base::Clock& clock = options.clock;

  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");

  auto claim = platform::sdl::take("ps5-sdl");
  if (!claim) {
    sink->on_log(1, "SDL: " + claim.error().text());
    return;
  }
  if (SDL_Init(0) != 0) {
    sink->on_log(1, std::string("SDL: ") + SDL_GetError());
    return;
  }
  platform::sdl::Subsystems sdl(options.init_subsystem);
  const bool controllers_up = [&] {
    auto st = sdl.start(SDL_INIT_GAMECONTROLLER);
    if (!st) sink->on_log(1, "controllers: " + st.error().text());
    return static_cast<bool>(st);
  }();
  const bool audio_up = [&] {
    auto st = sdl.start(SDL_INIT_AUDIO);
    if (!st) sink->on_log(1, "sound: " + st.error().text());
    return static_cast<bool>(st);
  }();
  platform::sdl::Claim pump;
  {
    auto st = sdl.start(SDL_INIT_EVENTS);
    if (!st) {
      sink->on_log(1, "SDL events: " + st.error().text());
      return;
    }
    auto p = platform::sdl::take_event_pump("ps5-sdl");
    if (!p) {
      sink->on_log(1, "SDL events: " + p.error().text());
      return;
    }
    pump = std::move(*p);
  }

  std::vector<Pad> pads;
  Playback playback;
  PadState last_sent;
  auto last_time = clock.now() - 1s;

  while (!quit->load()) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_CONTROLLERDEVICEADDED && controllers_up) {
        // A controller plugged in while the subsystem starts can be announced twice: it is opened once.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
        if (std::any_of(pads.begin(), pads.end(), [&](const Pad& p) { return p.id == id; })) continue;
        if (SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which)) {
          const char* name = SDL_GameControllerName(gc);
          sink->on_log(4, std::string("controller: ") + (name ? name : ""));
          pads.push_back({gc, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc))});
        }
      } else if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        std::erase_if(pads, [&](const Pad& p) {
          if (p.id != e.cdevice.which) return false;
          SDL_GameControllerClose(p.controller);
          return true;
        });
      }
    }
    counters->controllers_open = pads.size();

    const PadState merged = read_pads(pads);
    const auto now = clock.now();
    if (!(merged == last_sent) || now - last_time > 500ms) {
      {
        base::MutexLock g(slot->lock);
        if (slot->session) slot->session->set_controller(merged);
      }
      last_sent = merged;
      last_time = now;
    }

    for (SoundMsg& m : sound->take_all()) {
      if (auto* f = std::get_if<SoundFormat>(&m)) {
        playback.close();
        if (audio_up) open_playback(playback, *f, *sink);
      } else if (auto* s = std::get_if<SoundSamples>(&m)) {
        play_samples(playback, *s, live.get());
      } else if (auto* r = std::get_if<SoundRumble>(&m)) {
        for (const Pad& p : pads)
          (void)SDL_GameControllerRumble(p.controller, static_cast<Uint16>(r->left * 256),
                                         static_cast<Uint16>(r->right * 256), 5000);
      }
    }
    clock.sleep(4ms);
  }

  playback.close();
  for (const Pad& p : pads) SDL_GameControllerClose(p.controller);
  counters->controllers_open = 0;
}

}  // namespace ps::play
