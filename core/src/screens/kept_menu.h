#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "screens/cards.h"
#include "screens/rect.h"

namespace screens {

// Whether the current frame at `rect` still shows the stored grey-level `sample`. The caller binds its frame
// into this test (the screen workers' region comparison).
using RegionMatch = std::function<bool(const Rect& rect, const std::vector<std::uint8_t>& sample)>;

// Where a walk over the previous layout's menu texts stands.
struct KeptMenuCursor {
  std::size_t next = 0;
};

// True when the two rectangles share an area; rectangles that only touch do not overlap.
bool rects_overlap(const Rect& a, const Rect& b);

// Walks `previous` in order from `cursor` and gives a full copy (sample included) of the next menu text that
// has a sample, whose region still matches the frame, and that overlaps none of `fresh` (the new layout's own
// menu texts). Gives nothing once `previous` is used up.
std::optional<MenuText> next_kept_menu_text(const std::vector<MenuText>& previous, KeptMenuCursor& cursor,
                                            const std::vector<MenuText>& fresh, const RegionMatch& region_matches);

}  // namespace screens
