#pragma once
// The looks of a layout's parts (what they looked like when the page was read), which parts still look the same, the
// menu items that stay shown across a re-read, and the completion of a re-read layout from the one shown.

#include "json/value.h"
#include "screens/frame_tests.h"
#include "screens/layout.h"

namespace screens {

// Records the small look of every menu item and label; when `follow` is exactly "menu", also the large look of
// `content_rect` (the whole frame without one) and the small look of `buttons_rect` (emptied without one, or when
// it has no area). Other `follow` values leave the two layout looks as they are.
void record_looks(const FrameView& frame, ScreenLayout& layout);

// {"buttons": bool, "labels": [bool...], "menu": [bool...]}: whether each part still shows its look. "buttons" is
// true unless `follow` is exactly "menu".
json::Value unchanged_parts(const FrameView& frame, const ScreenLayout& layout);

// Appends to the new layout's menu the old layout's menu items that have a look, still show it, and overlap none of
// the items the new layout had at the call, in the old layout's order.
void match_rows(const FrameView& frame, ScreenLayout& fresh, const ScreenLayout& old);

// Completes a re-read of the shown screen: an empty reason takes the shown one; no buttons take the shown buttons and
// their row; the title's place, the reason's place (same reason text) and, with as many buttons, the buttons' icons
// and places and their row are those of the shown layout. Texts and the rest stay as read.
void complete_reread(ScreenLayout& fresh, const ScreenLayout& shown);

// Every field equal, looks included; a NaN is equal to nothing.
inline bool layouts_equal(const ScreenLayout& a, const ScreenLayout& b) { return a == b; }

}  // namespace screens
