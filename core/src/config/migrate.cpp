#include "config/migrate.h"

#include <cmath>
#include <string>
#include <vector>

#include "config/access.h"
#include "config/defaults.h"

namespace config {

namespace {

bool near(double v, double constant) { return std::fabs(v - constant) <= 1e-9; }

// Runs fn on every help area of the lists that the help-area steps change: the built-in game's entries of builtins
// and, while that profile is the active one by name, the working copy in areas.
template <class Fn>
void for_builtin_help_areas(Config& c, Fn&& fn) {
  auto each = [&](std::vector<Area>& areas) {
    for (Area& a : areas) {
      if (a.id == "help") fn(a);
    }
  };
  for (Profile& p : c.builtins) {
    if (p.id == kBuiltinGame) each(p.areas);
  }
  if (c.profile == kBuiltinGame) each(c.areas);
}

}  // namespace

bool migrate_defaults(Config& c) {
  const std::uint32_t v = c.defaults_version;
  if (v >= kDefaultsVersion) return false;

  if (v == 0 && c.capture_fps == 8) c.capture_fps = 12;

  if (v <= 1) {
    for (Profile& p : c.builtins) {
      if (p.id != kBuiltinGame) continue;
      for (Area& a : p.areas) {
        if (a.id == "help") a.needs_box = true;
      }
    }
  }

  if (v <= 2) {
    for_builtin_help_areas(c, [](Area& a) {
      if (near(a.h, 0.2)) a.h = 0.3;
    });
  }

  if (v <= 3 && c.preview_fps == 30) c.preview_fps = 60;

  if (v <= 4) {
    for_builtin_help_areas(c, [](Area& a) {
      if (near(a.font_scale, 0.92)) a.font_scale = 1.16;
    });
  }

  if (v <= 5) {
    c.profile = std::string(kBuiltinGame);
    c.shown[std::string(kBuiltinGame)].pages["translation_cover"] = true;
    c.capture_fps = 60;
    c.preview_fps = 60;
    c.picture_4k = false;
    c.interval_ms = 16;
    c.stable_ms = 80;
    c.clear_after_ms = 300;
    c.timing_custom = false;
  }

  if (v <= 6) {
    for (auto& [id, fx] : c.area_fx) {
      if (fx.fade_ms == 150u) fx.fade_ms.reset();
    }
  }

  if (v <= 8) {
    for (Profile& p : c.builtins) {
      if (p.game == kBuiltinGame || p.id == kBuiltinGame) ensure_help_area(p.areas);
    }
    for (Profile& p : c.profiles) {
      if (p.game == kBuiltinGame) ensure_help_area(p.areas);
    }
    if (active_game(c) == kBuiltinGame) ensure_help_area(c.areas);
  }

  // Every version below the current one counts as a change (the record is stamped and worth saving), so the steps
  // need not tell whether they changed anything.
  c.defaults_version = kDefaultsVersion;
  return true;
}

}  // namespace config
