/*
 * Ties the JSON keys of page-script records to their C++ members and reads argument texts through
 * those tables. Most readers only check the length and let the record's table do the parsing.
 * Rectangles and search options are tidied after parsing, and pixel options have a reader of their
 * own because two records share one JSON object. PxRule::matches then applies the colour rule that
 * was read.
 */
#include "pagescript/records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "screens/rect_json.h"

namespace pagescript {

using json::record_of;

namespace {

// Gives a record its starting value from the member defaults. It is passed for the records whose
// keys may be absent; PxRect and Rgb, with every key required, do without it.
template <class T>
T fresh() {
  return T{};
}

json::Error too_long(std::size_t n) {
  return json::Error{"the text is too long (" + std::to_string(n) + " bytes; at most " +
                     std::to_string(kMaxScriptText) + ")"};
}

// The length is checked before any parsing, so an oversized text costs no more than an error
// message. A text of exactly kMaxScriptText bytes still passes.
template <class T>
json::Result<T> whole_text(std::string_view text) {
  if (text.size() > kMaxScriptText) return too_long(text.size());
  return json::from_text<T>(text);
}

// Both bounds are included: a range of 10 to 20 accepts 10 and 20 but not 21. An absent range
// accepts everything, and one whose first bound exceeds its second accepts nothing.
bool in(const std::optional<Range>& range, int v) { return !range || ((*range)[0] <= v && v <= (*range)[1]); }

}  // namespace

// The pointer argument only selects the overload and is not read. The table is built on the first
// call, which the language makes thread-safe for a local static, and the reference stays valid
// afterwards. The other json_record functions work the same way.
const json::Record<PageInfo>& json_record(const PageInfo*) {
  static const json::Record<PageInfo> r = json::Record<PageInfo>("PageInfo", &fresh<PageInfo>)
                                              .field("id", &PageInfo::id)
                                              .field("option", &PageInfo::option)
                                              .field("any_of", &PageInfo::any_of)
                                              .field("hold_ms", &PageInfo::hold_ms)
                                              .field("end_when_dark", &PageInfo::end_when_dark)
                                              .field("reread_ms", &PageInfo::reread_ms)
                                              .field("follow", &PageInfo::follow)
                                              .field("content", &PageInfo::content)
                                              .field("buttons", &PageInfo::buttons)
                                              .field("alongside", &PageInfo::alongside);
  return r;
}

const json::Record<OptionInfo>& json_record(const OptionInfo*) {
  static const json::Record<OptionInfo> r = json::Record<OptionInfo>("OptionInfo", &fresh<OptionInfo>)
                                                .field("id", &OptionInfo::id)
                                                .field("name", &OptionInfo::name)
                                                .field("about", &OptionInfo::about)
                                                .field("on", &OptionInfo::on)
                                                .field("inherits", &OptionInfo::inherits)
                                                .field("replaces", &OptionInfo::replaces);
  return r;
}

// Checks only that the four sides are present; values that are not finite are dealt with in
// read_px_rect.
const json::Record<PxRect>& json_record(const PxRect*) {
  static const json::Record<PxRect> r = json::Record<PxRect>("PxRect")
                                            .field("x", &PxRect::x, json::required)
                                            .field("y", &PxRect::y, json::required)
                                            .field("w", &PxRect::w, json::required)
                                            .field("h", &PxRect::h, json::required);
  return r;
}

// These keys share a JSON object with those of PxOpts, and read_px_opts_body tries the PxOpts keys
// first. A key added here under a name that PxOpts also has would therefore never reach the rule.
const json::Record<PxRule>& json_record(const PxRule*) {
  static const json::Record<PxRule> r = json::Record<PxRule>("PxRule", &fresh<PxRule>)
                                            .field("r", &PxRule::r)
                                            .field("g", &PxRule::g)
                                            .field("b", &PxRule::b)
                                            .field("bright", &PxRule::bright)
                                            .field("low", &PxRule::low)
                                            .field("spread", &PxRule::spread)
                                            .field("rg", &PxRule::rg)
                                            .field("rb", &PxRule::rb)
                                            .field("gb", &PxRule::gb)
                                            .field("near", &PxRule::near)
                                            .field("tol", &PxRule::tol);
  return r;
}

// The own fields of PxOpts; its rule is read from the same object by read_px_opts.
const json::Record<PxOpts>& json_record(const PxOpts*) {
  static const json::Record<PxOpts> r = json::Record<PxOpts>("PxOpts", &fresh<PxOpts>)
                                            .field("step", &PxOpts::step)
                                            .field("median", &PxOpts::median)
                                            .field("axis", &PxOpts::axis)
                                            .field("gap", &PxOpts::gap);
  return r;
}

// The scales pass two filters: read_find_opts drops unusable numbers and caps the count, then
// valid_scales narrows the range for the search.
const json::Record<FindOpts>& json_record(const FindOpts*) {
  static const json::Record<FindOpts> r = json::Record<FindOpts>("FindOpts", &fresh<FindOpts>)
                                              .field("scales", &FindOpts::scales)
                                              .field("step", &FindOpts::step)
                                              .field("min", &FindOpts::min);
  return r;
}

const json::Record<MedianOpts>& json_record(const MedianOpts*) {
  static const json::Record<MedianOpts> r = json::Record<MedianOpts>("MedianOpts", &fresh<MedianOpts>)
                                                .field("step_x", &MedianOpts::step_x)
                                                .field("step_y", &MedianOpts::step_y)
                                                .field("exclude", &MedianOpts::exclude);
  return r;
}

// Channels are not held to 0..255 here, so code that takes an Rgb must cope with any 32-bit value,
// as the colour ordering does.
const json::Record<Rgb>& json_record(const Rgb*) {
  static const json::Record<Rgb> r = json::Record<Rgb>("Rgb")
                                         .field("r", &Rgb::r, json::required)
                                         .field("g", &Rgb::g, json::required)
                                         .field("b", &Rgb::b, json::required);
  return r;
}

// The optional members keep an absent key apart from a given 0 or empty text, while raw and
// accurate simply read as false when absent.
const json::Record<OcrOpts>& json_record(const OcrOpts*) {
  static const json::Record<OcrOpts> r = json::Record<OcrOpts>("OcrOpts", &fresh<OcrOpts>)
                                             .field("scale", &OcrOpts::scale)
                                             .field("shrink", &OcrOpts::shrink)
                                             .field("isolate", &OcrOpts::isolate)
                                             .field("filter", &OcrOpts::filter)
                                             .field("prep", &OcrOpts::prep)
                                             .field("boost", &OcrOpts::boost)
                                             .field("raw", &OcrOpts::raw)
                                             .field("accurate", &OcrOpts::accurate)
                                             .field("part", &OcrOpts::part);
  return r;
}

// Every test given must pass. The pixel 200, 120, 40 is tested with bright 200, low 40, spread
// 160, rg 80, rb 160 and gb 80. The last three are signed differences, so their ranges may be
// negative.
bool PxRule::matches(int red, int green, int blue) const {
  const int hi = std::max({red, green, blue});
  const int lo = std::min({red, green, blue});
  if (!in(r, red) || !in(g, green) || !in(b, blue) || !in(bright, hi) || !in(low, lo) || !in(spread, hi - lo) ||
      !in(rg, red - green) || !in(rb, red - blue) || !in(gb, green - blue)) {
    return false;
  }
  // Compares channel by channel, not by a summed distance: near 200, 100, 50 without a tolerance
  // accepts red from 176 to 224, and green and blue likewise around their own values. A tolerance
  // without near has no effect, and a negative one accepts no pixel.
  if (near) {
    const long long t = tol.value_or(24);
    const int c[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
      // Widened to 64 bits because near may hold any 32-bit value, and the difference could
      // overflow an int.
      if (std::llabs(static_cast<long long>(c[i]) - (*near)[i]) > t) return false;
    }
  }
  return true;
}

json::Result<std::vector<PageInfo>> read_page_list(std::string_view text) {
  return whole_text<std::vector<PageInfo>>(text);
}
json::Result<std::vector<OptionInfo>> read_option_list(std::string_view text) {
  return whole_text<std::vector<OptionInfo>>(text);
}
// Reads one record from a reader the caller owns, so the length check of whole_text does not take
// place on this path.
json::Result<PageInfo> read_page_info(json::Reader& r) { return record_of<PageInfo>().read(r); }
json::Result<OptionInfo> read_option_info(json::Reader& r) { return record_of<OptionInfo>().read(r); }

// One value that is not finite replaces the whole rectangle by the zero one, which counts as a
// success. A parse error is returned unchanged.
json::Result<PxRect> read_px_rect(std::string_view text) {
  auto rect = whole_text<PxRect>(text);
  if (rect && !(std::isfinite(rect->x) && std::isfinite(rect->y) && std::isfinite(rect->w) &&
                std::isfinite(rect->h))) {
    return PxRect{};
  }
  return rect;
}

namespace {

// The object of PxOpts: its own keys are read at once; the other members are kept, in the order met, and matched
// against the rule's keys when the object has closed.
bool read_px_opts_body(json::Reader& r, PxOpts& out) {
  const json::RecordDesc& own = record_of<PxOpts>();
  const json::RecordDesc& rule = record_of<PxRule>();
  // One flag for each key of the record, in the table's order, to catch a key given twice.
  std::vector<bool> seen(own.size(), false);
  std::vector<std::pair<std::string, json::Value>> aside;
  json::Reader::Seq s;
  for (;;) {
    std::string_view key;
    // A negative result is a reader error, zero the end of the object, and anything else a key to
    // handle.
    const int k = r.next_key(s, key);
    if (k < 0) return false;
    if (k == 0) break;
    const int idx = own.match(key);
    if (idx < 0) {
      // The key is only a view, so it is copied before the reader moves on to the value.
      std::string name(key);
      json::Value v;
      if (!r.colon() || !r.read_value(v)) return false;
      aside.emplace_back(std::move(name), std::move(v));
      continue;
    }
    const json::FieldDesc& f = own.field(static_cast<std::size_t>(idx));
    // A repeated key of PxOpts fails at once, before its second value is read.
    if (seen[static_cast<std::size_t>(idx)]) return r.fail_here(json::duplicate_field(f.key));
    seen[static_cast<std::size_t>(idx)] = true;
    if (!r.colon() || !f.ops->read(f, r, f.at(&out))) return false;
  }
  std::vector<bool> rule_seen(rule.size(), false);
  // With {"step":2,"r":[200,255],"q":1}, step was stored directly while r and q were set aside; r
  // now goes into the rule and q is dropped. Unknown keys are thus ignored, even when repeated,
  // but a repeated rule key is an error, raised only after all members have been read.
  for (const auto& [key, value] : aside) {
    const int idx = rule.match(key);
    if (idx < 0) continue;
    const json::FieldDesc& f = rule.field(static_cast<std::size_t>(idx));
    if (rule_seen[static_cast<std::size_t>(idx)]) return r.fail_here(json::duplicate_field(f.key));
    rule_seen[static_cast<std::size_t>(idx)] = true;
    json::Error e;
    // The field descriptors belong to PxRule, so the target address is taken from out.rule and not
    // from out.
    if (!f.ops->from_value(f, value, f.at(&out.rule), e)) return r.fail_here(std::move(e));
  }
  return true;
}

}  // namespace

// Does not go through whole_text, because the PxOpts table lists only its own four keys and the
// colour rule would be lost. The length check is therefore repeated here.
json::Result<PxOpts> read_px_opts(std::string_view text) {
  if (text.size() > kMaxScriptText) return too_long(text.size());
  json::Reader r(text);
  PxOpts out;
  if (!r.begin_object(record_of<PxOpts>().expected())) return r.take_error();
  const bool ok = read_px_opts_body(r, out);
  // close_object runs after a failed body too and is told of it through ok; finish runs only when
  // closing succeeded. In either failure the reader holds the error.
  if (!json::detail::close_object(r, ok) || !r.finish()) return r.take_error();
  return out;
}

json::Result<FindOpts> read_find_opts(std::string_view text) {
  auto opts = whole_text<FindOpts>(text);
  if (!opts) return opts;
  auto& s = opts->scales;
  // Filtering comes before the cap, so dropped values take none of the 32 places: of 40 scales
  // with 10 at or below zero, the other 30 all stay. If nothing is left, valid_scales sees an
  // empty list and the search runs at scale 1.
  std::erase_if(s, [](double v) { return !std::isfinite(v) || !(v > 0.0); });
  if (s.size() > 32) s.resize(32);
  return opts;
}

// These three return the values as parsed, with no range checks added, so their users must handle
// extremes such as a step of 0.
json::Result<MedianOpts> read_median_opts(std::string_view text) { return whole_text<MedianOpts>(text); }
json::Result<Rgb> read_rgb(std::string_view text) { return whole_text<Rgb>(text); }
json::Result<OcrOpts> read_ocr_opts(std::string_view text) { return whole_text<OcrOpts>(text); }

}  // namespace pagescript
