#include "app/task_panic.h"

#include "start/panic.h"

namespace app {

void record_task_panic(std::exception_ptr e) {
  if (!e) return;
  PanicInfo info;
  info.thread = registered_thread_name();
  try {
    std::rethrow_exception(e);
  } catch (const Panic&) {
    return;  // app::panic ran the hooks before it unwound
  } catch (const std::exception& x) {
    info.message = x.what();
  } catch (...) {
  }
  run_panic_hook(info);
}

}  // namespace app
