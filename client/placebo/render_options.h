// The custom render parameters as a set of named options over 4.208's `pl_render_params` and its parameter structs,
// taking libplacebo's option names and value syntax (4.208 has no option parser of its own).
//
// Switches take "yes"/"y"/"on"/"true"/"enabled" or "no"/"n"/"off"/"false"/"disabled"; numbers are decimal text
// within the option's range; scalers name one of 4.208's filter presets, "box", "oversample", "hermite" or "none"
// (the newer names ewa_lanczossharp and ewa_lanczos4sharpest are refused); "tone_mapping" names a tone-mapping function;
// a preset ("deband_preset" and the others) copies that preset into its struct and switches the struct on, "none"
// switches it off. A field set on its own is kept in the struct whether or not the struct is switched on, as
// libplacebo's own options do.
//
// What 4.208 has in another form: "gamut_mapping" names one of the mappings 4.208 makes from its rendering intent and
// out-of-gamut mode (clip, saturation, desaturate, darken, highlight); the curve constants knee_offset (bt2390),
// reinhard_contrast (reinhard), linear_knee (mobius, gamma) and exposure (linear) are the one parameter 4.208 gives
// each tone-mapping function, in force while their function is chosen, within that function's range.
//
// Names that 4.208 has no field for (black_cutoff, peak_percentile, the perceptual and soft-clip gamut constants,
// colorimetric gamma, 3D LUT sizes, gamut expansion, tone-mapping metadata, the spline's knee and slope constants,
// contrast recovery, deinterlacing) are refused like unknown names, never approximated; so are values 4.208 lacks
// ("high_quality" for peak detection and colour mapping, the other gamut mappings and tone-mapping functions).
#pragma once

#include <libplacebo/renderer.h>

#include <optional>
#include <string_view>

namespace placebo_compat {

class RenderOptions {
 public:
  RenderOptions();
  RenderOptions(const RenderOptions&) = delete;
  RenderOptions& operator=(const RenderOptions&) = delete;

  // Starts again from `base`; the structs it points to are copied, so the result no longer depends on `base`.
  void reset(const pl_render_params& base);
  // Applies one option; false (and nothing changes) for a name without a 4.208 field or a value it can't take.
  bool set(std::string_view name, std::string_view value);
  // The parameters; their struct pointers point into this object (valid until the next reset or set).
  const pl_render_params& params() const { return params_; }
  // Whether the set carries deinterlacing parameters (4.208 has none).
  bool hasDeinterlace() const { return false; }

 private:
  pl_render_params params_{};
  pl_deband_params deband_{};
  pl_sigmoid_params sigmoid_{};
  pl_color_adjustment color_adjustment_{};
  pl_peak_detect_params peak_detect_{};
  pl_color_map_params color_map_{};
  // The curve constants kept for their tone-mapping functions (none: the function's own default).
  using ToneParam = std::optional<float>;
  ToneParam knee_offset_, reinhard_contrast_, linear_knee_, exposure_;
  float base_tone_param_ = 0;  // the struct's own parameter, in force for a function without a constant
  ToneParam* tone_param_of(const pl_tone_map_function* f);
  // The struct's own parameter taken as the one in force, the kept constants dropped (a new struct).
  void take_tone_param();
  // The parameter of the chosen function: its kept constant, or the struct's own.
  void apply_tone_param();
};

// The option names of the custom parameters that 4.208 has no field for.
bool option_unsupported(std::string_view name);

}  // namespace placebo_compat
