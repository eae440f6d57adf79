// JSON form of cards, card lines, card rows and menu texts.
//
// Written to a value: every key of the record, each once (a menu text's sample never). Read from a parsed value:
// an object by key (keys matched exactly, other keys skipped with their values, missing keys from the default
// record) or an array by position (an array longer than the record fails with "invalid length n, expected fewer
// elements in array"). Null is refused for every field.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/record.h"
#include "json/value.h"
#include "screens/cards.h"
#include "screens/rect_json.h"

namespace screens {

// Record declarations ("struct Card", "struct CardLine", "struct CardRow", "struct MenuText").
const json::Record<CardLine>& json_record(const CardLine*);
const json::Record<CardRow>& json_record(const CardRow*);
const json::Record<Card>& json_record(const Card*);
const json::Record<MenuText>& json_record(const MenuText*);

json::Value card_to_value(const Card& card);                 // 21 keys
json::Value card_line_to_value(const CardLine& line);        // 5 keys
json::Value card_row_to_value(const CardRow& row);           // 6 keys
json::Value menu_text_to_value(const MenuText& menu_text);  // 23 keys

json::Result<Card> card_from_object(const json::Value& object);
json::Result<Card> card_from_array(const json::Value& array);
json::Result<Card> card_from_value(const json::Value& value);
json::Result<CardLine> card_line_from_object(const json::Value& object);
json::Result<CardLine> card_line_from_array(const json::Value& array);
json::Result<CardLine> card_line_from_value(const json::Value& value);
json::Result<CardRow> card_row_from_object(const json::Value& object);
json::Result<CardRow> card_row_from_array(const json::Value& array);
json::Result<CardRow> card_row_from_value(const json::Value& value);
json::Result<MenuText> menu_text_from_object(const json::Value& object);
json::Result<MenuText> menu_text_from_array(const json::Value& array);
json::Result<MenuText> menu_text_from_value(const json::Value& value);

// Lists: a JSON array whose elements each read as the record; the first element that fails fails the list.
json::Result<std::vector<Card>> cards_from_array(const json::Value& array);
json::Result<std::vector<CardLine>> card_lines_from_array(const json::Value& array);
json::Result<std::vector<CardRow>> card_rows_from_array(const json::Value& array);
json::Result<std::vector<MenuText>> menu_texts_from_array(const json::Value& array);

// The place of the field a key names, in declaration order ("rect" 0 .. "rows_h" 20; "en" 0 .. "name_fg" 22),
// or nothing when the key and its value are to be skipped.
std::optional<std::size_t> match_card_field(std::string_view key);
std::optional<std::size_t> match_menu_text_field(std::string_view key);

}  // namespace screens
