#include "content_sync/seen.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace content_sync {

std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent) {
  const std::unordered_set<std::string_view> gone(sent.begin(), sent.end());
  std::erase_if(seen, [&](const std::string& line) { return gone.count(line) != 0; });
  return seen;
}

}  // namespace content_sync
