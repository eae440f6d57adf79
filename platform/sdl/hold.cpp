#include "sdl/hold.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/thread_annotations.h"

namespace platform::sdl {

struct Claim::Slot {
  base::Mutex lock;
  std::string holder QV_GUARDED_BY(lock);  // empty while free
};

namespace {

Claim::Slot& sdl_slot() {
  static Claim::Slot slot;
  return slot;
}

Claim::Slot& pump_slot() {
  static Claim::Slot slot;
  return slot;
}

std::string holder_of(Claim::Slot& slot) {
  base::MutexLock l(slot.lock);
  return slot.holder;
}

}  // namespace

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void Claim::release() {
  if (!slot_) return;
  base::MutexLock l(slot_->lock);
  slot_->holder.clear();
  slot_ = nullptr;
}

base::Result<Claim> take(const std::string& who) {
  Claim::Slot& slot = sdl_slot();
  base::MutexLock l(slot.lock);
  if (!slot.holder.empty()) return base::Error("SDL is in use by " + slot.holder);
  slot.holder = who.empty() ? "another thread" : who;
  return Claim(&slot);
}

base::Result<Claim> take_event_pump(const std::string& who) {
  Claim::Slot& slot = pump_slot();
  base::MutexLock l(slot.lock);
  if (!slot.holder.empty())
    return base::Error("only one SDL event pump may exist at a time (" + slot.holder + " has it)");
  slot.holder = who.empty() ? "another thread" : who;
  return Claim(&slot);
}

std::string holder() { return holder_of(sdl_slot()); }
std::string event_pump_holder() { return holder_of(pump_slot()); }

Subsystems::Subsystems(Start start) : start_(std::move(start)) {
  if (!start_) {
    start_ = [](std::uint32_t flags) -> base::Status {
      if (SDL_InitSubSystem(flags) != 0) return base::Error(SDL_GetError());
      return {};
    };
  }
}

base::Status Subsystems::start(std::uint32_t flags) {
  base::Status st = start_(flags);
  if (st) started_.push_back(flags);
  return st;
}

bool Subsystems::started(std::uint32_t flags) const {
  return std::find(started_.begin(), started_.end(), flags) != started_.end();
}

void Subsystems::release() {
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) SDL_QuitSubSystem(*it);
  started_.clear();
}

}  // namespace platform::sdl
