#pragma once
// The live translation lines: the short history of translated lines that the LAN, TV and stream-recording pages read.

#include <cstdint>
#include <string_view>
#include <vector>

#include "memory/segment.h"
#include "shared/engine_shared.h"

namespace live {

inline constexpr std::size_t kMaxLiveLines = 200;

// Records one translated line as {"id", "at", "area", "en", "text", "en_segs", "segs"}, replacing the record of the
// same area and "at" and keeping the newest 200. Nothing (and no id taken) while live lines are off or when the
// translation's plain text is blank.
void push_line(capture::LiveLines& live, std::string_view area, std::string_view en,
               const std::vector<memory::Segment>& en_segments, const std::vector<memory::Segment>& segments,
               std::uint64_t at);

}  // namespace live
