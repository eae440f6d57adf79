#pragma once

namespace screens {

// A rectangle of the game frame in fractions of the frame: x and w of its width, y and h of its height.
// No range is checked here; layouts are bounded before use.
struct Rect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace screens
