/*
 * Finds the menu texts of a previous layout that can be carried into a new one, one per call. The
 * caller holds the cursor between calls and stops when nothing comes back.
 */
#include "screens/kept_menu.h"

#include <algorithm>

namespace screens {

bool rects_overlap(const Rect& a, const Rect& b) {
  return a.x + a.w > b.x && a.x < b.x + b.w && a.y + a.h > b.y && a.y < b.y + b.h;
}

std::optional<MenuText> next_kept_menu_text(const std::vector<MenuText>& previous, KeptMenuCursor& cursor,
                                            const std::vector<MenuText>& fresh, const RegionMatch& region_matches) {
  while (cursor.next < previous.size()) {
    // Advancing before the tests means a skipped or returned text is not visited again.
    const MenuText& t = previous[cursor.next++];
    if (t.sample.empty()) continue;
    if (!region_matches(t.rect, t.sample)) continue;  // the region test comes before the overlap test
    const bool collides =
        std::any_of(fresh.begin(), fresh.end(), [&](const MenuText& f) { return rects_overlap(t.rect, f.rect); });
    if (collides) continue;
    return t;
  }
  return std::nullopt;
}

}  // namespace screens
