/*
 * Ties the layout structs to their JSON keys through one record declaration per struct, which
 * drives both writing and reading. The conversion functions only look up the record of their type
 * and hand the work to it, so a new field needs just a line in its declaration to be written and
 * read. Nested structs such as buttons, labels and the player block are fields of the layout's
 * record and have declarations of their own.
 */
#include "screens/layout_json.h"

#include "json/codec.h"

namespace screens {

using json::record_of;

// The pointer is unnamed and never read; its type alone selects the overload. The record is built
// on the first call and kept for the life of the program, so the returned reference stays valid.
// Declaration order is also the position in the array form: "en" is element 0, "text_rect" element
// 4 and "outline" element 8, so inserting or moving a field changes how existing arrays are read.
const json::Record<Button>& json_record(const Button*) {
  static const json::Record<Button> r = json::Record<Button>("Button", +[] { return Button{}; })
                                            .field("en", &Button::en)
                                            .field("ar", &Button::ar)
                                            .field("icon", &Button::icon)
                                            .field("icon_rect", &Button::icon_rect)
                                            .field("text_rect", &Button::text_rect)
                                            .field("more_icons", &Button::more_icons)
                                            .field("fg", &Button::fg)
                                            .field("beside", &Button::beside)
                                            .field("outline", &Button::outline);
  return r;
}

// Equality of labels does compare the sample, so a label that holds one is not equal to itself
// after being written and read back.
const json::Record<Label>& json_record(const Label*) {
  // `sample` is not declared: never written, empty after a read.
  static const json::Record<Label> r = json::Record<Label>("Label", +[] { return Label{}; })
                                           .field("en", &Label::en)
                                           .field("ar", &Label::ar)
                                           .field("rect", &Label::rect)
                                           .field("bg", &Label::bg)
                                           .field("fg", &Label::fg)
                                           .field("selected", &Label::selected);
  return r;
}

// In the array form the two line lists come first, then the box at position 2, with "line_h" and
// "pitch" last.
const json::Record<PlayerInfo>& json_record(const PlayerInfo*) {
  static const json::Record<PlayerInfo> r = json::Record<PlayerInfo>("PlayerInfo", +[] { return PlayerInfo{}; })
                                                .field("en", &PlayerInfo::en)
                                                .field("ar", &PlayerInfo::ar)
                                                .field("rect", &PlayerInfo::rect)
                                                .field("line_h", &PlayerInfo::line_h)
                                                .field("pitch", &PlayerInfo::pitch);
  return r;
}

// Positions run from "id" at 0 to "keep_areas" at 17, with "buttons" at 8, "labels" at 10, "menu"
// at 12 and "cards" at 13. A new field goes at the end if arrays already written are to keep their
// meaning.
const json::Record<ScreenLayout>& json_record(const ScreenLayout*) {
  // `content_sample` and `buttons_sample` are not declared: never written, empty after a read.
  static const json::Record<ScreenLayout> r =
      json::Record<ScreenLayout>("ScreenLayout", +[] { return ScreenLayout{}; })
          .field("id", &ScreenLayout::id)
          .field("title", &ScreenLayout::title)
          .field("title_color", &ScreenLayout::title_color)
          .field("title_en", &ScreenLayout::title_en)
          .field("title_ar", &ScreenLayout::title_ar)
          .field("reason", &ScreenLayout::reason)
          .field("reason_line_h", &ScreenLayout::reason_line_h)
          .field("reason_en", &ScreenLayout::reason_en)
          .field("buttons", &ScreenLayout::buttons)
          .field("buttons_row", &ScreenLayout::buttons_row)
          .field("labels", &ScreenLayout::labels)
          .field("player", &ScreenLayout::player)
          .field("menu", &ScreenLayout::menu)
          .field("cards", &ScreenLayout::cards)
          .field("follow", &ScreenLayout::follow)
          .field("content_rect", &ScreenLayout::content_rect)
          .field("buttons_rect", &ScreenLayout::buttons_rect)
          .field("keep_areas", &ScreenLayout::keep_areas);
  return r;
}

json::Value layout_to_value(const ScreenLayout& layout) { return record_of<ScreenLayout>().to_value(layout); }
json::Value button_to_value(const Button& button) { return record_of<Button>().to_value(button); }
json::Value label_to_value(const Label& label) { return record_of<Label>().to_value(label); }
json::Value player_to_value(const PlayerInfo& player) { return record_of<PlayerInfo>().to_value(player); }

// The object and array readers make the same call, so the kind of the value passed, not the
// function's name, decides whether keys or positions are used.
json::Result<ScreenLayout> layout_from_object(const json::Value& object) {
  return record_of<ScreenLayout>().from_value(object);
}
json::Result<ScreenLayout> layout_from_array(const json::Value& array) {
  return record_of<ScreenLayout>().from_value(array);
}
json::Result<Button> button_from_object(const json::Value& object) { return record_of<Button>().from_value(object); }
json::Result<Button> button_from_array(const json::Value& array) { return record_of<Button>().from_value(array); }
json::Result<Label> label_from_object(const json::Value& object) { return record_of<Label>().from_value(object); }
json::Result<Label> label_from_array(const json::Value& array) { return record_of<Label>().from_value(array); }
json::Result<PlayerInfo> player_from_object(const json::Value& object) {
  return record_of<PlayerInfo>().from_value(object);
}
json::Result<PlayerInfo> player_from_array(const json::Value& array) {
  return record_of<PlayerInfo>().from_value(array);
}
json::Result<PlayerInfo> player_info_from_value(const json::Value& value) {
  return record_of<PlayerInfo>().from_value(value);
}

// Lists have no record of their own; they go through the vector's JSON conversion.
json::Result<std::vector<Button>> buttons_from_array(const json::Value& array) {
  return json::from_value<std::vector<Button>>(array);
}
json::Result<std::vector<Label>> labels_from_array(const json::Value& array) {
  return json::from_value<std::vector<Label>>(array);
}

}  // namespace screens
