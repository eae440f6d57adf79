#pragma once
// What the phone step keeps from pass to pass, and the phone-chat threads it starts. One PhoneContext belongs to the
// engine context; its state lock is held for a whole phone step and is the outermost lock of the step.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "engine/channel.h"
#include "engine/clock.h"
#include "engine/translator_seam.h"
#include "json/value.h"
#include "phone_read/watch.h"

namespace engine {

// Starts a thread running the body; throws std::system_error, as std::thread does, when it cannot.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
ThreadStarter plain_thread_starter();

// The one reply of a phone-chat thread: the translated reading, or the error of the phone-chat work.
using PhoneReply = base::Result<json::Value>;

// The phone step's state while the phone is up (a "phone view" is shown beside it).
struct PhoneState {
  std::optional<Receiver<PhoneReply>> reply;  // the running phone-chat thread's end; none: idle
  phone_read::PhoneWatch tracker;             // when the phone is worth reading again
  std::string screen_bg;                      // "#rrggbb" of the phone screen
  Instant hints_seen_at{};                    // the hint corner last showed the phone's hint words
  Instant phone_seen_at{};                    // the phone was last found
  Instant hints_checked_at{};                 // the hint corner was last read
  bool hints_present = false;                 // what that reading found
  std::optional<Instant> shown_since;         // when `shown` was last replaced
  std::optional<json::Value> shown;           // the reading shown
  std::optional<json::Value> pending;         // a newer reading held back
  std::array<double, 4> screen{};             // where the translated chat is drawn: left, top, width, height (fractions)
  bool select_seen = false;                   // the hint corner showed "SELECT" when last read
};

// The process's one local translator (engine "local"), made on first use and kept. Its lock is taken before the
// memory's.
struct LocalTranslator {
  base::Mutex lock;
  std::unique_ptr<LineTranslator> translator QV_GUARDED_BY(lock);
};

// The phone-chat threads: each started by the phone step, reaped once finished, the rest joined when this goes.
// Nothing is detached. Safe to use from several threads.
class PhoneChatThreads {
 public:
  PhoneChatThreads() = default;
  PhoneChatThreads(const PhoneChatThreads&) = delete;
  PhoneChatThreads& operator=(const PhoneChatThreads&) = delete;
  ~PhoneChatThreads() { join_all(); }

  // Runs the body on a new thread (after joining the finished ones); the starter's error when it cannot start.
  base::Status start(const ThreadStarter& starter, std::function<void()> body);
  // Joins the threads that have finished; returns how many are still running.
  std::size_t reap();
  void join_all();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  base::Mutex lock_;  // guards running_ only; never held while a thread is joined
  std::vector<Running> running_ QV_GUARDED_BY(lock_);
};

// Everything the phone step and its phone-chat threads share within one engine.
struct PhoneContext {
  base::Mutex lock;                   // held for the whole phone step; outermost
  std::optional<PhoneState> state QV_GUARDED_BY(lock);  // none while the phone is not up
  LocalTranslator local;             // used by the phone-chat threads (its own lock)
  ThreadStarter start_thread = plain_thread_starter();  // set once before the first pass
  // Last, so that it goes first: its threads use the members above and the engine context around them.
  PhoneChatThreads threads;
};

}  // namespace engine
