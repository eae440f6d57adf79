// The schema's frame: sections in their order, the platform filters and the defaults of every item.
#include <string>

#include "config/access.h"
#include "config/defaults.h"
#include "config/records.h"
#include "settings_schema/assets.h"
#include "settings_schema/schema.h"

namespace settings_schema {

namespace {

bool is_phone(SchemaPlatform p) { return p == SchemaPlatform::Android || p == SchemaPlatform::Ios; }

// The eight reader keys that may default to PaddleOCR, in the order the screen lists them.
constexpr std::string_view kReaderKeys[] = {
    "area:subtitles", "area:instructions", "area:help",          "chat",
    "bubble",         "page:pause_map",    "page:pause_map_box", "page:place_lookup",
};

// The platform changes only the system reader's label here; which keys are listed under
// "paddle_by_default" depends on the config record passed in. The listed keys keep the order of
// kReaderKeys.
json::Value readers_object(const config::Config& defaults, SchemaPlatform platform) {
  json::Array paddle;
  for (std::string_view key : kReaderKeys) {
    if (config::paddle_by_default(defaults, key)) paddle.emplace_back(key);
  }
  const std::string_view system_label = is_phone(platform) ? "The phone's reader (faster)" : "System reader (faster)";
  return json::Object{
      {"label", "Text reader"},
      {"options", value_list({{"system", system_label}, {"paddle", "PaddleOCR (better quality)"}})},
      {"paddle_by_default", json::Value(std::move(paddle))},
  };
}

// Lets 720 and 1080 through and replaces everything else: 900 with fallback 1080 gives 1080. The
// fallback itself is not checked, so it may be another number, as in the call for xbox_resolution,
// which passes 1.
std::uint32_t resolution_or(std::uint32_t v, std::uint32_t fallback) {
  return v == 720 || v == 1080 ? v : fallback;
}

// The defaults of target "config" with the platform's own values of the capture and stream keys.
json::Value config_defaults(const config::Config& record, SchemaPlatform platform) {
  json::Value d = config::config_to_value(record);
  // The sets below and the later lookups by key need an object, so any other kind of value is
  // replaced by an empty one.
  if (!d.is_object()) d = json::Value::object();
  const bool phone = is_phone(platform);
  // These values are set after the record was converted, so they take the place of what it held
  // under the same keys.
  d.set("capture_fps", phone ? 12 : 60);
  d.set("preview_fps", phone ? 30 : 60);
  d.set("interval_ms", phone ? 200 : 16);
  d.set("stable_ms", 80);
  d.set("clear_after_ms", 300);
  d.set("stream_fps", 30);
  d.set("ps5_resolution", resolution_or(record.ps5_resolution, phone ? 720 : 1080));
  d.set("xbox_resolution", resolution_or(record.xbox_resolution, 1));
  return d;
}

// Items that pass the platform test, with their overrides merged and their defaults filled from the target.
json::Value finish_items(const json::Value* items, const json::Value* target, SchemaPlatform platform) {
  // The order of steps matters. The platform test reads "only", which apply_for removes, so it
  // runs first. Defaults are filled last, so a "default" brought in by a platform override is
  // kept. Items that are missing or no array give an empty array.
  json::Array out;
  if (items && items->is_array()) {
    for (const json::Value& item : items->arr()) {
      if (!platform_allows(item, platform)) continue;
      out.push_back(apply_for(item, platform));
    }
  }
  return json::Value(fill_defaults(std::move(out), target));
}

}  // namespace

json::Array fill_defaults(json::Array fields, const json::Value* defaults) {
  // A null target means that there is nothing to fill from, and the fields go back unchanged.
  if (!defaults) return fields;
  for (json::Value& v : fields) {
    // An item's own "default" wins over the target's value, whatever it holds.
    if (v.contains("default")) continue;
    const json::Value* key = v.find("key");
    const std::string_view name = key && key->is_string() ? std::string_view(key->str()) : std::string_view();
    // The value is copied into the item. A key that the target lacks leaves the item without a
    // "default".
    if (const json::Value* def = defaults->find(name)) v.set("default", *def);
  }
  return fields;
}

bool stack_up_default_on(std::string_view area_id) { return area_id == "subtitles"; }

bool ride_default_on(std::string_view area_id) { return area_id == "subtitles" || area_id == "instructions"; }

std::string_view platform_word(SchemaPlatform p) {
  switch (p) {
    case SchemaPlatform::Android:
      return "android";
    case SchemaPlatform::Ios:
      return "ios";
    case SchemaPlatform::Desktop:
      break;
  }
  return "desktop";
}

json::Value value_list(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  json::Array out;
  out.reserve(pairs.size());
  for (const auto& [value, label] : pairs) out.push_back(json::Object{{"label", label}, {"value", value}});
  return json::Value(std::move(out));
}

json::Value condition(std::string_view key, json::Value values) {
  return json::Array{json::Object{{"in", std::move(values)}, {"key", key}}};
}

// An object without an "only" array is allowed everywhere, while an empty array allows it nowhere.
// For example, ["phone"] passes Android and iOS, ["ios"] passes iOS alone, and ["desktop",
// "android"] passes all but iOS. Entries that are no strings are skipped.
bool platform_allows(const json::Value& object, SchemaPlatform platform) {
  const json::Value* only = object.find("only");
  if (!only || !only->is_array()) return true;
  for (const json::Value& e : only->arr()) {
    if (!e.is_string()) continue;
    const std::string& w = e.str();
    if (is_phone(platform) ? (w == "phone" || w == platform_word(platform)) : w == "desktop") return true;
  }
  return false;
}

// Merges the platform's overrides from "for" into a copy of the object and drops both "for" and
// "only". With label "A", "phone" giving "B" and "android" giving "C", Android gets "C", iOS "B"
// and desktop "A".
json::Value apply_for(const json::Value& object, SchemaPlatform platform) {
  json::Value out = object.is_object() ? object : json::Value::object();
  json::Object& members = out.obj();
  std::optional<json::Value> overrides;
  if (auto it = members.find("for"); it != members.end()) {
    // Moved out before the erase, which destroys the member; the merge below still reads it.
    overrides = std::move(it->second);
    members.erase(it);
  }
  members.erase("only");
  if (!overrides) return out;
  std::vector<std::string_view> words;
  if (is_phone(platform)) {
    // The general word comes before the exact one, so that a value for one system overwrites the
    // value for all phones.
    words = {"phone", platform_word(platform)};
  } else {
    words = {"desktop"};
  }
  for (std::string_view w : words) {
    const json::Value* o = overrides->find(w);
    if (!o || !o->is_object()) continue;
    // The merge is one level deep: an overriding array or object replaces the old value whole.
    for (const auto& [k, v] : o->obj()) members.insert_or_assign(k, v);
  }
  return out;
}

// A section without a title still has the "title" key, holding null.
json::Value section(std::string_view id, std::optional<std::string_view> title, std::string_view target,
                    json::Value items) {
  return json::Object{
      {"id", id},
      {"items", std::move(items)},
      {"target", target},
      {"title", title ? json::Value(*title) : json::Value()},
  };
}

json::Value preview_items() {
  return json::Array{
      json::Object{{"key", "fps_badge"}, {"kind", "check"}, {"label", "Show frames per second (fps) on the preview"}},
      json::Object{
          {"key", "fps_corner"},
          {"kind", "select"},
          {"label", "Where it shows"},
          {"enabled_when", condition("fps_badge", json::Array{true})},
          {"options", value_list({{"top-left", "Top left"},
                                  {"top-right", "Top right"},
                                  {"bottom-left", "Bottom left"},
                                  {"bottom-right", "Bottom right"}})},
      },
  };
}

json::Value sharing_items() {
  return json::Array{
      json::Object{{"key", "lan_page"}, {"kind", "check"}, {"label", "Share on my home network"}},
      json::Object{
          {"key", "lan_control"},
          {"kind", "check"},
          {"label", "Allow changes from that page"},
          {"help", "Lets the page switch the overlays and the live translations, and show or hide read areas and "
                   "game pages."},
      },
  };
}

json::Value base_schema() { return base_schema(fonts_style_sheet()); }

// No platform is applied at this stage: "only" and "for" entries stay in the sections and engines
// until build() works through them. The order of the calls is the order of the sections in the
// result.
json::Value base_schema(std::string_view fonts_css) {
  json::Array sections;
  sections.push_back(section("engine_fields", std::nullopt, "config", engine_field_items()));
  sections.push_back(section("timing", "Timing", "config", timing_items()));
  sections.push_back(section("style", "Text style", "style", style_items()));
  sections.push_back(section("fx", "Showing the translation", "fx", fx_items()));
  sections.push_back(section("snapshot", "Snapshot service", "config", snapshot_items()));
  sections.push_back(section("preview", "Preview", "config", preview_items()));
  sections.push_back(section("sharing", "Live translations on other devices", "config", sharing_items()));
  sections.push_back(section("streaming", "Streaming", "config", streaming_items()));

  json::Value root = json::Object{
      {"version", 1},
      {"sections", json::Value(std::move(sections))},
      {"engines", engine_list()},
  };
  add_value_lists(root, fonts_css);
  return root;
}

json::Value build(SchemaPlatform platform) {
  json::Value root = base_schema();

  config::Config record = config::default_config();
  // Set before the record is used, so that the config defaults and the readers object are both
  // made from the same phone or desktop record.
  record.low_end_pc = is_phone(platform);
  const json::Value config_target = config_defaults(record, platform);
  root.set("readers", readers_object(record, platform));
  json::Value style_target = config::style_to_value(config::default_style());
  if (!style_target.is_object()) style_target = json::Value::object();

  // The new list is gathered apart because `list` points into root; replacing "sections" inside
  // the loop would pull the array away from under it.
  json::Array sections;
  if (const json::Value* list = root.find("sections"); list && list->is_array()) {
    for (const json::Value& s : list->arr()) {
      if (!platform_allows(s, platform)) continue;
      json::Value kept = s.is_object() ? s : json::Value::object();
      kept.obj().erase("only");
      const json::Value* t = kept.find("target");
      // Stays null for a target other than "config" and "style", such as "fx", so the items of
      // those sections get no defaults here.
      const json::Value* target = nullptr;
      if (t && t->is_string() && t->str() == "config") target = &config_target;
      if (t && t->is_string() && t->str() == "style") target = &style_target;
      // Finished into a value of its own before the set below, since the source items live inside
      // `kept` and are replaced there.
      json::Value items = finish_items(kept.find("items"), target, platform);
      kept.set("items", std::move(items));
      sections.push_back(std::move(kept));
    }
  }
  root.set("sections", json::Value(std::move(sections)));

  json::Array engines;
  if (const json::Value* list = root.find("engines"); list && list->is_array()) {
    for (const json::Value& e : list->arr()) {
      // Tested on the entry as listed, because apply_for drops "only". Engines take overrides as
      // items do, but no defaults are filled in.
      if (platform_allows(e, platform)) engines.push_back(apply_for(e, platform));
    }
  }
  root.set("engines", json::Value(std::move(engines)));
  root.set("platform", platform_word(platform));
  return root;
}

}  // namespace settings_schema
