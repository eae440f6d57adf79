// The script engine's state of one thread: its context, the runtime whose code runs now, and why a run was stopped.
// Only the page-script sources include this (it brings the engine's headers).
#pragma once

#include <jsapi.h>
#include <jsfriendapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "pagescript/host.h"
#include "pagescript/limits.h"
#include "pagescript/runtime.h"

namespace pagescript {

inline constexpr std::int64_t kNoDeadline = -1;  // all bits set

namespace sm {
struct ThreadJs;
}

struct PageScripts::Impl {
  sm::ThreadJs* thread = nullptr;
  std::chrono::steady_clock::time_point start;
  std::atomic<std::int64_t> deadline_us{kNoDeadline};  // script-time deadline, microseconds since start
  Limits limits;
  std::shared_ptr<PictureStore> pictures = std::make_shared<PictureStore>();
  std::unique_ptr<JS::PersistentRootedObject> global;
  // what the zone looked like at its last full measurement: the engine's collection count and the zone's heap bytes
  std::uint32_t measured_collections = 0;
  std::uint64_t measured_heap = 0;
  ~Impl();
};

namespace sm {

enum class Stop { none, script_time, wall_time, memory, host_failed };

struct ThreadJs {
  JSContext* cx = nullptr;
  PageScripts::Impl* active = nullptr;  // the runtime whose code runs now
  std::atomic<bool> in_call{false};     // the watchdog requests interrupts while set
  bool check_memory = false;            // a collection ran: measure the active zone at the next interrupt
  Stop stop = Stop::none;
};

// This thread's engine state, made on first use (the error when the engine is not started or the context fails).
base::Result<ThreadJs*> thread_js();

// Marks a runtime's code as running on its thread for the scope's life: the interrupt callback applies its limits and
// the watchdog requests interrupts meanwhile.
class Running {
 public:
  Running(ThreadJs& t, PageScripts::Impl& rt);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  ThreadJs& t_;
  PageScripts::Impl* prev_;
};

// Bytes the runtime's zone holds (engine heap and the memory its things own). Walks the zone: not for every call.
std::uint64_t zone_bytes(PageScripts::Impl& rt);

// After a call: whether the zone is over its budget, measured only when a collection ran or its heap grew by a MiB
// since the last measurement (a call that allocates much makes the engine collect).
bool over_memory_after_call(PageScripts::Impl& rt);

// The error of a failed evaluation or call: the stop reason, else the pending exception ("script error: ..."), else
// the engine's own failure. Clears the pending exception and the stop reason.
base::Error take_error(ThreadJs& t);

// UTF-8 of a string value; none when it is not a string.
std::optional<std::string> to_utf8(JSContext* cx, JS::HandleValue v);

}  // namespace sm
}  // namespace pagescript

namespace pagescript::sm {
// Ends the script-service thread (switches.cpp); called when the engine shuts down.
void stop_script_service();
}  // namespace pagescript::sm
