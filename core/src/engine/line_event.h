#pragma once
// The record of one translated (or failed) line of an area, and its JSON form: the payload of the event
// "translation" that the overlays, the web interface and the live-line feed read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "memory/segment.h"

namespace engine {

// [left, top, width, height] as fractions of the frame's width and height.
using BoxFraction = std::array<double, 4>;

struct LineEvent {
  std::string area;                          // the area id, or a special name such as "__screen_reason"
  std::string en;                            // the English line, white-space runs collapsed to single spaces
  std::vector<memory::Segment> en_segments;  // the English line as segments; a line break is an untagged "\n"
  std::vector<memory::Segment> segments;     // the translation; empty when the line failed
  std::string stats;                         // how the line was made, shown as is
  std::optional<std::string> error;          // the failure text (the error with its causes joined by ": ")
  double line_h = 0;                         // line height as a fraction of the frame's height
  std::optional<BoxFraction> text_box;       // the game's text block
  std::optional<BoxFraction> game_box;       // the game's own text panel
  bool cached = false;                       // answered by the translation memory without a translator
  std::uint64_t at = 0;                      // Unix milliseconds at which the English line was read
  std::vector<std::uint32_t> slots;          // the line slot of each line of the event; empty until assigned
  std::uint64_t slot_run = 0;                // the slot table's run when the slots were assigned; 0 until then

  friend bool operator==(const LineEvent&, const LineEvent&) = default;
};

// The JSON object of the event: "area", "at", "cached", "en", "en_segments", "error" (null when none), "line_h",
// "segments", "stats" and "text_box" (null when none) always; "game_box" only with a game box, "slots" only when not
// empty, "slot_run" only when not 0. A number that is not finite (line_h or a box member) is written as null, so
// this never fails.
json::Value write_line_event(const LineEvent& event);

}  // namespace engine
