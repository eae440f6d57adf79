// The lines a child program writes to a pipe (the test program "game" reports each subtitle line it shows and clears):
// one line read with a time limit, and a reader that hands every line to a handler on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace x11_test {

// Reads the next line of `fd` (without its newline) into `line`, waiting at most `timeout`; what came after it stays in
// `buffered` for the next call. False when the time runs out or the pipe ends first.
bool read_line(int fd, std::string* buffered, std::string* line, std::chrono::milliseconds timeout);

// Hands each line of `fd` to `on_line` on a thread of its own until the pipe ends or the reader is destroyed (which
// waits for the handler to return).
class LineReader {
 public:
  LineReader(int fd, std::function<void(const std::string&)> on_line);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

 private:
  void loop();

  int fd_;
  std::function<void(const std::string&)> on_line_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the members above are set
};

}  // namespace x11_test
