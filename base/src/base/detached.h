// Starting a thread that nobody joins, without the std::system_error a refused thread throws.
//   if (!base::start_detached([job] { job(); })) report("failed to spawn thread");
#pragma once

#include <functional>

namespace base {

// Runs `body` on a detached thread of its own. False when the system refused a thread; `body` has then not run
// and is destroyed before the call returns.
bool start_detached(std::function<void()> body);

}  // namespace base
