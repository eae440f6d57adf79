// The stream's waits on its clock: one token that fires when any of several does, and a call run on its own thread
// that the caller waits for only so long.
//
//   WakeOn wake({stop, queue.arrival()});
//   clock.wait(next_tick - clock.now(), wake.token());          // ends early on a stop or a new state
//   Result<bool> done = run_limited(clock, std::chrono::seconds(3), [pc](std::stop_token) { pc->close(); });
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <vector>

#include "base/detached.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"

namespace xbox::transport {

class WakeOn {
 public:
  explicit WakeOn(std::initializer_list<std::stop_token> tokens);
  WakeOn(const WakeOn&) = delete;
  WakeOn& operator=(const WakeOn&) = delete;
  std::stop_token token() const noexcept { return source_.get_token(); }

 private:
  struct Fire {
    std::stop_source* source;
    void operator()() const noexcept { source->request_stop(); }
  };
  std::stop_source source_;
  std::vector<std::unique_ptr<std::stop_callback<Fire>>> callbacks_;
};

// Starts `body` on a detached thread of its own; false when the system refused one.
using StartThread = std::function<bool(std::function<void()> body)>;
using base::start_detached;

// Runs `work` on a thread of its own and waits until it returned or `limit` passed on the clock. After a time-out
// the work's token is triggered and the thread finishes alone (holding what `work` captured). True when it returned;
// the error "failed to spawn thread" (and the work not run) when no thread could be started.
Result<bool> run_limited(const base::Clock& clock, std::chrono::steady_clock::duration limit,
                         std::function<void(std::stop_token)> work, const StartThread& start = start_detached);

}  // namespace xbox::transport
