/*
 * Stores crops of a frame beside the layout parts they came from, then tests another frame against
 * them to tell which parts still look the same. record_looks fills the samples that
 * unchanged_parts and match_rows compare, so a layout goes through it first. match_rows and
 * complete_reread both carry content from an old layout into a fresh one: the first by pixels, the
 * second by texts and counts alone.
 */
#include "screens/looks.h"

#include "screens/kept_menu.h"

namespace screens {

void record_looks(const FrameView& frame, ScreenLayout& layout) {
  for (auto& m : layout.menu) m.sample = crop_small(frame, m.rect);
  for (auto& l : layout.labels) l.sample = crop_small(frame, l.rect);
  if (layout.follow != "menu") return;
  layout.content_sample = crop_region(frame, layout.content_rect.value_or(Rect{0, 0, 1, 1}));
  const Rect b = layout.buttons_rect.value_or(Rect{});
  if (b.w > 0 && b.h > 0) {
    layout.buttons_sample = crop_small(frame, b);
  } else {
    layout.buttons_sample.clear();
  }
}

json::Value unchanged_parts(const FrameView& frame, const ScreenLayout& layout) {
  json::Array menu, labels;
  menu.reserve(layout.menu.size());
  labels.reserve(layout.labels.size());
  for (const auto& m : layout.menu) menu.emplace_back(region_matches(frame, m.rect, m.sample));
  for (const auto& l : layout.labels) labels.emplace_back(region_matches(frame, l.rect, l.sample));
  // The region is compared only for "menu", the one case in which record_looks writes
  // buttons_sample.
  const bool buttons = layout.follow != "menu" ||
                       region_matches(frame, layout.buttons_rect.value_or(Rect{}), layout.buttons_sample);
  return json::Object{{"buttons", buttons}, {"labels", std::move(labels)}, {"menu", std::move(menu)}};
}

void match_rows(const FrameView& frame, ScreenLayout& fresh, const ScreenLayout& old) {
  const RegionMatch matches = [&frame](const Rect& r, const Look& look) { return region_matches(frame, r, look); };
  // Kept items are gathered apart because next_kept_menu_text gets fresh.menu on each call;
  // growing it inside the loop would test later old items against kept ones too.
  std::vector<MenuText> kept;
  KeptMenuCursor cursor;
  while (auto item = next_kept_menu_text(old.menu, cursor, fresh.menu, matches)) kept.push_back(std::move(*item));
  fresh.menu.insert(fresh.menu.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

void complete_reread(ScreenLayout& fresh, const ScreenLayout& shown) {
  if (fresh.reason_en.empty()) {
    fresh.reason = shown.reason;
    fresh.reason_line_h = shown.reason_line_h;
    fresh.reason_en = shown.reason_en;
  }
  if (fresh.buttons.empty()) {
    fresh.buttons = shown.buttons;
    fresh.buttons_row = shown.buttons_row;
  }
  fresh.title = shown.title;
  if (fresh.reason_en == shown.reason_en) {
    fresh.reason = shown.reason;
    fresh.reason_line_h = shown.reason_line_h;
  }
  // Buttons are paired by index, not by text: 3 fresh and 3 shown ones copy places 0 to 2, while 3
  // against 2 keep what was read.
  if (fresh.buttons.size() == shown.buttons.size()) {
    for (std::size_t i = 0; i < fresh.buttons.size(); ++i) {
      fresh.buttons[i].icon = shown.buttons[i].icon;
      fresh.buttons[i].icon_rect = shown.buttons[i].icon_rect;
      fresh.buttons[i].text_rect = shown.buttons[i].text_rect;
    }
    fresh.buttons_row = shown.buttons_row;
  }
}

}  // namespace screens
