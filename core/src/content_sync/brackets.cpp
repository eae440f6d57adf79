#include "content_sync/brackets.h"

namespace content_sync {

std::string brackets_to_braces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 1 && j < text.size() && text[j] == ']') {
        out.push_back('{');
        out.append(text.substr(i + 1, j - i - 1));
        out.push_back('}');
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace content_sync
