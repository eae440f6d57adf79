#pragma once

// Everything a stream session is built from, gathered when a stream is requested: the chosen console, the user's
// stream, audio, input, logging and network settings, and the window options of the direct-stream command. A plain
// value: copied freely, read by the session and the stream window.

#include "rovend/session.h"

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <cstdint>

#include "settings/enums.h"

extern "C" {
struct AVBufferRef;
}

class Settings;

// Whether a console address is on the local network: 10.x, 192.168.x and 172.16-31.x for IPv4, and the unique local
// IPv6 range (fc00::/7, "fc" or "fd" at the start of a text without dots).
bool IsLocalHostAddress(const QString& host);

// The shortcut setting n (1..32) gives the button mask with bit n-1 set; 0 (and anything out of range) gives 0.
uint32_t DpadShortcutMask(unsigned int setting);

struct StreamSessionConnectInfo {
  StreamSessionConnectInfo(Settings* settings, RovendTarget target, QString host, QString nickname,
                           QByteArray regist_key, QByteArray morning, QString initial_login_pin, QString duid,
                           bool auto_regist, bool fullscreen, bool zoom, bool stretch);

  Settings* settings;  // not owned
  QSharedPointer<const QMap<Qt::Key, int>> key_map;
  Decoder decoder;
  QString hw_decoder;
  AVBufferRef* hw_device_ctx = nullptr;  // not owned
  QString audio_out_device;
  QString audio_in_device;
  uint32_t log_level_mask;
  bool log_sanitize;
  QString log_file;
  RovendTarget target;
  QString host;
  QString nickname;
  QByteArray regist_key;
  QByteArray morning;
  QString initial_login_pin;
  rovend_connect_video_profile_t video_profile;
  double packet_loss_max;
  uint32_t audio_buffer_size;
  int32_t audio_volume;
  bool fullscreen;
  bool zoom;
  bool stretch;
  bool keyboard_enabled;
  bool mouse_touch_enabled;
  bool enable_dualsense;
  bool auto_regist;
  float haptic_override;
  int audio_video_disabled;
  RumbleHapticsIntensity rumble_haptics_intensity;
  bool buttons_by_pos;
  bool idr_on_fec_failure;
  bool start_mic_unmuted;
  bool port_guessing;
  int32_t port_guess_count;
  int32_t port_guess_socket_count;
  bool gyro_inverted;
  bool steamdeck_haptics;
  bool speech_processing;
  int32_t noise_suppress_level;
  int32_t echo_suppress_level;
  QString duid;
  QString psn_token;
  QString psn_account_id;
  uint16_t dpad_touch_increment;
  std::array<uint32_t, 4> dpad_touch_shortcuts;
};
