#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screens/cards.h"
#include "screens/rect.h"

namespace screens {

// One button of a game screen with its game-controller icon.
struct Button {
  std::string en;
  std::string ar;
  std::optional<std::string> icon;  // PNG data URL
  std::optional<Rect> icon_rect;
  Rect text_rect;
  std::vector<std::string> more_icons;
  std::string fg;
  bool beside = false;
  bool outline = false;

  friend bool operator==(const Button&, const Button&) = default;
};

// A piece of the game's interface (a tab, say) redrawn translated in the same box and colours.
struct Label {
  std::string en;
  std::string ar;
  Rect rect;
  std::string bg;
  std::string fg;
  bool selected = false;

  // Grey-level sample of `rect` (24 x 6 values); never read from or written to JSON.
  std::vector<std::uint8_t> sample;

  friend bool operator==(const Label&, const Label&) = default;
};

// A block of lines with their translations (a character's name, day and time, say).
struct PlayerInfo {
  std::vector<std::string> en;
  std::vector<std::string> ar;
  Rect rect;
  double line_h = 0.0;
  double pitch = 0.0;

  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};

// One recognised game screen to redraw translated.
struct ScreenLayout {
  std::string id;
  Rect title;
  std::string title_color;
  std::string title_en;
  std::string title_ar;
  std::optional<Rect> reason;
  double reason_line_h = 0.0;
  std::string reason_en;
  std::vector<Button> buttons;
  std::optional<Rect> buttons_row;
  std::vector<Label> labels;
  std::optional<PlayerInfo> player;
  std::vector<MenuText> menu;
  std::vector<Card> cards;
  std::string follow;
  std::optional<Rect> content_rect;
  std::optional<Rect> buttons_rect;
  std::vector<std::string> keep_areas;

  // Samples taken while a followed layout is up; never read from or written to JSON.
  std::vector<std::uint8_t> content_sample;  // 64 x 32 values
  std::vector<std::uint8_t> buttons_sample;  // 24 x 6 values

  friend bool operator==(const ScreenLayout&, const ScreenLayout&) = default;
};

// True when the layout has nothing to show: no title width, no title or reason text, no buttons or labels,
// only private menu texts, only cards without texts or rows, and no player lines.
bool layout_is_blank(const ScreenLayout& layout);

}  // namespace screens
