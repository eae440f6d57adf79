/*
 * Turns option names and text values into libplacebo's render parameters. RenderOptions owns one
 * copy of each parameter struct, and the matching pointer in params_ either points at that copy
 * (on) or is null (off), so values survive a switch being turned off and on. set() finds the
 * option by name and hands the text to a parser that checks it before storing. Tone-curve
 * constants take a detour: they are kept per function and reach the single parameter in color_map_
 * through apply_tone_param(), which runs whenever a constant or the function changes.
 */
#include "placebo/render_options.h"

#include "placebo/compat.h"

#include <libplacebo/filters.h>
#include <libplacebo/tone_mapping.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace placebo_compat {
namespace {

// set() does not consult this table: these names simply match none of its branches and end at its
// last return. The table only lets option_unsupported() tell them from unknown names, so a name
// that gains a branch in set() has to leave it.
constexpr std::string_view kUnsupported[] = {
    "black_cutoff",     "colorimetric_gamma", "contrast_recovery",    "contrast_smoothness", "deinterlace",
    "deinterlace_algo", "deinterlace_preset", "deinterlace_skip_spatial", "gamut_expansion", "knee_adaptation",
    "knee_default",     "knee_maximum",       "knee_minimum",         "lut3d_size_C",        "lut3d_size_I",
    "lut3d_size_h",     "lut3d_tricubic",     "peak_percentile",      "perceptual_deadzone", "perceptual_strength",
    "slope_offset",     "slope_tuning",       "softclip_desat",       "softclip_knee",       "spline_contrast",
    "tone_map_metadata",
};

// The gamut mappings 4.208 has, as its rendering intent and out-of-gamut mode: a hard per-channel clip, the channels
// taken over unchanged (its saturation intent maps primaries onto primaries), desaturation towards white, darkening
// before the clip, and the clip that marks what it clipped.
struct GamutMapping {
  std::string_view name;
  pl_rendering_intent intent;
  pl_gamut_mode mode;
};
// Every row gives both values, so choosing a mapping fully replaces the one before: "clip" after
// "saturation" also puts the intent back to relative colorimetric.
constexpr GamutMapping kGamutMappings[] = {
    {"clip", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_CLIP},
    {"saturation", PL_INTENT_SATURATION, PL_GAMUT_CLIP},
    {"desaturate", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_DESATURATE},
    {"darken", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_DARKEN},
    {"highlight", PL_INTENT_RELATIVE_COLORIMETRIC, PL_GAMUT_WARN},
};

// The result says whether the word was understood, not what it means: "off" stores false and
// returns true. The comma expressions assign first and then return true. Matching is
// case-sensitive, so "Yes" is refused and `out` stays untouched.
bool parse_bool(std::string_view v, bool& out) {
  for (std::string_view t : {"yes", "y", "on", "true", "enabled"})
    if (v == t) return out = true, true;
  for (std::string_view t : {"no", "n", "off", "false", "disabled"})
    if (v == t) return out = false, true;
  return false;
}

// The whole text must be one number within [lo, hi], ends included: "0.5x" stops at the x and is
// refused, as are a leading space or plus sign. from_chars also reads "nan" and "inf"; the finite
// check is needed because a NaN compares false with both bounds and would otherwise pass. `out` is
// written only on success.
bool parse_float(std::string_view v, float lo, float hi, float& out) {
  float x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(x) || x < lo || x > hi)
    return false;
  out = x;
  return true;
}

// Accepts whole numbers only: for "4.5" parsing stops at the point, so the end check refuses it. A
// number too large for int is reported through ec.
bool parse_int(std::string_view v, int lo, int hi, int& out) {
  int x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || x < lo || x > hi) return false;
  out = x;
  return true;
}

// Here a null filter is a valid result, stored for "none"; failure shows only in the return value.
bool parse_filter(std::string_view v, const pl_filter_config*& out) {
  if (v == "none") {
    out = nullptr;
    return true;
  }
  // 4.208's own configurations that its preset list leaves out: box (its nearest), oversample and hermite (the
  // configurations the frame mixers use).
  if (v == "box") {
    out = &pl_filter_box;
    return true;
  }
  if (v == "oversample" || v == "hermite") {
    // Passes a literal rather than v.data(), because a string_view need not end in a NUL and
    // find_frame_mixer() takes a C string. The preset lookup below makes a std::string for the
    // same reason.
    out = find_frame_mixer(v == "hermite" ? "hermite" : "oversample");
    return out != nullptr;
  }
  const std::string name(v);
  const pl_filter_preset* preset = pl_find_filter_preset(name.c_str());
  if (!preset) return false;
  out = preset->filter;
  return true;
}

}  // namespace

bool option_unsupported(std::string_view name) {
  for (std::string_view n : kUnsupported)
    if (n == name) return true;
  return false;
}

RenderOptions::RenderOptions() { reset(pl_render_default_params); }

// Maps a tone-mapping function to the slot that holds its constant; mobius and gamma share one, so
// a linear_knee set for either serves both. Null means the function has no constant here, which
// also covers a null `f`.
RenderOptions::ToneParam* RenderOptions::tone_param_of(const pl_tone_map_function* f) {
  if (f == &pl_tone_map_bt2390) return &knee_offset_;
  if (f == &pl_tone_map_reinhard) return &reinhard_contrast_;
  if (f == &pl_tone_map_mobius || f == &pl_tone_map_gamma) return &linear_knee_;
  if (f == &pl_tone_map_linear) return &exposure_;
  return nullptr;
}

// Must run after color_map_ has been replaced, since it reads the new struct's parameter as the
// fallback.
void RenderOptions::take_tone_param() {
  base_tone_param_ = color_map_.tone_mapping_param;
  knee_offset_ = reinhard_contrast_ = linear_knee_ = exposure_ = std::nullopt;
}

// `f` is read only once a slot was found, so it can't be null there. An empty slot restores the
// struct's own parameter, which keeps one function's constant from leaking into the next.
void RenderOptions::apply_tone_param() {
  const pl_tone_map_function* f = color_map_.tone_mapping_function;
  const ToneParam* param = tone_param_of(f);
  if (!param || !*param) {
    color_map_.tone_mapping_param = base_tone_param_;
    return;
  }
  // 0 is 4.208's mark for the function's own default: a value at the bottom of the range is handed over as the
  // smallest one it takes.
  const float lowest = std::max(f->param_min, 0.001f);
  // For a function whose range starts at 0, a kept 0 becomes 0.001. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp requires. The slot keeps the
  // unclamped value.
  color_map_.tone_mapping_param = std::clamp(**param, lowest, std::max(lowest, f->param_max));
}

// A struct that `base` leaves out is filled with libplacebo's defaults but stays off, so a later
// switch such as "deband" set to "yes" starts from usable values. The pointers copied from `base`
// are then replaced by pointers to the members here, or by null.
void RenderOptions::reset(const pl_render_params& base) {
  params_ = base;
  deband_ = base.deband_params ? *base.deband_params : pl_deband_default_params;
  sigmoid_ = base.sigmoid_params ? *base.sigmoid_params : pl_sigmoid_default_params;
  color_adjustment_ = base.color_adjustment ? *base.color_adjustment : pl_color_adjustment_neutral;
  peak_detect_ = base.peak_detect_params ? *base.peak_detect_params : pl_peak_detect_default_params;
  color_map_ = base.color_map_params ? *base.color_map_params : pl_color_map_default_params;
  params_.deband_params = base.deband_params ? &deband_ : nullptr;
  params_.sigmoid_params = base.sigmoid_params ? &sigmoid_ : nullptr;
  params_.color_adjustment = base.color_adjustment ? &color_adjustment_ : nullptr;
  params_.peak_detect_params = base.peak_detect_params ? &peak_detect_ : nullptr;
  params_.color_map_params = base.color_map_params ? &color_map_ : nullptr;
  take_tone_param();
}

bool RenderOptions::set(std::string_view name, std::string_view v) {
  auto real = [&](float& field, float lo, float hi) { return parse_float(v, lo, hi, field); };
  auto flag = [&](bool& field) { return parse_bool(v, field); };
  // A switch points the parameters at the struct or clears the pointer.
  auto toggle = [&](auto& pointer, auto* own) {
    bool on = false;
    if (!parse_bool(v, on)) return false;
    pointer = on ? own : nullptr;
    return true;
  };
  // A preset copies a named struct in and switches it on; "none" switches it off.
  auto preset = [&](auto& pointer, auto* own, std::string_view preset_name, const auto& preset_value) {
    // Only the pointer is cleared; the struct keeps its values for a later switch-on.
    if (v == "none") {
      pointer = nullptr;
      return true;
    }
    if (v != preset_name) return false;
    *own = preset_value;
    pointer = own;
    return true;
  };

  if (name == "upscaler") return parse_filter(v, params_.upscaler);
  if (name == "downscaler") return parse_filter(v, params_.downscaler);
  if (name == "plane_upscaler") return parse_filter(v, params_.plane_upscaler);
  if (name == "plane_downscaler") return parse_filter(v, params_.plane_downscaler);
  if (name == "antiringing_strength") return real(params_.antiringing_strength, 0.0f, 1.0f);

  if (name == "deband") return toggle(params_.deband_params, &deband_);
  if (name == "deband_preset") return preset(params_.deband_params, &deband_, "default", pl_deband_default_params);
  if (name == "deband_iterations") return parse_int(v, 0, 16, deband_.iterations);
  if (name == "deband_threshold") return real(deband_.threshold, 0.0f, 1000.0f);
  if (name == "deband_radius") return real(deband_.radius, 0.0f, 1000.0f);
  if (name == "deband_grain") return real(deband_.grain, 0.0f, 1000.0f);

  if (name == "sigmoid") return toggle(params_.sigmoid_params, &sigmoid_);
  if (name == "sigmoid_preset") return preset(params_.sigmoid_params, &sigmoid_, "default", pl_sigmoid_default_params);
  if (name == "sigmoid_center") return real(sigmoid_.center, 0.0f, 1.0f);
  if (name == "sigmoid_slope") return real(sigmoid_.slope, 1.0f, 20.0f);

  if (name == "color_adjustment") return toggle(params_.color_adjustment, &color_adjustment_);
  if (name == "color_adjustment_preset")
    return preset(params_.color_adjustment, &color_adjustment_, "neutral", pl_color_adjustment_neutral);
  if (name == "brightness") return real(color_adjustment_.brightness, -1.0f, 1.0f);
  if (name == "contrast") return real(color_adjustment_.contrast, 0.0f, 100.0f);
  if (name == "saturation") return real(color_adjustment_.saturation, 0.0f, 100.0f);
  if (name == "hue") return real(color_adjustment_.hue, -static_cast<float>(M_PI), static_cast<float>(M_PI));
  if (name == "gamma") return real(color_adjustment_.gamma, 0.0f, 100.0f);
  if (name == "temperature") return real(color_adjustment_.temperature, -1.143f, 5.286f);

  if (name == "peak_detect") return toggle(params_.peak_detect_params, &peak_detect_);
  if (name == "peak_detect_preset")
    return preset(params_.peak_detect_params, &peak_detect_, "default", pl_peak_detect_default_params);
  if (name == "peak_smoothing_period") return real(peak_detect_.smoothing_period, 0.0f, 1000.0f);
  if (name == "scene_threshold_low") return real(peak_detect_.scene_threshold_low, 0.0f, 100.0f);
  if (name == "scene_threshold_high") return real(peak_detect_.scene_threshold_high, 0.0f, 100.0f);
  // Lives in the render parameters themselves, so it is stored whether or not peak detection is
  // on.
  if (name == "allow_delayed_peak") return flag(params_.allow_delayed_peak_detect);

  if (name == "color_map") return toggle(params_.color_map_params, &color_map_);
  if (name == "color_map_preset") {
    if (!preset(params_.color_map_params, &color_map_, "default", pl_color_map_default_params)) return false;
    // "none" left the struct as it was, so the kept constants still belong to it and must not be
    // dropped.
    if (v == "none") return true;
    take_tone_param();  // the preset replaces the whole struct, the curve constants with it
    return true;
  }
  if (name == "inverse_tone_mapping") return flag(color_map_.inverse_tone_mapping);
  if (name == "tone_lut_size") return parse_int(v, 0, 4096, color_map_.lut_size);
  if (name == "gamut_mapping") {
    for (const GamutMapping& g : kGamutMappings) {
      if (v != g.name) continue;
      color_map_.intent = g.intent;
      color_map_.gamut_mode = g.mode;
      return true;
    }
    return false;
  }
  // The curve constants: 4.208 has one parameter per tone-mapping function, so each constant is kept and reaches it
  // while its function is chosen.
  auto tone_constant = [&](ToneParam& field, float lo, float hi) {
    float x = 0;
    if (!parse_float(v, lo, hi, x)) return false;
    field = x;
    apply_tone_param();
    return true;
  };
  if (name == "knee_offset") return tone_constant(knee_offset_, 0.5f, 2.0f);
  if (name == "reinhard_contrast") return tone_constant(reinhard_contrast_, 0.0f, 1.0f);
  if (name == "linear_knee") return tone_constant(linear_knee_, 0.0f, 1.0f);
  if (name == "exposure") return tone_constant(exposure_, 0.0f, 10.0f);
  if (name == "tone_mapping") {
    // 4.208 declares pl_find_tone_map_function but does not export it: the list is searched instead.
    for (int i = 0; i < pl_num_tone_map_functions; ++i) {
      const pl_tone_map_function* f = pl_tone_map_functions[i];
      if (f && f->name && v == f->name) {
        color_map_.tone_mapping_function = f;
        // The parameter still holds the previous function's value at this point, so it has to be
        // worked out again for the new one.
        apply_tone_param();
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace placebo_compat
