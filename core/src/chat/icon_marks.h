#pragma once
// Coloured pictures (emoji, game icons) among the words of a text: found on the frame, and carried through the text
// as marker words "⟦k⟧" at their places.

#include <cstdint>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace chat {

struct Rgb8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb8&) const = default;
};

// Whether a pixel belongs to an icon on a surface of background `bg` and text colour `fg`: strongly coloured (channel
// spread over 70), more than 60 from both colours in some channel, and more than 40 (Euclidean) from the blend line
// between them, so antialiased letter edges never count.
bool is_icon_pixel(const Rgb8& pixel, const Rgb8& bg, const Rgb8& fg);

// The icons inside `rect` (clamped to the frame) of a frame of `byte_len` bytes: 4-connected patches of icon pixels,
// merged while they touch side by side or stack within max(2, size / 6) rows, kept when their size fits the text
// height `size` and they stand on the background, in frame pixels, ordered by rows of `size` pixels and then by x.
// Nothing when the buffer is shorter than width x height x 4 bytes.
std::vector<ocr::PixelRect> find_icons(const std::uint8_t* rgba, std::uint64_t byte_len, std::uint32_t width,
                                       std::uint32_t height, const ocr::PixelRect& rect, const Rgb8& bg,
                                       const Rgb8& fg, std::uint32_t size);

// For each icon in list order, numbered from 1, a word "⟦n⟧" whose box is the icon's box moved back by (dx, dy) (frame
// pixels into the lines' coordinates; a coordinate below 0 becomes 0), line index 0. It goes into the first line
// whose vertical extent, widened by 4 pixels up and down, holds the icon's centre row (a line without words when the
// centre is above 5), before the first word further right; an icon in no line gets a line of its own, placed before
// the first line whose top is below the centre, or at the end.
std::vector<std::vector<ocr::OcrWord>> insert_icon_markers(std::vector<std::vector<ocr::OcrWord>> lines,
                                                           const std::vector<ocr::PixelRect>& icons, std::uint32_t dx,
                                                           std::uint32_t dy);

// The name under which the chat panel's reader calls it.
inline std::vector<std::vector<ocr::OcrWord>> merge_boxes(std::vector<std::vector<ocr::OcrWord>> lines,
                                                          const std::vector<ocr::PixelRect>& icons, std::uint32_t dx,
                                                          std::uint32_t dy) {
  return insert_icon_markers(std::move(lines), icons, dx, dy);
}

}  // namespace chat
