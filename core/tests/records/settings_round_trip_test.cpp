// Random settings records survive text -> record -> text, and value -> record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "config/defaults.h"
#include "config/records.h"

using namespace config;

namespace {

// Draws random settings records from one seeded generator. The methods share its state, so a
// record depends on all draws before it: adding or moving a single draw changes whatever follows.
// The standard leaves the distributions to the library, so a seed gives the same records only with
// the same standard library.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool flag() { return pick(2) == 1; }

  // Mixes four kinds of number, as purely random bits would hardly ever give an everyday value: a
  // fraction between -2 and 2, eighths from 0 to 249.875 that a double holds exactly, any finite
  // bit pattern, and a plain 0.
  double number() {
    switch (pick(4)) {
      case 0: return std::uniform_real_distribution<double>(-2, 2)(rng_);
      case 1: return static_cast<double>(pick(2000)) / 8.0;
      case 2: {  // any finite double, tiny and huge ones included
        for (;;) {
          const double d = std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(rng_));
          // Patterns with all exponent bits set are infinities or NaN, about one in 2048, and are
          // drawn again. JSON can't write them, and a NaN isn't equal to itself, so the comparison
          // would fail on a correct record.
          if (std::isfinite(d)) return d;
        }
      }
      default: return 0.0;
    }
  }

  std::string text() {
    // The pieces are chosen to hurt a writer: quotes and backslashes, control characters that need
    // an escape, brackets, and characters of two to four bytes. Each is whole UTF-8, so any joined
    // text is valid too.
    static const char* pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "é", "ب", "\u200c",
                                   "😀", "/", "{", "}", "[", "0", "\u2028"};
    std::string s;
    // The count is drawn once, when the loop starts, and runs from 0 to 7, so empty texts occur,
    // also as map keys.
    for (int n = pick(8); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  }

  // The value is drawn before the flag decides whether it is kept, so the generator moves on by
  // the same draws for a kept value as for a dropped one.
  template <class T>
  std::optional<T> maybe(T v) {
    return flag() ? std::optional<T>(std::move(v)) : std::nullopt;
  }
  // One time in three there is no value, so absent, false and true come up about equally often and
  // can't be mixed up unnoticed.
  std::optional<bool> opt_bool() { return pick(3) == 0 ? std::nullopt : std::optional<bool>(flag()); }
  std::uint32_t u32() { return std::uniform_int_distribution<std::uint32_t>()(rng_); }
  std::uint64_t u64() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }

  BoolMap bool_map() {
    BoolMap m;
    // Two equal random keys fall together, so the map may hold fewer than the drawn number of
    // entries.
    for (int n = pick(4); n > 0; --n) m[text()] = flag();
    return m;
  }

  Style style() {
    Style s;
    s.font_family = text();
    s.font_size = number();
    s.bold = flag();
    s.text_color = text();
    s.bg_color = text();
    s.bg_opacity = number();
    s.outline_color = text();
    s.outline_width = number();
    s.shadow = flag();
    s.padding = number();
    s.radius = number();
    s.line_height = number();
    s.keep_colors = flag();
    return s;
  }

  Area area() {
    Area a;
    a.id = text();
    a.name = text();
    a.enabled = flag();
    for (double* v : {&a.x, &a.y, &a.w, &a.h, &a.font_scale, &a.out_x, &a.out_y, &a.out_w, &a.out_h}) *v = number();
    for (std::string* t : {&a.placement, &a.font_family, &a.text_pos, &a.background, &a.out_valign, &a.out_halign}) {
      *t = text();
    }
    a.match_size = flag();
    a.centered_only = flag();
    a.needs_box = flag();
    // When this is false the key isn't written, so the record survives only because the default
    // for a missing key is false as well.
    a.unlisted = flag();
    a.bubbles = flag();
    a.box_anchor = maybe(BoxAnchor{number(), number(), number()});
    a.style = maybe(style());
    return a;
  }

  AreaFx fx() {
    AreaFx f;
    f.cover_min = flag();
    f.cover_early = flag();
    f.fade_ms = maybe(u32());
    f.stack_up = opt_bool();
    f.ride = opt_bool();
    f.accent = opt_bool();
    f.reviewed_only = opt_bool();
    return f;
  }

  Profile profile() {
    Profile p;
    p.id = text();
    p.name = text();
    p.game = text();
    for (int n = pick(3); n > 0; --n) p.areas.push_back(area());
    p.style = style();
    p.pages.more = bool_map();
    p.pages.title_font = text();
    p.pages.text_font = text();
    p.timing = {u64(), u64(), u64()};
    for (int n = pick(3); n > 0; --n) p.fx[text()] = FxDefaults{maybe(u32())};
    return p;
  }

  Config config() {
    // Starting from the defaults gives sensible values to members not drawn below. Containers that
    // are cleared first hold random entries only; the others add to whatever the defaults bring.
    Config c = default_config();
    c.window_title = text();
    c.source_crop = maybe(CropRect{number(), number(), number(), number()});
    c.overlay_crop = maybe(CropRect{number(), number(), number(), number()});
    c.card_sound = flag();
    c.card_sound_volume = u32();
    // The cast keeps the low 16 bits, so the whole range from 0 to 65535 can occur.
    c.lan_port = static_cast<std::uint16_t>(u32());
    c.deepl_key = text();
    // The cast wraps, so about half of the shifts are negative.
    c.tesmir_look = maybe(TesmirLook{text(), text(), text(), text(), text(), static_cast<std::int32_t>(u32())});
    c.tesmir_lite_areas2 = flag();
    c.llm_notes = text();
    c.interval_ms = u64();
    c.timing_custom = opt_bool();
    c.phone_bubble = opt_bool();
    for (int n = pick(4); n > 0; --n) c.readers[text()] = text();
    for (int n = pick(3); n > 0; --n) c.game_profiles[text()] = text();
    for (int n = pick(3); n > 0; --n) c.layout_versions[text()] = u32();
    for (int n = pick(3); n > 0; --n) c.server_games.push_back(text());
    c.obs_page_port = static_cast<std::uint16_t>(u32());
    c.stream_codec = text();
    c.ps5_resolution = u32();
    c.shown.clear();
    for (int n = pick(3); n > 0; --n) c.shown[text()] = Shown{bool_map(), bool_map()};
    c.debug_frame_interval_ms = u64();
    c.profile_rev = u64();
    c.defaults_version = u32();
    for (int n = pick(3); n > 0; --n) c.profiles.push_back(profile());
    c.builtins.clear();
    for (int n = pick(2); n > 0; --n) c.builtins.push_back(profile());
    c.profile_opts.more = bool_map();
    c.areas.clear();
    for (int n = pick(4); n > 0; --n) c.areas.push_back(area());
    c.style = style();
    for (int n = pick(3); n > 0; --n) c.area_fx[text()] = fx();
    for (int n = pick(3); n > 0; --n) c.fx_defaults[text()] = FxDefaults{maybe(u32())};
    return c;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(SettingsRoundTrip, RandomRecords) {
  Gen g(77);
  // The assertions stop at the first bad record. With the fixed seed, the number in the message
  // leads back to the same record.
  for (int i = 0; i < 300; ++i) {
    const Config c = g.config();
    const std::string text = config_to_text(c);
    auto back = config_from_text(text);
    ASSERT_TRUE(back) << "record " << i << ": " << back.error().text();
    ASSERT_EQ(*back, c) << "record " << i;
    // Writing the record again must give the same text to the byte, so reading and saving settings
    // changes nothing in the file.
    ASSERT_EQ(config_to_text(*back), text) << "record " << i;
    // This way goes through a JSON value and not through text, so it tests the other pair of
    // conversions.
    auto from_value = json::from_value<Config>(config_to_value(c));
    ASSERT_TRUE(from_value) << from_value.error().text();
    ASSERT_EQ(*from_value, c) << "record " << i;
    // the compact text reads back alike
    auto compact = config_from_text(json::to_text(c));
    ASSERT_TRUE(compact);
    ASSERT_EQ(*compact, c);
  }
}

// Smaller records are cheap, so more of them are tried, and a mismatch doesn't stop the loop. They
// also go through the general JSON functions directly, where a fault isn't hidden inside a large
// Config.
TEST(SettingsRoundTrip, RandomNestedRecords) {
  Gen g(78);
  for (int i = 0; i < 500; ++i) {
    const Area a = g.area();
    EXPECT_EQ(*json::from_text<Area>(json::to_pretty_text(a)), a);
    const AreaFx f = g.fx();
    EXPECT_EQ(*json::from_text<AreaFx>(json::to_pretty_text(f)), f);
    const Profile p = g.profile();
    EXPECT_EQ(*json::from_text<Profile>(json::to_text(p)), p);
    EXPECT_EQ(*profile_from_value(profile_to_value(p)), p);
  }
}

}  // namespace
