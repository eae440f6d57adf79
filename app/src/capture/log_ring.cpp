/*
 * Keeps recent status lines in memory under one lock. A line is cut and stamped when pushed but
 * stored unmasked; masking happens on reading, in masked_text, which log_text uses for the process
 * ring.
 */
#include "capture/log_ring.h"

#include <chrono>
#include <cstdio>

#include "log_mask/log_mask.h"

namespace capture {

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes have the form 10xxxxxx and don't count. In "é" (C3 A9) only C3
    // counts, so the cut falls before a lead byte and never between the two.
    if ((c & 0xC0) != 0x80) {  // a lead byte (or a stray byte) starts a character
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

void LogRing::push(std::string_view text, std::int64_t unix_seconds) {
  const std::uint64_t secs = unix_seconds < 0 ? 0 : static_cast<std::uint64_t>(unix_seconds);
  char stamp[16];
  // Whole days drop out through the remainder: 90061 seconds is one day and 3661 seconds, stamped
  // 01:01:01.
  std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u ", static_cast<unsigned>(secs / 3600 % 24),
                static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60));
  std::string line(stamp);
  line += utf8_prefix(text, kMaxChars);
  base::MutexLock lock(m_);
  while (lines_.size() >= kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::string LogRing::text() const {
  base::MutexLock lock(m_);
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::string LogRing::masked_text() const {
  base::MutexLock lock(m_);
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    // Each line is masked by itself, so the lock is held through the masking of the whole ring.
    std::string masked = tesmir::redact_log(lines_[i]);
    if (!masked.empty() && masked.back() == '\n') masked.pop_back();  // the lines are joined, not ended
    out += masked;
  }
  return out;
}

std::size_t LogRing::size() const {
  base::MutexLock lock(m_);
  return lines_.size();
}

LogRing& log_ring() {
  // Built on the first call; C++ makes this initialisation thread-safe.
  static LogRing ring;
  return ring;
}

void push_log_line(std::string_view text) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  log_ring().push(text, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string log_text() { return log_ring().masked_text(); }

}  // namespace capture
