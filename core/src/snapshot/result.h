#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/segment.h"

namespace snapshot {

// A piece of a translated line: its text and an optional tag (a colour, "name:" and a colour, or "icon:" and a
// game-pad button name).
using Segment = memory::Segment;

// One text block of a translated snapshot, painted over the picture.
struct SnapshotBlock {
  std::string en;
  std::vector<Segment> segs;
  std::array<double, 4> rect{};  // x, y, w, h in fractions of the picture
  double line_h = 0.0;
  std::uint64_t lines = 0;
  std::string align;  // "left" or "center"
  std::string fg;
  std::string bg;

  friend bool operator==(const SnapshotBlock&, const SnapshotBlock&) = default;
};

// A whole game picture translated at once.
struct SnapshotResult {
  std::string id;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string image;
  std::optional<std::string> translated_image;
  std::vector<SnapshotBlock> blocks;
  std::string service;
  std::string lang;
  bool rtl = false;
  std::uint64_t ms = 0;
  // How many text blocks were read on the picture, the ones left out for want of a translation included: with none
  // kept, the page tells "no text" from "text, but nothing to translate it with".
  std::uint64_t blocks_read = 0;

  friend bool operator==(const SnapshotResult&, const SnapshotResult&) = default;
};

}  // namespace snapshot
