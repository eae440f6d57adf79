// The custom render options over libplacebo 4.208's parameter structs: every stored option name either reaches its
// field or is refused, values in libplacebo's syntax, refused values leave the set unchanged; and the window's rebuild
// from the stored options (refusals reported by name and text, spatial upscalers keep the scaler options out).
#include <libplacebo/colorspace.h>
#include <libplacebo/filters.h>
#include <libplacebo/tone_mapping.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "placebo/compat.h"
#include "placebo/render_options.h"

namespace window_test {
namespace {

using placebo_compat::RenderOptions;
using Check = std::function<bool(const pl_render_params&)>;

// Every option name the render-parameter store holds, with a value in range.
struct NameCase {
  const char* name;
  const char* value;
  Check check;  // null: 4.208 has no field, the name is refused
};

// A curve constant changes nothing while its tone-mapping function is not chosen (auto here).
bool no_tone_param(const pl_render_params& p) { return p.color_map_params->tone_mapping_param == 0.0f; }

const NameCase kNames[] = {
    {"allow_delayed_peak", "yes", [](const pl_render_params& p) { return p.allow_delayed_peak_detect; }},
    {"antiringing_strength", "0.50", [](const pl_render_params& p) { return p.antiringing_strength == 0.5f; }},
    {"black_cutoff", "1.0", nullptr},
    {"brightness", "-0.25", [](const pl_render_params& p) { return p.color_adjustment->brightness == -0.25f; }},
    {"color_adjustment", "no", [](const pl_render_params& p) { return p.color_adjustment == nullptr; }},
    {"color_adjustment_preset", "neutral",
     [](const pl_render_params& p) { return p.color_adjustment && p.color_adjustment->contrast == 1.0f; }},
    {"color_map", "no", [](const pl_render_params& p) { return p.color_map_params == nullptr; }},
    {"color_map_preset", "default",
     [](const pl_render_params& p) { return p.color_map_params && p.color_map_params->lut_size == 256; }},
    {"colorimetric_gamma", "yes", nullptr},
    {"contrast", "1.5", [](const pl_render_params& p) { return p.color_adjustment->contrast == 1.5f; }},
    {"contrast_recovery", "0.3", nullptr},
    {"contrast_smoothness", "3.5", nullptr},
    {"deband", "no", [](const pl_render_params& p) { return p.deband_params == nullptr; }},
    {"deband_grain", "8.0", [](const pl_render_params& p) { return p.deband_params->grain == 8.0f; }},
    {"deband_iterations", "3", [](const pl_render_params& p) { return p.deband_params->iterations == 3; }},
    {"deband_preset", "default",
     [](const pl_render_params& p) { return p.deband_params && p.deband_params->threshold == 4.0f; }},
    {"deband_radius", "24.0", [](const pl_render_params& p) { return p.deband_params->radius == 24.0f; }},
    {"deband_threshold", "5.5", [](const pl_render_params& p) { return p.deband_params->threshold == 5.5f; }},
    {"deinterlace", "yes", nullptr},
    {"deinterlace_algo", "yadif", nullptr},
    {"deinterlace_preset", "default", nullptr},
    {"deinterlace_skip_spatial", "no", nullptr},
    {"downscaler", "mitchell", [](const pl_render_params& p) { return p.downscaler == &pl_filter_mitchell; }},
    {"exposure", "0.2", no_tone_param},
    {"gamma", "1.2", [](const pl_render_params& p) { return p.color_adjustment->gamma == 1.2f; }},
    {"gamut_expansion", "yes", nullptr},
    {"gamut_mapping", "darken", [](const pl_render_params& p) { return p.color_map_params->gamut_mode == PL_GAMUT_DARKEN; }},
    {"hue", "-0.50", [](const pl_render_params& p) { return p.color_adjustment->hue == -0.5f; }},
    {"inverse_tone_mapping", "yes", [](const pl_render_params& p) { return p.color_map_params->inverse_tone_mapping; }},
    {"knee_adaptation", "0.4", nullptr},
    {"knee_default", "0.4", nullptr},
    {"knee_maximum", "0.8", nullptr},
    {"knee_minimum", "0.1", nullptr},
    {"knee_offset", "1.0", no_tone_param},
    {"linear_knee", "0.3", no_tone_param},
    {"lut3d_size_C", "64", nullptr},
    {"lut3d_size_I", "48", nullptr},
    {"lut3d_size_h", "64", nullptr},
    {"lut3d_tricubic", "yes", nullptr},
    {"peak_detect", "no", [](const pl_render_params& p) { return p.peak_detect_params == nullptr; }},
    {"peak_detect_preset", "default",
     [](const pl_render_params& p) {
       return p.peak_detect_params && p.peak_detect_params->smoothing_period == 100.0f;
     }},
    {"peak_percentile", "99.995", nullptr},
    {"peak_smoothing_period", "20.0",
     [](const pl_render_params& p) { return p.peak_detect_params->smoothing_period == 20.0f; }},
    {"perceptual_deadzone", "0.3", nullptr},
    {"perceptual_strength", "0.8", nullptr},
    {"plane_downscaler", "box", [](const pl_render_params& p) { return p.plane_downscaler == &pl_filter_box; }},
    {"plane_upscaler", "lanczos", [](const pl_render_params& p) { return p.plane_upscaler == &pl_filter_lanczos; }},
    {"reinhard_contrast", "0.5", no_tone_param},
    {"saturation", "0.75", [](const pl_render_params& p) { return p.color_adjustment->saturation == 0.75f; }},
    {"scene_threshold_high", "7.5",
     [](const pl_render_params& p) { return p.peak_detect_params->scene_threshold_high == 7.5f; }},
    {"scene_threshold_low", "2.0",
     [](const pl_render_params& p) { return p.peak_detect_params->scene_threshold_low == 2.0f; }},
    {"sigmoid", "no", [](const pl_render_params& p) { return p.sigmoid_params == nullptr; }},
    {"sigmoid_center", "0.60", [](const pl_render_params& p) { return p.sigmoid_params->center == 0.6f; }},
    {"sigmoid_preset", "default",
     [](const pl_render_params& p) { return p.sigmoid_params && p.sigmoid_params->slope == 6.5f; }},
    {"sigmoid_slope", "9.0", [](const pl_render_params& p) { return p.sigmoid_params->slope == 9.0f; }},
    {"slope_offset", "1.0", nullptr},
    {"slope_tuning", "1.5", nullptr},
    {"softclip_desat", "0.9", nullptr},
    {"softclip_knee", "0.7", nullptr},
    {"spline_contrast", "0.5", nullptr},
    {"temperature", "0.100", [](const pl_render_params& p) { return p.color_adjustment->temperature == 0.1f; }},
    {"tone_lut_size", "512", [](const pl_render_params& p) { return p.color_map_params->lut_size == 512; }},
    {"tone_map_metadata", "hdr10", nullptr},
    {"tone_mapping", "mobius",
     [](const pl_render_params& p) { return p.color_map_params->tone_mapping_function == &pl_tone_map_mobius; }},
    {"upscaler", "ewa_lanczos", [](const pl_render_params& p) { return p.upscaler == &pl_filter_ewa_lanczos; }},
};

// Every struct switched on, so that a field can be read through the parameters.
void all_structs_on(RenderOptions& o) {
  for (const char* name : {"deband", "sigmoid", "color_adjustment", "peak_detect", "color_map"})
    ASSERT_TRUE(o.set(name, "yes")) << name;
}

TEST(RenderOptions, EveryStoredNameSetsItsFieldOrIsRefused) {
  ASSERT_EQ(std::size(kNames), 65u);
  int supported = 0;
  for (const NameCase& c : kNames) {
    RenderOptions o;
    all_structs_on(o);
    const bool taken = o.set(c.name, c.value);
    EXPECT_EQ(taken, c.check != nullptr) << c.name;
    EXPECT_EQ(placebo_compat::option_unsupported(c.name), c.check == nullptr) << c.name;
    if (c.check) {
      ++supported;
      EXPECT_TRUE(c.check(o.params())) << c.name << "=" << c.value;
    }
  }
  EXPECT_EQ(supported, 39);
}

// Values outside libplacebo's syntax or range, and preset values 4.208 lacks, are refused and change nothing.
TEST(RenderOptions, BadValuesAreRefusedAndChangeNothing) {
  const std::pair<const char*, const char*> bad[] = {
      {"deband", "maybe"},          {"deband", "YES"},
      {"deband_iterations", "17"},  {"deband_iterations", "2.5"},
      {"deband_radius", "-1"},      {"deband_threshold", "4x"},
      {"deband_grain", ""},         {"antiringing_strength", "1.5"},
      {"sigmoid_slope", "0.5"},     {"hue", "4"},
      {"brightness", "nan"},        {"upscaler", "fsr"},
      {"plane_upscaler", "fsrcnnx_x2_8_0_4_1"}, {"downscaler", "Lanczos"},
      {"tone_mapping", "st2094-40"}, {"peak_detect_preset", "high_quality"},
      {"color_map_preset", "high_quality"},    {"deband_preset", "strong"},
      {"gamut_mapping", "perceptual"},        {"gamut_mapping", "Clip"},
      {"knee_offset", "0.4"},                 {"exposure", "11"},
      {"tone_lut_size", "-4"},      {"not_an_option", "1"},
      {"upscaler", "ewa_lanczossharp"},        {"downscaler", "ewa_lanczos4sharpest"},
  };
  for (const auto& [name, value] : bad) {
    RenderOptions o;
    all_structs_on(o);
    pl_render_params before = o.params();
    const pl_deband_params deband = *o.params().deband_params;
    const pl_color_map_params map = *o.params().color_map_params;
    EXPECT_FALSE(o.set(name, value)) << name << "=" << value;
    EXPECT_EQ(std::memcmp(&before, &o.params(), sizeof before), 0) << name << "=" << value;
    EXPECT_EQ(std::memcmp(&deband, o.params().deband_params, sizeof deband), 0) << name << "=" << value;
    EXPECT_EQ(std::memcmp(&map, o.params().color_map_params, sizeof map), 0) << name << "=" << value;
  }
}

// The gamut mappings 4.208 makes from its rendering intent and out-of-gamut mode; the others are refused.
TEST(RenderOptions, GamutMappingsIn408sForm) {
  struct Case {
    const char* name;
    pl_rendering_intent intent;
    pl_gamut_mode mode;
  };
  const Case cases[] = {
      {"clip", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_CLIP},
      {"saturation", PL_INTENT_SATURATION, PL_GAMUT_CLIP},
      {"desaturate", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_DESATURATE},
      {"darken", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_DARKEN},
      {"highlight", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_WARN},
  };
  for (const Case& c : cases) {
    RenderOptions o;
    all_structs_on(o);
    ASSERT_TRUE(o.set("gamut_mapping", "saturation"));  // a different one first: each case sets both fields
    ASSERT_TRUE(o.set("gamut_mapping", "desaturate"));
    ASSERT_TRUE(o.set("gamut_mapping", c.name)) << c.name;
    EXPECT_EQ(o.params().color_map_params->intent, c.intent) << c.name;
    EXPECT_EQ(o.params().color_map_params->gamut_mode, c.mode) << c.name;
  }
  // Its saturation intent takes the channels over unchanged, as the saturation mapping does.
  const pl_matrix3x3 m = pl_get_color_mapping_matrix(pl_raw_primaries_get(PL_COLOR_PRIM_BT_2020),
                                                     pl_raw_primaries_get(PL_COLOR_PRIM_BT_709), PL_INTENT_SATURATION);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
  for (const char* lacking : {"perceptual", "softclip", "relative", "absolute", "linear"}) {
    RenderOptions o;
    EXPECT_FALSE(o.set("gamut_mapping", lacking)) << lacking;
  }
}

// Each curve constant is the one parameter 4.208 gives its tone-mapping function, in whichever order the two come,
// within the function's range; with another function it changes nothing; the colour-mapping preset clears it.
TEST(RenderOptions, CurveConstantsReachTheirFunctionsParameter) {
  struct Case {
    const char* function;
    const char* constant;
    const char* value;
    float param;
  };
  const Case cases[] = {
      {"bt2390", "knee_offset", "1.50", 1.5f},       {"reinhard", "reinhard_contrast", "0.25", 0.25f},
      {"reinhard", "reinhard_contrast", "1.00", 0.99f}, {"reinhard", "reinhard_contrast", "0.00", 0.001f},
      {"mobius", "linear_knee", "0.60", 0.6f},       {"mobius", "linear_knee", "0.00", 0.001f},
      {"gamma", "linear_knee", "0.30", 0.3f},        {"linear", "exposure", "2.5", 2.5f},
      {"spline", "exposure", "2.5", 0.0f},           {"bt2390", "linear_knee", "0.60", 0.0f},
  };
  for (const Case& c : cases) {
    for (bool constant_first : {false, true}) {
      RenderOptions o;
      all_structs_on(o);
      if (constant_first) ASSERT_TRUE(o.set(c.constant, c.value)) << c.constant;
      ASSERT_TRUE(o.set("tone_mapping", c.function)) << c.function;
      if (!constant_first) ASSERT_TRUE(o.set(c.constant, c.value)) << c.constant;
      EXPECT_FLOAT_EQ(o.params().color_map_params->tone_mapping_param, c.param)
          << c.function << " " << c.constant << "=" << c.value << (constant_first ? ", constant first" : "");
    }
  }
  RenderOptions o;
  all_structs_on(o);
  ASSERT_TRUE(o.set("tone_mapping", "linear"));
  ASSERT_TRUE(o.set("exposure", "3.0"));
  ASSERT_TRUE(o.set("tone_mapping", "hable"));
  EXPECT_EQ(o.params().color_map_params->tone_mapping_param, 0.0f) << "another function: its own default";
  ASSERT_TRUE(o.set("tone_mapping", "linear"));
  EXPECT_EQ(o.params().color_map_params->tone_mapping_param, 3.0f) << "kept for its function";
  ASSERT_TRUE(o.set("color_map_preset", "default"));
  ASSERT_TRUE(o.set("tone_mapping", "linear"));
  EXPECT_EQ(o.params().color_map_params->tone_mapping_param, 0.0f) << "the preset replaced the constants";
}

// libplacebo's switch spellings, "none" scalers and presets, and a field kept while its struct is off.
TEST(RenderOptions, SyntaxAndSwitches) {
  RenderOptions o;
  for (const char* on : {"yes", "y", "on", "true", "enabled"}) {
    ASSERT_TRUE(o.set("deband", "no"));
    ASSERT_TRUE(o.set("deband", on)) << on;
    EXPECT_NE(o.params().deband_params, nullptr) << on;
  }
  for (const char* off : {"no", "n", "off", "false", "disabled"}) {
    ASSERT_TRUE(o.set("deband", "yes"));
    ASSERT_TRUE(o.set("deband", off)) << off;
    EXPECT_EQ(o.params().deband_params, nullptr) << off;
  }
  ASSERT_TRUE(o.set("deband_radius", "30"));
  EXPECT_EQ(o.params().deband_params, nullptr) << "a field alone does not switch the struct on";
  ASSERT_TRUE(o.set("deband", "yes"));
  EXPECT_EQ(o.params().deband_params->radius, 30.0f);
  ASSERT_TRUE(o.set("deband_preset", "default"));
  EXPECT_EQ(o.params().deband_params->radius, pl_deband_default_params.radius) << "the preset replaces the struct";
  ASSERT_TRUE(o.set("deband_preset", "none"));
  EXPECT_EQ(o.params().deband_params, nullptr);
  ASSERT_TRUE(o.set("upscaler", "none"));
  EXPECT_EQ(o.params().upscaler, nullptr);
  ASSERT_TRUE(o.set("downscaler", "hermite"));
  EXPECT_EQ(o.params().downscaler, placebo_compat::find_frame_mixer("hermite"));
  ASSERT_TRUE(o.set("upscaler", "oversample"));
  EXPECT_EQ(o.params().upscaler, &pl_filter_oversample);

  o.reset(pl_render_high_quality_params);
  ASSERT_NE(o.params().deband_params, nullptr);
  EXPECT_NE(o.params().deband_params, pl_render_high_quality_params.deband_params) << "copied, not shared";
  EXPECT_EQ(o.params().upscaler, pl_render_high_quality_params.upscaler);
}

// What a fresh settings folder's render controls show (the getters the interface reads) is what the window's custom
// rebuild puts in force where no preset is chosen, for every option of the list that this libplacebo has a field for: a switch shown on is on
// (colour adjustment and peak detection too, which the store leaves absent), and every slider's shown value is its
// field's, so moving one changes the picture from the value it shows.
TEST_F(WindowTest, AFreshFoldersRenderControlsShowTheValuesInForce) {
  using Field = std::function<double(const pl_render_params&)>;
  const auto on = [](const void* p) { return p ? 1.0 : 0.0; };
  const auto ptr = [](const void* p) { return static_cast<double>(reinterpret_cast<std::uintptr_t>(p)); };
  constexpr double kOff = -1e9;  // a field of a struct that is off: no value in force
  // A curve constant: the parameter of the tone-mapping function in force (a fresh folder's spline has none).
  const Field tone_param = [](const pl_render_params& p) {
    return p.color_map_params ? p.color_map_params->tone_mapping_param : kOff;
  };
  const std::map<std::string, Field> fields = {
      {"allow_delayed_peak", [](const pl_render_params& p) { return p.allow_delayed_peak_detect ? 1.0 : 0.0; }},
      {"antiringing_strength", [](const pl_render_params& p) { return p.antiringing_strength; }},
      {"deband", [&](const pl_render_params& p) { return on(p.deband_params); }},
      {"deband_iterations", [](const pl_render_params& p) { return p.deband_params ? p.deband_params->iterations : kOff; }},
      {"deband_threshold", [](const pl_render_params& p) { return p.deband_params ? p.deband_params->threshold : kOff; }},
      {"deband_radius", [](const pl_render_params& p) { return p.deband_params ? p.deband_params->radius : kOff; }},
      {"deband_grain", [](const pl_render_params& p) { return p.deband_params ? p.deband_params->grain : kOff; }},
      {"sigmoid", [&](const pl_render_params& p) { return on(p.sigmoid_params); }},
      {"sigmoid_center", [](const pl_render_params& p) { return p.sigmoid_params ? p.sigmoid_params->center : kOff; }},
      {"sigmoid_slope", [](const pl_render_params& p) { return p.sigmoid_params ? p.sigmoid_params->slope : kOff; }},
      {"color_adjustment", [&](const pl_render_params& p) { return on(p.color_adjustment); }},
      {"brightness", [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->brightness : kOff; }},
      {"contrast", [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->contrast : kOff; }},
      {"saturation", [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->saturation : kOff; }},
      {"hue", [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->hue : kOff; }},
      {"gamma", [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->gamma : kOff; }},
      {"temperature",
       [](const pl_render_params& p) { return p.color_adjustment ? p.color_adjustment->temperature : kOff; }},
      {"peak_detect", [&](const pl_render_params& p) { return on(p.peak_detect_params); }},
      {"peak_smoothing_period",
       [](const pl_render_params& p) { return p.peak_detect_params ? p.peak_detect_params->smoothing_period : kOff; }},
      {"scene_threshold_low",
       [](const pl_render_params& p) { return p.peak_detect_params ? p.peak_detect_params->scene_threshold_low : kOff; }},
      {"scene_threshold_high",
       [](const pl_render_params& p) { return p.peak_detect_params ? p.peak_detect_params->scene_threshold_high : kOff; }},
      {"color_map", [&](const pl_render_params& p) { return on(p.color_map_params); }},
      {"inverse_tone_mapping",
       [](const pl_render_params& p) { return p.color_map_params ? p.color_map_params->inverse_tone_mapping : kOff; }},
      {"tone_lut_size", [](const pl_render_params& p) { return p.color_map_params ? p.color_map_params->lut_size : kOff; }},
      {"tone_mapping",
       [&](const pl_render_params& p) { return p.color_map_params ? ptr(p.color_map_params->tone_mapping_function) : kOff; }},
      {"gamut_mapping",
       [](const pl_render_params& p) {
         return p.color_map_params ? static_cast<int>(p.color_map_params->intent) * 10.0 + static_cast<int>(p.color_map_params->gamut_mode) : kOff;
       }},
      {"knee_offset", tone_param},
      {"reinhard_contrast", tone_param},
      {"linear_knee", tone_param},
      {"exposure", tone_param},
      {"upscaler", [&](const pl_render_params& p) { return ptr(p.upscaler); }},
      {"plane_upscaler", [&](const pl_render_params& p) { return ptr(p.plane_upscaler); }},
      {"downscaler", [&](const pl_render_params& p) { return ptr(p.downscaler); }},
      {"plane_downscaler", [&](const pl_render_params& p) { return ptr(p.plane_downscaler); }},
  };

  auto s = settings(RenderBackend::Vulkan);
  // No preset chosen: the seeded peak detection and colour mapping presets set to Custom, which puts every control of
  // their groups on screen (a chosen preset's values: SubPresetTest).
  s->SetPlaceboPeakDetectionPreset(PeakDetectionCustom);
  s->SetPlaceboColorMappingPreset(ColorMappingCustom);
  s->Sync();
  // Each control as the interface shows it: the option's name and its value in the store's text form.
  std::vector<std::pair<std::string, std::string>> shown;
#define SHOWN_SWITCH(Name, qml, key, fallback, lower_case) shown.emplace_back(key, s->Get##Name() ? "yes" : "no");
#define SHOWN_DECIMAL(Name, qml, key, fallback, decimals) \
  shown.emplace_back(key, QString::number(static_cast<double>(s->Get##Name()), 'f', decimals).toStdString());
#define SHOWN_INTEGER(Name, qml, key, fallback) shown.emplace_back(key, std::to_string(s->Get##Name()));
#define SHOWN_CHOICE(Name, qml, Enum, table, key, fallback, form) \
  shown.emplace_back(key, table.value(s->Get##Name()).toStdString());
  ROVEND_PLACEBO_SWITCHES(SHOWN_SWITCH)
  ROVEND_PLACEBO_DECIMALS(SHOWN_DECIMAL)
  ROVEND_PLACEBO_INTEGERS(SHOWN_INTEGER)
  ROVEND_PLACEBO_CHOICES(SHOWN_CHOICE)
#undef SHOWN_CHOICE
#undef SHOWN_INTEGER
#undef SHOWN_DECIMAL
#undef SHOWN_SWITCH

  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  run_call(w.renderControlObject(), [&] { w.rebuildCustomRenderOptions(); });
  const pl_render_params& in_force = w.customRenderParams();
  int checked = 0;
  for (const auto& [key, text] : shown) {
    if (text.empty()) continue;  // a custom preset: its single values are the controls
    // The shown value on its own, as the reader takes it: refused means this libplacebo has no such field or value.
    RenderOptions alone;
    all_structs_on(alone);
    if (!alone.set(key, text)) continue;
    const auto field = fields.find(key);
    ASSERT_NE(field, fields.end()) << key << ": an option 4.208 takes needs its field here";
    const double expected = field->second(alone.params());
    EXPECT_NEAR(field->second(in_force), expected, 1e-4) << key << " shows " << text;
    ++checked;
  }
  EXPECT_EQ(checked, 33) << "every option with a field was compared";
  w.drainRenderThread();
}

// The window's rebuild: the first-run values of options this libplacebo lacks are left out quietly; an option the
// user changed to a value the reader refuses is reported with name and text while the rest apply, the summary tells of
// it; a shader upscaler keeps the stored scaler options out of the set.
TEST_F(WindowTest, CustomRebuildReportsRefusedOptions) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  MessageLog::instance().clear();
  bool ok = false;
  auto rebuild = [&] {
    run_call(w.renderControlObject(), [&] { ok = w.rebuildCustomRenderOptions(); });
  };
  rebuild();
  EXPECT_TRUE(ok) << "nothing changed since the first run";
  EXPECT_EQ(MessageLog::instance().count("Failed to load custom render param"), 0);
  EXPECT_EQ(MessageLog::instance().count("Updated custom render parameters successfully."), 1);

  s->SetPlaceboUpscaler(UpscalerLanczos);
  s->SetPlaceboDebandEnabled(true);
  s->SetPlaceboDebandRadius(24.0f);
  s->SetPlaceboPeakDetectionPeakPercentile(99.9f);  // 4.208 has no field for it
  s->Sync();
  MessageLog::instance().clear();
  rebuild();
  EXPECT_FALSE(ok);
  EXPECT_EQ(MessageLog::instance().count("Failed to load custom render param: peak_percentile with value: 99.900"), 1);
  EXPECT_EQ(MessageLog::instance().count("Failed to load custom render param"), 1) << "the first-run values stay quiet";
  EXPECT_EQ(MessageLog::instance().count("Updated custom render parameters with one or more invalid parameters."), 1);
  EXPECT_EQ(w.customRenderParams().upscaler, &pl_filter_lanczos);
  ASSERT_NE(w.customRenderParams().deband_params, nullptr);
  EXPECT_EQ(w.customRenderParams().deband_params->radius, 24.0f);

  // Options 4.208 has in another form: a gamut mapping and a curve constant of the colour-mapping dialog.
  s->SetPlaceboColorMappingPreset(ColorMappingCustom);
  s->SetPlaceboGamutMappingFunction(Darken);
  s->SetPlaceboToneMappingFunction(Reinhard);
  s->SetPlaceboToneMappingReinhardContrast(0.25f);
  s->SetPlaceboPeakDetectionPeakPercentile(99.995f);  // back to its first-run value
  s->Sync();
  MessageLog::instance().clear();
  rebuild();
  EXPECT_TRUE(ok);
  EXPECT_EQ(MessageLog::instance().count("Failed to load custom render param"), 0);
  ASSERT_NE(w.customRenderParams().color_map_params, nullptr);
  EXPECT_EQ(w.customRenderParams().color_map_params->gamut_mode, PL_GAMUT_DARKEN);
  EXPECT_EQ(w.customRenderParams().color_map_params->tone_mapping_function, &pl_tone_map_reinhard);
  EXPECT_EQ(w.customRenderParams().color_map_params->tone_mapping_param, 0.25f);

  s->SetPlaceboUpscaler(Fsr);
  s->SetPlaceboPlaneUpscaler(Fsr);  // "fsr" is no libplacebo scaler: refused if it were handed over
  s->Sync();
  MessageLog::instance().clear();
  rebuild();
  EXPECT_EQ(MessageLog::instance().count("with value: fsr"), 0);
  EXPECT_EQ(w.customRenderParams().upscaler, pl_render_default_params.upscaler) << "stored scaler left out";
  EXPECT_EQ(w.customRenderParams().plane_upscaler, nullptr);
  w.drainRenderThread();
}

// A chosen sub-preset is in force as libplacebo 4.208 gives it: the single values it hides on the page add none of
// their shown values. The presets a fresh folder starts with for peak detection and colour mapping ("High Quality",
// which 4.208 lacks) hide their values too, so 4.208's own defaults are in force there. Each case from a fresh folder.
struct SubPresetCase {
  const char* tag;
  std::function<void(Settings&)> choose;  // null: the fresh folder as it is
  std::function<bool(const pl_render_params&)> in_force;
};

bool same_peak_detect(const pl_peak_detect_params* p, const pl_peak_detect_params& want) {
  return p && p->smoothing_period == want.smoothing_period && p->scene_threshold_low == want.scene_threshold_low &&
         p->scene_threshold_high == want.scene_threshold_high && p->overshoot_margin == want.overshoot_margin &&
         p->minimum_peak == want.minimum_peak;
}

bool same_color_map(const pl_color_map_params* p, const pl_color_map_params& want) {
  return p && p->intent == want.intent && p->gamut_mode == want.gamut_mode &&
         p->tone_mapping_function == want.tone_mapping_function && p->tone_mapping_mode == want.tone_mapping_mode &&
         p->tone_mapping_param == want.tone_mapping_param && p->inverse_tone_mapping == want.inverse_tone_mapping &&
         p->tone_mapping_crosstalk == want.tone_mapping_crosstalk && p->lut_size == want.lut_size;
}

const SubPresetCase kSubPresets[] = {
    {"deband_default", [](Settings& s) { s.SetPlaceboDebandPreset(DebandDefault); },
     [](const pl_render_params& p) {
       const pl_deband_params& want = pl_deband_default_params;
       return p.deband_params && p.deband_params->iterations == want.iterations &&
              p.deband_params->threshold == want.threshold && p.deband_params->radius == want.radius &&
              p.deband_params->grain == want.grain;
     }},
    {"sigmoid_default", [](Settings& s) { s.SetPlaceboSigmoidPreset(SigmoidDefault); },
     [](const pl_render_params& p) {
       return p.sigmoid_params && p.sigmoid_params->center == pl_sigmoid_default_params.center &&
              p.sigmoid_params->slope == pl_sigmoid_default_params.slope;
     }},
    {"colour_adjustment_neutral", [](Settings& s) { s.SetPlaceboColorAdjustmentPreset(ColorAdjustmentNeutral); },
     [](const pl_render_params& p) {
       const pl_color_adjustment& want = pl_color_adjustment_neutral;
       return p.color_adjustment && p.color_adjustment->brightness == want.brightness &&
              p.color_adjustment->contrast == want.contrast && p.color_adjustment->saturation == want.saturation &&
              p.color_adjustment->hue == want.hue && p.color_adjustment->gamma == want.gamma &&
              p.color_adjustment->temperature == want.temperature;
     }},
    {"peak_detection_default", [](Settings& s) { s.SetPlaceboPeakDetectionPreset(PeakDetectionDefault); },
     [](const pl_render_params& p) { return same_peak_detect(p.peak_detect_params, pl_peak_detect_default_params); }},
    {"colour_mapping_default", [](Settings& s) { s.SetPlaceboColorMappingPreset(ColorMappingDefault); },
     [](const pl_render_params& p) { return same_color_map(p.color_map_params, pl_color_map_default_params); }},
    {"fresh_folder", nullptr,
     [](const pl_render_params& p) {
       return same_peak_detect(p.peak_detect_params, pl_peak_detect_default_params) &&
              same_color_map(p.color_map_params, pl_color_map_default_params);
     }},
};

void PrintTo(const SubPresetCase& c, std::ostream* os) { *os << c.tag; }

class SubPresetTest : public WindowTest, public ::testing::WithParamInterface<SubPresetCase> {};

TEST_P(SubPresetTest, IsInForceAsLibplaceboGivesIt) {
  auto s = settings(RenderBackend::Vulkan);
  if (GetParam().choose) GetParam().choose(*s);
  s->Sync();
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  run_call(w.renderControlObject(), [&] { w.rebuildCustomRenderOptions(); });
  EXPECT_TRUE(GetParam().in_force(w.customRenderParams())) << GetParam().tag;
  w.drainRenderThread();
}

INSTANTIATE_TEST_SUITE_P(RenderOptions, SubPresetTest, ::testing::ValuesIn(kSubPresets),
                         [](const ::testing::TestParamInfo<SubPresetCase>& info) { return info.param.tag; });

}  // namespace
}  // namespace window_test
