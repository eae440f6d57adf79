#pragma once
// One piece of a line of game text: a run of text, a game-pad button icon drawn in place of text, or a coloured run.

#include <optional>
#include <string>
#include <string_view>

namespace memory {

struct Segment {
  std::string text;                // the visible text; empty for an icon
  std::optional<std::string> tag;  // absent: plain text; "icon:" + button name: an icon; anything else: a CSS colour

  // An icon: the tag is at least 5 bytes long and begins with "icon:".
  bool is_icon() const noexcept { return tag && tag->size() >= 5 && tag->compare(0, 5, "icon:") == 0; }
  // The button name of an icon (the tag after "icon:"); empty for other segments.
  std::string_view icon_name() const noexcept {
    return is_icon() ? std::string_view(*tag).substr(5) : std::string_view();
  }

  friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace memory
