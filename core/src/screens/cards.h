#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screens/rect.h"

namespace screens {

// One short line under a card's name, starting with an icon.
struct CardLine {
  std::string en;
  std::string ar;
  std::string icon;  // PNG data URL; empty: none
  double h = 0.0;    // letter height; 0: the card's text_h or title_h
  bool caps = false;

  friend bool operator==(const CardLine&, const CardLine&) = default;
};

// One row of a card's table: a label on the left, a value on the right.
struct CardRow {
  std::string en;
  std::string ar;
  std::string value_en;
  std::string value_ar;
  std::string value_fg;
  std::vector<std::string> value_icons;

  friend bool operator==(const CardRow&, const CardRow&) = default;
};

// A box of the game (a place or mission box) drawn again, translated, beside or under the game's own box.
struct Card {
  Rect rect;
  std::string bg;
  std::string border;
  double border_h = 0.0;
  std::string pic;
  std::string title_en;
  std::string title_ar;
  bool title_fixed = false;
  double title_h = 0.0;
  std::string text_en;
  std::string text_ar;
  double text_h = 0.0;
  bool twin = false;
  double twin_right = 0.0;
  std::string head_bg;
  std::string head_en;
  std::string head_ar;
  double head_h = 0.0;
  std::vector<CardLine> sub;
  std::vector<CardRow> rows;
  double rows_h = 0.0;

  friend bool operator==(const Card&, const Card&) = default;
};

// One text box of a menu or panel, covered by its translation at the same place.
struct MenuText {
  std::string en;
  std::string ar;
  Rect rect;
  std::string bg;
  std::string fg;
  double line_h = 0.0;
  bool item = false;
  bool right = false;
  std::uint32_t lines = 0;
  bool heading = false;
  std::uint32_t missed = 0;
  std::string align;
  std::string font;
  double size = 0.0;
  std::uint32_t weight = 0;
  bool shadow = false;
  std::string outline;
  std::string wrap;
  bool fixed = false;
  bool private_ = false;  // JSON key "private"
  std::vector<std::string> icons;
  std::string name;
  std::string name_fg;

  // Grey-level sample of `rect` (24 x 6 values), taken after a page's layout is accepted. Never read from or
  // written to JSON; it takes part in equality.
  std::vector<std::uint8_t> sample;

  friend bool operator==(const MenuText&, const MenuText&) = default;
};

}  // namespace screens
