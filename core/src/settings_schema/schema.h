// The settings schema: one JSON object from which the web interface draws its settings screens. It holds the
// sections of settings with their items (the setting an item edits, its control, label, help, options, limits,
// conditions and default value), the engine list, the text readers, the platform word and the value lists that the
// area editor and the snapshot screen offer.
//
// The schema is built anew on every call from constants, the default records and the interface's fonts.css; it
// never reads the live settings. Every object comes out with its keys in ascending byte order; arrays keep the
// order in which they are built.
//
//   json::Value s = settings_schema::build(settings_schema::SchemaPlatform::Desktop);
//   std::string reply = json::to_string(s);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace settings_schema {

enum class SchemaPlatform : std::uint8_t { Desktop = 0, Android = 1, Ios = 2 };

// "desktop", "android" or "ios".
std::string_view platform_word(SchemaPlatform p);

// ---- The finished schema ----

// The schema for one platform: the platform filters "only" and "for" applied to sections, items and engines, every
// item's "default" filled from the default records, the text readers and the platform word set.
json::Value build(SchemaPlatform platform);

// The unfinished root object: "version", the eight sections as their item groups made them, "engines" and the value
// lists. The font files come from the interface's fonts.css (see assets.h).
json::Value base_schema();
// The same with the text of the fonts style sheet given.
json::Value base_schema(std::string_view fonts_css);

// ---- Building blocks ----

// Option objects {"value": value, "label": label}, one per pair, in order.
json::Value value_list(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);
// The one-element condition array [{"key": key, "in": values}].
json::Value condition(std::string_view key, json::Value values);
// Whether an item, engine description or section stays in the schema of the platform (its "only" list).
bool platform_allows(const json::Value& object, SchemaPlatform platform);
// A copy without "only" and "for", with the platform's overrides from "for" merged in ("desktop" on desktop;
// "phone" then the platform's own word on android and ios).
json::Value apply_for(const json::Value& object, SchemaPlatform platform);
// A section record {"id", "title" (null when absent), "target", "items"}.
json::Value section(std::string_view id, std::optional<std::string_view> title, std::string_view target,
                    json::Value items);
// The eight translation engine descriptions.
json::Value engine_list();

// The fields with their missing "default" taken from the defaults document by the field's "key" (a missing or
// non-text key reads as the empty text); a field that has "default", even null, is left alone. Order kept.
json::Array fill_defaults(json::Array fields, const json::Value* defaults);
// Whether an area that leaves "stack_up" unset stacks its lines: only "subtitles" (compared byte for byte).
bool stack_up_default_on(std::string_view area_id);
// Whether an area that leaves its ride flag unset rides above the stacked lines: "subtitles" and "instructions".
bool ride_default_on(std::string_view area_id);

// ---- Item groups ----
json::Value engine_field_items();  // section "engine_fields"
json::Value timing_items();        // section "timing"
json::Value style_items();         // section "style"
json::Value fx_items();            // section "fx"
json::Value snapshot_items();      // section "snapshot"
json::Value preview_items();       // section "preview"
json::Value sharing_items();       // section "sharing"
json::Value streaming_items();     // section "streaming"

// ---- Value lists ----

// The font objects {"name", "note", "file"} for (name, note) pairs: "file" is the font file that the style sheet
// declares for the family, or the empty text.
json::Value font_entries(const std::vector<std::pair<std::string_view, std::string_view>>& fonts,
                         std::string_view style_sheet);
// Puts the twelve value lists into the root object.
void add_value_lists(json::Value& root, std::string_view fonts_css);

}  // namespace settings_schema
