/*
 * Collects bytes from a descriptor in a caller-held buffer and cuts them into lines. next_line
 * does the work; read_line reduces its outcome to a bool, while LineReader repeats it on a thread.
 */
#include "lines.h"

#include <poll.h>
#include <unistd.h>

#include <utility>

namespace x11_test {
namespace {

enum class Next { kLine, kTimeout, kEnd };

Next next_line(int fd, std::string* buffered, std::string* line, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so text trickling in without a newline can't extend the wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto nl = buffered->find('\n');
    if (nl != std::string::npos) {
      *line = buffered->substr(0, nl);
      buffered->erase(0, nl + 1);
      return Next::kLine;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Next::kTimeout;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check above.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    // An unfinished last line stays in the buffer and is not delivered.
    if (n <= 0) return Next::kEnd;
    buffered->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool read_line(int fd, std::string* buffered, std::string* line, std::chrono::milliseconds timeout) {
  return next_line(fd, buffered, line, timeout) == Next::kLine;
}

LineReader::LineReader(int fd, std::function<void(const std::string&)> on_line)
    : fd_(fd), on_line_(std::move(on_line)), thread_([this] { loop(); }) {}

LineReader::~LineReader() {
  stop_ = true;
  // Must not run on the reader's own thread, which can't join itself.
  thread_.join();
}

void LineReader::loop() {
  std::string buffered, line;
  while (!stop_) {
    // a short wait, so that the destructor's stop is seen soon
    switch (next_line(fd_, &buffered, &line, std::chrono::milliseconds(20))) {
      case Next::kLine: on_line_(line); break;
      case Next::kTimeout: break;
      case Next::kEnd: return;
    }
  }
}

}  // namespace x11_test
