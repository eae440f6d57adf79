/*
 * Builds each list by passing its numbers through options_of, which labels a number through option
 * or, when it equals the list's special value, with a fixed word. Both routes end in labelled, so
 * the entries share one shape. Duplicates are kept, and an empty list gives an empty array.
 */
#include "stream/options.h"

#include <optional>
#include <string>
#include <utility>

namespace stream {

namespace {

json::Value labelled(std::int64_t n, std::string_view label) {
  return json::Object{{"label", std::string(label)}, {"value", n}};
}

// One option per value; `special` (when set) gives its value the word `word` instead of the number and suffix.
template <class N>
json::Value options_of(const std::vector<N>& values, std::string_view suffix, std::optional<N> special = {},
                       std::string_view word = {}) {
  json::Array out;
  out.reserve(values.size());
  for (N n : values) {
    // Only the label changes for the special value: in a bit rate list 0 reads "Automatic" but its
    // "value" stays 0.
    if (special && n == *special) {
      out.push_back(labelled(static_cast<std::int64_t>(n), word));
    } else {
      out.push_back(option(static_cast<std::int64_t>(n), suffix));
    }
  }
  return json::Value(std::move(out));
}

}  // namespace

json::Value option(std::int64_t n, std::string_view suffix) {
  std::string label = std::to_string(n);
  label += suffix;
  return labelled(n, label);
}

json::Value value_options(const std::vector<std::int32_t>& values) {
  // The element type is spelled out because a bare 0 cannot be deduced as std::optional<N>.
  return options_of<std::int32_t>(values, " ms", 0, "Off");
}

json::Value resolution_options(const std::vector<std::uint32_t>& values) { return options_of(values, "p"); }

json::Value xbox_resolution_options(const std::vector<std::uint32_t>& values) {
  return options_of<std::uint32_t>(values, "p", 1, "Automatic");
}

json::Value fps_options(const std::vector<std::uint32_t>& values) { return options_of(values, " fps"); }

json::Value bitrate_options(const std::vector<std::uint32_t>& values) {
  return options_of<std::uint32_t>(values, " kbps", 0, "Automatic");
}

json::Value read_fps_options(const std::vector<std::uint32_t>& values) {
  return options_of<std::uint32_t>(values, " fps", 0, "Same as the capture rate");
}

}  // namespace stream
