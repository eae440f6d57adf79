// JSON form of the settings record: its 96 keys in the order of config.json.
#include "config/defaults.h"
#include "config/load.h"
#include "config/records.h"
#include "json/reader.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace config {

// Maps the settings record to and from JSON: one table of keys drives reading, writing and key
// lookup, and most functions below it are thin entries into that table. Text comes in whole
// through config_from_text, or member by member through config_from_readable_members, which also
// scans the raw text for settings given twice; a command's arguments come in through
// config_from_json_value. The order of the .field lines is part of the format, since it sets the
// key order of config.json, the field indexes and the positions of the array form.
const json::Record<Config>& json_record(const Config*) {
  using C = Config;
  // Built on the first call and shared by all later ones; the pointer parameter only picks the
  // overload and is not read. Fields count from 0 in the order of these lines: window_title is 0,
  // ps5_resolution 69, fx_defaults 94. A field added in the middle moves all later ones, so an
  // array in the former order would land in the wrong members. fx_view is json::write_only and
  // stays last, which keeps the readable indexes at 0 to 94 without a gap.
  static const json::Record<Config> r =
      json::Record<Config>("Config", &default_config)
          .field("window_title", &C::window_title)
          .field("source_crop", &C::source_crop)
          .field("overlay_window", &C::overlay_window)
          .field("overlay_crop", &C::overlay_crop)
          .field("virtual_camera", &C::virtual_camera)
          .field("card_sound", &C::card_sound)
          .field("card_sound_input", &C::card_sound_input)
          .field("card_sound_volume", &C::card_sound_volume)
          .field("snap_hotkey", &C::snap_hotkey)
          .field("engine", &C::engine)
          .field("shared_translations", &C::shared_translations)
          .field("target_lang", &C::target_lang)
          .field("update_check", &C::update_check)
          .field("lan_page", &C::lan_page)
          .field("lan_port", &C::lan_port)
          .field("ui_lang", &C::ui_lang)
          .field("deepl_key", &C::deepl_key)
          .field("azure_key", &C::azure_key)
          .field("azure_region", &C::azure_region)
          .field("google_key", &C::google_key)
          .field("libre_url", &C::libre_url)
          .field("libre_key", &C::libre_key)
          .field("tesmir_offline", &C::tesmir_offline, json::missing_empty)
          .field("tesmir_look", &C::tesmir_look, json::missing_empty)
          .field("tesmir_lite_areas", &C::tesmir_lite_areas, json::missing_empty)
          .field("tesmir_lite_areas2", &C::tesmir_lite_areas2)
          .field("tesmir_all_areas", &C::tesmir_all_areas)
          .field("tesmir_phone_split", &C::tesmir_phone_split)
          .field("claude_key", &C::claude_key)
          .field("claude_model", &C::claude_model)
          .field("openai_key", &C::openai_key)
          .field("openai_model", &C::openai_model)
          .field("dialect", &C::dialect)
          .field("llm_notes", &C::llm_notes)
          .field("interval_ms", &C::interval_ms)
          .field("stable_ms", &C::stable_ms)
          .field("clear_after_ms", &C::clear_after_ms)
          .field("timing_custom", &C::timing_custom, json::missing_empty)
          .field("overlays_enabled", &C::overlays_enabled)
          .field("device_overlays", &C::device_overlays)
          .field("obs_overlays", &C::obs_overlays)
          .field("phone_text", &C::phone_text)
          .field("phone_bubble", &C::phone_bubble, json::missing_empty)
          .field("live_translations", &C::live_translations)
          .field("fps_badge", &C::fps_badge)
          .field("fps_corner", &C::fps_corner)
          .field("paddle_pages", &C::paddle_pages)
          .field("readers", &C::readers)
          .field("theme", &C::theme)
          .field("install_id", &C::install_id)
          .field("server_url", &C::server_url)
          .field("game_profiles", &C::game_profiles)
          .field("layout_version", &C::layout_version)
          .field("layout_versions", &C::layout_versions)
          .field("server_games", &C::server_games)
          .field("games_version", &C::games_version)
          .field("obs_port", &C::obs_port)
          .field("obs_password", &C::obs_password)
          .field("obs_page_port", &C::obs_page_port)
          .field("capture_fps", &C::capture_fps)
          .field("preview_fps", &C::preview_fps)
          .field("picture_4k", &C::picture_4k)
          .field("stream_stats", &C::stream_stats)
          .field("stream_threaded", &C::stream_threaded)
          .field("stream_read_fps", &C::stream_read_fps)
          .field("stream_decoder", &C::stream_decoder)
          .field("stream_codec", &C::stream_codec)
          .field("stream_fps", &C::stream_fps)
          .field("stream_bitrate_kbps", &C::stream_bitrate_kbps)
          .field("ps5_resolution", &C::ps5_resolution, json::alias("stream_resolution"))
          .field("xbox_resolution", &C::xbox_resolution)
          .field("stream_fast_recovery", &C::stream_fast_recovery)
          .field("snap_service", &C::snap_service)
          .field("snap_azure_endpoint", &C::snap_azure_endpoint)
          .field("snap_azure_key", &C::snap_azure_key)
          .field("snap_gemini_model", &C::snap_gemini_model)
          .field("snap_gemini_key", &C::snap_gemini_key)
          .field("snap_save", &C::snap_save)
          .field("shown", &C::shown)
          .field("lan_control", &C::lan_control)
          .field("snap_lan", &C::snap_lan)
          .field("snap_style", &C::snap_style)
          .field("debug_save_frames", &C::debug_save_frames)
          .field("debug_frame_interval_ms", &C::debug_frame_interval_ms)
          .field("profile", &C::profile)
          .field("profile_rev", &C::profile_rev)
          .field("defaults_version", &C::defaults_version, json::missing_empty)
          .field("profiles", &C::profiles)
          .field("builtins", &C::builtins)
          .field("profiles_version", &C::profiles_version)
          .field("profile_opts", &C::profile_opts)
          .field("areas", &C::areas)
          .field("style", &C::style)
          .field("area_fx", &C::area_fx)
          .field("fx_defaults", &C::fx_defaults)
          .field("fx_view", &C::fx_view, json::write_only);
  return r;
}

json::Value config_to_value(const Config& c) { return record_of<Config>().to_value(c); }

// Key first, then value: the writer needs the member's name before anything is put under it. There
// is no branch for an unset crop here; the codec of the optional deals with that.
void write_crop_field(json::Writer& w, std::string_view key, const std::optional<CropRect>& crop) {
  w.key(key);
  json::Codec<std::optional<CropRect>>::write(w, crop);
}

void write_string_map_field(json::Writer& w, std::string_view key, const StringMap& map) {
  w.key(key);
  json::Codec<StringMap>::write(w, map);
}

std::string config_to_text(const Config& c) {
  std::string out;
  // Only a starting size. The 96 quoted keys alone need more than 128 bytes, so the string grows
  // while it is written.
  out.reserve(128);
  // The writer works on `out` itself, so `out` has to outlive it and must not be touched until the
  // record is written.
  json::Writer w = json::Writer::pretty(out);
  record_of<Config>().write(w, c);
  return out;
}

// Both names of a setting give the same index: "ps5_resolution" and "stream_resolution" are each
// 69. last_copies relies on this to see them as one setting.
int match_config_field(std::string_view key) { return record_of<Config>().match(key); }

bool read_config_map(json::Reader& r, Config& out) { return record_of<Config>().read_object_body(r, out); }

bool read_config_seq(json::Reader& r, Config& out) { return record_of<Config>().read_array_body(r, out); }

json::Result<Config> deserialize_config(json::Reader& r) { return record_of<Config>().read(r); }

json::Result<Config> config_from_text(std::string_view text) { return record_of<Config>().read_text(text); }

namespace {

// The settings given more than once in a settings object (a key twice, or a key and its other name): for each
// setting the key of its last copy, as the file has them in order, and the keys of the settings given more than once.
// Nothing when the text is not an object.
struct LastCopies {
  std::map<int, std::string> key_of;  // by field index
  std::set<std::string> doubled;      // the key of the last copy
};
// Walks the raw text, because a parsed object keeps one copy of a key and can no longer show that
// there were two. Values are stepped over, not read, so a value of the wrong kind does not matter
// here.
std::optional<LastCopies> last_copies(std::string_view text) {
  json::Reader r(text);
  json::Reader::Seq seq;
  if (!r.begin_object("settings")) return std::nullopt;
  LastCopies out;
  // Indexes, not keys, because the last key is known only at the end. With ps5_resolution,
  // stream_resolution, ps5_resolution in the text, collecting keys on the way would report both
  // names; this way only "ps5_resolution" comes out.
  std::set<int> twice;
  std::string_view key;
  // next_key gives 0 at the end of the object and a negative number on a syntax error, which drops
  // the whole result.
  for (int k; (k = r.next_key(seq, key)) != 0;) {
    if (k < 0) return std::nullopt;
    const int index = match_config_field(key);
    // An own copy, as `key` is only a view and the reader moves on before the name is stored.
    std::string name(key);
    if (!r.colon() || !r.skip_value()) return std::nullopt;
    // Tested after the value is skipped, since the reader has to stand behind the value before the
    // next key. Unknown keys are not tracked, even when they are doubled.
    if (index < 0) continue;
    // emplace changes nothing when the index is already there; `at` then points to the earlier
    // entry, whose key is replaced by this later one. `name` is passed as a copy, so it is still
    // whole for the move below.
    auto [at, fresh] = out.key_of.emplace(index, name);
    if (!fresh) {
      at->second = std::move(name);
      twice.insert(index);
    }
  }
  for (int index : twice) out.doubled.insert(out.key_of[index]);
  return out;
}

}  // namespace

// Tries each member in a record of its own, collects those that read and then reads the collection
// as one record. If B of the members A, B and C fails, `kept` holds A and C, `reset` holds B, and
// B has its default in the result.
std::optional<PartlyRead> config_from_readable_members(std::string_view text) {
  json::Result<json::Value> parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<LastCopies> last = last_copies(text);
  if (!last) return std::nullopt;
  const json::Record<Config>& record = record_of<Config>();
  PartlyRead out;
  out.doubled.assign(last->doubled.begin(), last->doubled.end());
  json::Object kept;
  // The parsed object holds the last copy of a key already; of a key and its other name, the later one is kept.
  for (const auto& [key, value] : parsed->obj()) {
    // Skips the earlier of two names for one setting. For {"ps5_resolution": a,
    // "stream_resolution": b} the last key is "stream_resolution", so a is passed over. If b then
    // fails, the setting goes to its default and does not fall back to a. Unknown keys have index
    // -1 and go on to the trial below.
    if (const int index = match_config_field(key); index >= 0 && last->key_of[index] != key) continue;
    // Each member alone, over the defaults: a member that fails there fails in any record.
    json::Result<Config> alone = record.from_value(json::Value(json::Object{{key, value}}));
    if (alone) {
      kept.emplace(key, value);
      continue;
    }
    // `reset` and `errors` grow together, so the same position in both speaks of the same member.
    out.reset.push_back(key);
    out.errors.push_back(loggable_read_error(alone.error().text()));
  }
  if (out.reset.empty() && out.doubled.empty()) return std::nullopt;
  // Each trial record held a single member over the defaults, so none of them is the result; this
  // read brings the kept members together. It can still fail as a whole, and then there is no
  // partial result either.
  json::Result<Config> rest = record.from_value(json::Value(std::move(kept)));
  if (!rest) return std::nullopt;
  out.config = std::move(*rest);
  return out;
}

json::Result<Config> config_from_json_value(const json::Value& args) {
  // Puts the command's prefix in front of any reader error, so a missing argument and a bad member
  // inside it are reported in the same form.
  auto fail = [](const json::Error& e) {
    return json::Error{"invalid args `config` for command `save_config`: " + e.message};
  };
  const json::Value* v = args.find("config");
  // A null pointer means the argument is absent. This has to come before the dereference below.
  if (!v) return fail(json::missing_field("config"));
  auto c = record_of<Config>().from_value(*v);
  if (!c) return fail(c.error());
  return c;
}

}  // namespace config
