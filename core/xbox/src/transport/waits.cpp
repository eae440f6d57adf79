/*
 * Waits on several stop tokens through one source, and runs work on its own thread under a time
 * limit.
 */
#include "transport/waits.h"

#include <thread>

namespace xbox::transport {

WakeOn::WakeOn(std::initializer_list<std::stop_token> tokens) {
  for (const std::stop_token& t : tokens) callbacks_.push_back(std::make_unique<std::stop_callback<Fire>>(t, Fire{&source_}));
}

bool run_limited(const base::Clock& clock, std::chrono::steady_clock::duration limit,
                 std::function<void(std::stop_token)> work) {
  struct State {
    std::stop_source done;
    std::stop_source cancel;
  };
  auto state = std::make_shared<State>();
  // The thread shares ownership of State, so both sources outlive a call that gives up. The work
  // may still be running then, so whatever it captures has to last as long.
  std::thread([state, work = std::move(work)] {
    work(state->cancel.get_token());
    state->done.request_stop();
  }).detach();
  if (!clock.wait(limit, state->done.get_token()) || state->done.stop_requested()) return true;
  state->cancel.request_stop();
  return false;
}

}  // namespace xbox::transport
