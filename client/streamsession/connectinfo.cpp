#include "streamsession/connectinfo.h"

#include <QSettings>

#include <utility>

#include "sessionlog/sessionlog.h"
#include "settings/settings.h"

bool IsLocalHostAddress(const QString& host) {
  if (host.contains('.')) {
    if (host.startsWith("10.") || host.startsWith("192.168.")) return true;
    for (int j = 16; j < 32; j++)
      if (host.startsWith(QString("172.%1.").arg(j))) return true;
    return false;
  }
  if (host.contains(':'))
    return host.startsWith("FC", Qt::CaseInsensitive) || host.startsWith("FD", Qt::CaseInsensitive);
  return false;
}

uint32_t DpadShortcutMask(unsigned int setting) {
  if (setting == 0 || setting > 32) return 0;
  return 1u << (setting - 1);
}

StreamSessionConnectInfo::StreamSessionConnectInfo(Settings* settings, RovendTarget target, QString host,
                                                   QString nickname, QByteArray regist_key, QByteArray morning,
                                                   QString initial_login_pin, QString duid, bool auto_regist,
                                                   bool fullscreen, bool zoom, bool stretch)
    : settings(settings),
      target(target),
      host(std::move(host)),
      nickname(std::move(nickname)),
      regist_key(std::move(regist_key)),
      morning(std::move(morning)),
      initial_login_pin(std::move(initial_login_pin)),
      fullscreen(fullscreen),
      zoom(zoom),
      stretch(stretch),
      enable_dualsense(true),
      auto_regist(auto_regist),
      duid(std::move(duid)) {
  key_map = QSharedPointer<const QMap<Qt::Key, int>>::create(settings->GetControllerMappingForDecoding());
  decoder = settings->GetDecoder();
  hw_decoder = settings->GetHardwareDecoder();
  audio_out_device = settings->GetAudioOutDevice();
  audio_in_device = settings->GetAudioInDevice();
  log_level_mask = settings->GetLogLevelMask();
  QSettings* store = settings->GetSettings();
  log_sanitize = store->value("settings/log_sanitize", true).toBool();
  log_file = CreateLogFilename();

  const bool ps5 = target >= ROVEND_TARGET_PS5_UNKNOWN;
  const bool local = this->duid.isEmpty() && IsLocalHostAddress(this->host);
  if (local)
    video_profile = ps5 ? settings->GetVideoProfileLocalPS5() : settings->GetVideoProfileLocalPS4();
  else
    video_profile = ps5 ? settings->GetVideoProfileRemotePS5() : settings->GetVideoProfileRemotePS4();

  packet_loss_max = settings->GetPacketLossReportedMax();
  audio_buffer_size = settings->GetAudioBufferSize();
  audio_volume = settings->GetAudioVolume();
  keyboard_enabled = settings->GetKeyboardEnabled();
  mouse_touch_enabled = settings->GetMouseTouchEnabled();
  haptic_override = store->value("settings/haptic_override", 1.0).toFloat();
  audio_video_disabled = store->value("settings/audio_video_disabled", 0).toInt();
  rumble_haptics_intensity = settings->GetRumbleHapticsIntensity();
  buttons_by_pos = store->value("settings/buttons_by_pos", false).toBool();
  idr_on_fec_failure = store->value("settings/idr_on_fec_failure", false).toBool();
  start_mic_unmuted = store->value("settings/start_mic_unmuted", false).toBool();
  port_guessing = settings->GetPortGuessingEnabled();
  port_guess_count = settings->GetPortGuessCount();
  port_guess_socket_count = settings->GetPortGuessSocketCount();
  gyro_inverted = store->value("settings/gyro_inverted", false).toBool();
  steamdeck_haptics = store->value("settings/steamdeck_haptics", false).toBool();
  speech_processing = settings->GetSpeechProcessingEnabled();
  noise_suppress_level = settings->GetNoiseSuppressLevel();
  echo_suppress_level = settings->GetEchoSuppressLevel();
  psn_token = settings->GetPsnAuthToken();
  psn_account_id = settings->GetPsnAccountId();
  dpad_touch_increment =
      settings->GetDpadTouchEnabled() ? static_cast<uint16_t>(settings->GetDpadTouchIncrement()) : uint16_t{0};
  dpad_touch_shortcuts = {DpadShortcutMask(settings->GetDpadTouchShortcut1()),
                          DpadShortcutMask(settings->GetDpadTouchShortcut2()),
                          DpadShortcutMask(settings->GetDpadTouchShortcut3()),
                          DpadShortcutMask(settings->GetDpadTouchShortcut4())};
}
