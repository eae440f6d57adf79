#pragma once
// Finding the game's phone: its tall, bright, nearly grey screen on a captured frame, as a rectangle in frame pixels.
//
// Frames here are RGBA bytes (R first, rows top to bottom, no padding) with their width and height; they are never
// changed. Every entry point gives no result when the buffer holds fewer than width x height x 4 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace phone {

// The phone's rectangle in frame pixels.
struct PhoneRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PhoneRect&) const = default;
};

using Frame = std::span<const std::uint8_t>;

// One scan at one brightness level. The frame is cut into 6 x 6 cells; a cell is bright when 3 of its 5 sample
// pixels have min(R,G,B) >= level and a channel spread <= tolerance. The bright cells' 4-connected blobs are
// filtered by size (holes enclosed by a sparse blob count as filled), the largest is taken (the later one on a tie),
// pieces stacked below or above it are merged, and the box must be tall (portrait) or at least not flat, must not
// touch the top, left or right border and, below level 175, must not touch the bottom and must stand 50 lumas above
// its surroundings.
std::optional<PhoneRect> scan_phone(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t level,
                                    bool portrait, bool wide, std::uint32_t tolerance);

// The level ladder 175, 150, 130, 115, 100, 88, 75 (portrait, not wide, tolerance 30): the first level that finds the
// phone, then each dimmer level may grow it to a rectangle that holds 90 % of it and is at most 1.5 times the first
// find.
std::optional<PhoneRect> find_phone_body(Frame frame, std::uint32_t width, std::uint32_t height);

// The full chain: the ladder, then wide scans at 175, 150, 130 (tolerance 30) and 140, 105, 80 (tolerance 75), then
// 65 and 52 (tolerance 75) without and with wide. The first find wins.
std::optional<PhoneRect> find_phone(Frame frame, std::uint32_t width, std::uint32_t height);

// One loose scan: level 175, no shape test, not wide, tolerance 30.
std::optional<PhoneRect> find_phone_loose(Frame frame, std::uint32_t width, std::uint32_t height);

// The name under which the engine pass calls the loose scan.
inline std::optional<PhoneRect> find_phone_dim(Frame frame, std::uint32_t width, std::uint32_t height) {
  return find_phone_loose(frame, width, height);
}

namespace detail {

// The five samples of every cell, taken once per frame for one tolerance: per cell, one more than the third largest
// of the samples' min(R,G,B) among the samples whose spread is within the tolerance (0 when fewer than 3 are). A
// cell is bright at level L exactly when its key is > L, so one sampling serves every level of that tolerance.
struct CellKeys {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint16_t> key;
};
CellKeys sample_cells(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t tolerance);

// One scan on cells already sampled with the scan's tolerance.
std::optional<PhoneRect> scan_cells(const CellKeys& cells, Frame frame, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t level, bool portrait, bool wide);

}  // namespace detail

}  // namespace phone
