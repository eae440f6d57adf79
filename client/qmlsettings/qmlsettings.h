// The settings pages' view of one `Settings` object: every option the pages edit as a Qt property with a change signal,
// the lists they choose from and the services they call (restart, file dialogs, keyboard map, profiles).
//
// Nothing is cached: a getter reads `Settings` or its profile store on every call, a setter writes at once and then
// emits the property's change signal, also when the value is unchanged (except `directFrameMapping` and
// `rendererBackend`). Every render-parameter setter emits its own signal and then `placeboChanged`. The only state of
// the facade's own is the pair of audio device lists of the last enumeration.
//
// Lives on the GUI thread; the back-end owns it and the `Settings` object it shows (replaced by `setSettings` on a
// profile switch). The audio devices are enumerated on a task of Qt's global pool.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <utility>

#include "qmlsettings/ports.h"

class QSettings;
class Settings;

class QmlSettings : public QObject {
  Q_OBJECT
  // Read-write properties: getter `p`, setter `setP`, change signal `pChanged`.
  Q_PROPERTY(int resolutionLocalPS4 READ resolutionLocalPS4 WRITE setResolutionLocalPS4 NOTIFY resolutionLocalPS4Changed)
  Q_PROPERTY(int resolutionRemotePS4 READ resolutionRemotePS4 WRITE setResolutionRemotePS4 NOTIFY resolutionRemotePS4Changed)
  Q_PROPERTY(int resolutionLocalPS5 READ resolutionLocalPS5 WRITE setResolutionLocalPS5 NOTIFY resolutionLocalPS5Changed)
  Q_PROPERTY(int resolutionRemotePS5 READ resolutionRemotePS5 WRITE setResolutionRemotePS5 NOTIFY resolutionRemotePS5Changed)
  Q_PROPERTY(int fpsLocalPS4 READ fpsLocalPS4 WRITE setFpsLocalPS4 NOTIFY fpsLocalPS4Changed)
  Q_PROPERTY(int fpsRemotePS4 READ fpsRemotePS4 WRITE setFpsRemotePS4 NOTIFY fpsRemotePS4Changed)
  Q_PROPERTY(int fpsLocalPS5 READ fpsLocalPS5 WRITE setFpsLocalPS5 NOTIFY fpsLocalPS5Changed)
  Q_PROPERTY(int fpsRemotePS5 READ fpsRemotePS5 WRITE setFpsRemotePS5 NOTIFY fpsRemotePS5Changed)
  Q_PROPERTY(int bitrateLocalPS4 READ bitrateLocalPS4 WRITE setBitrateLocalPS4 NOTIFY bitrateLocalPS4Changed)
  Q_PROPERTY(int bitrateRemotePS4 READ bitrateRemotePS4 WRITE setBitrateRemotePS4 NOTIFY bitrateRemotePS4Changed)
  Q_PROPERTY(int bitrateLocalPS5 READ bitrateLocalPS5 WRITE setBitrateLocalPS5 NOTIFY bitrateLocalPS5Changed)
  Q_PROPERTY(int bitrateRemotePS5 READ bitrateRemotePS5 WRITE setBitrateRemotePS5 NOTIFY bitrateRemotePS5Changed)
  Q_PROPERTY(int codecLocalPS5 READ codecLocalPS5 WRITE setCodecLocalPS5 NOTIFY codecLocalPS5Changed)
  Q_PROPERTY(int codecRemotePS5 READ codecRemotePS5 WRITE setCodecRemotePS5 NOTIFY codecRemotePS5Changed)
  Q_PROPERTY(uint customResolutionWidth READ customResolutionWidth WRITE setCustomResolutionWidth NOTIFY customResolutionWidthChanged)
  Q_PROPERTY(uint customResolutionHeight READ customResolutionHeight WRITE setCustomResolutionHeight NOTIFY customResolutionHeightChanged)
  Q_PROPERTY(int windowType READ windowType WRITE setWindowType NOTIFY windowTypeChanged)
  Q_PROPERTY(float sZoomFactor READ sZoomFactor WRITE setSZoomFactor NOTIFY sZoomFactorChanged)
  Q_PROPERTY(int videoPreset READ videoPreset WRITE setVideoPreset NOTIFY videoPresetChanged)
  Q_PROPERTY(int rendererBackend READ rendererBackend WRITE setRendererBackend NOTIFY rendererBackendChanged)
  Q_PROPERTY(QString decoder READ decoder WRITE setDecoder NOTIFY decoderChanged)
  Q_PROPERTY(int displayTargetContrast READ displayTargetContrast WRITE setDisplayTargetContrast NOTIFY displayTargetContrastChanged)
  Q_PROPERTY(int displayTargetPeak READ displayTargetPeak WRITE setDisplayTargetPeak NOTIFY displayTargetPeakChanged)
  Q_PROPERTY(int displayTargetPrim READ displayTargetPrim WRITE setDisplayTargetPrim NOTIFY displayTargetPrimChanged)
  Q_PROPERTY(int displayTargetTrc READ displayTargetTrc WRITE setDisplayTargetTrc NOTIFY displayTargetTrcChanged)
  Q_PROPERTY(int packetLossReportedMax READ packetLossReportedMax WRITE setPacketLossReportedMax NOTIFY packetLossReportedMaxChanged)
  Q_PROPERTY(uint wifiDroppedNotif READ wifiDroppedNotif WRITE setWifiDroppedNotif NOTIFY wifiDroppedNotifChanged)
  Q_PROPERTY(bool portGuessingEnabled READ portGuessingEnabled WRITE setPortGuessingEnabled NOTIFY portGuessingEnabledChanged)
  Q_PROPERTY(int portGuessCount READ portGuessCount WRITE setPortGuessCount NOTIFY portGuessCountChanged)
  Q_PROPERTY(int portGuessSocketCount READ portGuessSocketCount WRITE setPortGuessSocketCount NOTIFY portGuessSocketCountChanged)
  Q_PROPERTY(int disconnectAction READ disconnectAction WRITE setDisconnectAction NOTIFY disconnectActionChanged)
  Q_PROPERTY(int suspendAction READ suspendAction WRITE setSuspendAction NOTIFY suspendActionChanged)
  Q_PROPERTY(QString autoConnectMac READ autoConnectMac WRITE setAutoConnectMac NOTIFY autoConnectMacChanged)
  Q_PROPERTY(int audioBufferSize READ audioBufferSize WRITE setAudioBufferSize NOTIFY audioBufferSizeChanged)
  Q_PROPERTY(int audioVolume READ audioVolume WRITE setAudioVolume NOTIFY audioVolumeChanged)
  Q_PROPERTY(QString audioInDevice READ audioInDevice WRITE setAudioInDevice NOTIFY audioInDeviceChanged)
  Q_PROPERTY(QString audioOutDevice READ audioOutDevice WRITE setAudioOutDevice NOTIFY audioOutDeviceChanged)
  Q_PROPERTY(bool speechProcessing READ speechProcessing WRITE setSpeechProcessing NOTIFY speechProcessingChanged)
  Q_PROPERTY(int noiseSuppressLevel READ noiseSuppressLevel WRITE setNoiseSuppressLevel NOTIFY noiseSuppressLevelChanged)
  Q_PROPERTY(int echoSuppressLevel READ echoSuppressLevel WRITE setEchoSuppressLevel NOTIFY echoSuppressLevelChanged)
  Q_PROPERTY(int rumbleHapticsIntensity READ rumbleHapticsIntensity WRITE setRumbleHapticsIntensity NOTIFY rumbleHapticsIntensityChanged)
  Q_PROPERTY(bool mouseTouchEnabled READ mouseTouchEnabled WRITE setMouseTouchEnabled NOTIFY mouseTouchEnabledChanged)
  Q_PROPERTY(bool keyboardEnabled READ keyboardEnabled WRITE setKeyboardEnabled NOTIFY keyboardEnabledChanged)
  Q_PROPERTY(bool dpadTouchEnabled READ dpadTouchEnabled WRITE setDpadTouchEnabled NOTIFY dpadTouchEnabledChanged)
  Q_PROPERTY(quint16 dpadTouchIncrement READ dpadTouchIncrement WRITE setDpadTouchIncrement NOTIFY dpadTouchIncrementChanged)
  Q_PROPERTY(uint dpadTouchShortcut1 READ dpadTouchShortcut1 WRITE setDpadTouchShortcut1 NOTIFY dpadTouchShortcut1Changed)
  Q_PROPERTY(uint dpadTouchShortcut2 READ dpadTouchShortcut2 WRITE setDpadTouchShortcut2 NOTIFY dpadTouchShortcut2Changed)
  Q_PROPERTY(uint dpadTouchShortcut3 READ dpadTouchShortcut3 WRITE setDpadTouchShortcut3 NOTIFY dpadTouchShortcut3Changed)
  Q_PROPERTY(uint dpadTouchShortcut4 READ dpadTouchShortcut4 WRITE setDpadTouchShortcut4 NOTIFY dpadTouchShortcut4Changed)
  Q_PROPERTY(bool streamMenuEnabled READ streamMenuEnabled WRITE setStreamMenuEnabled NOTIFY streamMenuEnabledChanged)
  Q_PROPERTY(uint streamMenuShortcut1 READ streamMenuShortcut1 WRITE setStreamMenuShortcut1 NOTIFY streamMenuShortcut1Changed)
  Q_PROPERTY(uint streamMenuShortcut2 READ streamMenuShortcut2 WRITE setStreamMenuShortcut2 NOTIFY streamMenuShortcut2Changed)
  Q_PROPERTY(uint streamMenuShortcut3 READ streamMenuShortcut3 WRITE setStreamMenuShortcut3 NOTIFY streamMenuShortcut3Changed)
  Q_PROPERTY(uint streamMenuShortcut4 READ streamMenuShortcut4 WRITE setStreamMenuShortcut4 NOTIFY streamMenuShortcut4Changed)
  Q_PROPERTY(QString psnAuthToken READ psnAuthToken WRITE setPsnAuthToken NOTIFY psnAuthTokenChanged)
  Q_PROPERTY(QString psnRefreshToken READ psnRefreshToken WRITE setPsnRefreshToken NOTIFY psnRefreshTokenChanged)
  Q_PROPERTY(QString psnAuthTokenExpiry READ psnAuthTokenExpiry WRITE setPsnAuthTokenExpiry NOTIFY psnAuthTokenExpiryChanged)
  Q_PROPERTY(QString psnAccountId READ psnAccountId WRITE setPsnAccountId NOTIFY psnAccountIdChanged)
  Q_PROPERTY(QString psnLookupUrl READ psnLookupUrl WRITE setPsnLookupUrl NOTIFY psnLookupUrlChanged)
  Q_PROPERTY(QString currentProfile READ currentProfile WRITE setCurrentProfile NOTIFY currentProfileChanged)
  Q_PROPERTY(bool remotePlayAsk READ remotePlayAsk WRITE setRemotePlayAsk NOTIFY remotePlayAskChanged)
  Q_PROPERTY(bool addSteamShortcutAsk READ addSteamShortcutAsk WRITE setAddSteamShortcutAsk NOTIFY addSteamShortcutAskChanged)
  Q_PROPERTY(bool hideCursor READ hideCursor WRITE setHideCursor NOTIFY hideCursorChanged)
  Q_PROPERTY(int audioVideoDisabled READ audioVideoDisabled WRITE setAudioVideoDisabled NOTIFY audioVideoDisabledChanged)
  Q_PROPERTY(bool logVerbose READ logVerbose WRITE setLogVerbose NOTIFY logVerboseChanged)
  Q_PROPERTY(bool logSanitize READ logSanitize WRITE setLogSanitize NOTIFY logSanitizeChanged)
  Q_PROPERTY(bool vSyncEnabled READ vSyncEnabled WRITE setVSyncEnabled NOTIFY vSyncEnabledChanged)
  Q_PROPERTY(bool steamDeckHaptics READ steamDeckHaptics WRITE setSteamDeckHaptics NOTIFY steamDeckHapticsChanged)
  Q_PROPERTY(bool verticalDeck READ verticalDeck WRITE setVerticalDeck NOTIFY verticalDeckChanged)
  Q_PROPERTY(bool buttonsByPosition READ buttonsByPosition WRITE setButtonsByPosition NOTIFY buttonsByPositionChanged)
  Q_PROPERTY(bool startMicUnmuted READ startMicUnmuted WRITE setStartMicUnmuted NOTIFY startMicUnmutedChanged)
  Q_PROPERTY(bool showStreamStats READ showStreamStats WRITE setShowStreamStats NOTIFY showStreamStatsChanged)
  Q_PROPERTY(bool streamerMode READ streamerMode WRITE setStreamerMode NOTIFY streamerModeChanged)
  Q_PROPERTY(float hapticOverride READ hapticOverride WRITE setHapticOverride NOTIFY hapticOverrideChanged)
  Q_PROPERTY(bool fullscreenDoubleClick READ fullscreenDoubleClick WRITE setFullscreenDoubleClick NOTIFY fullscreenDoubleClickChanged)
  Q_PROPERTY(bool useZeroCopy READ useZeroCopy WRITE setUseZeroCopy NOTIFY useZeroCopyChanged)
  Q_PROPERTY(bool vulkanDeferredSwap READ vulkanDeferredSwap WRITE setVulkanDeferredSwap NOTIFY vulkanDeferredSwapChanged)
  Q_PROPERTY(bool allowJoystickBackgroundEvents READ allowJoystickBackgroundEvents WRITE setAllowJoystickBackgroundEvents NOTIFY allowJoystickBackgroundEventsChanged)
  Q_PROPERTY(bool iDROnFECFailureEnabled READ iDROnFECFailureEnabled WRITE setIDROnFECFailureEnabled NOTIFY iDROnFECFailureEnabledChanged)
  Q_PROPERTY(bool directFrameMapping READ directFrameMapping WRITE setDirectFrameMapping NOTIFY directFrameMappingChanged)
  Q_PROPERTY(bool placeboDeinterlaceEnabled READ placeboDeinterlaceEnabled WRITE setPlaceboDeinterlaceEnabled NOTIFY placeboDeinterlaceEnabledChanged)
  Q_PROPERTY(bool placeboDeinterlaceSkipSpatial READ placeboDeinterlaceSkipSpatial WRITE setPlaceboDeinterlaceSkipSpatial NOTIFY placeboDeinterlaceSkipSpatialChanged)
  Q_PROPERTY(bool placeboDebandEnabled READ placeboDebandEnabled WRITE setPlaceboDebandEnabled NOTIFY placeboDebandEnabledChanged)
  Q_PROPERTY(bool placeboSigmoidEnabled READ placeboSigmoidEnabled WRITE setPlaceboSigmoidEnabled NOTIFY placeboSigmoidEnabledChanged)
  Q_PROPERTY(bool placeboColorAdjustmentEnabled READ placeboColorAdjustmentEnabled WRITE setPlaceboColorAdjustmentEnabled NOTIFY placeboColorAdjustmentEnabledChanged)
  Q_PROPERTY(bool placeboPeakDetectionEnabled READ placeboPeakDetectionEnabled WRITE setPlaceboPeakDetectionEnabled NOTIFY placeboPeakDetectionEnabledChanged)
  Q_PROPERTY(bool placeboPeakDetectionAllowDelayedPeak READ placeboPeakDetectionAllowDelayedPeak WRITE setPlaceboPeakDetectionAllowDelayedPeak NOTIFY placeboPeakDetectionAllowDelayedPeakChanged)
  Q_PROPERTY(bool placeboColorMappingEnabled READ placeboColorMappingEnabled WRITE setPlaceboColorMappingEnabled NOTIFY placeboColorMappingEnabledChanged)
  Q_PROPERTY(bool placeboGamutMappingLut3dTricubicEnabled READ placeboGamutMappingLut3dTricubicEnabled WRITE setPlaceboGamutMappingLut3dTricubicEnabled NOTIFY placeboGamutMappingLut3dTricubicEnabledChanged)
  Q_PROPERTY(bool placeboGamutMappingGamutExpansionEnabled READ placeboGamutMappingGamutExpansionEnabled WRITE setPlaceboGamutMappingGamutExpansionEnabled NOTIFY placeboGamutMappingGamutExpansionEnabledChanged)
  Q_PROPERTY(bool placeboToneMappingInverseToneMappingEnabled READ placeboToneMappingInverseToneMappingEnabled WRITE setPlaceboToneMappingInverseToneMappingEnabled NOTIFY placeboToneMappingInverseToneMappingEnabledChanged)
  Q_PROPERTY(int placeboUpscaler READ placeboUpscaler WRITE setPlaceboUpscaler NOTIFY placeboUpscalerChanged)
  Q_PROPERTY(int placeboPlaneUpscaler READ placeboPlaneUpscaler WRITE setPlaceboPlaneUpscaler NOTIFY placeboPlaneUpscalerChanged)
  Q_PROPERTY(int placeboDownscaler READ placeboDownscaler WRITE setPlaceboDownscaler NOTIFY placeboDownscalerChanged)
  Q_PROPERTY(int placeboPlaneDownscaler READ placeboPlaneDownscaler WRITE setPlaceboPlaneDownscaler NOTIFY placeboPlaneDownscalerChanged)
  Q_PROPERTY(int placeboFrameMixer READ placeboFrameMixer WRITE setPlaceboFrameMixer NOTIFY placeboFrameMixerChanged)
  Q_PROPERTY(int placeboDeinterlacePreset READ placeboDeinterlacePreset WRITE setPlaceboDeinterlacePreset NOTIFY placeboDeinterlacePresetChanged)
  Q_PROPERTY(int placeboDeinterlaceAlgorithm READ placeboDeinterlaceAlgorithm WRITE setPlaceboDeinterlaceAlgorithm NOTIFY placeboDeinterlaceAlgorithmChanged)
  Q_PROPERTY(int placeboDebandPreset READ placeboDebandPreset WRITE setPlaceboDebandPreset NOTIFY placeboDebandPresetChanged)
  Q_PROPERTY(int placeboDebandIterations READ placeboDebandIterations WRITE setPlaceboDebandIterations NOTIFY placeboDebandIterationsChanged)
  Q_PROPERTY(int placeboSigmoidPreset READ placeboSigmoidPreset WRITE setPlaceboSigmoidPreset NOTIFY placeboSigmoidPresetChanged)
  Q_PROPERTY(int placeboColorAdjustmentPreset READ placeboColorAdjustmentPreset WRITE setPlaceboColorAdjustmentPreset NOTIFY placeboColorAdjustmentPresetChanged)
  Q_PROPERTY(int placeboPeakDetectionPreset READ placeboPeakDetectionPreset WRITE setPlaceboPeakDetectionPreset NOTIFY placeboPeakDetectionPresetChanged)
  Q_PROPERTY(int placeboColorMappingPreset READ placeboColorMappingPreset WRITE setPlaceboColorMappingPreset NOTIFY placeboColorMappingPresetChanged)
  Q_PROPERTY(int placeboGamutMappingFunction READ placeboGamutMappingFunction WRITE setPlaceboGamutMappingFunction NOTIFY placeboGamutMappingFunctionChanged)
  Q_PROPERTY(int placeboGamutMappingLut3dSizeI READ placeboGamutMappingLut3dSizeI WRITE setPlaceboGamutMappingLut3dSizeI NOTIFY placeboGamutMappingLut3dSizeIChanged)
  Q_PROPERTY(int placeboGamutMappingLut3dSizeC READ placeboGamutMappingLut3dSizeC WRITE setPlaceboGamutMappingLut3dSizeC NOTIFY placeboGamutMappingLut3dSizeCChanged)
  Q_PROPERTY(int placeboGamutMappingLut3dSizeH READ placeboGamutMappingLut3dSizeH WRITE setPlaceboGamutMappingLut3dSizeH NOTIFY placeboGamutMappingLut3dSizeHChanged)
  Q_PROPERTY(int placeboToneMappingFunction READ placeboToneMappingFunction WRITE setPlaceboToneMappingFunction NOTIFY placeboToneMappingFunctionChanged)
  Q_PROPERTY(int placeboToneMappingMetadata READ placeboToneMappingMetadata WRITE setPlaceboToneMappingMetadata NOTIFY placeboToneMappingMetadataChanged)
  Q_PROPERTY(int placeboToneMappingToneLutSize READ placeboToneMappingToneLutSize WRITE setPlaceboToneMappingToneLutSize NOTIFY placeboToneMappingToneLutSizeChanged)
  Q_PROPERTY(float placeboAntiringingStrength READ placeboAntiringingStrength WRITE setPlaceboAntiringingStrength NOTIFY placeboAntiringingStrengthChanged)
  Q_PROPERTY(float placeboDebandThreshold READ placeboDebandThreshold WRITE setPlaceboDebandThreshold NOTIFY placeboDebandThresholdChanged)
  Q_PROPERTY(float placeboDebandRadius READ placeboDebandRadius WRITE setPlaceboDebandRadius NOTIFY placeboDebandRadiusChanged)
  Q_PROPERTY(float placeboDebandGrain READ placeboDebandGrain WRITE setPlaceboDebandGrain NOTIFY placeboDebandGrainChanged)
  Q_PROPERTY(float placeboSigmoidCenter READ placeboSigmoidCenter WRITE setPlaceboSigmoidCenter NOTIFY placeboSigmoidCenterChanged)
  Q_PROPERTY(float placeboSigmoidSlope READ placeboSigmoidSlope WRITE setPlaceboSigmoidSlope NOTIFY placeboSigmoidSlopeChanged)
  Q_PROPERTY(float placeboColorAdjustmentBrightness READ placeboColorAdjustmentBrightness WRITE setPlaceboColorAdjustmentBrightness NOTIFY placeboColorAdjustmentBrightnessChanged)
  Q_PROPERTY(float placeboColorAdjustmentContrast READ placeboColorAdjustmentContrast WRITE setPlaceboColorAdjustmentContrast NOTIFY placeboColorAdjustmentContrastChanged)
  Q_PROPERTY(float placeboColorAdjustmentSaturation READ placeboColorAdjustmentSaturation WRITE setPlaceboColorAdjustmentSaturation NOTIFY placeboColorAdjustmentSaturationChanged)
  Q_PROPERTY(float placeboColorAdjustmentHue READ placeboColorAdjustmentHue WRITE setPlaceboColorAdjustmentHue NOTIFY placeboColorAdjustmentHueChanged)
  Q_PROPERTY(float placeboColorAdjustmentGamma READ placeboColorAdjustmentGamma WRITE setPlaceboColorAdjustmentGamma NOTIFY placeboColorAdjustmentGammaChanged)
  Q_PROPERTY(float placeboColorAdjustmentTemperature READ placeboColorAdjustmentTemperature WRITE setPlaceboColorAdjustmentTemperature NOTIFY placeboColorAdjustmentTemperatureChanged)
  Q_PROPERTY(float placeboPeakDetectionPeakSmoothingPeriod READ placeboPeakDetectionPeakSmoothingPeriod WRITE setPlaceboPeakDetectionPeakSmoothingPeriod NOTIFY placeboPeakDetectionPeakSmoothingPeriodChanged)
  Q_PROPERTY(float placeboPeakDetectionSceneThresholdLow READ placeboPeakDetectionSceneThresholdLow WRITE setPlaceboPeakDetectionSceneThresholdLow NOTIFY placeboPeakDetectionSceneThresholdLowChanged)
  Q_PROPERTY(float placeboPeakDetectionSceneThresholdHigh READ placeboPeakDetectionSceneThresholdHigh WRITE setPlaceboPeakDetectionSceneThresholdHigh NOTIFY placeboPeakDetectionSceneThresholdHighChanged)
  Q_PROPERTY(float placeboPeakDetectionPeakPercentile READ placeboPeakDetectionPeakPercentile WRITE setPlaceboPeakDetectionPeakPercentile NOTIFY placeboPeakDetectionPeakPercentileChanged)
  Q_PROPERTY(float placeboPeakDetectionBlackCutoff READ placeboPeakDetectionBlackCutoff WRITE setPlaceboPeakDetectionBlackCutoff NOTIFY placeboPeakDetectionBlackCutoffChanged)
  Q_PROPERTY(float placeboGamutMappingPerceptualDeadzone READ placeboGamutMappingPerceptualDeadzone WRITE setPlaceboGamutMappingPerceptualDeadzone NOTIFY placeboGamutMappingPerceptualDeadzoneChanged)
  Q_PROPERTY(float placeboGamutMappingPerceptualStrength READ placeboGamutMappingPerceptualStrength WRITE setPlaceboGamutMappingPerceptualStrength NOTIFY placeboGamutMappingPerceptualStrengthChanged)
  Q_PROPERTY(float placeboGamutMappingColorimetricGamma READ placeboGamutMappingColorimetricGamma WRITE setPlaceboGamutMappingColorimetricGamma NOTIFY placeboGamutMappingColorimetricGammaChanged)
  Q_PROPERTY(float placeboGamutMappingSoftClipKnee READ placeboGamutMappingSoftClipKnee WRITE setPlaceboGamutMappingSoftClipKnee NOTIFY placeboGamutMappingSoftClipKneeChanged)
  Q_PROPERTY(float placeboGamutMappingSoftClipDesat READ placeboGamutMappingSoftClipDesat WRITE setPlaceboGamutMappingSoftClipDesat NOTIFY placeboGamutMappingSoftClipDesatChanged)
  Q_PROPERTY(float placeboToneMappingKneeAdaptation READ placeboToneMappingKneeAdaptation WRITE setPlaceboToneMappingKneeAdaptation NOTIFY placeboToneMappingKneeAdaptationChanged)
  Q_PROPERTY(float placeboToneMappingKneeMinimum READ placeboToneMappingKneeMinimum WRITE setPlaceboToneMappingKneeMinimum NOTIFY placeboToneMappingKneeMinimumChanged)
  Q_PROPERTY(float placeboToneMappingKneeMaximum READ placeboToneMappingKneeMaximum WRITE setPlaceboToneMappingKneeMaximum NOTIFY placeboToneMappingKneeMaximumChanged)
  Q_PROPERTY(float placeboToneMappingKneeDefault READ placeboToneMappingKneeDefault WRITE setPlaceboToneMappingKneeDefault NOTIFY placeboToneMappingKneeDefaultChanged)
  Q_PROPERTY(float placeboToneMappingKneeOffset READ placeboToneMappingKneeOffset WRITE setPlaceboToneMappingKneeOffset NOTIFY placeboToneMappingKneeOffsetChanged)
  Q_PROPERTY(float placeboToneMappingSlopeTuning READ placeboToneMappingSlopeTuning WRITE setPlaceboToneMappingSlopeTuning NOTIFY placeboToneMappingSlopeTuningChanged)
  Q_PROPERTY(float placeboToneMappingSlopeOffset READ placeboToneMappingSlopeOffset WRITE setPlaceboToneMappingSlopeOffset NOTIFY placeboToneMappingSlopeOffsetChanged)
  Q_PROPERTY(float placeboToneMappingSplineContrast READ placeboToneMappingSplineContrast WRITE setPlaceboToneMappingSplineContrast NOTIFY placeboToneMappingSplineContrastChanged)
  Q_PROPERTY(float placeboToneMappingReinhardContrast READ placeboToneMappingReinhardContrast WRITE setPlaceboToneMappingReinhardContrast NOTIFY placeboToneMappingReinhardContrastChanged)
  Q_PROPERTY(float placeboToneMappingLinearKnee READ placeboToneMappingLinearKnee WRITE setPlaceboToneMappingLinearKnee NOTIFY placeboToneMappingLinearKneeChanged)
  Q_PROPERTY(float placeboToneMappingExposure READ placeboToneMappingExposure WRITE setPlaceboToneMappingExposure NOTIFY placeboToneMappingExposureChanged)
  Q_PROPERTY(float placeboToneMappingContrastRecovery READ placeboToneMappingContrastRecovery WRITE setPlaceboToneMappingContrastRecovery NOTIFY placeboToneMappingContrastRecoveryChanged)
  Q_PROPERTY(float placeboToneMappingContrastSmoothness READ placeboToneMappingContrastSmoothness WRITE setPlaceboToneMappingContrastSmoothness NOTIFY placeboToneMappingContrastSmoothnessChanged)
  // Read-only lists and texts of the settings pages (services.cpp).
  Q_PROPERTY(QString logDirectory READ logDirectory CONSTANT)
  Q_PROPERTY(QStringList availableDecoders READ availableDecoders CONSTANT)
  // Upscaler values and render presets whose shaders this build lacks: shown, never offered.
  Q_PROPERTY(QVariantList unavailableUpscalers READ unavailableUpscalers CONSTANT)
  Q_PROPERTY(QVariantList unavailablePresets READ unavailablePresets CONSTANT)
  Q_PROPERTY(QStringList availableAudioInDevices READ availableAudioInDevices NOTIFY audioDevicesChanged)
  Q_PROPERTY(QStringList availableAudioOutDevices READ availableAudioOutDevices NOTIFY audioDevicesChanged)
  Q_PROPERTY(QVariantList registeredHosts READ registeredHosts NOTIFY registeredHostsChanged)
  Q_PROPERTY(QStringList profiles READ profiles NOTIFY profilesChanged)
  Q_PROPERTY(QVariantList controllerMapping READ controllerMapping NOTIFY controllerMappingChanged)

 public:
  int resolutionLocalPS4() const;
  void setResolutionLocalPS4(int value);
  int resolutionRemotePS4() const;
  void setResolutionRemotePS4(int value);
  int resolutionLocalPS5() const;
  void setResolutionLocalPS5(int value);
  int resolutionRemotePS5() const;
  void setResolutionRemotePS5(int value);
  int fpsLocalPS4() const;
  void setFpsLocalPS4(int value);
  int fpsRemotePS4() const;
  void setFpsRemotePS4(int value);
  int fpsLocalPS5() const;
  void setFpsLocalPS5(int value);
  int fpsRemotePS5() const;
  void setFpsRemotePS5(int value);
  int bitrateLocalPS4() const;
  void setBitrateLocalPS4(int value);
  int bitrateRemotePS4() const;
  void setBitrateRemotePS4(int value);
  int bitrateLocalPS5() const;
  void setBitrateLocalPS5(int value);
  int bitrateRemotePS5() const;
  void setBitrateRemotePS5(int value);
  int codecLocalPS5() const;
  void setCodecLocalPS5(int value);
  int codecRemotePS5() const;
  void setCodecRemotePS5(int value);
  uint customResolutionWidth() const;
  void setCustomResolutionWidth(uint value);
  uint customResolutionHeight() const;
  void setCustomResolutionHeight(uint value);
  int windowType() const;
  void setWindowType(int value);
  float sZoomFactor() const;
  void setSZoomFactor(float value);
  int videoPreset() const;
  void setVideoPreset(int value);
  int rendererBackend() const;
  void setRendererBackend(int value);
  QString decoder() const;
  void setDecoder(const QString& value);
  int displayTargetContrast() const;
  void setDisplayTargetContrast(int value);
  int displayTargetPeak() const;
  void setDisplayTargetPeak(int value);
  int displayTargetPrim() const;
  void setDisplayTargetPrim(int value);
  int displayTargetTrc() const;
  void setDisplayTargetTrc(int value);
  int packetLossReportedMax() const;
  void setPacketLossReportedMax(int value);
  uint wifiDroppedNotif() const;
  void setWifiDroppedNotif(uint value);
  bool portGuessingEnabled() const;
  void setPortGuessingEnabled(bool value);
  int portGuessCount() const;
  void setPortGuessCount(int value);
  int portGuessSocketCount() const;
  void setPortGuessSocketCount(int value);
  int disconnectAction() const;
  void setDisconnectAction(int value);
  int suspendAction() const;
  void setSuspendAction(int value);
  QString autoConnectMac() const;
  void setAutoConnectMac(const QString& value);
  int audioBufferSize() const;
  void setAudioBufferSize(int value);
  int audioVolume() const;
  void setAudioVolume(int value);
  QString audioInDevice() const;
  void setAudioInDevice(const QString& value);
  QString audioOutDevice() const;
  void setAudioOutDevice(const QString& value);
  bool speechProcessing() const;
  void setSpeechProcessing(bool value);
  int noiseSuppressLevel() const;
  void setNoiseSuppressLevel(int value);
  int echoSuppressLevel() const;
  void setEchoSuppressLevel(int value);
  int rumbleHapticsIntensity() const;
  void setRumbleHapticsIntensity(int value);
  bool mouseTouchEnabled() const;
  void setMouseTouchEnabled(bool value);
  bool keyboardEnabled() const;
  void setKeyboardEnabled(bool value);
  bool dpadTouchEnabled() const;
  void setDpadTouchEnabled(bool value);
  quint16 dpadTouchIncrement() const;
  void setDpadTouchIncrement(quint16 value);
  uint dpadTouchShortcut1() const;
  void setDpadTouchShortcut1(uint value);
  uint dpadTouchShortcut2() const;
  void setDpadTouchShortcut2(uint value);
  uint dpadTouchShortcut3() const;
  void setDpadTouchShortcut3(uint value);
  uint dpadTouchShortcut4() const;
  void setDpadTouchShortcut4(uint value);
  bool streamMenuEnabled() const;
  void setStreamMenuEnabled(bool value);
  uint streamMenuShortcut1() const;
  void setStreamMenuShortcut1(uint value);
  uint streamMenuShortcut2() const;
  void setStreamMenuShortcut2(uint value);
  uint streamMenuShortcut3() const;
  void setStreamMenuShortcut3(uint value);
  uint streamMenuShortcut4() const;
  void setStreamMenuShortcut4(uint value);
  QString psnAuthToken() const;
  void setPsnAuthToken(const QString& value);
  QString psnRefreshToken() const;
  void setPsnRefreshToken(const QString& value);
  QString psnAuthTokenExpiry() const;
  void setPsnAuthTokenExpiry(const QString& value);
  QString psnAccountId() const;
  void setPsnAccountId(const QString& value);
  QString psnLookupUrl() const;
  void setPsnLookupUrl(const QString& value);
  QString currentProfile() const;
  void setCurrentProfile(const QString& value);
  bool remotePlayAsk() const;
  void setRemotePlayAsk(bool value);
  bool addSteamShortcutAsk() const;
  void setAddSteamShortcutAsk(bool value);
  bool hideCursor() const;
  void setHideCursor(bool value);
  int audioVideoDisabled() const;
  void setAudioVideoDisabled(int value);
  bool logVerbose() const;
  void setLogVerbose(bool value);
  bool logSanitize() const;
  void setLogSanitize(bool value);
  bool vSyncEnabled() const;
  void setVSyncEnabled(bool value);
  bool steamDeckHaptics() const;
  void setSteamDeckHaptics(bool value);
  bool verticalDeck() const;
  void setVerticalDeck(bool value);
  bool buttonsByPosition() const;
  void setButtonsByPosition(bool value);
  bool startMicUnmuted() const;
  void setStartMicUnmuted(bool value);
  bool showStreamStats() const;
  void setShowStreamStats(bool value);
  bool streamerMode() const;
  void setStreamerMode(bool value);
  float hapticOverride() const;
  void setHapticOverride(float value);
  bool fullscreenDoubleClick() const;
  void setFullscreenDoubleClick(bool value);
  bool useZeroCopy() const;
  void setUseZeroCopy(bool value);
  bool vulkanDeferredSwap() const;
  void setVulkanDeferredSwap(bool value);
  bool allowJoystickBackgroundEvents() const;
  void setAllowJoystickBackgroundEvents(bool value);
  bool iDROnFECFailureEnabled() const;
  void setIDROnFECFailureEnabled(bool value);
  bool directFrameMapping() const;
  void setDirectFrameMapping(bool value);
  bool placeboDeinterlaceEnabled() const;
  void setPlaceboDeinterlaceEnabled(bool value);
  bool placeboDeinterlaceSkipSpatial() const;
  void setPlaceboDeinterlaceSkipSpatial(bool value);
  bool placeboDebandEnabled() const;
  void setPlaceboDebandEnabled(bool value);
  bool placeboSigmoidEnabled() const;
  void setPlaceboSigmoidEnabled(bool value);
  bool placeboColorAdjustmentEnabled() const;
  void setPlaceboColorAdjustmentEnabled(bool value);
  bool placeboPeakDetectionEnabled() const;
  void setPlaceboPeakDetectionEnabled(bool value);
  bool placeboPeakDetectionAllowDelayedPeak() const;
  void setPlaceboPeakDetectionAllowDelayedPeak(bool value);
  bool placeboColorMappingEnabled() const;
  void setPlaceboColorMappingEnabled(bool value);
  bool placeboGamutMappingLut3dTricubicEnabled() const;
  void setPlaceboGamutMappingLut3dTricubicEnabled(bool value);
  bool placeboGamutMappingGamutExpansionEnabled() const;
  void setPlaceboGamutMappingGamutExpansionEnabled(bool value);
  bool placeboToneMappingInverseToneMappingEnabled() const;
  void setPlaceboToneMappingInverseToneMappingEnabled(bool value);
  int placeboUpscaler() const;
  void setPlaceboUpscaler(int value);
  int placeboPlaneUpscaler() const;
  void setPlaceboPlaneUpscaler(int value);
  int placeboDownscaler() const;
  void setPlaceboDownscaler(int value);
  int placeboPlaneDownscaler() const;
  void setPlaceboPlaneDownscaler(int value);
  int placeboFrameMixer() const;
  void setPlaceboFrameMixer(int value);
  int placeboDeinterlacePreset() const;
  void setPlaceboDeinterlacePreset(int value);
  int placeboDeinterlaceAlgorithm() const;
  void setPlaceboDeinterlaceAlgorithm(int value);
  int placeboDebandPreset() const;
  void setPlaceboDebandPreset(int value);
  int placeboDebandIterations() const;
  void setPlaceboDebandIterations(int value);
  int placeboSigmoidPreset() const;
  void setPlaceboSigmoidPreset(int value);
  int placeboColorAdjustmentPreset() const;
  void setPlaceboColorAdjustmentPreset(int value);
  int placeboPeakDetectionPreset() const;
  void setPlaceboPeakDetectionPreset(int value);
  int placeboColorMappingPreset() const;
  void setPlaceboColorMappingPreset(int value);
  int placeboGamutMappingFunction() const;
  void setPlaceboGamutMappingFunction(int value);
  int placeboGamutMappingLut3dSizeI() const;
  void setPlaceboGamutMappingLut3dSizeI(int value);
  int placeboGamutMappingLut3dSizeC() const;
  void setPlaceboGamutMappingLut3dSizeC(int value);
  int placeboGamutMappingLut3dSizeH() const;
  void setPlaceboGamutMappingLut3dSizeH(int value);
  int placeboToneMappingFunction() const;
  void setPlaceboToneMappingFunction(int value);
  int placeboToneMappingMetadata() const;
  void setPlaceboToneMappingMetadata(int value);
  int placeboToneMappingToneLutSize() const;
  void setPlaceboToneMappingToneLutSize(int value);
  float placeboAntiringingStrength() const;
  void setPlaceboAntiringingStrength(float value);
  float placeboDebandThreshold() const;
  void setPlaceboDebandThreshold(float value);
  float placeboDebandRadius() const;
  void setPlaceboDebandRadius(float value);
  float placeboDebandGrain() const;
  void setPlaceboDebandGrain(float value);
  float placeboSigmoidCenter() const;
  void setPlaceboSigmoidCenter(float value);
  float placeboSigmoidSlope() const;
  void setPlaceboSigmoidSlope(float value);
  float placeboColorAdjustmentBrightness() const;
  void setPlaceboColorAdjustmentBrightness(float value);
  float placeboColorAdjustmentContrast() const;
  void setPlaceboColorAdjustmentContrast(float value);
  float placeboColorAdjustmentSaturation() const;
  void setPlaceboColorAdjustmentSaturation(float value);
  float placeboColorAdjustmentHue() const;
  void setPlaceboColorAdjustmentHue(float value);
  float placeboColorAdjustmentGamma() const;
  void setPlaceboColorAdjustmentGamma(float value);
  float placeboColorAdjustmentTemperature() const;
  void setPlaceboColorAdjustmentTemperature(float value);
  float placeboPeakDetectionPeakSmoothingPeriod() const;
  void setPlaceboPeakDetectionPeakSmoothingPeriod(float value);
  float placeboPeakDetectionSceneThresholdLow() const;
  void setPlaceboPeakDetectionSceneThresholdLow(float value);
  float placeboPeakDetectionSceneThresholdHigh() const;
  void setPlaceboPeakDetectionSceneThresholdHigh(float value);
  float placeboPeakDetectionPeakPercentile() const;
  void setPlaceboPeakDetectionPeakPercentile(float value);
  float placeboPeakDetectionBlackCutoff() const;
  void setPlaceboPeakDetectionBlackCutoff(float value);
  float placeboGamutMappingPerceptualDeadzone() const;
  void setPlaceboGamutMappingPerceptualDeadzone(float value);
  float placeboGamutMappingPerceptualStrength() const;
  void setPlaceboGamutMappingPerceptualStrength(float value);
  float placeboGamutMappingColorimetricGamma() const;
  void setPlaceboGamutMappingColorimetricGamma(float value);
  float placeboGamutMappingSoftClipKnee() const;
  void setPlaceboGamutMappingSoftClipKnee(float value);
  float placeboGamutMappingSoftClipDesat() const;
  void setPlaceboGamutMappingSoftClipDesat(float value);
  float placeboToneMappingKneeAdaptation() const;
  void setPlaceboToneMappingKneeAdaptation(float value);
  float placeboToneMappingKneeMinimum() const;
  void setPlaceboToneMappingKneeMinimum(float value);
  float placeboToneMappingKneeMaximum() const;
  void setPlaceboToneMappingKneeMaximum(float value);
  float placeboToneMappingKneeDefault() const;
  void setPlaceboToneMappingKneeDefault(float value);
  float placeboToneMappingKneeOffset() const;
  void setPlaceboToneMappingKneeOffset(float value);
  float placeboToneMappingSlopeTuning() const;
  void setPlaceboToneMappingSlopeTuning(float value);
  float placeboToneMappingSlopeOffset() const;
  void setPlaceboToneMappingSlopeOffset(float value);
  float placeboToneMappingSplineContrast() const;
  void setPlaceboToneMappingSplineContrast(float value);
  float placeboToneMappingReinhardContrast() const;
  void setPlaceboToneMappingReinhardContrast(float value);
  float placeboToneMappingLinearKnee() const;
  void setPlaceboToneMappingLinearKnee(float value);
  float placeboToneMappingExposure() const;
  void setPlaceboToneMappingExposure(float value);
  float placeboToneMappingContrastRecovery() const;
  void setPlaceboToneMappingContrastRecovery(float value);
  float placeboToneMappingContrastSmoothness() const;
  void setPlaceboToneMappingContrastSmoothness(float value);
  QString logDirectory() const;
  QStringList availableDecoders() const;
  QVariantList unavailableUpscalers() const;
  QVariantList unavailablePresets() const;
  QStringList availableAudioInDevices() const;
  QStringList availableAudioOutDevices() const;
  QVariantList registeredHosts() const;
  QStringList profiles() const;
  QVariantList controllerMapping() const;

 signals:
  void resolutionLocalPS4Changed();
  void resolutionRemotePS4Changed();
  void resolutionLocalPS5Changed();
  void resolutionRemotePS5Changed();
  void fpsLocalPS4Changed();
  void fpsRemotePS4Changed();
  void fpsLocalPS5Changed();
  void fpsRemotePS5Changed();
  void bitrateLocalPS4Changed();
  void bitrateRemotePS4Changed();
  void bitrateLocalPS5Changed();
  void bitrateRemotePS5Changed();
  void codecLocalPS5Changed();
  void codecRemotePS5Changed();
  void customResolutionWidthChanged();
  void customResolutionHeightChanged();
  void windowTypeChanged();
  void sZoomFactorChanged();
  void videoPresetChanged();
  void rendererBackendChanged();
  void decoderChanged();
  void displayTargetContrastChanged();
  void displayTargetPeakChanged();
  void displayTargetPrimChanged();
  void displayTargetTrcChanged();
  void packetLossReportedMaxChanged();
  void wifiDroppedNotifChanged();
  void portGuessingEnabledChanged();
  void portGuessCountChanged();
  void portGuessSocketCountChanged();
  void disconnectActionChanged();
  void suspendActionChanged();
  void autoConnectMacChanged();
  void audioBufferSizeChanged();
  void audioVolumeChanged();
  void audioInDeviceChanged();
  void audioOutDeviceChanged();
  void speechProcessingChanged();
  void noiseSuppressLevelChanged();
  void echoSuppressLevelChanged();
  void rumbleHapticsIntensityChanged();
  void mouseTouchEnabledChanged();
  void keyboardEnabledChanged();
  void dpadTouchEnabledChanged();
  void dpadTouchIncrementChanged();
  void dpadTouchShortcut1Changed();
  void dpadTouchShortcut2Changed();
  void dpadTouchShortcut3Changed();
  void dpadTouchShortcut4Changed();
  void streamMenuEnabledChanged();
  void streamMenuShortcut1Changed();
  void streamMenuShortcut2Changed();
  void streamMenuShortcut3Changed();
  void streamMenuShortcut4Changed();
  void psnAuthTokenChanged();
  void psnRefreshTokenChanged();
  void psnAuthTokenExpiryChanged();
  void psnAccountIdChanged();
  void psnLookupUrlChanged();
  void currentProfileChanged();
  void remotePlayAskChanged();
  void addSteamShortcutAskChanged();
  void hideCursorChanged();
  void audioVideoDisabledChanged();
  void logVerboseChanged();
  void logSanitizeChanged();
  void vSyncEnabledChanged();
  void steamDeckHapticsChanged();
  void verticalDeckChanged();
  void buttonsByPositionChanged();
  void startMicUnmutedChanged();
  void showStreamStatsChanged();
  void streamerModeChanged();
  void hapticOverrideChanged();
  void fullscreenDoubleClickChanged();
  void useZeroCopyChanged();
  void vulkanDeferredSwapChanged();
  void allowJoystickBackgroundEventsChanged();
  void iDROnFECFailureEnabledChanged();
  void directFrameMappingChanged();
  void placeboDeinterlaceEnabledChanged();
  void placeboDeinterlaceSkipSpatialChanged();
  void placeboDebandEnabledChanged();
  void placeboSigmoidEnabledChanged();
  void placeboColorAdjustmentEnabledChanged();
  void placeboPeakDetectionEnabledChanged();
  void placeboPeakDetectionAllowDelayedPeakChanged();
  void placeboColorMappingEnabledChanged();
  void placeboGamutMappingLut3dTricubicEnabledChanged();
  void placeboGamutMappingGamutExpansionEnabledChanged();
  void placeboToneMappingInverseToneMappingEnabledChanged();
  void placeboUpscalerChanged();
  void placeboPlaneUpscalerChanged();
  void placeboDownscalerChanged();
  void placeboPlaneDownscalerChanged();
  void placeboFrameMixerChanged();
  void placeboDeinterlacePresetChanged();
  void placeboDeinterlaceAlgorithmChanged();
  void placeboDebandPresetChanged();
  void placeboDebandIterationsChanged();
  void placeboSigmoidPresetChanged();
  void placeboColorAdjustmentPresetChanged();
  void placeboPeakDetectionPresetChanged();
  void placeboColorMappingPresetChanged();
  void placeboGamutMappingFunctionChanged();
  void placeboGamutMappingLut3dSizeIChanged();
  void placeboGamutMappingLut3dSizeCChanged();
  void placeboGamutMappingLut3dSizeHChanged();
  void placeboToneMappingFunctionChanged();
  void placeboToneMappingMetadataChanged();
  void placeboToneMappingToneLutSizeChanged();
  void placeboAntiringingStrengthChanged();
  void placeboDebandThresholdChanged();
  void placeboDebandRadiusChanged();
  void placeboDebandGrainChanged();
  void placeboSigmoidCenterChanged();
  void placeboSigmoidSlopeChanged();
  void placeboColorAdjustmentBrightnessChanged();
  void placeboColorAdjustmentContrastChanged();
  void placeboColorAdjustmentSaturationChanged();
  void placeboColorAdjustmentHueChanged();
  void placeboColorAdjustmentGammaChanged();
  void placeboColorAdjustmentTemperatureChanged();
  void placeboPeakDetectionPeakSmoothingPeriodChanged();
  void placeboPeakDetectionSceneThresholdLowChanged();
  void placeboPeakDetectionSceneThresholdHighChanged();
  void placeboPeakDetectionPeakPercentileChanged();
  void placeboPeakDetectionBlackCutoffChanged();
  void placeboGamutMappingPerceptualDeadzoneChanged();
  void placeboGamutMappingPerceptualStrengthChanged();
  void placeboGamutMappingColorimetricGammaChanged();
  void placeboGamutMappingSoftClipKneeChanged();
  void placeboGamutMappingSoftClipDesatChanged();
  void placeboToneMappingKneeAdaptationChanged();
  void placeboToneMappingKneeMinimumChanged();
  void placeboToneMappingKneeMaximumChanged();
  void placeboToneMappingKneeDefaultChanged();
  void placeboToneMappingKneeOffsetChanged();
  void placeboToneMappingSlopeTuningChanged();
  void placeboToneMappingSlopeOffsetChanged();
  void placeboToneMappingSplineContrastChanged();
  void placeboToneMappingReinhardContrastChanged();
  void placeboToneMappingLinearKneeChanged();
  void placeboToneMappingExposureChanged();
  void placeboToneMappingContrastRecoveryChanged();
  void placeboToneMappingContrastSmoothnessChanged();
  void registeredHostsChanged();
  void profilesChanged();
  void controllerMappingChanged();
  void audioDevicesChanged();
  void placeboChanged();

 public:
  // `chooser` opens the file and folder dialogs; null takes Qt's own (non-native) dialogs.
  explicit QmlSettings(Settings* settings, QObject* parent = nullptr,
                       std::shared_ptr<FileChooser> chooser = nullptr);
  ~QmlSettings() override;

  // Not visible to QML: the back-end hands over the `Settings` object of a new profile (the previous object is deleted
  // by the back-end, which ends its connections).
  void setSettings(Settings* settings);
  Settings* settings() const { return settings_; }
  // Emit the change signal of every property (and every render parameter, then `placeboChanged`), so that every
  // binding reads again; both walk the Q_PROPERTY list above, so a new property is refreshed without a list to edit.
  void refreshAllKeys();
  void refreshAllPlaceboKeys();
  // The audio device enumeration run on the pool (default: SDL's capture and playback device names).
  void setAudioLister(AudioLister lister) { audio_lister_ = std::move(lister); }

  Q_INVOKABLE bool restartApplication();
  Q_INVOKABLE void deleteRegisteredHost(int index);
  Q_INVOKABLE void refreshAudioDevices();
  Q_INVOKABLE QString changeControllerKey(int button, int key);
  Q_INVOKABLE void clearKeyMapping();
  Q_INVOKABLE void exportSettings();
  Q_INVOKABLE QString chooseSteamBasePath();
  Q_INVOKABLE void exportPlaceboSettings();
  Q_INVOKABLE void importSettings();
  Q_INVOKABLE void importPlaceboSettings();
  Q_INVOKABLE void deleteProfile(QString profile);
  Q_INVOKABLE QString stringForDpadShortcut() const;
  Q_INVOKABLE QString stringForStreamMenuShortcut() const;

 private:
  QSettings* store() const;
  void connectSettings();
  static bool isRenderParameter(const char* property);
  void emitChangeSignals(bool (*wanted)(const char*));

  Settings* settings_;  // not owned
  std::shared_ptr<FileChooser> chooser_;
  AudioLister audio_lister_;
  QStringList audio_in_devices_;   // GUI thread only
  QStringList audio_out_devices_;  // GUI thread only
};
