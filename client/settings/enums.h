// Enumerated settings of the client and their stored texts. Each table maps a value to the fixed text stored for it;
// texts compare case-sensitively, letter for letter, and a text no row holds reads as the setting's default.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "rovend/common.h"
#include "rovend/session.h"

enum class Decoder { Ffmpeg = 0, Pi = 1 };
enum class RenderBackend { Vulkan = 0, OpenGL = 1 };
enum class WindowType { SelectedResolution = 0, CustomResolution = 1, AdjustManually = 2, Fullscreen = 3, Zoom = 4, Stretch = 5 };
enum class DisconnectAction { Nothing = 0, Sleep = 1, Ask = 2 };
enum class SuspendAction { Nothing = 0, Sleep = 1 };
enum class RumbleHapticsIntensity { Off = 0, VeryWeak = 1, Weak = 2, Normal = 3, Strong = 4, VeryStrong = 5 };

// libplacebo render options kept in the render-parameter store.
enum PlaceboPreset { Fast, Default, HighQuality, HighQualitySpatial, HighQualityAdvancedSpatial, Custom };
enum PlaceboUpscaler {
  UpscalerNone, Nearest, UpscalerBilinear, Oversample, UpscalerBicubic, UpscalerGaussian, UpscalerCatmullRom,
  UpscalerLanczos, EwaLanczos, EwaLanczosSharp, EwaLanczos4Sharpest, Fsr, Fsrcnnx8, Fsrcnnx16
};
enum PlaceboDownscaler {
  DownscalerNone, Box, Hermite, DownscalerBilinear, DownscalerBicubic, DownscalerGaussian, DownscalerCatmullRom,
  Mitchell, DownscalerLanczos
};
enum PlaceboFrameMixer { FrameMixerNone, FrameMixerOversample, FrameMixerHermite, FrameMixerLinear, FrameMixerCubic };
enum PlaceboDeinterlacePreset { DeinterlaceDefault };
enum PlaceboDeinterlaceAlgorithm { Weave, Bob, Yadif, Bwdif };
enum PlaceboDebandPreset { DebandCustom, DebandDefault };
enum PlaceboSigmoidPreset { SigmoidCustom, SigmoidDefault };
enum PlaceboColorAdjustmentPreset { ColorAdjustmentCustom, ColorAdjustmentNeutral };
enum PlaceboPeakDetectionPreset { PeakDetectionCustom, PeakDetectionDefault, PeakDetectionHighQuality };
enum PlaceboColorMappingPreset { ColorMappingCustom, ColorMappingDefault, ColorMappingHighQuality };
enum PlaceboGamutMappingFunction {
  GamutClip, Perceptual, GamutSoftClip, Relative, Saturation, Absolute, Desaturate, Darken, Highlight, GamutLinear
};
enum PlaceboToneMappingFunction {
  ToneClip, Spline, St2094_40, St2094_10, Bt2390, Bt2446a, Reinhard, Mobius, Hable, Gamma, ToneLinear, LinearLight
};
enum PlaceboToneMappingMetadata { MetadataAny, MetadataNone, Hdr10, Hdr10Plus, CieY };

extern const QMap<RovendVideoResolutionPreset, QString> resolutions;
extern const QMap<RovendVideoFPSPreset, int> fps_values;
extern const QMap<RovendCodec, QString> codecs;
extern const QMap<Decoder, QString> decoder_values;
extern const QMap<RenderBackend, QString> render_backend_values;
extern const QMap<WindowType, QString> window_type_values;
extern const QMap<DisconnectAction, QString> disconnect_action_values;
extern const QMap<SuspendAction, QString> suspend_action_values;
extern const QMap<RumbleHapticsIntensity, QString> intensities;

extern const QMap<PlaceboPreset, QString> placebo_preset_values;
extern const QMap<PlaceboUpscaler, QString> placebo_upscaler_values;
extern const QMap<PlaceboDownscaler, QString> placebo_downscaler_values;
extern const QMap<PlaceboFrameMixer, QString> placebo_frame_mixer_values;
extern const QMap<QString, PlaceboFrameMixer> placebo_frame_mixer_lookup;
extern const QMap<PlaceboDeinterlacePreset, QString> placebo_deinterlace_preset_values;
extern const QMap<QString, PlaceboDeinterlacePreset> placebo_deinterlace_preset_lookup;
extern const QMap<PlaceboDeinterlaceAlgorithm, QString> placebo_deinterlace_algo_values;
extern const QMap<QString, PlaceboDeinterlaceAlgorithm> placebo_deinterlace_algo_lookup;
extern const QMap<PlaceboDebandPreset, QString> placebo_deband_preset_values;
extern const QMap<PlaceboSigmoidPreset, QString> placebo_sigmoid_preset_values;
extern const QMap<PlaceboColorAdjustmentPreset, QString> placebo_color_adjustment_preset_values;
extern const QMap<PlaceboPeakDetectionPreset, QString> placebo_peak_detection_preset_values;
extern const QMap<PlaceboColorMappingPreset, QString> placebo_color_mapping_preset_values;
extern const QMap<PlaceboGamutMappingFunction, QString> placebo_gamut_mapping_function_values;
extern const QMap<PlaceboToneMappingFunction, QString> placebo_tone_mapping_function_values;
extern const QMap<PlaceboToneMappingMetadata, QString> placebo_tone_mapping_metadata_values;

// The profile-store key of the frame mixer.
extern const QString frame_mixer_key;

// The first value, in ascending order, whose text equals `text` exactly; `fallback` when none does.
template <typename E>
E LookupValue(const QMap<E, QString>& table, const QString& text, E fallback) {
  for (auto it = table.cbegin(); it != table.cend(); ++it)
    if (it.value() == text) return it.key();
  return fallback;
}

// The program's spatial upscaler shaders (0 FSR, 1 FSRCNNX x2 8-0-4-1, 2 FSRCNNX x2 16-0-4-1) as resource paths, and
// whether this build carries each. The upscaler entries and render presets that need a missing one are unavailable.
const char* SpatialShaderResource(int hook);
bool SpatialShaderAvailable(int hook);
// The upscaler values (Fsr, Fsrcnnx8, Fsrcnnx16) and the render presets (3 high quality with spatial upscaling, 4 with
// advanced spatial upscaling) whose shaders this build lacks.
QList<int> UnavailableUpscalers();
QList<int> UnavailableVideoPresets();
