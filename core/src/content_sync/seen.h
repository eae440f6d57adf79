#pragma once
// The lines seen on screen that wait for their upload. In the module's namespace: a namespace named sync would
// clash with the POSIX function sync().

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace content_sync {

// The seen lines without those the service accepted (every copy of each sent line), the others in their order.
std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent);

}  // namespace content_sync

namespace tesmir_seen {

// At most this many lines are kept; a new line past it drops the oldest.
inline constexpr std::size_t kMaxSeenLines = 5000;

// The lines met while offline that the translation memory and the packs did not know, waiting for their upload.
struct SeenLines {
  std::mutex m;
  std::vector<std::string> lines;  // oldest first, each text once (under m)
  bool changed = false;            // the list differs from its file (under m)
  std::atomic<bool> loaded{false};       // the file has been merged into the list
  std::atomic<bool> upload_soon{false};  // a translation succeeded in offline mode: upload at the next round
};

// Records a line (trimmed) of 2 to 400 characters that the list does not hold yet, dropping the oldest past 5000.
void note_line(SeenLines& seen, std::string_view text);

}  // namespace tesmir_seen
