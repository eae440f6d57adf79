// JSON form of the screen layout and its buttons, labels and player block.
//
// Written to a value: every key, each once; an absent optional as null; samples never. Read from a parsed value:
// an object by key or an array by position, by the same rules as the card and menu-text records.
#pragma once

#include <vector>

#include "json/error.h"
#include "json/record.h"
#include "json/value.h"
#include "screens/cards_json.h"
#include "screens/layout.h"
#include "screens/rect_json.h"

namespace screens {

// Record declarations ("struct ScreenLayout", "struct Button", "struct Label", "struct PlayerInfo").
const json::Record<Button>& json_record(const Button*);
const json::Record<Label>& json_record(const Label*);
const json::Record<PlayerInfo>& json_record(const PlayerInfo*);
const json::Record<ScreenLayout>& json_record(const ScreenLayout*);

json::Value layout_to_value(const ScreenLayout& layout);  // 18 keys
json::Value button_to_value(const Button& button);        // 9 keys
json::Value label_to_value(const Label& label);           // 6 keys
json::Value player_to_value(const PlayerInfo& player);    // 5 keys

json::Result<ScreenLayout> layout_from_object(const json::Value& object);
json::Result<ScreenLayout> layout_from_array(const json::Value& array);
json::Result<Button> button_from_object(const json::Value& object);
json::Result<Button> button_from_array(const json::Value& array);
json::Result<Label> label_from_object(const json::Value& object);
json::Result<Label> label_from_array(const json::Value& array);
json::Result<PlayerInfo> player_from_object(const json::Value& object);
json::Result<PlayerInfo> player_from_array(const json::Value& array);
// Either form of the player block; any other kind of value fails naming "struct PlayerInfo".
json::Result<PlayerInfo> player_info_from_value(const json::Value& value);

json::Result<std::vector<Button>> buttons_from_array(const json::Value& array);
json::Result<std::vector<Label>> labels_from_array(const json::Value& array);

}  // namespace screens
