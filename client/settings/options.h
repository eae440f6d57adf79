// The client's option list: one row an option, from which `Settings` gets its getter and setter and `QmlSettings` its
// property (getter, setter, change signal `<qml name>Changed`, and so its place in the refresh lists, which walk the
// properties). Each list is a form of storing; a row names the option once with everything both sides need.
//
//   #define DECLARE(Name, Type, key, fallback, republish, QmlType, qml, QmlName) Type Get##Name() const;
//   ROVEND_STORE_OPTIONS(DECLARE)
//
// Options whose reading or writing is their own (conversions, validation, secrets, several keys) keep their code in
// settings.cpp, placebo.cpp and qmlsettings.cpp; those among them that QML sees without more than a cast are listed in
// ROVEND_FORWARDED_OPTIONS. moc reads the lists through qmlsettings.h, which makes its properties of them.
#pragma once

#include <type_traits>

// The argument type of the setters made from the lists: class types by reference.
template <typename T>
using OptionArg = std::conditional_t<std::is_class_v<T>, const T&, T>;

// Plain values of the profile store, read with a fallback and written as the value's own type:
//   X(Name, Type, key, fallback, republish, QmlType, qml, QmlName)
// `Settings::GetName`/`SetName` of C++ type `Type`; `republish`: a write publishes the render snapshot anew. QML sees
// property `qml` of type `QmlType` with setter `setQmlName`.
#define ROVEND_STORE_OPTIONS(X)                                                                                        \
  X(BitrateLocalPS4, unsigned int, "settings/bitrate_local_ps4", 0, false, int, bitrateLocalPS4, BitrateLocalPS4)      \
  X(BitrateRemotePS4, unsigned int, "settings/bitrate_remote_ps4", 0, false, int, bitrateRemotePS4, BitrateRemotePS4)  \
  X(BitrateLocalPS5, unsigned int, "settings/bitrate_local_ps5", 0, false, int, bitrateLocalPS5, BitrateLocalPS5)      \
  X(BitrateRemotePS5, unsigned int, "settings/bitrate_remote_ps5", 0, false, int, bitrateRemotePS5, BitrateRemotePS5)  \
  X(CustomResolutionWidth, unsigned int, "settings/custom_resolution_width", 1920, false, uint, customResolutionWidth, \
    CustomResolutionWidth)                                                                                             \
  X(CustomResolutionHeight, unsigned int, "settings/custom_resolution_length", 1080, false, uint,                      \
    customResolutionHeight, CustomResolutionHeight)                                                                    \
  X(DisplayTargetContrast, int, "settings/display_target_contrast", 0, true, int, displayTargetContrast,               \
    DisplayTargetContrast)                                                                                             \
  X(DisplayTargetPeak, int, "settings/display_target_peak", 0, true, int, displayTargetPeak, DisplayTargetPeak)        \
  X(DisplayTargetPrim, int, "settings/display_target_prim", 0, true, int, displayTargetPrim, DisplayTargetPrim)        \
  X(DisplayTargetTrc, int, "settings/display_target_trc", 0, true, int, displayTargetTrc, DisplayTargetTrc)            \
  X(WifiDroppedNotif, unsigned int, "settings/wifi_dropped_notif_percent", 3, false, uint, wifiDroppedNotif,           \
    WifiDroppedNotif)                                                                                                  \
  X(PortGuessingEnabled, bool, "settings/port_guessing_enabled", false, false, bool, portGuessingEnabled,              \
    PortGuessingEnabled)                                                                                               \
  X(PortGuessCount, int, "settings/port_guessing_count", 75, false, int, portGuessCount, PortGuessCount)               \
  X(PortGuessSocketCount, int, "settings/port_guessing_socket_count", 250, false, int, portGuessSocketCount,           \
    PortGuessSocketCount)                                                                                              \
  X(AudioVolume, int, "settings/audio_volume", 128, false, int, audioVolume, AudioVolume)                              \
  X(AudioInDevice, QString, "settings/audio_in_device", QString(), false, QString, audioInDevice, AudioInDevice)       \
  X(AudioOutDevice, QString, "settings/audio_out_device", QString(), false, QString, audioOutDevice, AudioOutDevice)   \
  X(SpeechProcessingEnabled, bool, "settings/enable_speech_processing", false, false, bool, speechProcessing,          \
    SpeechProcessing)                                                                                                  \
  X(NoiseSuppressLevel, int, "settings/noise_suppress_level", 6, false, int, noiseSuppressLevel, NoiseSuppressLevel)   \
  X(EchoSuppressLevel, int, "settings/echo_suppress_level", 30, false, int, echoSuppressLevel, EchoSuppressLevel)      \
  X(MouseTouchEnabled, bool, "settings/mouse_touch_enabled", true, false, bool, mouseTouchEnabled, MouseTouchEnabled)  \
  X(KeyboardEnabled, bool, "settings/keyboard_enabled", true, false, bool, keyboardEnabled, KeyboardEnabled)           \
  X(DpadTouchEnabled, bool, "settings/dpad_touch_enabled", true, false, bool, dpadTouchEnabled, DpadTouchEnabled)      \
  X(DpadTouchShortcut1, unsigned int, "settings/dpad_touch_shortcut1", 9, false, uint, dpadTouchShortcut1,             \
    DpadTouchShortcut1)                                                                                                \
  X(DpadTouchShortcut2, unsigned int, "settings/dpad_touch_shortcut2", 10, false, uint, dpadTouchShortcut2,            \
    DpadTouchShortcut2)                                                                                                \
  X(DpadTouchShortcut3, unsigned int, "settings/dpad_touch_shortcut3", 7, false, uint, dpadTouchShortcut3,             \
    DpadTouchShortcut3)                                                                                                \
  X(DpadTouchShortcut4, unsigned int, "settings/dpad_touch_shortcut4", 0, false, uint, dpadTouchShortcut4,             \
    DpadTouchShortcut4)                                                                                                \
  X(StreamMenuEnabled, bool, "settings/stream_menu_enabled", true, false, bool, streamMenuEnabled, StreamMenuEnabled)  \
  X(StreamMenuShortcut1, unsigned int, "settings/stream_menu_shortcut1", 9, false, uint, streamMenuShortcut1,          \
    StreamMenuShortcut1)                                                                                               \
  X(StreamMenuShortcut2, unsigned int, "settings/stream_menu_shortcut2", 10, false, uint, streamMenuShortcut2,         \
    StreamMenuShortcut2)                                                                                               \
  X(StreamMenuShortcut3, unsigned int, "settings/stream_menu_shortcut3", 11, false, uint, streamMenuShortcut3,         \
    StreamMenuShortcut3)                                                                                               \
  X(StreamMenuShortcut4, unsigned int, "settings/stream_menu_shortcut4", 12, false, uint, streamMenuShortcut4,         \
    StreamMenuShortcut4)                                                                                               \
  X(PsnAuthTokenExpiry, QString, "settings/psn_auth_token_expiry", QString(), false, QString, psnAuthTokenExpiry,      \
    PsnAuthTokenExpiry)                                                                                                \
  X(PsnAccountId, QString, "settings/psn_account_id", QString(), false, QString, psnAccountId, PsnAccountId)           \
  /* the address of the public account lookup (https only; empty: none) */                                             \
  X(PsnLookupUrl, QString, "settings/psn_lookup_url", QString(), false, QString, psnLookupUrl, PsnLookupUrl)           \
  X(RemotePlayAsk, bool, "settings/remote_play_ask", true, false, bool, remotePlayAsk, RemotePlayAsk)                  \
  X(AddSteamShortcutAsk, bool, "settings/add_steam_shortcut_ask", true, false, bool, addSteamShortcutAsk,              \
    AddSteamShortcutAsk)                                                                                               \
  X(HideCursor, bool, "settings/hide_cursor", true, false, bool, hideCursor, HideCursor)                               \
  X(AudioVideoDisabled, int, "settings/audio_video_disabled", 0, false, int, audioVideoDisabled, AudioVideoDisabled)   \
  X(LogSanitize, bool, "settings/log_sanitize", true, false, bool, logSanitize, LogSanitize)                           \
  X(VSyncEnabled, bool, "settings/vsync", false, true, bool, vSyncEnabled, VSyncEnabled)                               \
  X(SteamDeckHaptics, bool, "settings/steamdeck_haptics", false, false, bool, steamDeckHaptics, SteamDeckHaptics)      \
  X(VerticalDeck, bool, "settings/gyro_inverted", false, false, bool, verticalDeck, VerticalDeck)                      \
  X(ButtonsByPosition, bool, "settings/buttons_by_pos", false, false, bool, buttonsByPosition, ButtonsByPosition)      \
  X(StartMicUnmuted, bool, "settings/start_mic_unmuted", false, false, bool, startMicUnmuted, StartMicUnmuted)         \
  X(ShowStreamStats, bool, "settings/show_stream_stats", false, false, bool, showStreamStats, ShowStreamStats)         \
  X(StreamerMode, bool, "settings/streamer_mode", false, false, bool, streamerMode, StreamerMode)                      \
  X(HapticOverride, float, "settings/haptic_override", 1.0, false, float, hapticOverride, HapticOverride)              \
  X(FullscreenDoubleClick, bool, "settings/fullscreen_doubleclick", false, false, bool, fullscreenDoubleClick,         \
    FullscreenDoubleClick)                                                                                             \
  X(UseZeroCopy, bool, "settings/use_zero_copy", true, false, bool, useZeroCopy, UseZeroCopy)                          \
  X(VulkanDeferredSwap, bool, "settings/vulkan_deferred_swap", false, true, bool, vulkanDeferredSwap,                  \
    VulkanDeferredSwap)                                                                                                \
  X(AllowJoystickBackgroundEvents, bool, "settings/allow_joystick_background_events", true, false, bool,               \
    allowJoystickBackgroundEvents, AllowJoystickBackgroundEvents)                                                      \
  X(IDROnFECFailureEnabled, bool, "settings/idr_on_fec_failure", false, false, bool, iDROnFECFailureEnabled,           \
    IDROnFECFailureEnabled)

// Plain values of the profile store that QML does not see as such (the window's own, or a property of its own code):
//   X(Name, Type, key, fallback, republish)
#define ROVEND_INNER_STORE_OPTIONS(X)                                            \
  X(Geometry, QRect, "settings/geometry", QRect(), false)                        \
  X(StreamGeometry, QRect, "settings/stream_geometry", QRect(), false)           \
  X(VulkanStartupPending, bool, "settings/vulkan_startup_pending", false, false) \
  X(DirectFrameMapping, bool, "settings/direct_frame_mapping", true, false)

// Enumerated values of the profile store, stored as the text their table gives (enums.h); a text of no row reads as
// the fallback. QML sees an int:
//   X(Name, Enum, key, table, fallback, qml)   with setter `setName`
#define ROVEND_CHOICE_OPTIONS(X)                                                                                       \
  X(ResolutionLocalPS4, RovendVideoResolutionPreset, "settings/resolution_local_ps4", resolutions,                     \
    ROVEND_VIDEO_RESOLUTION_PRESET_720p, resolutionLocalPS4)                                                           \
  X(ResolutionRemotePS4, RovendVideoResolutionPreset, "settings/resolution_remote_ps4", resolutions,                   \
    ROVEND_VIDEO_RESOLUTION_PRESET_720p, resolutionRemotePS4)                                                          \
  X(ResolutionLocalPS5, RovendVideoResolutionPreset, "settings/resolution_local_ps5", resolutions,                     \
    ROVEND_VIDEO_RESOLUTION_PRESET_1080p, resolutionLocalPS5)                                                          \
  X(ResolutionRemotePS5, RovendVideoResolutionPreset, "settings/resolution_remote_ps5", resolutions,                   \
    ROVEND_VIDEO_RESOLUTION_PRESET_720p, resolutionRemotePS5)                                                          \
  X(WindowType, WindowType, "settings/window_type", window_type_values, WindowType::Fullscreen, windowType)            \
  X(RumbleHapticsIntensity, RumbleHapticsIntensity, "settings/rumble_haptics_intensity", intensities,                  \
    RumbleHapticsIntensity::Normal, rumbleHapticsIntensity)                                                            \
  X(DisconnectAction, DisconnectAction, "settings/disconnect_action", disconnect_action_values, DisconnectAction::Ask, \
    disconnectAction)                                                                                                  \
  X(SuspendAction, SuspendAction, "settings/suspend_action", suspend_action_values, SuspendAction::Nothing,            \
    suspendAction)

// Render parameters in the render-parameter store ("placebo_settings/<key>"); every write publishes the render
// snapshot, and QML's setter emits `placeboChanged` after the property's own signal. Setters are `setName`.
//
// Switches, stored "yes"/"no"; `lower_case`: the stored text is compared in lower case. QML sees a bool:
//   X(Name, qml, key, fallback text, lower_case)
#define ROVEND_PLACEBO_SWITCHES(X)                                                                                    \
  X(PlaceboDeinterlaceEnabled, placeboDeinterlaceEnabled, "deinterlace", "no", true)                                  \
  X(PlaceboDeinterlaceSkipSpatial, placeboDeinterlaceSkipSpatial, "deinterlace_skip_spatial", "no", true)             \
  X(PlaceboDebandEnabled, placeboDebandEnabled, "deband", "yes", false)                                               \
  X(PlaceboSigmoidEnabled, placeboSigmoidEnabled, "sigmoid", "yes", false)                                            \
  X(PlaceboColorAdjustmentEnabled, placeboColorAdjustmentEnabled, "color_adjustment", "yes", false)                   \
  X(PlaceboPeakDetectionEnabled, placeboPeakDetectionEnabled, "peak_detect", "yes", false)                            \
  X(PlaceboPeakDetectionAllowDelayedPeak, placeboPeakDetectionAllowDelayedPeak, "allow_delayed_peak", "no", false)    \
  X(PlaceboColorMappingEnabled, placeboColorMappingEnabled, "color_map", "yes", false)                                \
  X(PlaceboGamutMappingLut3dTricubicEnabled, placeboGamutMappingLut3dTricubicEnabled, "lut3d_tricubic", "no", false)  \
  X(PlaceboGamutMappingGamutExpansionEnabled, placeboGamutMappingGamutExpansionEnabled, "gamut_expansion", "no",      \
    false)                                                                                                            \
  X(PlaceboToneMappingInverseToneMappingEnabled, placeboToneMappingInverseToneMappingEnabled, "inverse_tone_mapping", \
    "no", false)

// Decimals, written in fixed notation with `decimals` digits after the point. QML sees a float:
//   X(Name, qml, key, fallback, decimals)
#define ROVEND_PLACEBO_DECIMALS(X)                                                                                    \
  X(PlaceboAntiringingStrength, placeboAntiringingStrength, "antiringing_strength", 0.0f, 2)                          \
  X(PlaceboDebandThreshold, placeboDebandThreshold, "deband_threshold", 3.0f, 1)                                      \
  X(PlaceboDebandRadius, placeboDebandRadius, "deband_radius", 16.0f, 1)                                              \
  X(PlaceboDebandGrain, placeboDebandGrain, "deband_grain", 4.0f, 1)                                                  \
  X(PlaceboSigmoidCenter, placeboSigmoidCenter, "sigmoid_center", 0.75f, 2)                                           \
  X(PlaceboSigmoidSlope, placeboSigmoidSlope, "sigmoid_slope", 6.5f, 1)                                               \
  X(PlaceboColorAdjustmentBrightness, placeboColorAdjustmentBrightness, "brightness", 0.0f, 2)                        \
  X(PlaceboColorAdjustmentContrast, placeboColorAdjustmentContrast, "contrast", 1.0f, 1)                              \
  X(PlaceboColorAdjustmentSaturation, placeboColorAdjustmentSaturation, "saturation", 1.0f, 2)                        \
  X(PlaceboColorAdjustmentHue, placeboColorAdjustmentHue, "hue", 0.0f, 2)                                             \
  X(PlaceboColorAdjustmentGamma, placeboColorAdjustmentGamma, "gamma", 1.0f, 1)                                       \
  X(PlaceboColorAdjustmentTemperature, placeboColorAdjustmentTemperature, "temperature", 0.0f, 3)                     \
  X(PlaceboPeakDetectionPeakSmoothingPeriod, placeboPeakDetectionPeakSmoothingPeriod, "peak_smoothing_period", 20.0f, \
    1)                                                                                                                \
  X(PlaceboPeakDetectionSceneThresholdLow, placeboPeakDetectionSceneThresholdLow, "scene_threshold_low", 1.0f, 1)     \
  X(PlaceboPeakDetectionSceneThresholdHigh, placeboPeakDetectionSceneThresholdHigh, "scene_threshold_high", 3.0f, 1)  \
  X(PlaceboPeakDetectionPeakPercentile, placeboPeakDetectionPeakPercentile, "peak_percentile", 100.0f, 3)             \
  X(PlaceboPeakDetectionBlackCutoff, placeboPeakDetectionBlackCutoff, "black_cutoff", 1.0f, 1)                        \
  X(PlaceboGamutMappingPerceptualDeadzone, placeboGamutMappingPerceptualDeadzone, "perceptual_deadzone", 0.3f, 2)     \
  X(PlaceboGamutMappingPerceptualStrength, placeboGamutMappingPerceptualStrength, "perceptual_strength", 0.8f, 2)     \
  X(PlaceboGamutMappingColorimetricGamma, placeboGamutMappingColorimetricGamma, "colorimetric_gamma", 1.8f, 2)        \
  X(PlaceboGamutMappingSoftClipKnee, placeboGamutMappingSoftClipKnee, "softclip_knee", 0.7f, 2)                       \
  X(PlaceboGamutMappingSoftClipDesat, placeboGamutMappingSoftClipDesat, "softclip_desat", 0.35f, 2)                   \
  X(PlaceboToneMappingKneeAdaptation, placeboToneMappingKneeAdaptation, "knee_adaptation", 0.4f, 2)                   \
  X(PlaceboToneMappingKneeMinimum, placeboToneMappingKneeMinimum, "knee_minimum", 0.1f, 2)                            \
  X(PlaceboToneMappingKneeMaximum, placeboToneMappingKneeMaximum, "knee_maximum", 0.8f, 2)                            \
  X(PlaceboToneMappingKneeDefault, placeboToneMappingKneeDefault, "knee_default", 0.4f, 2)                            \
  X(PlaceboToneMappingKneeOffset, placeboToneMappingKneeOffset, "knee_offset", 1.0f, 2)                               \
  X(PlaceboToneMappingSlopeTuning, placeboToneMappingSlopeTuning, "slope_tuning", 1.5f, 1)                            \
  X(PlaceboToneMappingSlopeOffset, placeboToneMappingSlopeOffset, "slope_offset", 0.2f, 2)                            \
  X(PlaceboToneMappingSplineContrast, placeboToneMappingSplineContrast, "spline_contrast", 0.5f, 2)                   \
  X(PlaceboToneMappingReinhardContrast, placeboToneMappingReinhardContrast, "reinhard_contrast", 0.5f, 2)             \
  X(PlaceboToneMappingLinearKnee, placeboToneMappingLinearKnee, "linear_knee", 0.3f, 2)                               \
  X(PlaceboToneMappingExposure, placeboToneMappingExposure, "exposure", 1.0f, 1)                                      \
  X(PlaceboToneMappingContrastRecovery, placeboToneMappingContrastRecovery, "contrast_recovery", 0.0f, 2)             \
  X(PlaceboToneMappingContrastSmoothness, placeboToneMappingContrastSmoothness, "contrast_smoothness", 3.5f, 1)

// Whole numbers. QML sees an int:
//   X(Name, qml, key, fallback)
#define ROVEND_PLACEBO_INTEGERS(X)                                                     \
  X(PlaceboDebandIterations, placeboDebandIterations, "deband_iterations", 1)          \
  X(PlaceboGamutMappingLut3dSizeI, placeboGamutMappingLut3dSizeI, "lut3d_size_I", 48)  \
  X(PlaceboGamutMappingLut3dSizeC, placeboGamutMappingLut3dSizeC, "lut3d_size_C", 32)  \
  X(PlaceboGamutMappingLut3dSizeH, placeboGamutMappingLut3dSizeH, "lut3d_size_h", 256) \
  X(PlaceboToneMappingToneLutSize, placeboToneMappingToneLutSize, "tone_lut_size", 256)

// Choices stored as their table's text (form `Option`); a text of no row reads as the fallback. Presets (form
// `PresetOption`) differ in two ways: the empty text (custom) is never stored, its key removed instead, and an absent
// or empty key reads as the fallback. QML sees an int:
//   X(Name, qml, Enum, table, key, fallback, form)
#define ROVEND_PLACEBO_CHOICES(X)                                                                                      \
  X(PlaceboUpscaler, placeboUpscaler, PlaceboUpscaler, placebo_upscaler_values, "upscaler", EwaLanczosSharp, Option)   \
  X(PlaceboPlaneUpscaler, placeboPlaneUpscaler, PlaceboUpscaler, placebo_upscaler_values, "plane_upscaler",            \
    UpscalerNone, Option)                                                                                              \
  X(PlaceboDownscaler, placeboDownscaler, PlaceboDownscaler, placebo_downscaler_values, "downscaler", Hermite, Option) \
  X(PlaceboPlaneDownscaler, placeboPlaneDownscaler, PlaceboDownscaler, placebo_downscaler_values, "plane_downscaler",  \
    DownscalerNone, Option)                                                                                            \
  X(PlaceboGamutMappingFunction, placeboGamutMappingFunction, PlaceboGamutMappingFunction,                             \
    placebo_gamut_mapping_function_values, "gamut_mapping", Perceptual, Option)                                        \
  X(PlaceboToneMappingFunction, placeboToneMappingFunction, PlaceboToneMappingFunction,                                \
    placebo_tone_mapping_function_values, "tone_mapping", Spline, Option)                                              \
  X(PlaceboToneMappingMetadata, placeboToneMappingMetadata, PlaceboToneMappingMetadata,                                \
    placebo_tone_mapping_metadata_values, "tone_map_metadata", MetadataAny, Option)                                    \
  X(PlaceboDebandPreset, placeboDebandPreset, PlaceboDebandPreset, placebo_deband_preset_values, "deband_preset",      \
    DebandCustom, PresetOption)                                                                                        \
  X(PlaceboSigmoidPreset, placeboSigmoidPreset, PlaceboSigmoidPreset, placebo_sigmoid_preset_values, "sigmoid_preset", \
    SigmoidCustom, PresetOption)                                                                                       \
  X(PlaceboColorAdjustmentPreset, placeboColorAdjustmentPreset, PlaceboColorAdjustmentPreset,                          \
    placebo_color_adjustment_preset_values, "color_adjustment_preset", ColorAdjustmentCustom, PresetOption)            \
  X(PlaceboPeakDetectionPreset, placeboPeakDetectionPreset, PlaceboPeakDetectionPreset,                                \
    placebo_peak_detection_preset_values, "peak_detect_preset", PeakDetectionCustom, PresetOption)                     \
  X(PlaceboColorMappingPreset, placeboColorMappingPreset, PlaceboColorMappingPreset,                                   \
    placebo_color_mapping_preset_values, "color_map_preset", ColorMappingCustom, PresetOption)

// Options whose `Settings` accessors are their own code (settings.cpp, placebo.cpp) and which QML sees through a cast:
//   X(QmlType, qml, QmlName, Name, render)
// Property `qml` with setter `setQmlName` reads `Settings::GetName` and writes `Settings::SetName`; `render`: the
// setter emits `placeboChanged` after the property's own signal.
#define ROVEND_FORWARDED_OPTIONS(X)                                                          \
  X(int, fpsLocalPS4, FpsLocalPS4, FPSLocalPS4, false)                                       \
  X(int, fpsRemotePS4, FpsRemotePS4, FPSRemotePS4, false)                                    \
  X(int, fpsLocalPS5, FpsLocalPS5, FPSLocalPS5, false)                                       \
  X(int, fpsRemotePS5, FpsRemotePS5, FPSRemotePS5, false)                                    \
  X(int, codecLocalPS5, CodecLocalPS5, CodecLocalPS5, false)                                 \
  X(int, codecRemotePS5, CodecRemotePS5, CodecRemotePS5, false)                              \
  X(float, sZoomFactor, SZoomFactor, ZoomFactor, false)                                      \
  X(int, videoPreset, VideoPreset, PlaceboPreset, false)                                     \
  X(QString, decoder, Decoder, HardwareDecoder, false)                                       \
  X(quint16, dpadTouchIncrement, DpadTouchIncrement, DpadTouchIncrement, false)              \
  X(QString, psnAuthToken, PsnAuthToken, PsnAuthToken, false)                                \
  X(QString, psnRefreshToken, PsnRefreshToken, PsnRefreshToken, false)                       \
  X(int, placeboFrameMixer, PlaceboFrameMixer, PlaceboFrameMixer, true)                      \
  X(int, placeboDeinterlacePreset, PlaceboDeinterlacePreset, PlaceboDeinterlacePreset, true) \
  X(int, placeboDeinterlaceAlgorithm, PlaceboDeinterlaceAlgorithm, PlaceboDeinterlaceAlgorithm, true)
