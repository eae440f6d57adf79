/*
 * Puts the settings, the engine's shared values and the run stamp into one JSON object for drawing
 * the overlay. build_view copies what it needs from the settings first and converts the copies
 * afterwards, so the settings lock is not held while the JSON is built. The locks are taken at
 * different times, so the parts may stem from slightly different moments.
 */
#include "live/view.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/access.h"
#include "config/records.h"

namespace live {


RunStamp::RunStamp(Clock clock) : clock_(std::move(clock)) {}

// call_once makes threads that ask first together wait for one clock reading; afterwards `value_`
// is not written again and needs no lock. The sign is checked before the cast, since a negative
// count would become a huge unsigned number.
std::uint64_t RunStamp::value() {
  std::call_once(once_, [&] {
    auto since = clock_.wall().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    value_ = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  });
  return value_;
}

namespace {

// An empty slot gives a default json::Value, so its key stays in the document.
json::Value slot_value(const capture::Guarded<std::optional<json::Value>>& slot) {
  return slot.with([](const std::optional<json::Value>& v) { return v ? *v : json::Value(); });
}

json::Value map_value(const std::map<std::string, json::Value>& m) {
  json::Object o;
  for (const auto& [k, v] : m) o.emplace(k, v);
  return json::Value(std::move(o));
}

}  // namespace

json::Value build_view(const capture::Guarded<config::Config>& settings, const capture::EngineShared& shared,
                       RunStamp& stamp) {
  // Filled by position in the lambda below: the field order must match the order of the values
  // there.
  struct Copied {
    std::vector<config::Area> areas;
    config::Style style;
    config::ProfileOpts opts;
    bool overlays = false;
    std::string lang;
  };
  Copied c = settings.with([](const config::Config& s) {
    return Copied{s.areas, s.style, s.profile_opts, s.overlays_enabled, s.target_lang};
  });
  // Effects are worked out for each id found in `areas`, `fx_defaults` or `area_fx`: with a in the
  // first, a and b in the second and c in the third, the result holds a, b and c once each.
  std::map<std::string, config::AreaFx> effects = settings.with([](const config::Config& s) {
    std::set<std::string, std::less<>> ids;
    for (const config::Area& a : s.areas) ids.insert(a.id);
    for (const auto& [id, _] : s.fx_defaults) ids.insert(id);
    for (const auto& [id, _] : s.area_fx) ids.insert(id);
    std::map<std::string, config::AreaFx> out;
    for (const std::string& id : ids) out.emplace(id, config::area_effects(s, id));
    return out;
  });
  std::pair<std::map<std::string, json::Value>, std::map<std::string, json::Value>> maps =
      shared.shown.with([&](const std::map<std::string, json::Value>& shown) {
        return std::make_pair(shown, shared.covers.get());
      });

  json::Object doc;
  doc.emplace("build", json::Value::u64(stamp.value()));
  json::Array areas;
  areas.reserve(c.areas.size());
  for (const config::Area& a : c.areas) areas.push_back(config::area_to_value(a));
  doc.emplace("areas", std::move(areas));
  doc.emplace("style", config::style_to_value(c.style));
  doc.emplace("profile_opts", config::profile_opts_to_value(c.opts));
  doc.emplace("overlays", c.overlays);
  doc.emplace("lang", std::move(c.lang));
  doc.emplace("shown", map_value(maps.first));
  doc.emplace("covers", map_value(maps.second));
  doc.emplace("phone", slot_value(shared.phone));
  doc.emplace("help", slot_value(shared.help));
  doc.emplace("buttons", slot_value(shared.buttons));
  json::Object fx;
  for (const auto& [id, e] : effects) fx.emplace(id, config::area_fx_to_value(e));
  doc.emplace("area_fx", std::move(fx));
  doc.emplace("screen", slot_value(shared.screen_layout));
  doc.emplace("reason", shared.screen_reason.get());
  doc.emplace("legacy_page", true);
  return json::Value(std::move(doc));
}

}  // namespace live
