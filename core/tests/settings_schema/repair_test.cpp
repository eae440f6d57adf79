// Every value a slider of the schema lets the player pick survives the repairs of the settings unchanged.
//
// A slider's values are min, min + step, ... up to max, worked out in decimal as a browser's range control does
// ("2.2", not 1 + 24 * 0.05), then read as the nearest double.
#include <cmath>
#include <cstdlib>

#include "config/access.h"
#include "config/defaults.h"
#include "config/normalize.h"
#include "config/repair.h"
#include "helpers.h"

namespace {

using settings_schema::SchemaPlatform;

// Walks the positions of each slider and puts them through the settings repairs, expecting the
// same number back. slider_values() lists the positions with exact decimal steps, using decimals()
// to find how many places are needed. The small field functions then map a schema key to the
// matching member, so one loop can serve many sliders. The last two tests guard the others: one
// fails when a slider is not known to them, the other pins the number of positions and the ends of
// several ranges.
int decimals(const json::Value& v) {
  if (v.is_integer()) return 0;
  const std::string s = json::format_f64(v.get_f64());
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos || s.find('e') != std::string::npos) return 0;
  // A whole number written as "2.0" needs no decimals. For "0.05" the length is 4 and the dot is
  // at 1, which gives 2.
  return s.ends_with(".0") ? 0 : static_cast<int>(s.size() - dot - 1);
}

std::vector<double> slider_values(const json::Value& item) {
  const json::Value &min = item["min"], &max = item["max"], &step = item["step"];
  // The finest of the three numbers sets the scale, so the ends and the step all become whole
  // numbers. With 1.0, 2.2 and a step of 0.05, d is 2 and the loop runs from 100 to 220 by 5,
  // which is 25 values.
  const int d = std::max({decimals(min), decimals(max), decimals(step)});
  const double scale = std::pow(10.0, d);
  // Rounding is needed because a product such as 2.2 * 100 comes out slightly above 220 in
  // doubles. All three numbers must be present, since the optionals are read unchecked.
  const long long lo = std::llround(*min.as_f64() * scale);
  const long long hi = std::llround(*max.as_f64() * scale);
  const long long by = std::llround(*step.as_f64() * scale);
  EXPECT_GT(by, 0) << json::to_string(item);
  std::vector<double> out;
  // The test on by keeps a zero or negative step from looping forever after the expectation above
  // has reported it. If the step does not divide the range, the last value stays below the
  // maximum.
  for (long long n = lo; by > 0 && n <= hi; n += by) {
    std::string digits = std::to_string(n);
    if (d > 0) {
      while (static_cast<int>(digits.size()) <= d) digits.insert(0, "0");
      // Puts the decimal point back as text: with d = 2, 105 becomes "1.05", and 5 is first padded
      // to "005" and becomes "0.05". This expects n to be zero or more, as a minus sign would
      // count as a digit.
      digits.insert(digits.size() - d, ".");
    }
    out.push_back(std::strtod(digits.c_str(), nullptr));
  }
  return out;
}

// The pointer leads into the given style and is valid as long as that style is. An unknown key
// gives null, which callers test for before they write through it.
double* style_field(config::Style& s, std::string_view key) {
  if (key == "font_size") return &s.font_size;
  if (key == "line_height") return &s.line_height;
  if (key == "bg_opacity") return &s.bg_opacity;
  if (key == "padding") return &s.padding;
  if (key == "radius") return &s.radius;
  if (key == "outline_width") return &s.outline_width;
  return nullptr;
}

std::uint64_t* timing_field(config::Timing& t, std::string_view key) {
  if (key == "interval_ms") return &t.interval_ms;
  if (key == "stable_ms") return &t.stable_ms;
  if (key == "clear_after_ms") return &t.clear_after_ms;
  return nullptr;
}

// Config holds these three values as members of its own and not in a Timing, hence a second
// function with the same keys.
std::uint64_t* config_timing_field(config::Config& c, std::string_view key) {
  if (key == "interval_ms") return &c.interval_ms;
  if (key == "stable_ms") return &c.stable_ms;
  if (key == "clear_after_ms") return &c.clear_after_ms;
  return nullptr;
}

// Two kinds of item count as sliders, "range" and "size". A new kind with min, max and step has to
// be added here, or the tests below pass over it.
bool is_slider(const json::Value& item) {
  const std::string& kind = item["kind"].str();
  return kind == "range" || kind == "size";
}

TEST(SliderValues, StyleSlidersSurviveTheStyleRepair) {
  for (SchemaPlatform p : st::kPlatforms) {
    const json::Value schema = st::schema(p);
    for (const json::Value& item : (*st::section(schema, "style"))["items"].arr()) {
      if (!is_slider(item)) continue;
      const std::string& key = item["key"].str();
      // Used just to ask whether the key is known, once per slider and before its values are
      // tried.
      config::Style probe;
      ASSERT_TRUE(style_field(probe, key)) << "no repair known for the slider " << key;
      for (double v : slider_values(item)) {
        // Starts from a fresh default style for each value, so a repair of one value can't affect
        // the next.
        config::Style s = config::default_style();
        *style_field(s, key) = v;
        config::normalize_style(s);
        // Compares the doubles exactly, so a repair that rounds or clamps by the smallest amount
        // fails.
        EXPECT_EQ(*style_field(s, key), v) << key << " " << v;
      }
    }
  }
}

TEST(SliderValues, TimedSlidersSurviveTheProfileRepairAndTheTimingInUse) {
  for (SchemaPlatform p : st::kPlatforms) {
    const bool phone = p != SchemaPlatform::Desktop;
    const json::Value schema = st::schema(p);
    for (const json::Value& item : (*st::section(schema, "timing"))["items"].arr()) {
      // Sliders without the "timed" mark are skipped.
      if (!is_slider(item) || !item.contains("timed")) continue;
      const std::string& key = item["key"].str();
      config::Timing probe;
      ASSERT_TRUE(timing_field(probe, key)) << key;
      for (double v : slider_values(item)) {
        // The cast drops any fraction, so these sliders need whole steps for the check to be about
        // the value picked.
        const auto n = static_cast<std::uint64_t>(v);
        // A game profile's timing.
        config::Profile prof;
        *timing_field(prof.timing, key) = n;
        config::normalize_profile(prof);
        EXPECT_EQ(*timing_field(prof.timing, key), n) << key << " " << n;
        // The player's own timing, as the reading pass takes it (with the phone's low-end rules on phones).
        config::Config c = config::default_config();
        c.low_end_pc = phone;
        c.timing_custom = true;
        *config_timing_field(c, key) = n;
        config::Timing in_use = config::active_profile_timing(c);
        EXPECT_EQ(*timing_field(in_use, key), n) << settings_schema::platform_word(p) << " " << key << " " << n;
      }
    }
  }
}

// The capture and preview rates are kept in range by the settings normalisation: every value a player can pick on a
// platform survives it (phones count as low-end PCs, where the rates are capped).
TEST(SliderValues, RateSlidersSurviveTheNormalisation) {
  for (SchemaPlatform p : st::kPlatforms) {
    const bool phone = p != SchemaPlatform::Desktop;
    const json::Value schema = st::schema(p);
    for (const char* key : {"capture_fps", "preview_fps"}) {
      const json::Value* item = st::item(schema, "timing", key);
      if (item == nullptr) continue;  // not offered on this platform
      for (double v : slider_values(*item)) {
        config::Config c = config::default_config();
        c.low_end_pc = phone;
        // A reference into c, so the check after normalize() reads the repaired value. The
        // string_view makes the comparison one of text; two const char pointers would be compared
        // by address.
        std::uint32_t& field = std::string_view(key) == "capture_fps" ? c.capture_fps : c.preview_fps;
        field = static_cast<std::uint32_t>(v);
        config::normalize(c);
        EXPECT_EQ(field, static_cast<std::uint32_t>(v)) << settings_schema::platform_word(p) << " " << key;
      }
    }
  }
}

TEST(SliderValues, EverySliderIsCovered) {
  // The capture and preview rates are checked against the settings normalisation above.
  const std::set<std::string> elsewhere = {"capture_fps", "preview_fps"};
  // Has to match the keys that style_field() and timing_field() know: six for styles and three for
  // timing. A new slider needs an entry here and a branch there.
  const std::set<std::string> covered = {"font_size", "line_height", "bg_opacity",  "padding",        "radius",
                                         "outline_width", "interval_ms", "stable_ms", "clear_after_ms"};
  for (SchemaPlatform p : st::kPlatforms) {
    const json::Value schema = st::schema(p);
    for (const json::Value& s : schema["sections"].arr()) {
      for (const json::Value& item : s["items"].arr()) {
        if (!is_slider(item)) continue;
        const std::string& key = item["key"].str();
        EXPECT_TRUE(covered.contains(key) || elsewhere.contains(key)) << key;
      }
    }
  }
}

TEST(SliderValues, CountsAndEnds) {
  struct Case {
    SchemaPlatform p;
    const char* section;
    const char* key;
    std::size_t count;
    double first, last;
  };
  // The counts follow from range and step. On Android interval_ms runs from 100 to 1000 in steps
  // of 50, so 900 / 50 + 1 gives 19, while the desktop's 16 to 1000 in steps of 2 gives 493.
  const Case cases[] = {
      {SchemaPlatform::Desktop, "style", "line_height", 25, 1.0, 2.2},
      {SchemaPlatform::Desktop, "style", "outline_width", 13, 0.0, 6.0},
      {SchemaPlatform::Desktop, "style", "bg_opacity", 21, 0.0, 1.0},
      {SchemaPlatform::Desktop, "style", "font_size", 87, 10.0, 96.0},
      {SchemaPlatform::Desktop, "timing", "interval_ms", 493, 16.0, 1000.0},
      {SchemaPlatform::Android, "timing", "interval_ms", 19, 100.0, 1000.0},
      {SchemaPlatform::Ios, "timing", "clear_after_ms", 29, 200.0, 3000.0},
      {SchemaPlatform::Ios, "timing", "capture_fps", 30, 1.0, 30.0},
      {SchemaPlatform::Desktop, "timing", "preview_fps", 12, 5.0, 60.0},
  };
  for (const Case& c : cases) {
    const json::Value schema = st::schema(c.p);
    const json::Value* item = st::item(schema, c.section, c.key);
    ASSERT_TRUE(item) << c.key;
    const std::vector<double> v = slider_values(*item);
    // Must stop the test on a wrong count, because front() and back() below need at least one
    // value.
    ASSERT_EQ(v.size(), c.count) << c.key;
    EXPECT_EQ(v.front(), c.first) << c.key;
    EXPECT_EQ(v.back(), c.last) << c.key;
  }
}

}  // namespace
