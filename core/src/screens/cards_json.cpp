/*
 * Describes card lines, card rows, cards and menu texts to the JSON code, one table of keys and
 * member pointers per type, and converts these values to and from json::Value. The json_record
 * overloads build the tables; the functions after them are thin wrappers that go through
 * record_of, or through json::from_value for lists. The tables are the only state kept here: each
 * is built once and then only handed out by const reference. Reads answer a json::Result, so a
 * caller has to deal with failure, while writes answer a plain value.
 */
#include "screens/cards_json.h"

#include "json/codec.h"

namespace screens {

using json::record_of;

// The pointer has no name and is never read: its type alone picks the overload, so a null pointer
// will do. The function stands in the namespace of CardLine, where argument-dependent lookup finds
// it from code in other namespaces.
const json::Record<CardLine>& json_record(const CardLine*) {
  // A local static is built by the first call, and other threads calling meanwhile wait for it, so
  // the returned reference stays good until the program ends. The plus sign turns the lambda,
  // which captures nothing, into a plain function pointer; it makes a line with the struct's own
  // defaults, such as h = 0.0 and caps = false.
  static const json::Record<CardLine> r = json::Record<CardLine>("CardLine", +[] { return CardLine{}; })
                                              .field("en", &CardLine::en)
                                              .field("ar", &CardLine::ar)
                                              .field("icon", &CardLine::icon)
                                              .field("h", &CardLine::h)
                                              .field("caps", &CardLine::caps);
  return r;
}

const json::Record<CardRow>& json_record(const CardRow*) {
  // The strings are the JSON keys and stand apart from the C++ names. Renaming a member without
  // changing its pointer here stops the build, but a changed string or a forgotten field still
  // compiles and alters the JSON.
  static const json::Record<CardRow> r = json::Record<CardRow>("CardRow", +[] { return CardRow{}; })
                                             .field("en", &CardRow::en)
                                             .field("ar", &CardRow::ar)
                                             .field("value_en", &CardRow::value_en)
                                             .field("value_ar", &CardRow::value_ar)
                                             .field("value_fg", &CardRow::value_fg)
                                             .field("value_icons", &CardRow::value_icons);
  return r;
}

const json::Record<Card>& json_record(const Card*) {
  // Names every member of Card, so a member added to the struct needs a line here too. Two fields
  // are lists of types described above: `sub` holds CardLine and `rows` holds CardRow, so a change
  // to their keys also changes the JSON of a card.
  static const json::Record<Card> r = json::Record<Card>("Card", +[] { return Card{}; })
                                          .field("rect", &Card::rect)
                                          .field("bg", &Card::bg)
                                          .field("border", &Card::border)
                                          .field("border_h", &Card::border_h)
                                          .field("pic", &Card::pic)
                                          .field("title_en", &Card::title_en)
                                          .field("title_ar", &Card::title_ar)
                                          .field("title_fixed", &Card::title_fixed)
                                          .field("title_h", &Card::title_h)
                                          .field("text_en", &Card::text_en)
                                          .field("text_ar", &Card::text_ar)
                                          .field("text_h", &Card::text_h)
                                          .field("twin", &Card::twin)
                                          .field("twin_right", &Card::twin_right)
                                          .field("head_bg", &Card::head_bg)
                                          .field("head_en", &Card::head_en)
                                          .field("head_ar", &Card::head_ar)
                                          .field("head_h", &Card::head_h)
                                          .field("sub", &Card::sub)
                                          .field("rows", &Card::rows)
                                          .field("rows_h", &Card::rows_h);
  return r;
}

// The key "private" belongs to the member private_, as the bare word is reserved in C++. Since
// equality counts `sample`, a text whose sample holds its 24 x 6 = 144 values is not equal to
// itself after being written and read back: the copy's sample is empty.
const json::Record<MenuText>& json_record(const MenuText*) {
  // `sample` is not declared: it is never written, and a read leaves it empty (from the default record).
  static const json::Record<MenuText> r = json::Record<MenuText>("MenuText", +[] { return MenuText{}; })
                                              .field("en", &MenuText::en)
                                              .field("ar", &MenuText::ar)
                                              .field("rect", &MenuText::rect)
                                              .field("bg", &MenuText::bg)
                                              .field("fg", &MenuText::fg)
                                              .field("line_h", &MenuText::line_h)
                                              .field("item", &MenuText::item)
                                              .field("right", &MenuText::right)
                                              .field("lines", &MenuText::lines)
                                              .field("heading", &MenuText::heading)
                                              .field("missed", &MenuText::missed)
                                              .field("align", &MenuText::align)
                                              .field("font", &MenuText::font)
                                              .field("size", &MenuText::size)
                                              .field("weight", &MenuText::weight)
                                              .field("shadow", &MenuText::shadow)
                                              .field("outline", &MenuText::outline)
                                              .field("wrap", &MenuText::wrap)
                                              .field("fixed", &MenuText::fixed)
                                              .field("private", &MenuText::private_)
                                              .field("icons", &MenuText::icons)
                                              .field("name", &MenuText::name)
                                              .field("name_fg", &MenuText::name_fg);
  return r;
}

namespace {
// Turns a signed index, negative for no match, into an optional. 0 is a real match: matched(0)
// holds 0, while matched(-1) is empty. The test has to come before the cast, which would make -1
// the largest std::size_t.
std::optional<std::size_t> matched(int idx) {
  if (idx < 0) return std::nullopt;
  return static_cast<std::size_t>(idx);
}
}  // namespace

json::Value card_to_value(const Card& card) { return record_of<Card>().to_value(card); }
json::Value card_line_to_value(const CardLine& line) { return record_of<CardLine>().to_value(line); }
json::Value card_row_to_value(const CardRow& row) { return record_of<CardRow>().to_value(row); }
json::Value menu_text_to_value(const MenuText& menu_text) { return record_of<MenuText>().to_value(menu_text); }

// The object, array and value forms have the same body, here and for the other three types. The
// name tells what the caller expects to pass; the form itself doesn't check it, so
// card_from_object given an array acts just as card_from_array does.
json::Result<Card> card_from_object(const json::Value& object) { return record_of<Card>().from_value(object); }
json::Result<Card> card_from_array(const json::Value& array) { return record_of<Card>().from_value(array); }
json::Result<Card> card_from_value(const json::Value& value) { return record_of<Card>().from_value(value); }
json::Result<CardLine> card_line_from_object(const json::Value& object) {
  return record_of<CardLine>().from_value(object);
}
json::Result<CardLine> card_line_from_array(const json::Value& array) {
  return record_of<CardLine>().from_value(array);
}
json::Result<CardLine> card_line_from_value(const json::Value& value) {
  return record_of<CardLine>().from_value(value);
}
json::Result<CardRow> card_row_from_object(const json::Value& object) {
  return record_of<CardRow>().from_value(object);
}
json::Result<CardRow> card_row_from_array(const json::Value& array) { return record_of<CardRow>().from_value(array); }
json::Result<CardRow> card_row_from_value(const json::Value& value) { return record_of<CardRow>().from_value(value); }
json::Result<MenuText> menu_text_from_object(const json::Value& object) {
  return record_of<MenuText>().from_value(object);
}
json::Result<MenuText> menu_text_from_array(const json::Value& array) {
  return record_of<MenuText>().from_value(array);
}
json::Result<MenuText> menu_text_from_value(const json::Value& value) {
  return record_of<MenuText>().from_value(value);
}

// Reads a list of cards, unlike card_from_array, which makes a single Card from its array. One
// Result covers the whole list, so there is no separate outcome for each element.
json::Result<std::vector<Card>> cards_from_array(const json::Value& array) {
  return json::from_value<std::vector<Card>>(array);
}
json::Result<std::vector<CardLine>> card_lines_from_array(const json::Value& array) {
  return json::from_value<std::vector<CardLine>>(array);
}
json::Result<std::vector<CardRow>> card_rows_from_array(const json::Value& array) {
  return json::from_value<std::vector<CardRow>>(array);
}
json::Result<std::vector<MenuText>> menu_texts_from_array(const json::Value& array) {
  return json::from_value<std::vector<MenuText>>(array);
}

// Looks the key up in the same table that reads and writes use, so a field added there is known
// here without further change. Callers should test whether the optional holds a value, not whether
// the index is nonzero.
std::optional<std::size_t> match_card_field(std::string_view key) { return matched(record_of<Card>().match(key)); }
std::optional<std::size_t> match_menu_text_field(std::string_view key) {
  return matched(record_of<MenuText>().match(key));
}

}  // namespace screens
