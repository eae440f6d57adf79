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
#include <string_view>

#include "base/thread_annotations.h"
#include "data_protect/protect.h"
#include "host/host.h"
#include "rovend/session.h"
#include "settings/enums.h"
#include "settings/options.h"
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

  // ---- the option list (options.h) ----
#define ROVEND_DECLARE_VALUE(Name, Type, ...) \
  Type Get##Name() const;                     \
  void Set##Name(OptionArg<Type> value);
#define ROVEND_DECLARE_PLACEBO_SWITCH(Name, ...) ROVEND_DECLARE_VALUE(Name, bool)
#define ROVEND_DECLARE_PLACEBO_DECIMAL(Name, ...) ROVEND_DECLARE_VALUE(Name, float)
#define ROVEND_DECLARE_PLACEBO_INTEGER(Name, ...) ROVEND_DECLARE_VALUE(Name, int)
#define ROVEND_DECLARE_PLACEBO_CHOICE(Name, qml, Enum, ...) ROVEND_DECLARE_VALUE(Name, Enum)
  ROVEND_STORE_OPTIONS(ROVEND_DECLARE_VALUE)
  ROVEND_INNER_STORE_OPTIONS(ROVEND_DECLARE_VALUE)
  ROVEND_CHOICE_OPTIONS(ROVEND_DECLARE_VALUE)
  ROVEND_PLACEBO_SWITCHES(ROVEND_DECLARE_PLACEBO_SWITCH)
  ROVEND_PLACEBO_DECIMALS(ROVEND_DECLARE_PLACEBO_DECIMAL)
  ROVEND_PLACEBO_INTEGERS(ROVEND_DECLARE_PLACEBO_INTEGER)
  ROVEND_PLACEBO_CHOICES(ROVEND_DECLARE_PLACEBO_CHOICE)
#undef ROVEND_DECLARE_PLACEBO_CHOICE
#undef ROVEND_DECLARE_PLACEBO_INTEGER
#undef ROVEND_DECLARE_PLACEBO_DECIMAL
#undef ROVEND_DECLARE_PLACEBO_SWITCH
#undef ROVEND_DECLARE_VALUE

  // ---- options of their own code ----
  // Stream and video.
  RovendVideoFPSPreset GetFPSLocalPS4() const;
  RovendVideoFPSPreset GetFPSRemotePS4() const;
  RovendVideoFPSPreset GetFPSLocalPS5() const;
  RovendVideoFPSPreset GetFPSRemotePS5() const;
  void SetFPSLocalPS4(RovendVideoFPSPreset fps);
  void SetFPSRemotePS4(RovendVideoFPSPreset fps);
  void SetFPSLocalPS5(RovendVideoFPSPreset fps);
  void SetFPSRemotePS5(RovendVideoFPSPreset fps);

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

  // Window, display and rendering. "settings/vulkan_startup_pending" (in the list): a Vulkan start of the window that
  // has not yet presented its first frame.
  float GetZoomFactor() const;
  void SetZoomFactor(float factor);
  RenderBackend GetRenderBackend() const;
  void SetRenderBackend(RenderBackend backend);

  // Input, audio, account.
  unsigned int GetDpadTouchIncrement() const;
  void SetDpadTouchIncrement(std::uint16_t increment);
  unsigned int GetAudioBufferSizeDefault() const { return 9600; }
  unsigned int GetAudioBufferSizeRaw() const;
  unsigned int GetAudioBufferSize() const;
  void SetAudioBufferSize(unsigned int size);
  QString GetPsnAuthToken() const;
  void SetPsnAuthToken(const QString& token);
  QString GetPsnRefreshToken() const;
  void SetPsnRefreshToken(const QString& token);
  QString GetTimeFormat() const { return time_format_; }

  // Logging, start-up.
  std::uint32_t GetLogLevelMask() const;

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

  // ---- render parameters of their own code ----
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

  // The whole group "placebo_settings" but "version", option name to option text (GUI thread; the renderer reads
  // them from its snapshot).
  QMap<QString, QString> GetPlaceboValues() const;
  // For each render parameter of the option list (options.h) that the group lacks and whose control is on screen, the
  // text of the value its getter gives, which the interface shows; custom presets (never stored) give none. A control
  // that a switch turned off or a chosen preset hides gives none either: the preset's own value is in force there.
  QMap<QString, QString> GetPlaceboDefaults() const;
  // The rule of the render option `key`'s row: `show` in the form of the page's rows (empty: always), and whether the
  // row is in the colour-mapping dialog, which opens only while colour mapping is on and its preset is Custom.
  struct PlaceboRowRule {
    std::string_view show;
    bool mapping_dialog = false;
  };
  static PlaceboRowRule PlaceboOptionRule(std::string_view key);
  // Whether the render option `key`'s control is on screen with the stored values.
  bool PlaceboOptionShown(std::string_view key) const;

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

  // The value a row rule reads (a switch 1 or 0, a choice its number) by the QML name of its option, and whether the
  // rule `show` (the form of the page's rows) holds.
  int PlaceboShownValue(std::string_view qml) const;
  bool PlaceboShown(std::string_view show) const;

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

  // The render options' store is the interface thread's (the renderer reads the published snapshot). Every use goes
  // through these two, which read or write `placebo_uses_`: QSettings' own code is not instrumented, so a use from
  // another thread without a hand-over would go unseen by ThreadSanitizer; this way it is reported in our frames.
  const QSettings& PlaceboRead() const;
  QSettings& PlaceboWrite();

  QString profile_;
  QSettings settings_;
  QSettings default_settings_;
  QSettings placebo_settings_;
  mutable unsigned placebo_uses_ = 0;
  QString time_format_;
  data_protect::Vault vault_;
  SecretCodec secrets_;

  QMap<HostMAC, HiddenHost> hidden_hosts_;
  mutable base::Mutex registered_mutex_;
  QMap<HostMAC, RegisteredHost> registered_hosts_ QV_GUARDED_BY(registered_mutex_);
  QMap<QString, RegisteredHost> nickname_registered_hosts_ QV_GUARDED_BY(registered_mutex_);
  QMap<QString, QString> controller_mappings_;
  QList<QString> profiles_;
  std::int64_t ps4s_registered_ QV_GUARDED_BY(registered_mutex_) = 0;
  QMap<int, ManualHost> manual_hosts_;
  int manual_hosts_id_next_ = 0;

  std::shared_ptr<RenderSnapshotCell> render_cell_;
};
