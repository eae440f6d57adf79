#pragma once
// Line slots: the places of the lines an area shows at once. A line that stays on screen keeps its slot while the
// lines around it come and go; a line that vanishes keeps its slot for a moment so that it finds it again when it
// flickers back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using Instant = std::chrono::steady_clock::time_point;

// How long a slot whose line has gone stays reserved for it.
inline constexpr std::chrono::milliseconds kSlotLinger{1500};

struct LineSlot {
  std::optional<std::string> text;  // the line the slot holds; none: a free slot
  std::optional<Instant> released;  // when the line was first missing from an event; none while it is shown
  bool operator==(const LineSlot&) const = default;
};

// The slot table of one area: the slot number is the position in the list.
struct LineSlots {
  std::vector<LineSlot> slots;
  std::uint64_t run = 0;  // raised by one whenever the table starts afresh
};

struct SlotAssignment {
  std::vector<std::uint32_t> slots;  // the slot of each given line, in line order
  std::uint64_t run = 0;
};

// Places the lines of a new event: each line takes the first matching slot that is shown, else the first matching
// one released less than kSlotLinger ago, else a new slot at the end. When nothing carries over (or there are no
// lines, or the table is new) the table starts afresh with a new run. Slots not taken are released, and freed once
// released kSlotLinger or longer ago; free slots at the end of the list are dropped.
SlotAssignment pair_cover_boxes(LineSlots& table, const std::vector<std::string>& lines, Instant now);

}  // namespace engine
