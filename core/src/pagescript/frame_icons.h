// The bodies of the game-icon host functions: which built-in controller icon stands at a rectangle of the frame and
// how well the likeliest ones match, an icon cut out of the frame as a picture, and a built-in icon's picture by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_icons/orderings.h"
#include "pagescript/records.h"
#include "shared/captured_frame.h"

namespace pagescript {

// The matcher's scores for the rectangle (each side clamped to at least 0, NaN as 0, and cut to an integer); none
// where the matcher scores nothing (a side under 6 pixels, a rectangle reaching beyond the frame).
std::optional<std::vector<game_icons::IconScore>> icon_scores(const capture::CapturedFrame& frame, const PxRect& rect);

// The name of the built-in icon at the rectangle, or "" when none stands out.
std::string game_icon_at(const capture::CapturedFrame& frame, const PxRect& rect);

// At most three [name, score] pairs, best first, the scores rounded to three decimals.
std::string game_icon_scores(const capture::CapturedFrame& frame, const PxRect& rect);

// A data URL of the icon cut out of the rectangle (grown by 4 pixels) with its background made transparent; none when
// nothing distinct is there.
std::optional<std::string> cut_icon(const capture::CapturedFrame& frame, const PxRect& rect, double threshold);

// The data URL of the built-in icon of that name (ASCII letters upper-cased), or "".
std::string builtin_icon_url(std::string_view name);

}  // namespace pagescript
