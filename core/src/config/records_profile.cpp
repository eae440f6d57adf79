// JSON forms of the effect records, Timing, ProfileOpts, Profile, Shown, PageGroup and TesmirLook.
#include "config/defaults.h"
#include "config/records.h"

namespace config {

namespace {
// Declares the JSON tables of the effect, timing, profile, shown, page group and look records, and
// gives each a set of thin read, write and lookup functions. A call goes through record_of to the
// matching json_record overload, whose table does the work; maps and vectors have no table and go
// through the json module's codecs, which handle the container around the records. The tables are
// built on first use and do not change afterwards. The order of the .field lines fixes the field
// indexes and the order in which members are written.
AreaFx default_area_fx() { return AreaFx{}; }
// The value comes from the type itself, so a default of this record, as of the other four made
// this way, is changed in its struct and not here. They are functions because the table takes a
// pointer to a maker, not a finished value.
FxDefaults default_fx_defaults() { return FxDefaults{}; }
Timing default_timing() { return Timing{}; }
Shown default_shown() { return Shown{}; }
TesmirLook default_look() { return TesmirLook{}; }
}  // namespace

const json::Record<FxDefaults>& json_record(const FxDefaults*) {
  // fade_ms is written only when it has a value. Without the flag, an unset one would leave a
  // trace in the output instead of no key at all.
  static const json::Record<FxDefaults> r = json::Record<FxDefaults>("FxDefaults", &default_fx_defaults)
                                                .field("fade_ms", &FxDefaults::fade_ms, json::write_if_present);
  return r;
}

const json::Record<AreaFx>& json_record(const AreaFx*) {
  // Only fade_ms is conditional here; the other six members are written each time, whatever they
  // hold.
  static const json::Record<AreaFx> r = json::Record<AreaFx>("AreaFx", &default_area_fx)
                                            .field("cover_min", &AreaFx::cover_min)
                                            .field("cover_early", &AreaFx::cover_early)
                                            .field("fade_ms", &AreaFx::fade_ms, json::write_if_present)
                                            .field("stack_up", &AreaFx::stack_up)
                                            .field("ride", &AreaFx::ride)
                                            .field("accent", &AreaFx::accent)
                                            .field("reviewed_only", &AreaFx::reviewed_only);
  return r;
}

const json::Record<Timing>& json_record(const Timing*) {
  // The order carries meaning in the array form: [200, 400, 3000] gives interval_ms 200, stable_ms
  // 400 and clear_after_ms 3000. With two lines swapped the same text would still read, but into
  // the wrong members.
  static const json::Record<Timing> r = json::Record<Timing>("Timing", &default_timing)
                                            .field("interval_ms", &Timing::interval_ms)
                                            .field("stable_ms", &Timing::stable_ms)
                                            .field("clear_after_ms", &Timing::clear_after_ms);
  return r;
}

const json::Record<ProfileOpts>& json_record(const ProfileOpts*) {
  // The defaults come from default_profile_opts, not from an empty ProfileOpts{}, so they can
  // differ from what the struct alone would give.
  static const json::Record<ProfileOpts> r = json::Record<ProfileOpts>("ProfileOpts", &default_profile_opts)
                                                 .field("more", &ProfileOpts::more)
                                                 .field("title_font", &ProfileOpts::title_font)
                                                 .field("text_font", &ProfileOpts::text_font);
  return r;
}

const json::Record<Profile>& json_record(const Profile*) {
  // The defaults are those of builtin_game_profile, so a member that is not given is filled from
  // that profile rather than left blank. `fx` is the exception on the way out: an empty one leaves
  // no key, and it stands last so that its absence moves no other member.
  static const json::Record<Profile> r = json::Record<Profile>("Profile", &builtin_game_profile)
                                             .field("id", &Profile::id)
                                             .field("name", &Profile::name)
                                             .field("game", &Profile::game)
                                             .field("areas", &Profile::areas)
                                             .field("style", &Profile::style)
                                             .field("pages", &Profile::pages)
                                             .field("timing", &Profile::timing)
                                             .field("fx", &Profile::fx, json::write_if_not_empty);
  return r;
}

const json::Record<Shown>& json_record(const Shown*) {
  static const json::Record<Shown> r =
      json::Record<Shown>("Shown", &default_shown).field("areas", &Shown::areas).field("pages", &Shown::pages);
  return r;
}

const json::Record<PageGroup>& json_record(const PageGroup*) {
  // The one table here without a maker of defaults. The functions below only write a PageGroup and
  // offer no reader for it.
  static const json::Record<PageGroup> r = json::Record<PageGroup>("PageGroup")
                                               .field("id", &PageGroup::id)
                                               .field("group", &PageGroup::group)
                                               .field("areas", &PageGroup::areas)
                                               .field("pages", &PageGroup::pages)
                                               .field("setting", &PageGroup::setting);
  return r;
}

const json::Record<TesmirLook>& json_record(const TesmirLook*) {
  static const json::Record<TesmirLook> r = json::Record<TesmirLook>("TesmirLook", &default_look)
                                                .field("size", &TesmirLook::size)
                                                .field("font", &TesmirLook::font)
                                                .field("color", &TesmirLook::color)
                                                .field("place", &TesmirLook::place)
                                                .field("bg", &TesmirLook::bg)
                                                .field("shift", &TesmirLook::shift);
  return r;
}

// ---- Effects ----
json::Result<FxDefaults> read_fx_defaults(json::Reader& r) { return record_of<FxDefaults>().read(r); }
json::Result<FxDefaults> fx_defaults_from_value(const json::Value& v) { return record_of<FxDefaults>().from_value(v); }
// A map has no json_record overload, so record_of cannot be used; the map's codec takes the keys
// and reads each value through the FxDefaults table.
json::Result<FxDefaultsMap> fx_defaults_map_from_value(const json::Value& v) {
  return json::from_value<FxDefaultsMap>(v);
}
json::Value fx_defaults_to_value(const FxDefaults& f) { return record_of<FxDefaults>().to_value(f); }
// Takes a plain number, so the caller has already settled that there is one; the skipping of an
// unset fade_ms belongs to the tables above, not to this function. write_u32_field is found in the
// json namespace through the type of `w`.
void write_fade_ms_field(json::Writer& w, std::uint32_t fade_ms) { write_u32_field(w, "fade_ms", fade_ms); }
// Writes the key even for an empty map, since nothing here tests for it. A caller that wants the
// member left out must not call this.
void write_fx_defaults_field(json::Writer& w, std::string_view key, const FxDefaultsMap& map) {
  w.key(key);
  json::Codec<FxDefaultsMap>::write(w, map);
}
json::Result<AreaFx> read_area_fx(json::Reader& r) { return record_of<AreaFx>().read(r); }
int match_area_fx_field(std::string_view key) { return record_of<AreaFx>().match(key); }
json::Value area_fx_to_value(const AreaFx& f) { return record_of<AreaFx>().to_value(f); }
// Same order and same rule as for the defaults map: key, then value, with no test for an empty
// map.
void write_area_fx_field(json::Writer& w, std::string_view key, const AreaFxMap& map) {
  w.key(key);
  json::Codec<AreaFxMap>::write(w, map);
}

// ---- Profiles ----
json::Result<Profile> read_profile(json::Reader& r) { return record_of<Profile>().read(r); }
// The list goes through the vector's codec, which uses the Profile table for each element.
json::Result<std::vector<Profile>> read_profile_list(json::Reader& r) { return json::read<std::vector<Profile>>(r); }
json::Result<Timing> read_timing(json::Reader& r) { return record_of<Timing>().read(r); }
json::Result<ProfileOpts> read_profile_opts(json::Reader& r) { return record_of<ProfileOpts>().read(r); }
json::Result<Profile> profile_from_value(const json::Value& v) { return record_of<Profile>().from_value(v); }
json::Result<Timing> timing_from_value(const json::Value& v) { return record_of<Timing>().from_value(v); }
json::Result<ProfileOpts> profile_opts_from_value(const json::Value& v) {
  return record_of<ProfileOpts>().from_value(v);
}
json::Value profile_to_value(const Profile& p) { return record_of<Profile>().to_value(p); }
json::Value timing_to_value(const Timing& t) { return record_of<Timing>().to_value(t); }
json::Value profile_opts_to_value(const ProfileOpts& o) { return record_of<ProfileOpts>().to_value(o); }
int match_profile_field(std::string_view key) { return record_of<Profile>().match(key); }
// The key is the caller's choice because the settings hold more than one member of this kind of
// data; it has to be the name used in the table of the enclosing record, or the text will not read
// back into that member.
void write_profiles_field(json::Writer& w, std::string_view key, const std::vector<Profile>& list) {
  w.key(key);
  json::Codec<std::vector<Profile>>::write(w, list);
}
// write_field puts out the key and the object together. A w.key call in front of it, as in the map
// functions, would write the key twice.
void write_profile_opts_field(json::Writer& w, std::string_view key, const ProfileOpts& opts) {
  record_of<ProfileOpts>().write_field(w, key, opts);
}
void write_bool_map_field(json::Writer& w, std::string_view key, const BoolMap& map) {
  w.key(key);
  json::Codec<BoolMap>::write(w, map);
}

// ---- Shown, page groups, the look ----
json::Result<Shown> read_shown(json::Reader& r) { return record_of<Shown>().read(r); }
json::Value shown_to_value(const Shown& s) { return record_of<Shown>().to_value(s); }
json::Value shown_map_to_value(const std::map<std::string, Shown>& m) { return json::to_value(m); }
// The fixed key has to match the "shown" line in the settings table, which is where a reader looks
// for this map.
void write_shown_field(json::Writer& w, const std::map<std::string, Shown>& shown) {
  w.key("shown");
  json::Codec<std::map<std::string, Shown>>::write(w, shown);
}
json::Value page_group_to_value(const PageGroup& g) { return record_of<PageGroup>().to_value(g); }
json::Result<TesmirLook> read_tesmir_look(json::Reader& r) { return record_of<TesmirLook>().read(r); }
json::Value tesmir_look_to_value(const TesmirLook& l) { return record_of<TesmirLook>().to_value(l); }
// Widening from 32 to 64 bits loses nothing, so negative shifts keep their sign: -5 is written as
// -5.
void write_shift_field(json::Writer& w, std::int32_t shift) {
  w.key("shift");
  w.i64(shift);
}

}  // namespace config
