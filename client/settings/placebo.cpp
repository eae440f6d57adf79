// The render-parameter store: libplacebo render options in the group "placebo_settings/" of pl_render_params, each in
// the text form libplacebo's option parser reads, and the two profile-store keys that go with them (preset and frame
// mixer). Every setter rebuilds the render snapshot.
#include "settings/settings.h"

namespace {
QString placebo_key(const char* key) { return QStringLiteral("placebo_settings/") + QLatin1String(key); }
}  // namespace

bool Settings::PlaceboSwitch(const char* key, const char* fallback, bool lower_case) const {
  QString text = placebo_settings_.value(placebo_key(key), QString::fromLatin1(fallback)).toString();
  if (lower_case) text = text.toLower();
  return text == QLatin1String("yes");
}

void Settings::SetPlaceboSwitch(const char* key, bool enabled) {
  placebo_settings_.setValue(placebo_key(key), enabled ? QStringLiteral("yes") : QStringLiteral("no"));
  RebuildRenderSnapshot();
}

float Settings::PlaceboDecimal(const char* key, float fallback) const {
  return placebo_settings_.value(placebo_key(key), fallback).toFloat();
}

void Settings::SetPlaceboDecimal(const char* key, float value, int decimals) {
  placebo_settings_.setValue(placebo_key(key), QString::number(static_cast<double>(value), 'f', decimals));
  RebuildRenderSnapshot();
}

int Settings::PlaceboInt(const char* key, int fallback) const {
  return placebo_settings_.value(placebo_key(key), fallback).toInt();
}

void Settings::SetPlaceboInt(const char* key, int value) {
  placebo_settings_.setValue(placebo_key(key), value);
  RebuildRenderSnapshot();
}

template <typename E>
E Settings::PlaceboOption(const QMap<E, QString>& table, const char* key, E fallback) const {
  return LookupValue(table, placebo_settings_.value(placebo_key(key), table.value(fallback)).toString(), fallback);
}

template <typename E>
void Settings::SetPlaceboOption(const QMap<E, QString>& table, const char* key, E value) {
  placebo_settings_.setValue(placebo_key(key), table.value(value));
  RebuildRenderSnapshot();
}

template <typename E>
E Settings::PlaceboPresetOption(const QMap<E, QString>& table, const char* key, E fallback) const {
  const QString text = placebo_settings_.value(placebo_key(key)).toString();
  if (text.isEmpty()) return fallback;
  return LookupValue(table, text, fallback);
}

template <typename E>
void Settings::SetPlaceboPresetOption(const QMap<E, QString>& table, const char* key, E value) {
  const QString text = table.value(value);
  // Custom is never stored: the key is removed.
  if (text.isEmpty())
    placebo_settings_.remove(placebo_key(key));
  else
    placebo_settings_.setValue(placebo_key(key), text);
  RebuildRenderSnapshot();
}

PlaceboPreset Settings::GetPlaceboPreset() const {
  const QString text = settings_.value("settings/placebo_preset", placebo_preset_values.value(HighQuality)).toString();
  return LookupValue(placebo_preset_values, text, HighQuality);
}

void Settings::SetPlaceboPreset(PlaceboPreset preset) {
  settings_.setValue("settings/placebo_preset", placebo_preset_values.value(preset));
  RebuildRenderSnapshot();
}

PlaceboFrameMixer Settings::GetPlaceboFrameMixer() const {
  const QString text = settings_.value(frame_mixer_key, placebo_frame_mixer_values.value(FrameMixerNone)).toString();
  return placebo_frame_mixer_lookup.value(text.toLower(), FrameMixerNone);
}

void Settings::SetPlaceboFrameMixer(PlaceboFrameMixer mixer) {
  settings_.setValue(frame_mixer_key, placebo_frame_mixer_values.value(mixer));
  RebuildRenderSnapshot();
}

PlaceboDeinterlacePreset Settings::GetPlaceboDeinterlacePreset() const {
  return placebo_deinterlace_preset_lookup.value(GetPlaceboDeinterlacePresetValue(), DeinterlaceDefault);
}

void Settings::SetPlaceboDeinterlacePreset(PlaceboDeinterlacePreset preset) {
  placebo_settings_.setValue(placebo_key("deinterlace_preset"), placebo_deinterlace_preset_values.value(preset));
  RebuildRenderSnapshot();
}

QString Settings::GetPlaceboDeinterlacePresetValue() const {
  return placebo_settings_.value(placebo_key("deinterlace_preset"), QStringLiteral("default")).toString();
}

PlaceboDeinterlaceAlgorithm Settings::GetPlaceboDeinterlaceAlgorithm() const {
  return placebo_deinterlace_algo_lookup.value(GetPlaceboDeinterlaceAlgorithmValue(), Yadif);
}

void Settings::SetPlaceboDeinterlaceAlgorithm(PlaceboDeinterlaceAlgorithm algorithm) {
  placebo_settings_.setValue(placebo_key("deinterlace_algo"), placebo_deinterlace_algo_values.value(algorithm));
  RebuildRenderSnapshot();
}

QString Settings::GetPlaceboDeinterlaceAlgorithmValue() const {
  return placebo_settings_.value(placebo_key("deinterlace_algo"), QStringLiteral("yadif")).toString();
}

QMap<QString, QString> Settings::GetPlaceboValues() {
  QMap<QString, QString> values;
  placebo_settings_.beginGroup("placebo_settings");
  QStringList keys = placebo_settings_.allKeys();
  keys.removeOne(QStringLiteral("version"));
  for (const QString& key : keys) values.insert(key, placebo_settings_.value(key).toString());
  placebo_settings_.endGroup();
  return values;
}

PlaceboUpscaler Settings::GetPlaceboUpscaler() const { return PlaceboOption(placebo_upscaler_values, "upscaler", EwaLanczosSharp); }
void Settings::SetPlaceboUpscaler(PlaceboUpscaler value) { SetPlaceboOption(placebo_upscaler_values, "upscaler", value); }
PlaceboUpscaler Settings::GetPlaceboPlaneUpscaler() const { return PlaceboOption(placebo_upscaler_values, "plane_upscaler", UpscalerNone); }
void Settings::SetPlaceboPlaneUpscaler(PlaceboUpscaler value) { SetPlaceboOption(placebo_upscaler_values, "plane_upscaler", value); }
PlaceboDownscaler Settings::GetPlaceboDownscaler() const { return PlaceboOption(placebo_downscaler_values, "downscaler", Hermite); }
void Settings::SetPlaceboDownscaler(PlaceboDownscaler value) { SetPlaceboOption(placebo_downscaler_values, "downscaler", value); }
PlaceboDownscaler Settings::GetPlaceboPlaneDownscaler() const { return PlaceboOption(placebo_downscaler_values, "plane_downscaler", DownscalerNone); }
void Settings::SetPlaceboPlaneDownscaler(PlaceboDownscaler value) { SetPlaceboOption(placebo_downscaler_values, "plane_downscaler", value); }
float Settings::GetPlaceboAntiringingStrength() const { return PlaceboDecimal("antiringing_strength", 0.0f); }
void Settings::SetPlaceboAntiringingStrength(float value) { SetPlaceboDecimal("antiringing_strength", value, 2); }
bool Settings::GetPlaceboDeinterlaceEnabled() const { return PlaceboSwitch("deinterlace", "no", true); }
void Settings::SetPlaceboDeinterlaceEnabled(bool enabled) { SetPlaceboSwitch("deinterlace", enabled); }
bool Settings::GetPlaceboDeinterlaceSkipSpatial() const { return PlaceboSwitch("deinterlace_skip_spatial", "no", true); }
void Settings::SetPlaceboDeinterlaceSkipSpatial(bool enabled) { SetPlaceboSwitch("deinterlace_skip_spatial", enabled); }
bool Settings::GetPlaceboDebandEnabled() const { return PlaceboSwitch("deband", "yes", false); }
void Settings::SetPlaceboDebandEnabled(bool enabled) { SetPlaceboSwitch("deband", enabled); }
PlaceboDebandPreset Settings::GetPlaceboDebandPreset() const { return PlaceboPresetOption(placebo_deband_preset_values, "deband_preset", DebandCustom); }
void Settings::SetPlaceboDebandPreset(PlaceboDebandPreset value) { SetPlaceboPresetOption(placebo_deband_preset_values, "deband_preset", value); }
int Settings::GetPlaceboDebandIterations() const { return PlaceboInt("deband_iterations", 1); }
void Settings::SetPlaceboDebandIterations(int value) { SetPlaceboInt("deband_iterations", value); }
float Settings::GetPlaceboDebandThreshold() const { return PlaceboDecimal("deband_threshold", 3.0f); }
void Settings::SetPlaceboDebandThreshold(float value) { SetPlaceboDecimal("deband_threshold", value, 1); }
float Settings::GetPlaceboDebandRadius() const { return PlaceboDecimal("deband_radius", 16.0f); }
void Settings::SetPlaceboDebandRadius(float value) { SetPlaceboDecimal("deband_radius", value, 1); }
float Settings::GetPlaceboDebandGrain() const { return PlaceboDecimal("deband_grain", 4.0f); }
void Settings::SetPlaceboDebandGrain(float value) { SetPlaceboDecimal("deband_grain", value, 1); }
bool Settings::GetPlaceboSigmoidEnabled() const { return PlaceboSwitch("sigmoid", "yes", false); }
void Settings::SetPlaceboSigmoidEnabled(bool enabled) { SetPlaceboSwitch("sigmoid", enabled); }
PlaceboSigmoidPreset Settings::GetPlaceboSigmoidPreset() const { return PlaceboPresetOption(placebo_sigmoid_preset_values, "sigmoid_preset", SigmoidCustom); }
void Settings::SetPlaceboSigmoidPreset(PlaceboSigmoidPreset value) { SetPlaceboPresetOption(placebo_sigmoid_preset_values, "sigmoid_preset", value); }
float Settings::GetPlaceboSigmoidCenter() const { return PlaceboDecimal("sigmoid_center", 0.75f); }
void Settings::SetPlaceboSigmoidCenter(float value) { SetPlaceboDecimal("sigmoid_center", value, 2); }
float Settings::GetPlaceboSigmoidSlope() const { return PlaceboDecimal("sigmoid_slope", 6.5f); }
void Settings::SetPlaceboSigmoidSlope(float value) { SetPlaceboDecimal("sigmoid_slope", value, 1); }
bool Settings::GetPlaceboColorAdjustmentEnabled() const { return PlaceboSwitch("color_adjustment", "yes", false); }
void Settings::SetPlaceboColorAdjustmentEnabled(bool enabled) { SetPlaceboSwitch("color_adjustment", enabled); }
PlaceboColorAdjustmentPreset Settings::GetPlaceboColorAdjustmentPreset() const { return PlaceboPresetOption(placebo_color_adjustment_preset_values, "color_adjustment_preset", ColorAdjustmentCustom); }
void Settings::SetPlaceboColorAdjustmentPreset(PlaceboColorAdjustmentPreset value) { SetPlaceboPresetOption(placebo_color_adjustment_preset_values, "color_adjustment_preset", value); }
float Settings::GetPlaceboColorAdjustmentBrightness() const { return PlaceboDecimal("brightness", 0.0f); }
void Settings::SetPlaceboColorAdjustmentBrightness(float value) { SetPlaceboDecimal("brightness", value, 2); }
float Settings::GetPlaceboColorAdjustmentContrast() const { return PlaceboDecimal("contrast", 1.0f); }
void Settings::SetPlaceboColorAdjustmentContrast(float value) { SetPlaceboDecimal("contrast", value, 1); }
float Settings::GetPlaceboColorAdjustmentSaturation() const { return PlaceboDecimal("saturation", 1.0f); }
void Settings::SetPlaceboColorAdjustmentSaturation(float value) { SetPlaceboDecimal("saturation", value, 2); }
float Settings::GetPlaceboColorAdjustmentHue() const { return PlaceboDecimal("hue", 0.0f); }
void Settings::SetPlaceboColorAdjustmentHue(float value) { SetPlaceboDecimal("hue", value, 2); }
float Settings::GetPlaceboColorAdjustmentGamma() const { return PlaceboDecimal("gamma", 1.0f); }
void Settings::SetPlaceboColorAdjustmentGamma(float value) { SetPlaceboDecimal("gamma", value, 1); }
float Settings::GetPlaceboColorAdjustmentTemperature() const { return PlaceboDecimal("temperature", 0.0f); }
void Settings::SetPlaceboColorAdjustmentTemperature(float value) { SetPlaceboDecimal("temperature", value, 3); }
bool Settings::GetPlaceboPeakDetectionEnabled() const { return PlaceboSwitch("peak_detect", "yes", false); }
void Settings::SetPlaceboPeakDetectionEnabled(bool enabled) { SetPlaceboSwitch("peak_detect", enabled); }
PlaceboPeakDetectionPreset Settings::GetPlaceboPeakDetectionPreset() const { return PlaceboPresetOption(placebo_peak_detection_preset_values, "peak_detect_preset", PeakDetectionCustom); }
void Settings::SetPlaceboPeakDetectionPreset(PlaceboPeakDetectionPreset value) { SetPlaceboPresetOption(placebo_peak_detection_preset_values, "peak_detect_preset", value); }
float Settings::GetPlaceboPeakDetectionPeakSmoothingPeriod() const { return PlaceboDecimal("peak_smoothing_period", 20.0f); }
void Settings::SetPlaceboPeakDetectionPeakSmoothingPeriod(float value) { SetPlaceboDecimal("peak_smoothing_period", value, 1); }
float Settings::GetPlaceboPeakDetectionSceneThresholdLow() const { return PlaceboDecimal("scene_threshold_low", 1.0f); }
void Settings::SetPlaceboPeakDetectionSceneThresholdLow(float value) { SetPlaceboDecimal("scene_threshold_low", value, 1); }
float Settings::GetPlaceboPeakDetectionSceneThresholdHigh() const { return PlaceboDecimal("scene_threshold_high", 3.0f); }
void Settings::SetPlaceboPeakDetectionSceneThresholdHigh(float value) { SetPlaceboDecimal("scene_threshold_high", value, 1); }
float Settings::GetPlaceboPeakDetectionPeakPercentile() const { return PlaceboDecimal("peak_percentile", 100.0f); }
void Settings::SetPlaceboPeakDetectionPeakPercentile(float value) { SetPlaceboDecimal("peak_percentile", value, 3); }
float Settings::GetPlaceboPeakDetectionBlackCutoff() const { return PlaceboDecimal("black_cutoff", 1.0f); }
void Settings::SetPlaceboPeakDetectionBlackCutoff(float value) { SetPlaceboDecimal("black_cutoff", value, 1); }
bool Settings::GetPlaceboPeakDetectionAllowDelayedPeak() const { return PlaceboSwitch("allow_delayed_peak", "no", false); }
void Settings::SetPlaceboPeakDetectionAllowDelayedPeak(bool enabled) { SetPlaceboSwitch("allow_delayed_peak", enabled); }
bool Settings::GetPlaceboColorMappingEnabled() const { return PlaceboSwitch("color_map", "yes", false); }
void Settings::SetPlaceboColorMappingEnabled(bool enabled) { SetPlaceboSwitch("color_map", enabled); }
PlaceboColorMappingPreset Settings::GetPlaceboColorMappingPreset() const { return PlaceboPresetOption(placebo_color_mapping_preset_values, "color_map_preset", ColorMappingCustom); }
void Settings::SetPlaceboColorMappingPreset(PlaceboColorMappingPreset value) { SetPlaceboPresetOption(placebo_color_mapping_preset_values, "color_map_preset", value); }
PlaceboGamutMappingFunction Settings::GetPlaceboGamutMappingFunction() const { return PlaceboOption(placebo_gamut_mapping_function_values, "gamut_mapping", Perceptual); }
void Settings::SetPlaceboGamutMappingFunction(PlaceboGamutMappingFunction value) { SetPlaceboOption(placebo_gamut_mapping_function_values, "gamut_mapping", value); }
float Settings::GetPlaceboGamutMappingPerceptualDeadzone() const { return PlaceboDecimal("perceptual_deadzone", 0.3f); }
void Settings::SetPlaceboGamutMappingPerceptualDeadzone(float value) { SetPlaceboDecimal("perceptual_deadzone", value, 2); }
float Settings::GetPlaceboGamutMappingPerceptualStrength() const { return PlaceboDecimal("perceptual_strength", 0.8f); }
void Settings::SetPlaceboGamutMappingPerceptualStrength(float value) { SetPlaceboDecimal("perceptual_strength", value, 2); }
float Settings::GetPlaceboGamutMappingColorimetricGamma() const { return PlaceboDecimal("colorimetric_gamma", 1.8f); }
void Settings::SetPlaceboGamutMappingColorimetricGamma(float value) { SetPlaceboDecimal("colorimetric_gamma", value, 2); }
float Settings::GetPlaceboGamutMappingSoftClipKnee() const { return PlaceboDecimal("softclip_knee", 0.7f); }
void Settings::SetPlaceboGamutMappingSoftClipKnee(float value) { SetPlaceboDecimal("softclip_knee", value, 2); }
float Settings::GetPlaceboGamutMappingSoftClipDesat() const { return PlaceboDecimal("softclip_desat", 0.35f); }
void Settings::SetPlaceboGamutMappingSoftClipDesat(float value) { SetPlaceboDecimal("softclip_desat", value, 2); }
int Settings::GetPlaceboGamutMappingLut3dSizeI() const { return PlaceboInt("lut3d_size_I", 48); }
void Settings::SetPlaceboGamutMappingLut3dSizeI(int value) { SetPlaceboInt("lut3d_size_I", value); }
int Settings::GetPlaceboGamutMappingLut3dSizeC() const { return PlaceboInt("lut3d_size_C", 32); }
void Settings::SetPlaceboGamutMappingLut3dSizeC(int value) { SetPlaceboInt("lut3d_size_C", value); }
int Settings::GetPlaceboGamutMappingLut3dSizeH() const { return PlaceboInt("lut3d_size_h", 256); }
void Settings::SetPlaceboGamutMappingLut3dSizeH(int value) { SetPlaceboInt("lut3d_size_h", value); }
bool Settings::GetPlaceboGamutMappingLut3dTricubicEnabled() const { return PlaceboSwitch("lut3d_tricubic", "no", false); }
void Settings::SetPlaceboGamutMappingLut3dTricubicEnabled(bool enabled) { SetPlaceboSwitch("lut3d_tricubic", enabled); }
bool Settings::GetPlaceboGamutMappingGamutExpansionEnabled() const { return PlaceboSwitch("gamut_expansion", "no", false); }
void Settings::SetPlaceboGamutMappingGamutExpansionEnabled(bool enabled) { SetPlaceboSwitch("gamut_expansion", enabled); }
PlaceboToneMappingFunction Settings::GetPlaceboToneMappingFunction() const { return PlaceboOption(placebo_tone_mapping_function_values, "tone_mapping", Spline); }
void Settings::SetPlaceboToneMappingFunction(PlaceboToneMappingFunction value) { SetPlaceboOption(placebo_tone_mapping_function_values, "tone_mapping", value); }
float Settings::GetPlaceboToneMappingKneeAdaptation() const { return PlaceboDecimal("knee_adaptation", 0.4f); }
void Settings::SetPlaceboToneMappingKneeAdaptation(float value) { SetPlaceboDecimal("knee_adaptation", value, 2); }
float Settings::GetPlaceboToneMappingKneeMinimum() const { return PlaceboDecimal("knee_minimum", 0.1f); }
void Settings::SetPlaceboToneMappingKneeMinimum(float value) { SetPlaceboDecimal("knee_minimum", value, 2); }
float Settings::GetPlaceboToneMappingKneeMaximum() const { return PlaceboDecimal("knee_maximum", 0.8f); }
void Settings::SetPlaceboToneMappingKneeMaximum(float value) { SetPlaceboDecimal("knee_maximum", value, 2); }
float Settings::GetPlaceboToneMappingKneeDefault() const { return PlaceboDecimal("knee_default", 0.4f); }
void Settings::SetPlaceboToneMappingKneeDefault(float value) { SetPlaceboDecimal("knee_default", value, 2); }
float Settings::GetPlaceboToneMappingKneeOffset() const { return PlaceboDecimal("knee_offset", 1.0f); }
void Settings::SetPlaceboToneMappingKneeOffset(float value) { SetPlaceboDecimal("knee_offset", value, 2); }
float Settings::GetPlaceboToneMappingSlopeTuning() const { return PlaceboDecimal("slope_tuning", 1.5f); }
void Settings::SetPlaceboToneMappingSlopeTuning(float value) { SetPlaceboDecimal("slope_tuning", value, 1); }
float Settings::GetPlaceboToneMappingSlopeOffset() const { return PlaceboDecimal("slope_offset", 0.2f); }
void Settings::SetPlaceboToneMappingSlopeOffset(float value) { SetPlaceboDecimal("slope_offset", value, 2); }
float Settings::GetPlaceboToneMappingSplineContrast() const { return PlaceboDecimal("spline_contrast", 0.5f); }
void Settings::SetPlaceboToneMappingSplineContrast(float value) { SetPlaceboDecimal("spline_contrast", value, 2); }
float Settings::GetPlaceboToneMappingReinhardContrast() const { return PlaceboDecimal("reinhard_contrast", 0.5f); }
void Settings::SetPlaceboToneMappingReinhardContrast(float value) { SetPlaceboDecimal("reinhard_contrast", value, 2); }
float Settings::GetPlaceboToneMappingLinearKnee() const { return PlaceboDecimal("linear_knee", 0.3f); }
void Settings::SetPlaceboToneMappingLinearKnee(float value) { SetPlaceboDecimal("linear_knee", value, 2); }
float Settings::GetPlaceboToneMappingExposure() const { return PlaceboDecimal("exposure", 1.0f); }
void Settings::SetPlaceboToneMappingExposure(float value) { SetPlaceboDecimal("exposure", value, 1); }
bool Settings::GetPlaceboToneMappingInverseToneMappingEnabled() const { return PlaceboSwitch("inverse_tone_mapping", "no", false); }
void Settings::SetPlaceboToneMappingInverseToneMappingEnabled(bool enabled) { SetPlaceboSwitch("inverse_tone_mapping", enabled); }
PlaceboToneMappingMetadata Settings::GetPlaceboToneMappingMetadata() const { return PlaceboOption(placebo_tone_mapping_metadata_values, "tone_map_metadata", MetadataAny); }
void Settings::SetPlaceboToneMappingMetadata(PlaceboToneMappingMetadata value) { SetPlaceboOption(placebo_tone_mapping_metadata_values, "tone_map_metadata", value); }
int Settings::GetPlaceboToneMappingToneLutSize() const { return PlaceboInt("tone_lut_size", 256); }
void Settings::SetPlaceboToneMappingToneLutSize(int value) { SetPlaceboInt("tone_lut_size", value); }
float Settings::GetPlaceboToneMappingContrastRecovery() const { return PlaceboDecimal("contrast_recovery", 0.0f); }
void Settings::SetPlaceboToneMappingContrastRecovery(float value) { SetPlaceboDecimal("contrast_recovery", value, 2); }
float Settings::GetPlaceboToneMappingContrastSmoothness() const { return PlaceboDecimal("contrast_smoothness", 3.5f); }
void Settings::SetPlaceboToneMappingContrastSmoothness(float value) { SetPlaceboDecimal("contrast_smoothness", value, 1); }
