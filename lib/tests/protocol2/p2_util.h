// Helpers shared by the tests of the Takion and stream modules.
#pragma once

#include "rovend/log.h"
#include "support/files.h"
#include "support/hex.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace p2 {

using test_support::hex;
using test_support::to_hex;

inline std::string fixture_path(const std::string &name) { return std::string(P2_FIXTURE_DIR) + "/fixtures/" + name; }

using test_support::read_file;

// Collects log lines of a library log (thread-safe); level_mask selects what is kept.
class LogCapture {
 public:
  explicit LogCapture(uint32_t level_mask = ROVEND_LOG_ALL) { rovend_log_init(&log, level_mask, &LogCapture::cb, this); }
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
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static void cb(uint32_t level, const char *msg, void *user) {
    auto *self = static_cast<LogCapture *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(std::string(1, rovend_log_level_char(level)) + " " + msg);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace p2
