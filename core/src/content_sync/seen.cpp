#include "content_sync/seen.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "text/text.h"

namespace content_sync {

std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent) {
  const std::unordered_set<std::string_view> gone(sent.begin(), sent.end());
  std::erase_if(seen, [&](const std::string& line) { return gone.count(line) != 0; });
  return seen;
}

}  // namespace content_sync

namespace tesmir_seen {

void note_line(SeenLines& seen, std::string_view text) {
  const std::string_view line = text::trim(text);
  const std::size_t n = text::char_count(line);
  if (n < 2 || n > 400) return;
  std::lock_guard lock(seen.m);
  if (std::find(seen.lines.begin(), seen.lines.end(), line) != seen.lines.end()) return;
  seen.lines.emplace_back(line);
  if (seen.lines.size() > kMaxSeenLines) {
    seen.lines.erase(seen.lines.begin(), seen.lines.begin() + static_cast<std::ptrdiff_t>(seen.lines.size() - kMaxSeenLines));
  }
  seen.changed = true;
}

}  // namespace tesmir_seen
