// The process-wide ring of status lines: at most 400 lines, oldest first, each stamped with the UTC time of day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "base/thread_annotations.h"

namespace capture {

class LogRing {
 public:
  static constexpr std::size_t kMaxLines = 400;
  static constexpr std::size_t kMaxChars = 400;

  // Appends "HH:MM:SS text" for the given time in seconds since 1970 UTC (negative counts as 0); the text is cut to
  // its first 400 characters (UTF-8 code points).
  void push(std::string_view text, std::int64_t unix_seconds);
  // All lines joined with "\n", no newline after the last.
  std::string text() const;
  // The same with each line's key-like values masked (tesmir::redact_log): the text that may leave the PC.
  std::string masked_text() const;
  std::size_t size() const;

 private:
  mutable base::Mutex m_;
  std::deque<std::string> lines_ QV_GUARDED_BY(m_);
};

// The ring of the process.
LogRing& log_ring();

// Appends one line stamped with the system clock to the process ring.
void push_log_line(std::string_view text);
// The process ring's lines, oldest first, masked and joined with "\n".
std::string log_text();

// The first max_chars UTF-8 characters of a text (never splits a character).
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

}  // namespace capture
