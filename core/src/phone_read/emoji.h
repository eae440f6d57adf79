#pragma once
// Emoji on the phone cut-out: small, strongly coloured pictures that are not blue, found as blobs of the text's size,
// named when their fingerprint is close to one of the built-in emoji pictures, each returned as a PNG with its box.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phone_read/conversation.h"
#include "phone_read/cutout.h"

namespace phone_read {

// An RGB picture, rows top to bottom.
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Saturation over 40 % and a spread over 40.
bool is_strongly_coloured(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The emoji of the cut-out in the order found; line_height is the text height in enlarged pixels. QUORVEL_EMOJI_DEBUG
// writes what was found to standard error; QUORVEL_EMOJI_DUMP names a folder for the unnamed ones
// (unknown_000.png, unknown_001.png, ...).
std::vector<EmojiHit> find_emoji(const PhoneCutout& cut, double line_height);

// 12 x 12 x RGB of the picture's strongly coloured box, scaled to a mean of 1; none for a box under 5 x 5 or a mean
// of 1 or less.
std::optional<std::vector<float>> emoji_fingerprint(const RgbPicture& picture);

// The emoji whose built-in pictures are nearest, when near enough and clearly nearer than any other emoji.
std::optional<std::string> name_emoji(const RgbPicture& picture);

// The same over a given table of (emoji, fingerprint), in table order.
std::optional<std::string> name_emoji_among(const std::vector<float>& fingerprint,
                                            const std::vector<std::pair<std::string, std::vector<float>>>& table);

// The built-in pictures: (emoji, PNG file in Base64), in table order.
struct EmojiReference {
  const char* emoji;
  const char* png_base64;
};
const std::vector<EmojiReference>& emoji_references();

}  // namespace phone_read
