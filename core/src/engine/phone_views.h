#pragma once
// Small tests and pieces of the phone views: whether a phone reading failed or repeats the shown one, and the
// stickers of the chat view as small pictures placed on the chat's screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/seams.h"
#include "json/value.h"

namespace engine {

// True unless some entry of the value's "items" array has "failed" true (no "items", or not an array: true).
bool phone_items_ok(const json::Value& phone);

// Whether two phone values hold the same items: their "items" (missing or not an array: empty) as the lower-cased
// "en" texts, without the first and last of a list of three or more, equal in length and pair by pair equal or
// similar.
bool phone_items_same(const json::Value& a, const json::Value& b);

// A sticker on the chat's screen: {"uv": [u, v, uw, vh] relative to the screen quad (top-left, top-right,
// bottom-right, bottom-left), "png": its picture 48 px high as a data URL}. Nothing without a quad, for a quad
// narrower or lower than 8 px, or when the rectangle cannot be cut from the picture (w x h RGBA).
std::optional<json::Value> sticker_item(const std::optional<std::array<PhonePoint, 4>>& quad,
                                        std::span<const std::uint8_t> picture, std::uint32_t w, std::uint32_t h,
                                        const PixelRect& sticker);
// The items of the stickers that give one, in order.
json::Array sticker_items(const std::optional<std::array<PhonePoint, 4>>& quad, std::span<const std::uint8_t> picture,
                          std::uint32_t w, std::uint32_t h, const std::vector<PixelRect>& stickers);

}  // namespace engine
