/*
 * Rewrites numbered square brackets as braces in one pass, copying the text between matches in
 * blocks.
 */
#include "content_sync/brackets.h"

namespace content_sync {

std::string brackets_to_braces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text before this was copied
  for (std::size_t i = text.find('['); i != std::string_view::npos; i = text.find('[', i + 1)) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    // Needs a digit and a closing bracket. In "[a[12]" the first bracket fails, the search resumes
    // just after it, and the result is "[a{12}".
    if (j > i + 1 && j < text.size() && text[j] == ']') {
      out.append(text.substr(done, i - done));
      out.push_back('{');
      out.append(text.substr(i + 1, j - i - 1));
      out.push_back('}');
      done = j + 1;
      i = j;
    }
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace content_sync
