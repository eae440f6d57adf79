// Collects the lines of a protocol library log (thread-safe), each prefixed with its level letter.
#pragma once

#include "rovend/log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

class LogCapture {
 public:
  // level_mask selects what is kept; echo also prints each line to stderr.
  explicit LogCapture(uint32_t level_mask = ROVEND_LOG_ALL, bool echo = false) : echo_(echo) {
    rovend_log_init(&log, level_mask, &LogCapture::cb, this);
  }
  rovend_log_t log;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t count(const std::string &needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto &l : lines_)
      if (l.find(needle) != std::string::npos) n++;
    return n;
  }
  bool has(const std::string &needle) { return count(needle) > 0; }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string t;
    for (auto &l : lines_) t += l + "\n";
    return t;
  }
  // Index of the first line containing needle, or -1.
  int index_of(const std::string &needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < lines_.size(); i++)
      if (lines_[i].find(needle) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static void cb(uint32_t level, const char *msg, void *user) {
    auto *self = static_cast<LogCapture *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(std::string(1, rovend_log_level_char(level)) + " " + msg);
    if (self->echo_) fprintf(stderr, "%c %s\n", rovend_log_level_char(level), msg);
  }
  bool echo_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace test_support
