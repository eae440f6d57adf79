/*
 * Writes prefixed progress lines to standard error, fills placeholders in status patterns, and
 * runs worker threads that share an atomic stop flag with their owner. The flag is only a request:
 * a body has to poll it, or the join in stop_and_join waits for as long as the body runs.
 */
#include "capture/status_lines.h"

#include <cstdio>
#include <string>
#include <utility>

#include "capture/log_ring.h"

namespace capture {

namespace {
void stderr_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write: the line is never split by another thread's
}
}  // namespace

void print_xbox_line(std::string_view text) { stderr_line("[xbox] ", text); }

void log_ps5_line(std::string_view text) {
  stderr_line("[ps5] ", text);
  push_log_line("[ps5] " + std::string(text));
}

std::string named_status(std::string_view pattern, std::string_view value, std::string_view placeholder) {
  std::string out;
  for (std::size_t at = 0;;) {
    // An empty placeholder would match at every position without moving forward, so it counts as
    // not found.
    const std::size_t found = placeholder.empty() ? std::string_view::npos : pattern.find(placeholder, at);
    if (found == std::string_view::npos) return out.append(pattern.substr(at));
    out.append(pattern.substr(at, found - at)).append(value);
    // The search goes on behind the placeholder in the pattern, so a value that itself contains
    // "{name}" is not expanded again.
    at = found + placeholder.size();
  }
}

WorkerHandle start_worker(std::function<void(const std::atomic<bool>& stop)> body) {
  WorkerHandle h;
  h.stop = std::make_shared<std::atomic<bool>>(false);
  h.thread = std::thread([stop = h.stop, body = std::move(body)] {
    try {
      body(*stop);
    } catch (...) {
      // The worker ended by a panic: dropped here, recorded where it was raised.
    }
  });
  return h;
}

void stop_and_join(WorkerHandle handle) {
  if (handle.stop) handle.stop->store(true);
  if (handle.thread.joinable()) handle.thread.join();
  handle.stop.reset();
}

}  // namespace capture
