// JSON forms of the settings records: read from JSON text (object or array form) and from a parsed value, written to
// a JSON value (keys sorted) and into the pretty text of config.json (declaration order).
//
// Each record is declared once (records_*.cpp); after including this header every record also works as a field kind
// of the json module (json::from_text<config::Area>(text), json::to_value(style), ...).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "json/pretty.h"
#include "json/record.h"

namespace config {

// Record declarations (found by argument-dependent lookup).
const json::Record<Style>& json_record(const Style*);
const json::Record<Area>& json_record(const Area*);
const json::Record<AreaFx>& json_record(const AreaFx*);
const json::Record<FxDefaults>& json_record(const FxDefaults*);
const json::Record<Timing>& json_record(const Timing*);
const json::Record<ProfileOpts>& json_record(const ProfileOpts*);
const json::Record<Profile>& json_record(const Profile*);
const json::Record<Shown>& json_record(const Shown*);
const json::Record<PageGroup>& json_record(const PageGroup*);
const json::Record<TesmirLook>& json_record(const TesmirLook*);
const json::Record<Config>& json_record(const Config*);

using json::record_of;

using AreaFxMap = std::map<std::string, AreaFx>;
using FxDefaultsMap = std::map<std::string, FxDefaults>;

// ---- Style ----
json::Result<Style> read_style(json::Reader& r);
json::Result<Style> style_from_value(const json::Value& v);
int match_style_field(std::string_view key);  // field index, or -1 ("ignore")
json::Value style_to_value(const Style& s);
void write_style_object(json::Writer& w, const Style& s);
void write_style_field(json::Writer& w, const Style& s);  // member "style"

// ---- Area ----
json::Result<Area> read_area(json::Reader& r);
json::Result<Area> read_area_value(const json::Value& v);
json::Result<std::vector<Area>> read_area_list(json::Reader& r);
json::Result<std::vector<Area>> read_area_list_value(const json::Value& v);
int match_area_field(std::string_view key);
json::Value area_to_value(const Area& a);
void write_areas_field(json::Writer& w, const std::vector<Area>& areas);  // member "areas"

// ---- Effects ----
json::Result<FxDefaults> read_fx_defaults(json::Reader& r);
json::Result<FxDefaults> fx_defaults_from_value(const json::Value& v);
json::Result<FxDefaultsMap> fx_defaults_map_from_value(const json::Value& v);
json::Value fx_defaults_to_value(const FxDefaults& f);
void write_fade_ms_field(json::Writer& w, std::uint32_t fade_ms);
void write_fx_defaults_field(json::Writer& w, std::string_view key, const FxDefaultsMap& map);
json::Result<AreaFx> read_area_fx(json::Reader& r);
int match_area_fx_field(std::string_view key);
json::Value area_fx_to_value(const AreaFx& f);
void write_area_fx_field(json::Writer& w, std::string_view key, const AreaFxMap& map);

// ---- Profiles ----
json::Result<Profile> read_profile(json::Reader& r);
json::Result<std::vector<Profile>> read_profile_list(json::Reader& r);
json::Result<Timing> read_timing(json::Reader& r);
json::Result<ProfileOpts> read_profile_opts(json::Reader& r);
json::Result<Profile> profile_from_value(const json::Value& v);
json::Result<Timing> timing_from_value(const json::Value& v);
json::Result<ProfileOpts> profile_opts_from_value(const json::Value& v);
json::Value profile_to_value(const Profile& p);
json::Value timing_to_value(const Timing& t);
json::Value profile_opts_to_value(const ProfileOpts& o);
int match_profile_field(std::string_view key);
void write_profiles_field(json::Writer& w, std::string_view key, const std::vector<Profile>& list);
void write_profile_opts_field(json::Writer& w, std::string_view key, const ProfileOpts& opts);
void write_bool_map_field(json::Writer& w, std::string_view key, const BoolMap& map);

// ---- Shown, page groups, the look ----
json::Result<Shown> read_shown(json::Reader& r);
json::Value shown_to_value(const Shown& s);
json::Value shown_map_to_value(const std::map<std::string, Shown>& m);
void write_shown_field(json::Writer& w, const std::map<std::string, Shown>& shown);  // member "shown"
json::Value page_group_to_value(const PageGroup& g);
json::Result<TesmirLook> read_tesmir_look(json::Reader& r);
json::Value tesmir_look_to_value(const TesmirLook& l);
void write_shift_field(json::Writer& w, std::int32_t shift);

// ---- The settings record ----
// All 96 keys; unset optionals as null; run-time flags not written.
json::Value config_to_value(const Config& c);
void write_crop_field(json::Writer& w, std::string_view key, const std::optional<CropRect>& crop);
void write_string_map_field(json::Writer& w, std::string_view key, const StringMap& map);
// The text of config.json: one pretty object, keys in declaration order (window_title first, fx_view last), two
// spaces of indent, no trailing line break.
std::string config_to_text(const Config& c);
// Field index 0..94 of a key ("stream_resolution" names ps5_resolution), or -1.
int match_config_field(std::string_view key);
// The object form just past "{" (stops in front of "}"), the array form just past "[" (stops in front of "]" or at
// the first value after position 94), and the entry that picks the form and checks its end.
bool read_config_map(json::Reader& r, Config& out);
bool read_config_seq(json::Reader& r, Config& out);
json::Result<Config> deserialize_config(json::Reader& r);
// Reads a whole text (white space may surround the record).
json::Result<Config> config_from_text(std::string_view text);
// A text that is a JSON object but does not read as a whole record: the record from every member that reads, the
// others at their defaults. A setting given more than once (a key twice, or a key and its other name) takes its last
// copy, as JSON readers do. Nothing when the text is not a JSON object, or no member alone fails and none is given
// twice (the whole record fails for another reason). `reset` names the members put back, in the order of their keys;
// `errors` holds each one's reader error, loggable (loggable_read_error); `doubled` names the settings given more
// than once, by the key of their last copy, in the order of the keys.
struct PartlyRead {
  Config config;
  std::vector<std::string> reset;
  std::vector<std::string> errors;
  std::vector<std::string> doubled;
};
std::optional<PartlyRead> config_from_readable_members(std::string_view text);
// save_config's argument reader: the argument "config" of a command's argument object, read by key or position.
// Fails with "invalid args `config` for command `save_config`: {}".
json::Result<Config> config_from_json_value(const json::Value& args);

}  // namespace config

// The crop rectangle and the box anchor travel as plain arrays of 4 and 3 numbers.
template <>
struct json::Codec<config::CropRect> {
  using A = std::array<double, 4>;
  static bool read(json::Reader& r, config::CropRect& m);
  static bool from_value(const json::Value& v, config::CropRect& m, json::Error& e);
  static json::Value to_value(const config::CropRect& m);
  static void write(json::Writer& w, const config::CropRect& m);
};

template <>
struct json::Codec<config::BoxAnchor> {
  using A = std::array<double, 3>;
  static bool read(json::Reader& r, config::BoxAnchor& m);
  static bool from_value(const json::Value& v, config::BoxAnchor& m, json::Error& e);
  static json::Value to_value(const config::BoxAnchor& m);
  static void write(json::Writer& w, const config::BoxAnchor& m);
};
