// JSON forms of Style, Area and the crop and anchor arrays.
#include "config/defaults.h"
#include "config/records.h"

namespace config {

// Declares the JSON tables of Style and Area with their thin read, write and lookup functions, and
// turns the crop rectangle and the box anchor into plain number arrays. The two records work
// through record_of and their tables, while lists of areas go through the vector codec, which
// comes back to the Area table for each element. The crop and the anchor have no table: their
// codecs copy the members into a std::array of doubles and leave the JSON work to that array's
// codec. Field order in the tables and number order in the arrays are both part of the format.
const json::Record<Style>& json_record(const Style*) {
  static const json::Record<Style> r = json::Record<Style>("Style", &default_style)
                                           .field("font_family", &Style::font_family)
                                           .field("font_size", &Style::font_size)
                                           .field("bold", &Style::bold)
                                           .field("text_color", &Style::text_color)
                                           .field("bg_color", &Style::bg_color)
                                           .field("bg_opacity", &Style::bg_opacity)
                                           .field("outline_color", &Style::outline_color)
                                           .field("outline_width", &Style::outline_width)
                                           .field("shadow", &Style::shadow)
                                           .field("padding", &Style::padding)
                                           .field("radius", &Style::radius)
                                           .field("line_height", &Style::line_height)
                                           .field("keep_colors", &Style::keep_colors);
  return r;
}

const json::Record<Area>& json_record(const Area*) {
  // Has 25 fields, indexes 0 for id to 24 for style. `unlisted`, index 21, is written only when
  // true, so an ordinary area comes out with 24 keys. In the array form positions count, so new
  // fields belong at the end.
  static const json::Record<Area> r = json::Record<Area>("Area", &default_area)
                                          .field("id", &Area::id)
                                          .field("name", &Area::name)
                                          .field("enabled", &Area::enabled)
                                          .field("x", &Area::x)
                                          .field("y", &Area::y)
                                          .field("w", &Area::w)
                                          .field("h", &Area::h)
                                          .field("placement", &Area::placement)
                                          .field("font_scale", &Area::font_scale)
                                          .field("match_size", &Area::match_size)
                                          .field("font_family", &Area::font_family)
                                          .field("text_pos", &Area::text_pos)
                                          .field("background", &Area::background)
                                          .field("out_x", &Area::out_x)
                                          .field("out_y", &Area::out_y)
                                          .field("out_w", &Area::out_w)
                                          .field("out_h", &Area::out_h)
                                          .field("out_valign", &Area::out_valign)
                                          .field("out_halign", &Area::out_halign)
                                          .field("centered_only", &Area::centered_only)
                                          .field("needs_box", &Area::needs_box)
                                          .field("unlisted", &Area::unlisted, json::write_if_true)
                                          .field("box_anchor", &Area::box_anchor)
                                          .field("bubbles", &Area::bubbles)
                                          .field("style", &Area::style);
  return r;
}

json::Result<Style> read_style(json::Reader& r) { return record_of<Style>().read(r); }
json::Result<Style> style_from_value(const json::Value& v) { return record_of<Style>().from_value(v); }
int match_style_field(std::string_view key) { return record_of<Style>().match(key); }
json::Value style_to_value(const Style& s) { return record_of<Style>().to_value(s); }
// Writes the bare object, for a place where the key is already out or none is needed;
// write_style_field below adds the key "style" itself.
void write_style_object(json::Writer& w, const Style& s) { record_of<Style>().write(w, s); }
void write_style_field(json::Writer& w, const Style& s) { record_of<Style>().write_field(w, "style", s); }

json::Result<Area> read_area(json::Reader& r) { return record_of<Area>().read(r); }
json::Result<Area> read_area_value(const json::Value& v) { return record_of<Area>().from_value(v); }
// Reads straight from the text, while read_area_list_value starts from a parsed value; both end in
// the same Area table, so a field added there reaches both.
json::Result<std::vector<Area>> read_area_list(json::Reader& r) { return json::read<std::vector<Area>>(r); }
json::Result<std::vector<Area>> read_area_list_value(const json::Value& v) {
  return json::from_value<std::vector<Area>>(v);
}
int match_area_field(std::string_view key) { return record_of<Area>().match(key); }
json::Value area_to_value(const Area& a) { return record_of<Area>().to_value(a); }
// The key is written for an empty list too, which then stands as an empty array. The name has to
// stay equal to the "areas" line in the tables of the enclosing records.
void write_areas_field(json::Writer& w, const std::vector<Area>& areas) {
  w.key("areas");
  json::Codec<std::vector<Area>>::write(w, areas);
}

}  // namespace config

namespace json {

namespace {

// Declared without a body, so only the two pairs specialised below can be used. The array type
// comes first because it cannot be deduced from the argument: callers name it, as in
// to_array<A>(m), and T follows from m.
template <class A, class T>
A to_array(const T& m);
// Sets the order of the numbers: a crop with x 0.1, y 0.2, w 0.5 and h 0.25 becomes [0.1, 0.2,
// 0.5, 0.25].
template <>
std::array<double, 4> to_array(const config::CropRect& m) {
  return {m.x, m.y, m.w, m.h};
}
// The anchor has no height, so its array ends after w.
template <>
std::array<double, 3> to_array(const config::BoxAnchor& m) {
  return {m.x, m.y, m.w};
}
// Has to mirror to_array. The braces fill the members in the order the struct declares them, not
// by name, so reordering CropRect would change what is read while to_array went on writing x, y,
// w, h.
void from_array(const std::array<double, 4>& a, config::CropRect& m) { m = {a[0], a[1], a[2], a[3]}; }
// Chosen over the crop version by the array length and the target type. The same dependence on the
// declaration order holds for BoxAnchor.
void from_array(const std::array<double, 3>& a, config::BoxAnchor& m) { m = {a[0], a[1], a[2]}; }

}  // namespace

// Reads into a local array first, so `m` keeps its former value when the read fails, even if some
// of the numbers were already taken in.
bool Codec<config::CropRect>::read(Reader& r, config::CropRect& m) {
  A a{};
  if (!Codec<A>::read(r, a)) return false;
  from_array(a, m);
  return true;
}
// The same steps for a parsed value; the array codec gets `e` to report the failure, and nothing
// is added to it here.
bool Codec<config::CropRect>::from_value(const Value& v, config::CropRect& m, Error& e) {
  A a{};
  if (!Codec<A>::from_value(v, a, e)) return false;
  from_array(a, m);
  return true;
}
Value Codec<config::CropRect>::to_value(const config::CropRect& m) { return Codec<A>::to_value(to_array<A>(m)); }
void Codec<config::CropRect>::write(Writer& w, const config::CropRect& m) { Codec<A>::write(w, to_array<A>(m)); }

// A is the array of 3 here, which selects the BoxAnchor overloads; otherwise it keeps to the same
// rule as the crop, with `m` set only after all the numbers are read.
bool Codec<config::BoxAnchor>::read(Reader& r, config::BoxAnchor& m) {
  A a{};
  if (!Codec<A>::read(r, a)) return false;
  from_array(a, m);
  return true;
}
bool Codec<config::BoxAnchor>::from_value(const Value& v, config::BoxAnchor& m, Error& e) {
  A a{};
  if (!Codec<A>::from_value(v, a, e)) return false;
  from_array(a, m);
  return true;
}
// Goes through the same to_array as write below, so the value form and the text form cannot differ
// in the order of the numbers.
Value Codec<config::BoxAnchor>::to_value(const config::BoxAnchor& m) { return Codec<A>::to_value(to_array<A>(m)); }
void Codec<config::BoxAnchor>::write(Writer& w, const config::BoxAnchor& m) { Codec<A>::write(w, to_array<A>(m)); }

}  // namespace json
