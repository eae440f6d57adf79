// Option lists of the stream settings: {"value": n, "label": text} objects for the settings screens, one per
// number and in the order given. The label is the decimal number followed directly by a suffix ("1080p", "60 fps",
// "5000 kbps", "150 ms"); some builders give one special value a word instead.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace stream {

// One option: "value" n (a JSON integer), "label" the decimal n followed directly by the suffix.
json::Value option(std::int64_t n, std::string_view suffix);

// Milliseconds: "150 ms"; 0 gives "Off".
json::Value value_options(const std::vector<std::int32_t>& values);
// Picture heights: "1080p".
json::Value resolution_options(const std::vector<std::uint32_t>& values);
// Xbox picture heights: "1080p"; 1 gives "Automatic".
json::Value xbox_resolution_options(const std::vector<std::uint32_t>& values);
// Frame rates: "60 fps".
json::Value fps_options(const std::vector<std::uint32_t>& values);
// Bit rates: "5000 kbps"; 0 gives "Automatic".
json::Value bitrate_options(const std::vector<std::uint32_t>& values);
// Frame rates for reading text: "30 fps"; 0 gives "Same as the capture rate".
json::Value read_fps_options(const std::vector<std::uint32_t>& values);

}  // namespace stream
