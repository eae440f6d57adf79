#pragma once
// The line callbacks that workers of other subsystems report their progress through, and the stop of a capture
// worker. (The "status-msg" callbacks of the model reader's readiness are engine::emit_status and
// ocr_paddle::tools_status.)

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace capture {

// The Xbox play threads' log: "[xbox] {text}" as one line on standard error.
void print_xbox_line(std::string_view text);
// The PS5 source worker's log: "[ps5] {text}" as one line on standard error and in the log ring.
void log_ps5_line(std::string_view text);

// A status line the pages translate: `pattern`, one of the message patterns of ui/i18n.js, with each `placeholder` in
// it replaced by `value` in one pass (a console's name, a count, or the cause of a failure in its own words where the
// pattern has a place for it, "{error}").
std::string named_status(std::string_view pattern, std::string_view value, std::string_view placeholder = "{name}");

// A capture worker as its owner holds it: the stop flag it shares with the worker and the worker's thread.
struct WorkerHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

// Starts a worker running `body` with the shared stop flag. Whatever the body throws ends only the worker (a panic has
// already gone to panics.log when it was raised); the owner learns nothing of it.
WorkerHandle start_worker(std::function<void(const std::atomic<bool>& stop)> body);

// Sets the stop flag, waits for the worker's thread to end (also after a panic) and lets go of the flag.
void stop_and_join(WorkerHandle handle);

}  // namespace capture
