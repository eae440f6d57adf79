#include "settings/enums.h"

#include <QFile>

const QMap<RovendVideoResolutionPreset, QString> resolutions = {
    {ROVEND_VIDEO_RESOLUTION_PRESET_360p, "360p"},
    {ROVEND_VIDEO_RESOLUTION_PRESET_540p, "540p"},
    {ROVEND_VIDEO_RESOLUTION_PRESET_720p, "720p"},
    {ROVEND_VIDEO_RESOLUTION_PRESET_1080p, "1080p"},
};

const QMap<RovendVideoFPSPreset, int> fps_values = {
    {ROVEND_VIDEO_FPS_PRESET_30, 30},
    {ROVEND_VIDEO_FPS_PRESET_60, 60},
};

const QMap<RovendCodec, QString> codecs = {
    {ROVEND_CODEC_H264, "h264"},
    {ROVEND_CODEC_H265, "h265"},
    {ROVEND_CODEC_H265_HDR, "h265_hdr"},
};

const QMap<Decoder, QString> decoder_values = {{Decoder::Ffmpeg, "ffmpeg"}, {Decoder::Pi, "pi"}};

const QMap<RenderBackend, QString> render_backend_values = {{RenderBackend::Vulkan, "vulkan"},
                                                            {RenderBackend::OpenGL, "opengl"}};

const QMap<WindowType, QString> window_type_values = {
    {WindowType::SelectedResolution, "Selected Resolution"},
    {WindowType::CustomResolution, "Custom Resolution"},
    {WindowType::AdjustManually, "Adjust Manually"},
    {WindowType::Fullscreen, "Fullscreen"},
    {WindowType::Zoom, "Zoom"},
    {WindowType::Stretch, "Stretch"},
};

const QMap<DisconnectAction, QString> disconnect_action_values = {
    {DisconnectAction::Nothing, "nothing"}, {DisconnectAction::Sleep, "sleep"}, {DisconnectAction::Ask, "ask"}};

const QMap<SuspendAction, QString> suspend_action_values = {{SuspendAction::Nothing, "nothing"},
                                                            {SuspendAction::Sleep, "sleep"}};

const QMap<RumbleHapticsIntensity, QString> intensities = {
    {RumbleHapticsIntensity::Off, "Off"},       {RumbleHapticsIntensity::VeryWeak, "Very weak"},
    {RumbleHapticsIntensity::Weak, "Weak"},     {RumbleHapticsIntensity::Normal, "Normal"},
    {RumbleHapticsIntensity::Strong, "Strong"}, {RumbleHapticsIntensity::VeryStrong, "Very Strong"},
};

const QMap<PlaceboPreset, QString> placebo_preset_values = {
    {Fast, "fast"},
    {Default, "default"},
    {HighQuality, "high_quality"},
    {HighQualitySpatial, "high_quality_spatial"},
    {HighQualityAdvancedSpatial, "high_quality_advanced_spatial"},
    {Custom, "custom"},
};

const QMap<PlaceboUpscaler, QString> placebo_upscaler_values = {
    {UpscalerNone, "none"},
    {Nearest, "nearest"},
    {UpscalerBilinear, "bilinear"},
    {Oversample, "oversample"},
    {UpscalerBicubic, "bicubic"},
    {UpscalerGaussian, "gaussian"},
    {UpscalerCatmullRom, "catmull_rom"},
    {UpscalerLanczos, "lanczos"},
    {EwaLanczos, "ewa_lanczos"},
    {EwaLanczosSharp, "ewa_lanczossharp"},
    {EwaLanczos4Sharpest, "ewa_lanczos4sharpest"},
    {Fsr, "fsr"},
    {Fsrcnnx8, "fsrcnnx_x2_8_0_4_1"},
    {Fsrcnnx16, "fsrcnnx_x2_16_0_4_1"},
};

const QMap<PlaceboDownscaler, QString> placebo_downscaler_values = {
    {DownscalerNone, "none"},         {Box, "box"},
    {Hermite, "hermite"},             {DownscalerBilinear, "bilinear"},
    {DownscalerBicubic, "bicubic"},   {DownscalerGaussian, "gaussian"},
    {DownscalerCatmullRom, "catmull_rom"}, {Mitchell, "mitchell"},
    {DownscalerLanczos, "lanczos"},
};

const QMap<PlaceboFrameMixer, QString> placebo_frame_mixer_values = {
    {FrameMixerNone, "none"},     {FrameMixerOversample, "oversample"}, {FrameMixerHermite, "hermite"},
    {FrameMixerLinear, "linear"}, {FrameMixerCubic, "cubic"},
};

const QMap<QString, PlaceboFrameMixer> placebo_frame_mixer_lookup = {
    {"none", FrameMixerNone},     {"oversample", FrameMixerOversample}, {"hermite", FrameMixerHermite},
    {"linear", FrameMixerLinear}, {"cubic", FrameMixerCubic},
};

const QMap<PlaceboDeinterlacePreset, QString> placebo_deinterlace_preset_values = {{DeinterlaceDefault, "default"}};
const QMap<QString, PlaceboDeinterlacePreset> placebo_deinterlace_preset_lookup = {{"default", DeinterlaceDefault}};

const QMap<PlaceboDeinterlaceAlgorithm, QString> placebo_deinterlace_algo_values = {
    {Weave, "weave"}, {Bob, "bob"}, {Yadif, "yadif"}, {Bwdif, "bwdif"}};
const QMap<QString, PlaceboDeinterlaceAlgorithm> placebo_deinterlace_algo_lookup = {
    {"weave", Weave}, {"bob", Bob}, {"yadif", Yadif}, {"bwdif", Bwdif}};

const QMap<PlaceboDebandPreset, QString> placebo_deband_preset_values = {{DebandCustom, ""}, {DebandDefault, "default"}};
const QMap<PlaceboSigmoidPreset, QString> placebo_sigmoid_preset_values = {{SigmoidCustom, ""},
                                                                           {SigmoidDefault, "default"}};
const QMap<PlaceboColorAdjustmentPreset, QString> placebo_color_adjustment_preset_values = {
    {ColorAdjustmentCustom, ""}, {ColorAdjustmentNeutral, "neutral"}};
const QMap<PlaceboPeakDetectionPreset, QString> placebo_peak_detection_preset_values = {
    {PeakDetectionCustom, ""}, {PeakDetectionDefault, "default"}, {PeakDetectionHighQuality, "high_quality"}};
const QMap<PlaceboColorMappingPreset, QString> placebo_color_mapping_preset_values = {
    {ColorMappingCustom, ""}, {ColorMappingDefault, "default"}, {ColorMappingHighQuality, "high_quality"}};

const QMap<PlaceboGamutMappingFunction, QString> placebo_gamut_mapping_function_values = {
    {GamutClip, "clip"},       {Perceptual, "perceptual"}, {GamutSoftClip, "softclip"}, {Relative, "relative"},
    {Saturation, "saturation"}, {Absolute, "absolute"},    {Desaturate, "desaturate"},  {Darken, "darken"},
    {Highlight, "highlight"},  {GamutLinear, "linear"},
};

const QMap<PlaceboToneMappingFunction, QString> placebo_tone_mapping_function_values = {
    {ToneClip, "clip"},     {Spline, "spline"},   {St2094_40, "st2094-40"}, {St2094_10, "st2094-10"},
    {Bt2390, "bt2390"},     {Bt2446a, "bt2446a"}, {Reinhard, "reinhard"},   {Mobius, "mobius"},
    {Hable, "hable"},       {Gamma, "gamma"},     {ToneLinear, "linear"},   {LinearLight, "linearlight"},
};

const QMap<PlaceboToneMappingMetadata, QString> placebo_tone_mapping_metadata_values = {
    {MetadataAny, "any"}, {MetadataNone, "none"}, {Hdr10, "hdr10"}, {Hdr10Plus, "hdr10plus"}, {CieY, "cie_y"}};

const QString frame_mixer_key = QStringLiteral("settings/placebo_frame_mixer");

const char* SpatialShaderResource(int hook) {
  static const char* const kShaders[3] = {":/shaders/FSR.glsl", ":/shaders/FSRCNNX_x2_8-0-4-1.glsl",
                                          ":/shaders/FSRCNNX_x2_16-0-4-1.glsl"};
  return hook >= 0 && hook < 3 ? kShaders[hook] : nullptr;
}

bool SpatialShaderAvailable(int hook) {
  const char* path = SpatialShaderResource(hook);
  return path && QFile::exists(QString::fromLatin1(path));
}

QList<int> UnavailableUpscalers() {
  QList<int> out;
  // FSR is the small-scale fallback of both FSRCNNX entries.
  if (!SpatialShaderAvailable(0)) out << Fsr;
  if (!SpatialShaderAvailable(0) || !SpatialShaderAvailable(1)) out << Fsrcnnx8;
  if (!SpatialShaderAvailable(0) || !SpatialShaderAvailable(2)) out << Fsrcnnx16;
  return out;
}

QList<int> UnavailableVideoPresets() {
  QList<int> out;
  if (!SpatialShaderAvailable(0) || !SpatialShaderAvailable(1)) out << 3;
  if (!SpatialShaderAvailable(0) || !SpatialShaderAvailable(2)) out << 4;
  return out;
}
