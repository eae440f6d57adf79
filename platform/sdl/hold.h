#pragma once

// One thread at a time may drive SDL's game controllers and events in this process. A thread that wants them claims
// SDL here before its first SDL call and keeps the claim while it uses SDL; the event pump, of which SDL has one per
// process, is claimed apart. Sound output through SDL's audio subsystem needs no claim: SDL counts its users itself.
//
//   auto sdl = platform::sdl::take("ps5-sdl");
//   if (!sdl) { log("SDL: " + sdl.error().text()); return; }

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::sdl {

// A claim; releasing it (destruction, or moving another claim in) lets the next thread take it.
class Claim {
 public:
  struct Slot;  // the holder's record, one per kind of claim

  Claim() = default;
  Claim(Claim&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { release(); }

  bool held() const { return slot_ != nullptr; }
  void release();

 private:
  friend base::Result<Claim> take(const std::string& who);
  friend base::Result<Claim> take_event_pump(const std::string& who);
  explicit Claim(Slot* slot) : slot_(slot) {}
  Slot* slot_ = nullptr;
};

// SDL for the calling thread. Fails with "SDL is in use by {holder}" while another claim is held.
base::Result<Claim> take(const std::string& who);

// The process's one event pump. Fails with "only one SDL event pump may exist at a time ({holder} has it)".
base::Result<Claim> take_event_pump(const std::string& who);

// Who holds each claim now ("" when free); for status lines and tests.
std::string holder();
std::string event_pump_holder();

// The SDL subsystems one thread started (under its claim): each one that started is ended once, the latest first, when
// the record is released or destroyed. SDL itself is never quit: another user, such as the card sound, may still be
// playing through it.
//
//   platform::sdl::Subsystems sdl;
//   if (auto st = sdl.start(SDL_INIT_AUDIO); !st) log("sound: " + st.error().text());
class Subsystems {
 public:
  // Starts the subsystems of `flags`: SDL_InitSubSystem unless a test puts a failing one in its place. The error is
  // SDL's text.
  using Start = std::function<base::Status(std::uint32_t flags)>;

  explicit Subsystems(Start start = {});
  Subsystems(const Subsystems&) = delete;
  Subsystems& operator=(const Subsystems&) = delete;
  ~Subsystems() { release(); }

  // Starts the subsystems of `flags`, kept to be ended when it succeeds.
  base::Status start(std::uint32_t flags);
  // Whether a start of exactly `flags` succeeded and has not been released yet.
  bool started(std::uint32_t flags) const;
  // Ends what was started, the latest first; nothing the second time.
  void release();

 private:
  Start start_;
  std::vector<std::uint32_t> started_;  // in start order
};

}  // namespace platform::sdl
