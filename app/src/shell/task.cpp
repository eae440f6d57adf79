/*
 * Numbers the runtime's tasks, words their failure texts and launches command coroutines on a
 * worker.
 */
#include "shell/task.h"

#include <cstdio>

namespace shell {

std::uint64_t Runtime::next_task_id() {
  // Process-wide: one counter for every runtime of the process, as the task numbers in the failure texts are.
  static std::atomic<std::uint64_t> counter{1};
  // Relaxed order is enough because callers need only distinct numbers; the first is 1.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string quote_panic_message(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 2);
  out += '"';
  for (char ch : message) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the below-0x20
    // test; as 195 it is copied unchanged.
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", b);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string task_panicked_text(std::uint64_t id, std::string_view message) {
  return "task " + std::to_string(id) + " panicked with message " + quote_panic_message(message);
}

std::string task_panicked_text(std::uint64_t id) { return "task " + std::to_string(id) + " panicked"; }

std::string task_cancelled_text(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

void CommandTask::start(Runtime& runtime) && {
  if (!h_) return;
  // Set before the spawn, since a worker may run the body, and need the recorder, straight away.
  h_.promise().runtime = &runtime;
  // The exchange empties h_, so this object's destructor does not destroy a frame that Resume now
  // owns.
  runtime.spawn(detail::Resume(std::exchange(h_, {})));
}

}  // namespace shell
