// The runtime's panic recorder of this program: what a command's blocking task threw goes to the panic hook
// (panics.log) as a panic of that thread, unless it was a panic that the hook has already seen.
#pragma once

#include <exception>

namespace app {

void record_task_panic(std::exception_ptr e);

}  // namespace app
