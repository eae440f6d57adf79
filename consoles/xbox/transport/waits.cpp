/*
 * Merges several stop tokens into one source, and runs a call on its own thread under a time
 * limit, where the finished call triggers a stop source that ends the clock wait early.
 */
#include "xbox/transport/waits.h"

#include <system_error>
#include <thread>

namespace xbox::transport {

WakeOn::WakeOn(std::initializer_list<std::stop_token> tokens) {
  for (const std::stop_token& t : tokens) callbacks_.push_back(std::make_unique<std::stop_callback<Fire>>(t, Fire{&source_}));
}

Result<bool> run_limited(const base::Clock& clock, std::chrono::steady_clock::duration limit,
                         std::function<void(std::stop_token)> work, const StartThread& start) {
  struct State {
    std::stop_source done;
    std::stop_source cancel;
  };
  auto state = std::make_shared<State>();
  const bool started = start([state, work = std::move(work)] {
    work(state->cancel.get_token());
    state->done.request_stop();
  });
  if (!started) return XboxError::msg("failed to spawn thread");
  // Work that ends just as the limit passes still counts as returned.
  if (!clock.wait(limit, state->done.get_token()) || state->done.stop_requested()) return true;
  state->cancel.request_stop();
  return false;
}

}  // namespace xbox::transport
