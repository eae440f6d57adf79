// Helpers shared by the tests of the Takion and stream modules.
#pragma once

#include "rovend/log.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace p2 {

inline std::vector<uint8_t> hex(const std::string &s) {
  std::vector<uint8_t> out;
  auto val = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string t;
  for (char c : s)
    if (c != ' ') t += c;
  for (size_t i = 0; i + 1 < t.size(); i += 2) out.push_back(static_cast<uint8_t>(val(t[i]) << 4 | val(t[i + 1])));
  return out;
}

inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const std::vector<uint8_t> &v) { return to_hex(v.data(), v.size()); }

inline std::string fixture_path(const std::string &name) { return std::string(P2_FIXTURE_DIR) + "/fixtures/" + name; }

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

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
