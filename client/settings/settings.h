// The client program's settings: every option of one profile, the profile list, the consoles, the keyboard map and the
// controller mappings, and the libplacebo render parameters of all profiles, in three settings stores of the user:
//
//   profile store            Rovend.conf (default profile) or Rovend-<profile>.conf: "version", "settings/…",
//                            "keymap/…", the arrays controller_mappings, registered_hosts, hidden_hosts, manual_hosts
//   default store            Rovend.conf: "version", "settings/current_profile", the array "profiles"
//   render-parameter store   pl_render_params.conf: "placebo_settings/…", shared by all profiles
//
// The stores are named after the application's organisation and application names ("Rovend", "Rovend"). On Linux
// they are INI files in $XDG_CONFIG_HOME/Rovend; the main program relies on that layout when it writes
// "settings/disconnect_action" = "nothing" into Rovend-tesmir.conf before it starts a stream.
//
// A key that is absent reads as its default and nothing writes defaults back; setters neither validate nor signal;
// every changing operation on a list saves the list at once and then emits its signal. Secrets (console keys, console
// PINs, account tokens) are sealed with the user's own key file in the client's data folder.
//
// A `Settings` serves one profile for its life and lives on the GUI thread. The renderer reads only the render
// snapshot (render_snapshot.h), which this object publishes into the cell it is given.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

#include "data_protect/protect.h"
#include "host/host.h"
#include "rovend/session.h"
#include "settings/enums.h"
#include "settings/render_snapshot.h"

// Whether a profile name may name a profile: profile names become file names, so a name holding a path separator,
// "..", a control character or more than 64 bytes of UTF-8 is refused. The empty name (the default profile) is valid.
bool IsValidProfileName(const QString& name);
// The application name of a profile's store: the program's name, with "-<profile>" for a named profile.
QString ProfileApplicationName(const QString& profile);

class Settings : public QObject {
  Q_OBJECT

 public:
  explicit Settings(const QString& profile = QString(), QObject* parent = nullptr);
  ~Settings() override;

  // The profile this object serves (empty for the default profile).
  QString GetProfileName() const { return profile_; }
  // The profile store, for the keys that readers take directly (GUI thread).
  QSettings* GetSettings() { return &settings_; }

  void Sync();

  // ---- import and export (INI files of the store library; importexport.cpp) ----
  // A profile's settings with its consoles and controller mappings, "settings/hw_decoder" = "auto" and
  // "settings/this_profile" naming the profile. The file is written whole (a temporary file renamed over it); a path
  // without a suffix gets ".ini".
  void ExportSettings(QString path);
  // Fills the profile the file names (this object's consoles and mappings become the file's) and makes it current.
  // A file that cannot be read, holds no settings of a profile, or names an invalid profile is refused with a warning
  // and nothing changes.
  void ImportSettings(QString path);
  // The shared render parameters ("placebo_settings/"), written whole like ExportSettings.
  void ExportPlaceboSettings(QString path);
  // Replaces the render parameters of every profile; a file without render parameters is refused with a warning.
  void ImportPlaceboSettings(QString path);

  // ---- profiles ----
  void LoadProfiles();
  void SaveProfiles();
  QList<QString> GetProfiles() const { return profiles_; }
  QString GetCurrentProfile() const;
  void SetCurrentProfile(QString profile);
  void DeleteProfile(QString profile);

  // ---- consoles ----
  void LoadRegisteredHosts(QSettings* qsettings = nullptr);
  void SaveRegisteredHosts(QSettings* qsettings = nullptr);
  void LoadHiddenHosts(QSettings* qsettings = nullptr);
  void SaveHiddenHosts(QSettings* qsettings = nullptr);
  void LoadManualHosts(QSettings* qsettings = nullptr);
  void SaveManualHosts(QSettings* qsettings = nullptr);

  QList<RegisteredHost> GetRegisteredHosts() const;
  void AddRegisteredHost(const RegisteredHost& host);
  void RemoveRegisteredHost(const HostMAC& mac);
  bool HasRegisteredHost(const HostMAC& mac) const;
  RegisteredHost GetRegisteredHost(const HostMAC& mac) const;
  // Any thread: the nickname map and the PS4 count are read by the back-end's pool thread.
  bool HasNicknameRegisteredHost(const QString& nickname) const;
  RegisteredHost GetNicknameRegisteredHost(const QString& nickname) const;
  bool HasPS4RegisteredHost() const;
  std::int64_t GetPS4RegisteredHostCount() const;

  QList<HiddenHost> GetHiddenHosts() const { return hidden_hosts_.values(); }
  void AddHiddenHost(const HiddenHost& host);
  void RemoveHiddenHost(const HostMAC& mac);
  bool HasHiddenHost(const HostMAC& mac) const { return hidden_hosts_.contains(mac); }

  QList<ManualHost> GetManualHosts() const { return manual_hosts_.values(); }
  int SetManualHost(const ManualHost& host);
  void RemoveManualHost(int id);
  bool HasManualHost(int id) const { return manual_hosts_.contains(id); }
  ManualHost GetManualHost(int id) const { return manual_hosts_.value(id); }

  RegisteredHost GetAutoConnectHost() const;
  void SetAutoConnectHost(const QByteArray& mac);

  // ---- stream and video ----
  RovendVideoResolutionPreset GetResolutionLocalPS4() const;
  RovendVideoResolutionPreset GetResolutionRemotePS4() const;
  RovendVideoResolutionPreset GetResolutionLocalPS5() const;
  RovendVideoResolutionPreset GetResolutionRemotePS5() const;
  void SetResolutionLocalPS4(RovendVideoResolutionPreset resolution);
  void SetResolutionRemotePS4(RovendVideoResolutionPreset resolution);
  void SetResolutionLocalPS5(RovendVideoResolutionPreset resolution);
  void SetResolutionRemotePS5(RovendVideoResolutionPreset resolution);

  RovendVideoFPSPreset GetFPSLocalPS4() const;
  RovendVideoFPSPreset GetFPSRemotePS4() const;
  RovendVideoFPSPreset GetFPSLocalPS5() const;
  RovendVideoFPSPreset GetFPSRemotePS5() const;
  void SetFPSLocalPS4(RovendVideoFPSPreset fps);
  void SetFPSRemotePS4(RovendVideoFPSPreset fps);
  void SetFPSLocalPS5(RovendVideoFPSPreset fps);
  void SetFPSRemotePS5(RovendVideoFPSPreset fps);

  unsigned int GetBitrateLocalPS4() const;
  unsigned int GetBitrateRemotePS4() const;
  unsigned int GetBitrateLocalPS5() const;
  unsigned int GetBitrateRemotePS5() const;
  void SetBitrateLocalPS4(unsigned int bitrate);
  void SetBitrateRemotePS4(unsigned int bitrate);
  void SetBitrateLocalPS5(unsigned int bitrate);
  void SetBitrateRemotePS5(unsigned int bitrate);

  RovendCodec GetCodecPS4() const;
  RovendCodec GetCodecLocalPS5() const;
  RovendCodec GetCodecRemotePS5() const;
  void SetCodecPS4(RovendCodec codec);
  void SetCodecLocalPS5(RovendCodec codec);
  void SetCodecRemotePS5(RovendCodec codec);

  rovend_connect_video_profile_t GetVideoProfileLocalPS4();
  rovend_connect_video_profile_t GetVideoProfileRemotePS4();
  rovend_connect_video_profile_t GetVideoProfileLocalPS5();
  rovend_connect_video_profile_t GetVideoProfileRemotePS5();

  QString GetHardwareDecoder() const;
  void SetHardwareDecoder(const QString& hw_decoder);
  Decoder GetDecoder() const { return Decoder::Ffmpeg; }
  void SetDecoder(Decoder decoder);

  float GetPacketLossReportedMax() const;
  void SetPacketLossReportedMax(float packet_loss_max);

  // ---- window, display and rendering ----
  QRect GetGeometry() const;
  void SetGeometry(const QRect& geometry);
  QRect GetStreamGeometry() const;
  void SetStreamGeometry(const QRect& geometry);
  WindowType GetWindowType() const;
  void SetWindowType(WindowType type);
  unsigned int GetCustomResolutionWidth() const;
  void SetCustomResolutionWidth(unsigned int width);
  unsigned int GetCustomResolutionHeight() const;
  void SetCustomResolutionHeight(unsigned int height);
  float GetZoomFactor() const;
  void SetZoomFactor(float factor);
  RenderBackend GetRenderBackend() const;
  void SetRenderBackend(RenderBackend backend);
  bool GetVSyncEnabled() const;
  void SetVSyncEnabled(bool enabled);
  bool GetVulkanDeferredSwap() const;
  void SetVulkanDeferredSwap(bool enabled);
  // "settings/vulkan_startup_pending": a Vulkan start of the window that has not yet presented its first frame.
  bool GetVulkanStartupPending() const;
  void SetVulkanStartupPending(bool pending);
  // "settings/direct_frame_mapping" (default true) and "settings/hide_cursor" (default true), read by the window.
  bool GetDirectFrameMapping() const;
  bool GetHideCursor() const;
  int GetDisplayTargetContrast() const;
  void SetDisplayTargetContrast(int contrast);
  int GetDisplayTargetPeak() const;
  void SetDisplayTargetPeak(int peak);
  int GetDisplayTargetTrc() const;
  void SetDisplayTargetTrc(int trc);
  int GetDisplayTargetPrim() const;
  void SetDisplayTargetPrim(int prim);

  // ---- input, touch and haptics ----
  bool GetKeyboardEnabled() const;
  void SetKeyboardEnabled(bool enabled);
  bool GetMouseTouchEnabled() const;
  void SetMouseTouchEnabled(bool enabled);
  bool GetDpadTouchEnabled() const;
  void SetDpadTouchEnabled(bool enabled);
  unsigned int GetDpadTouchIncrement() const;
  void SetDpadTouchIncrement(std::uint16_t increment);
  unsigned int GetDpadTouchShortcut1() const;
  void SetDpadTouchShortcut1(unsigned int button);
  unsigned int GetDpadTouchShortcut2() const;
  void SetDpadTouchShortcut2(unsigned int button);
  unsigned int GetDpadTouchShortcut3() const;
  void SetDpadTouchShortcut3(unsigned int button);
  unsigned int GetDpadTouchShortcut4() const;
  void SetDpadTouchShortcut4(unsigned int button);
  bool GetStreamMenuEnabled() const;
  void SetStreamMenuEnabled(bool enabled);
  unsigned int GetStreamMenuShortcut1() const;
  void SetStreamMenuShortcut1(unsigned int button);
  unsigned int GetStreamMenuShortcut2() const;
  void SetStreamMenuShortcut2(unsigned int button);
  unsigned int GetStreamMenuShortcut3() const;
  void SetStreamMenuShortcut3(unsigned int button);
  unsigned int GetStreamMenuShortcut4() const;
  void SetStreamMenuShortcut4(unsigned int button);
  RumbleHapticsIntensity GetRumbleHapticsIntensity() const;
  void SetRumbleHapticsIntensity(RumbleHapticsIntensity intensity);

  // ---- audio and microphone ----
  int GetAudioVolume() const;
  void SetAudioVolume(int volume);
  unsigned int GetAudioBufferSizeDefault() const { return 9600; }
  unsigned int GetAudioBufferSizeRaw() const;
  unsigned int GetAudioBufferSize() const;
  void SetAudioBufferSize(unsigned int size);
  QString GetAudioOutDevice() const;
  void SetAudioOutDevice(const QString& device);
  QString GetAudioInDevice() const;
  void SetAudioInDevice(const QString& device);
  bool GetSpeechProcessingEnabled() const;
  void SetSpeechProcessingEnabled(bool enabled);
  int GetNoiseSuppressLevel() const;
  void SetNoiseSuppressLevel(int level);
  int GetEchoSuppressLevel() const;
  void SetEchoSuppressLevel(int level);

  // ---- internet play and account ----
  QString GetPsnAuthToken() const;
  void SetPsnAuthToken(const QString& token);
  QString GetPsnRefreshToken() const;
  void SetPsnRefreshToken(const QString& token);
  QString GetPsnAuthTokenExpiry() const;
  void SetPsnAuthTokenExpiry(const QString& expiry);
  QString GetPsnAccountId() const;
  void SetPsnAccountId(const QString& account_id);
  // Address of the public account lookup (https only; empty: none).
  QString GetPsnLookupUrl() const;
  void SetPsnLookupUrl(const QString& url);
  bool GetPortGuessingEnabled() const;
  void SetPortGuessingEnabled(bool enabled);
  int GetPortGuessCount() const;
  void SetPortGuessCount(int count);
  int GetPortGuessSocketCount() const;
  void SetPortGuessSocketCount(int count);
  unsigned int GetWifiDroppedNotif() const;
  void SetWifiDroppedNotif(unsigned int percent);
  QString GetTimeFormat() const { return time_format_; }

  // ---- logging, start-up ----
  std::uint32_t GetLogLevelMask() const;
  DisconnectAction GetDisconnectAction();
  void SetDisconnectAction(DisconnectAction action);
  SuspendAction GetSuspendAction();
  void SetSuspendAction(SuspendAction action);

  // ---- keyboard map and controller mappings ----
  static QString GetRovendControllerButtonName(int button);
  void SetControllerButtonMapping(int rovend_button, Qt::Key key);
  QMap<int, Qt::Key> GetControllerMapping() const;
  QMap<Qt::Key, int> GetControllerMappingForDecoding() const;
  void ClearKeyMapping();

  QMap<QString, QString> GetControllerMappings() const { return controller_mappings_; }
  void SetControllerMapping(const QString& vidpid, const QString& mapping);
  void RemoveControllerMapping(const QString& vidpid);
  void LoadControllerMappings(QSettings* qsettings = nullptr);
  void SaveControllerMappings(QSettings* qsettings = nullptr);

  // ---- render parameters ----
  PlaceboPreset GetPlaceboPreset() const;
  void SetPlaceboPreset(PlaceboPreset preset);
  PlaceboFrameMixer GetPlaceboFrameMixer() const;
  void SetPlaceboFrameMixer(PlaceboFrameMixer mixer);
  PlaceboDeinterlacePreset GetPlaceboDeinterlacePreset() const;
  void SetPlaceboDeinterlacePreset(PlaceboDeinterlacePreset preset);
  QString GetPlaceboDeinterlacePresetValue() const;
  PlaceboDeinterlaceAlgorithm GetPlaceboDeinterlaceAlgorithm() const;
  void SetPlaceboDeinterlaceAlgorithm(PlaceboDeinterlaceAlgorithm algorithm);
  QString GetPlaceboDeinterlaceAlgorithmValue() const;
  PlaceboUpscaler GetPlaceboUpscaler() const;
  void SetPlaceboUpscaler(PlaceboUpscaler value);
  PlaceboUpscaler GetPlaceboPlaneUpscaler() const;
  void SetPlaceboPlaneUpscaler(PlaceboUpscaler value);
  PlaceboDownscaler GetPlaceboDownscaler() const;
  void SetPlaceboDownscaler(PlaceboDownscaler value);
  PlaceboDownscaler GetPlaceboPlaneDownscaler() const;
  void SetPlaceboPlaneDownscaler(PlaceboDownscaler value);
  float GetPlaceboAntiringingStrength() const;
  void SetPlaceboAntiringingStrength(float value);
  bool GetPlaceboDeinterlaceEnabled() const;
  void SetPlaceboDeinterlaceEnabled(bool enabled);
  bool GetPlaceboDeinterlaceSkipSpatial() const;
  void SetPlaceboDeinterlaceSkipSpatial(bool enabled);
  bool GetPlaceboDebandEnabled() const;
  void SetPlaceboDebandEnabled(bool enabled);
  PlaceboDebandPreset GetPlaceboDebandPreset() const;
  void SetPlaceboDebandPreset(PlaceboDebandPreset value);
  int GetPlaceboDebandIterations() const;
  void SetPlaceboDebandIterations(int value);
  float GetPlaceboDebandThreshold() const;
  void SetPlaceboDebandThreshold(float value);
  float GetPlaceboDebandRadius() const;
  void SetPlaceboDebandRadius(float value);
  float GetPlaceboDebandGrain() const;
  void SetPlaceboDebandGrain(float value);
  bool GetPlaceboSigmoidEnabled() const;
  void SetPlaceboSigmoidEnabled(bool enabled);
  PlaceboSigmoidPreset GetPlaceboSigmoidPreset() const;
  void SetPlaceboSigmoidPreset(PlaceboSigmoidPreset value);
  float GetPlaceboSigmoidCenter() const;
  void SetPlaceboSigmoidCenter(float value);
  float GetPlaceboSigmoidSlope() const;
  void SetPlaceboSigmoidSlope(float value);
  bool GetPlaceboColorAdjustmentEnabled() const;
  void SetPlaceboColorAdjustmentEnabled(bool enabled);
  PlaceboColorAdjustmentPreset GetPlaceboColorAdjustmentPreset() const;
  void SetPlaceboColorAdjustmentPreset(PlaceboColorAdjustmentPreset value);
  float GetPlaceboColorAdjustmentBrightness() const;
  void SetPlaceboColorAdjustmentBrightness(float value);
  float GetPlaceboColorAdjustmentContrast() const;
  void SetPlaceboColorAdjustmentContrast(float value);
  float GetPlaceboColorAdjustmentSaturation() const;
  void SetPlaceboColorAdjustmentSaturation(float value);
  float GetPlaceboColorAdjustmentHue() const;
  void SetPlaceboColorAdjustmentHue(float value);
  float GetPlaceboColorAdjustmentGamma() const;
  void SetPlaceboColorAdjustmentGamma(float value);
  float GetPlaceboColorAdjustmentTemperature() const;
  void SetPlaceboColorAdjustmentTemperature(float value);
  bool GetPlaceboPeakDetectionEnabled() const;
  void SetPlaceboPeakDetectionEnabled(bool enabled);
  PlaceboPeakDetectionPreset GetPlaceboPeakDetectionPreset() const;
  void SetPlaceboPeakDetectionPreset(PlaceboPeakDetectionPreset value);
  float GetPlaceboPeakDetectionPeakSmoothingPeriod() const;
  void SetPlaceboPeakDetectionPeakSmoothingPeriod(float value);
  float GetPlaceboPeakDetectionSceneThresholdLow() const;
  void SetPlaceboPeakDetectionSceneThresholdLow(float value);
  float GetPlaceboPeakDetectionSceneThresholdHigh() const;
  void SetPlaceboPeakDetectionSceneThresholdHigh(float value);
  float GetPlaceboPeakDetectionPeakPercentile() const;
  void SetPlaceboPeakDetectionPeakPercentile(float value);
  float GetPlaceboPeakDetectionBlackCutoff() const;
  void SetPlaceboPeakDetectionBlackCutoff(float value);
  bool GetPlaceboPeakDetectionAllowDelayedPeak() const;
  void SetPlaceboPeakDetectionAllowDelayedPeak(bool enabled);
  bool GetPlaceboColorMappingEnabled() const;
  void SetPlaceboColorMappingEnabled(bool enabled);
  PlaceboColorMappingPreset GetPlaceboColorMappingPreset() const;
  void SetPlaceboColorMappingPreset(PlaceboColorMappingPreset value);
  PlaceboGamutMappingFunction GetPlaceboGamutMappingFunction() const;
  void SetPlaceboGamutMappingFunction(PlaceboGamutMappingFunction value);
  float GetPlaceboGamutMappingPerceptualDeadzone() const;
  void SetPlaceboGamutMappingPerceptualDeadzone(float value);
  float GetPlaceboGamutMappingPerceptualStrength() const;
  void SetPlaceboGamutMappingPerceptualStrength(float value);
  float GetPlaceboGamutMappingColorimetricGamma() const;
  void SetPlaceboGamutMappingColorimetricGamma(float value);
  float GetPlaceboGamutMappingSoftClipKnee() const;
  void SetPlaceboGamutMappingSoftClipKnee(float value);
  float GetPlaceboGamutMappingSoftClipDesat() const;
  void SetPlaceboGamutMappingSoftClipDesat(float value);
  int GetPlaceboGamutMappingLut3dSizeI() const;
  void SetPlaceboGamutMappingLut3dSizeI(int value);
  int GetPlaceboGamutMappingLut3dSizeC() const;
  void SetPlaceboGamutMappingLut3dSizeC(int value);
  int GetPlaceboGamutMappingLut3dSizeH() const;
  void SetPlaceboGamutMappingLut3dSizeH(int value);
  bool GetPlaceboGamutMappingLut3dTricubicEnabled() const;
  void SetPlaceboGamutMappingLut3dTricubicEnabled(bool enabled);
  bool GetPlaceboGamutMappingGamutExpansionEnabled() const;
  void SetPlaceboGamutMappingGamutExpansionEnabled(bool enabled);
  PlaceboToneMappingFunction GetPlaceboToneMappingFunction() const;
  void SetPlaceboToneMappingFunction(PlaceboToneMappingFunction value);
  float GetPlaceboToneMappingKneeAdaptation() const;
  void SetPlaceboToneMappingKneeAdaptation(float value);
  float GetPlaceboToneMappingKneeMinimum() const;
  void SetPlaceboToneMappingKneeMinimum(float value);
  float GetPlaceboToneMappingKneeMaximum() const;
  void SetPlaceboToneMappingKneeMaximum(float value);
  float GetPlaceboToneMappingKneeDefault() const;
  void SetPlaceboToneMappingKneeDefault(float value);
  float GetPlaceboToneMappingKneeOffset() const;
  void SetPlaceboToneMappingKneeOffset(float value);
  float GetPlaceboToneMappingSlopeTuning() const;
  void SetPlaceboToneMappingSlopeTuning(float value);
  float GetPlaceboToneMappingSlopeOffset() const;
  void SetPlaceboToneMappingSlopeOffset(float value);
  float GetPlaceboToneMappingSplineContrast() const;
  void SetPlaceboToneMappingSplineContrast(float value);
  float GetPlaceboToneMappingReinhardContrast() const;
  void SetPlaceboToneMappingReinhardContrast(float value);
  float GetPlaceboToneMappingLinearKnee() const;
  void SetPlaceboToneMappingLinearKnee(float value);
  float GetPlaceboToneMappingExposure() const;
  void SetPlaceboToneMappingExposure(float value);
  bool GetPlaceboToneMappingInverseToneMappingEnabled() const;
  void SetPlaceboToneMappingInverseToneMappingEnabled(bool enabled);
  PlaceboToneMappingMetadata GetPlaceboToneMappingMetadata() const;
  void SetPlaceboToneMappingMetadata(PlaceboToneMappingMetadata value);
  int GetPlaceboToneMappingToneLutSize() const;
  void SetPlaceboToneMappingToneLutSize(int value);
  float GetPlaceboToneMappingContrastRecovery() const;
  void SetPlaceboToneMappingContrastRecovery(float value);
  float GetPlaceboToneMappingContrastSmoothness() const;
  void SetPlaceboToneMappingContrastSmoothness(float value);

  // The whole group "placebo_settings" but "version", option name to option text (GUI thread).
  QMap<QString, QString> GetPlaceboValues();

  // ---- the renderer's view ----
  // The cell this object publishes its render snapshot into; by default one of its own. Giving another cell (the
  // renderer's, which outlives profile switches) publishes the current snapshot into it at once.
  std::shared_ptr<RenderSnapshotCell> GetRenderSnapshotCell() const { return render_cell_; }
  void SetRenderSnapshotCell(std::shared_ptr<RenderSnapshotCell> cell);
  // Any thread: the snapshot published last.
  std::shared_ptr<const RenderSnapshot> GetRenderSnapshot() const { return render_cell_->Get(); }

 signals:
  void RegisteredHostsUpdated();
  void HiddenHostsUpdated();
  void ManualHostsUpdated();
  void ControllerMappingsUpdated();
  void CurrentProfileChanged();
  void ProfilesUpdated();
  void PlaceboSettingsUpdated();

 private:
  void SealClearTokens();
  void RebuildRenderSnapshot();

  // Store access for the render-parameter forms (placebo.cpp).
  bool PlaceboSwitch(const char* key, const char* fallback, bool lower_case) const;
  void SetPlaceboSwitch(const char* key, bool enabled);
  float PlaceboDecimal(const char* key, float fallback) const;
  void SetPlaceboDecimal(const char* key, float value, int decimals);
  int PlaceboInt(const char* key, int fallback) const;
  void SetPlaceboInt(const char* key, int value);
  template <typename E>
  E PlaceboOption(const QMap<E, QString>& table, const char* key, E fallback) const;
  template <typename E>
  void SetPlaceboOption(const QMap<E, QString>& table, const char* key, E value);
  template <typename E>
  E PlaceboPresetOption(const QMap<E, QString>& table, const char* key, E fallback) const;
  template <typename E>
  void SetPlaceboPresetOption(const QMap<E, QString>& table, const char* key, E value);

  QString profile_;
  QSettings settings_;
  QSettings default_settings_;
  QSettings placebo_settings_;
  QString time_format_;
  data_protect::Vault vault_;
  SecretCodec secrets_;

  QMap<HostMAC, HiddenHost> hidden_hosts_;
  mutable std::mutex registered_mutex_;  // the two registered-host maps and the PS4 count
  QMap<HostMAC, RegisteredHost> registered_hosts_;
  QMap<QString, RegisteredHost> nickname_registered_hosts_;
  QMap<QString, QString> controller_mappings_;
  QList<QString> profiles_;
  std::int64_t ps4s_registered_ = 0;
  QMap<int, ManualHost> manual_hosts_;
  int manual_hosts_id_next_ = 0;

  std::shared_ptr<RenderSnapshotCell> render_cell_;
};
