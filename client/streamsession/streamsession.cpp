#include "streamsession/streamsession.h"

#include <QMetaObject>
#include <QThread>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "controllermanager/controllermanager.h"
#include "sessionlog/sessionlog.h"

// The library's callbacks, forwarded to the session at once.
struct StreamSessionCallbacks {
  static StreamSession* Self(void* user) { return static_cast<StreamSession*>(user); }
  static void Event(rovend_event_t* event, void* user) { Self(user)->Event(event); }
  static void CantDisplay(void* user, bool cant_display) { Self(user)->CantDisplayMessage(cant_display); }
  static void FrameAvailable(rovend_ffmpeg_decoder_t*, void* user) { Self(user)->FrameAvailable(); }
  static void AudioSettings(uint32_t channels, uint32_t rate, void* user) {
    // The GUI thread may be joining this thread, so the reopen is posted, never waited for; blocks are dropped
    // until the new device is open.
    // A format that is replaced before its reopen ran is skipped.
    StreamSession* self = Self(user);
    self->audio_out_ready = false;
    const uint32_t generation = ++self->audio_format_generation;
    QMetaObject::invokeMethod(
        self,
        [self, channels, rate, generation] {
          if (generation == self->audio_format_generation) self->InitAudio(channels, rate);
        },
        Qt::QueuedConnection);
  }
  static void AudioFrame(int16_t* buf, size_t samples_count, void* user) {
    Self(user)->PushAudioFrame(buf, samples_count);
  }
  static void HapticsFrame(uint8_t* buf, size_t size, void* user) { Self(user)->PushHapticsFrame(buf, size); }
};

namespace {

void RegisterMetaTypes() {
  static const bool once = [] {
    qRegisterMetaType<RovendQuitReason>("RovendQuitReason");
    qRegisterMetaType<rovend_registered_host_t>("rovend_registered_host_t");
    qRegisterMetaType<haptic_packet_t>("haptic_packet_t");
    return true;
  }();
  (void)once;
}

}  // namespace

StreamSession::StreamSession(const StreamSessionConnectInfo& connect_info, QObject* parent, StreamSessionEnv env)
    : QObject(parent),
      log(std::make_unique<SessionLog>(this, connect_info.log_level_mask, connect_info.log_file,
                                       connect_info.log_sanitize)),
      timings(env.timings),
      state_recorder(std::move(env.state_recorder)),
      ps5(connect_info.target >= ROVEND_TARGET_PS5_UNKNOWN),
      host(connect_info.host),
      key_map(connect_info.key_map),
      keyboard_enabled(connect_info.keyboard_enabled),
      mouse_touch_enabled(connect_info.mouse_touch_enabled),
      haptic_override(connect_info.haptic_override),
      dpad_touch_increment(connect_info.dpad_touch_increment),
      dpad_touch_shortcuts(connect_info.dpad_touch_shortcuts),
      touchpad_width(ps5 ? 1919.f : 1920.f),
      touchpad_height(ps5 ? 1079.f : 942.f),
      clock_ms(env.clock_ms ? std::move(env.clock_ms) : [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }),
      port_guessing(connect_info.port_guessing),
      port_guess_count(connect_info.port_guess_count),
      port_guess_socket_count(connect_info.port_guess_socket_count),
      holepunch_calls(env.holepunch ? env.holepunch : GetHolepunchCalls()),
      audio_out_device_name(connect_info.audio_out_device),
      audio_buffer_size(connect_info.audio_buffer_size),
      audio_volume(connect_info.audio_volume),
      start_mic_unmuted(connect_info.start_mic_unmuted),
      audio_in_device_name(connect_info.audio_in_device),
      speech_processing(connect_info.speech_processing),
      noise_suppress_level(connect_info.noise_suppress_level),
      echo_suppress_level(connect_info.echo_suppress_level) {
  RegisterMetaTypes();
  enable_dualsense = connect_info.enable_dualsense;
  rumble_haptics_intensity = connect_info.rumble_haptics_intensity;
  gyro_inverted = connect_info.gyro_inverted;
  steamdeck_haptics = connect_info.steamdeck_haptics;
  sdeck_haptics_calls = std::move(env.sdeck_haptics);
  haptics_recorder = std::move(env.haptics_recorder);
  memset(&session, 0, sizeof(session));
  memset(&lib_connect_info, 0, sizeof(lib_connect_info));
  rovend_controller_state_set_idle(&keyboard_state);
  rovend_controller_state_set_idle(&touch_state);
  rovend_controller_state_set_idle(&sdeck_state);
  rovend_controller_state_set_idle(&dpad_touch_state);
  rovend_log_t* L = log->GetRovendLog();
  try {
    InitVideoDecoder(connect_info, L);
    rovend_opus_decoder_init(&opus_decoder, L);
    rovend_opus_encoder_init(&opus_encoder, L);
    opus_ready = true;
    if (speech_processing) InitSpeechProcessing(L);
    FillLibConnectInfo(connect_info);
    MakeDpadTimers();
    if (!connect_info.duid.isEmpty()) ConnectPsnAccount(connect_info);
    StartLibSession(L);
    ConnectControllers(connect_info, env);
    statistics_timer = new QTimer(this);
    connect(statistics_timer, &QTimer::timeout, this, &StreamSession::UpdateStatistics);
    statistics_timer->start(timings.statistics_ms);
    StartAudioOutDrainThread();
  } catch (...) {
    UndoPartialStart();
    throw;
  }
}

void StreamSession::InitVideoDecoder(const StreamSessionConnectInfo& connect_info, rovend_log_t* L) {
  ffmpeg_decoder = static_cast<rovend_ffmpeg_decoder_t*>(calloc(1, sizeof(rovend_ffmpeg_decoder_t)));
  if (!ffmpeg_decoder) throw RovendException("Failed to initialize FFMPEG Decoder:\n");
  rovend_log_sniffer_t sniffer;
  rovend_log_sniffer_init(&sniffer, ROVEND_LOG_ALL, L);
  const RovendCodec codec = ps5 ? connect_info.video_profile.codec : ROVEND_CODEC_H264;
  const QByteArray hw = connect_info.hw_decoder.toUtf8();
  const RovendErrorCode err =
      rovend_ffmpeg_decoder_init(ffmpeg_decoder, rovend_log_sniffer_get_log(&sniffer), codec,
                                 connect_info.video_profile.max_fps, hw.isEmpty() ? nullptr : hw.constData(),
                                 connect_info.hw_device_ctx, StreamSessionCallbacks::FrameAvailable, this);
  if (err != ROVEND_ERR_SUCCESS) {
    const QString text = QString::fromUtf8(rovend_log_sniffer_get_buffer(&sniffer));
    rovend_log_sniffer_fini(&sniffer);
    free(ffmpeg_decoder);
    ffmpeg_decoder = nullptr;
    throw RovendException("Failed to initialize FFMPEG Decoder:\n" + text);
  }
  rovend_log_sniffer_fini(&sniffer);
  ffmpeg_decoder->log = L;
}

void StreamSession::InitSpeechProcessing(rovend_log_t* L) {
  echo_state = speex_echo_state_init(480, 4800);
  preprocess_state = speex_preprocess_state_init(480, 48000);
  speex_preprocess_ctl(preprocess_state, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_state);
  int level = -noise_suppress_level;
  speex_preprocess_ctl(preprocess_state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
  speex_preprocess_ctl(preprocess_state, SPEEX_PREPROCESS_GET_NOISE_SUPPRESS, &level);
  ROVEND_LOGI(L, "Noise suppress level is %i dB", level);
  level = -echo_suppress_level;
  speex_preprocess_ctl(preprocess_state, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &level);
  speex_preprocess_ctl(preprocess_state, SPEEX_PREPROCESS_GET_ECHO_SUPPRESS, &level);
  ROVEND_LOGI(L, "Echo suppress level is %i dB", level);
  ROVEND_LOGI(L, "Started microphone echo cancellation and noise suppression");
}

void StreamSession::FillLibConnectInfo(const StreamSessionConnectInfo& connect_info) {
  host_utf8 = connect_info.host.toUtf8();
  lib_connect_info.ps5 = ps5;
  lib_connect_info.host = host_utf8.constData();
  if (connect_info.duid.isEmpty()) {
    if (connect_info.regist_key.size() != sizeof(lib_connect_info.regist_key))
      throw RovendException("RegistKey invalid");
    memcpy(lib_connect_info.regist_key, connect_info.regist_key.constData(), sizeof(lib_connect_info.regist_key));
    if (connect_info.morning.size() != sizeof(lib_connect_info.morning)) throw RovendException("Morning invalid");
    memcpy(lib_connect_info.morning, connect_info.morning.constData(), sizeof(lib_connect_info.morning));
  }
  lib_connect_info.video_profile = connect_info.video_profile;
  lib_connect_info.video_profile_auto_downgrade = true;
  lib_connect_info.enable_keyboard = false;
  lib_connect_info.enable_dualsense = connect_info.enable_dualsense;
  lib_connect_info.audio_video_disabled = static_cast<uint32_t>(connect_info.audio_video_disabled);
  lib_connect_info.auto_regist = connect_info.auto_regist;
  lib_connect_info.packet_loss_max = connect_info.packet_loss_max;
  lib_connect_info.enable_idr_on_fec_failure = connect_info.idr_on_fec_failure;
}

void StreamSession::MakeDpadTimers() {
  dpad_step_timer = new QTimer(this);
  dpad_step_timer->setInterval(timings.dpad_step_ms);
  connect(dpad_step_timer, &QTimer::timeout, this, &StreamSession::DpadSendFeedbackState);
  dpad_release_timer = new QTimer(this);
  dpad_release_timer->setSingleShot(true);
  connect(dpad_release_timer, &QTimer::timeout, this, &StreamSession::EndDpadTouch);
}

void StreamSession::ConnectPsnAccount(const StreamSessionConnectInfo& connect_info) {
  const RovendErrorCode err = InitiatePsnConnection(connect_info.psn_token);
  if (err != ROVEND_ERR_SUCCESS)
    throw RovendException(QString("Psn Connection Failed ") + rovend_error_string(ROVEND_ERR_MEMORY));
  const QByteArray account = QByteArray::fromBase64(connect_info.psn_account_id.toUtf8());
  if (account.size() != sizeof(lib_connect_info.psn_account_id))
    throw RovendException(tr("The PSN Account-ID must be exactly %1 bytes encoded as base64.")
                              .arg(sizeof(lib_connect_info.psn_account_id)));
  lib_connect_info.holepunch_session = psn->Session();
  memcpy(lib_connect_info.psn_account_id, account.constData(), sizeof(lib_connect_info.psn_account_id));
}

void StreamSession::StartLibSession(rovend_log_t* L) {
  const RovendErrorCode err = rovend_session_init(&session, &lib_connect_info, L);
  // A name that does not resolve is the one failure a user can mend at once: it is named.
  if (err == ROVEND_ERR_PARSE_ADDR && lib_connect_info.host)
    throw RovendException(tr("The console's address '%1' could not be found")
                              .arg(QString::fromUtf8(lib_connect_info.host)));
  if (err != ROVEND_ERR_SUCCESS)
    throw RovendException(QString("Rovend Session Init failed: ") + rovend_error_string(err));
  session_initialised = true;
  if (psn) psn->HandOver();
  rovend_opus_decoder_set_cb(&opus_decoder, StreamSessionCallbacks::AudioSettings, StreamSessionCallbacks::AudioFrame,
                             this);
  AttachSessionSinks();
}

void StreamSession::ConnectControllers(const StreamSessionConnectInfo& connect_info, StreamSessionEnv& env) {
  ControllerManager* manager = ControllerManager::GetInstance();
  connect(manager, &ControllerManager::AvailableControllersUpdated, this, &StreamSession::UpdateGamepads);
  connect(manager, &ControllerManager::AudioOutputDeviceAdded, this, &StreamSession::HapticsDeviceAdded);
  connect(this, &StreamSession::DualSenseIntensityChanged, manager, &ControllerManager::SetDualSenseIntensity);
  if (connect_info.buttons_by_pos) manager->SetButtonsByPos();
  InitSdeck(env.open_sdeck ? env.open_sdeck() : sdeck_new());
  if (enable_dualsense) {
    InitHaptics();
    if (sdeck) {
      sdeck_haptics_pending++;
      QTimer::singleShot(timings.sdeck_haptics_start_ms, this, &StreamSession::ConnectSdeckHaptics);
    }
    ConnectRumbleHaptics();
  }
  UpdateGamepads();
}

void StreamSession::UndoPartialStart() {
  StopAudioOutDrainThread();
  ReleaseControllers();
  if (session_initialised) rovend_session_fini(&session);
  session_initialised = false;
  psn.reset();
  if (opus_ready) {
    rovend_opus_decoder_fini(&opus_decoder);
    rovend_opus_encoder_fini(&opus_encoder);
  }
  if (echo_state) speex_echo_state_destroy(echo_state);
  if (preprocess_state) speex_preprocess_state_destroy(preprocess_state);
  echo_state = nullptr;
  preprocess_state = nullptr;
  if (ffmpeg_decoder) {
    rovend_ffmpeg_decoder_fini(ffmpeg_decoder);
    free(ffmpeg_decoder);
    ffmpeg_decoder = nullptr;
  }
  log->PrepareShutdown();
}

StreamSession::~StreamSession() {
  StopSdeckHaptics();
  StopMicData();
  StopAudioOutDrainThread();
  CloseAudioOut();
  {
    base::MutexLock lock(audio_ring_mutex);
    audio_ring.Clear();
  }
  if (mic) SDL_CloseAudioDevice(mic);
  mic = 0;
  log->PrepareShutdown();
  if (session_initialised) {
    if (started) {
      rovend_session_stop(&session);
      rovend_session_join(&session);
    }
    rovend_session_fini(&session);
  }
  // an internet set-up still running on the worker thread is cancelled and waited for here
  psn.reset();
  rovend_opus_decoder_fini(&opus_decoder);
  rovend_opus_encoder_fini(&opus_encoder);
  if (echo_state) speex_echo_state_destroy(echo_state);
  if (preprocess_state) speex_preprocess_state_destroy(preprocess_state);
  ReleaseControllers();
  sdeck_free(sdeck.exchange(nullptr));
  rovend_ffmpeg_decoder_fini(ffmpeg_decoder);
  free(ffmpeg_decoder);
  DisconnectHaptics();
  ReleaseMic();
}

rovend_log_t* StreamSession::GetRovendLog() { return log->GetRovendLog(); }

void StreamSession::Start() {
  if (!connection_timer.isValid()) connection_timer.start();
  if (rovend_session_start(&session) != ROVEND_ERR_SUCCESS) throw RovendException("Rovend Session Start failed");
  started = true;
}

void StreamSession::Stop() {
  stop_requested = true;
  StopMicData();
  rovend_session_stop(&session);
  // A stop while a retry waits is reported at once, not when the wait ends.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!retry_timer.isActive()) return;
        retry_timer.stop();
        RestartLibrarySession();
      },
      Qt::QueuedConnection);
}

void StreamSession::GoToBed() { rovend_session_goto_bed(&session); }

void StreamSession::GoHome() { rovend_session_go_home(&session); }

bool StreamSession::RequestIDR() {
  const RovendErrorCode err = rovend_session_request_idr(&session);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGW(log->GetRovendLog(), "StreamSession failed to request IDR frame: %s", rovend_error_string(err));
    return false;
  }
  rovend_video_receiver_set_waiting_for_idr(&session.stream_connection.video_receiver, true);
  return true;
}

void StreamSession::SetLoginPIN(const QString& pin) {
  const QByteArray data = pin.toUtf8();
  rovend_session_set_login_pin(&session, reinterpret_cast<const uint8_t*>(data.constData()),
                               static_cast<size_t>(data.size()));
}

RovendErrorCode StreamSession::InitiatePsnConnection(QString psn_token) {
  psn = std::make_unique<PsnConnection>(holepunch_calls, log->GetRovendLog(), port_guessing, port_guess_count,
                                        port_guess_socket_count);
  const RovendErrorCode err = psn->Initiate(psn_token);
  if (err != ROVEND_ERR_SUCCESS) psn.reset();
  return err;
}

RovendErrorCode StreamSession::ConnectPsnConnection(QString duid, bool ps5_console) {
  if (!psn) return ROVEND_ERR_UNINITIALIZED;
  return psn->Connect(duid, ps5_console);
}

void StreamSession::CancelPsnConnection(bool stop_notifications) {
  if (psn) psn->Cancel(stop_notifications);
}

void StreamSession::CantDisplayMessage(bool value) {
  cant_display = value;
  emit CantDisplayChanged(value);
}

void StreamSession::TriggerFfmpegFrameAvailable() { FrameAvailable(); }

void StreamSession::FrameAvailable() {
  emit FfmpegFrameAvailable();
  const double bitrate = rovend_stream_connection_bitrate(&session.stream_connection);
  const double current = measured_bitrate;
  if (bitrate != current || std::isnan(bitrate) || std::isnan(current)) {
    measured_bitrate = bitrate;
    emit MeasuredBitrateChanged();
  }
}

template <typename F>
void StreamSession::ForEachController(F f) {
  QMetaObject::invokeMethod(
      this,
      [this, f] {
        for (Controller* c : std::as_const(controllers)) f(c);
      },
      Qt::AutoConnection);
}

void StreamSession::Event(rovend_event_t* event) {
  rovend_log_t* L = log->GetRovendLog();
  switch (event->type) {
    case ROVEND_EVENT_CONNECTED:
      QMetaObject::invokeMethod(this, [this] { connection_timer.invalidate(); }, Qt::AutoConnection);
      connected = true;
      emit ConnectedChanged();
      break;
    case ROVEND_EVENT_LOGIN_PIN_REQUEST:
      emit LoginPINRequested(event->login_pin_request.pin_incorrect);
      break;
    case ROVEND_EVENT_HOLEPUNCH:
      emit DataHolepunchProgress(event->data_holepunch.finished);
      break;
    case ROVEND_EVENT_REGIST:
      emit AutoRegistSucceeded(event->registered_host);
      break;
    case ROVEND_EVENT_NICKNAME_RECEIVED: {
      const auto& name = event->server_nickname.server_nickname;
      emit NicknameReceived(QString::fromUtf8(name, static_cast<qsizetype>(strnlen(name, sizeof(name)))));
      break;
    }
    case ROVEND_EVENT_RUMBLE: {
      if (haptic_intensity_code < 0) break;
      const uint8_t left = event->rumble.left, right = event->rumble.right;
      const float factor = rumble_multiplier;
      const uint8_t left_scaled = static_cast<uint8_t>(static_cast<int>(left * factor));
      const uint8_t right_scaled = static_cast<uint8_t>(static_cast<int>(right * factor));
      ForEachController([this, left, right, left_scaled, right_scaled](Controller* c) {
        if (sdeck_haptics_pending <= 0 && (c->IsHandheld() || (sdeck_present && c->IsSteamVirtualUnmasked())))
          return;
        if (c->IsDualSense() || c->IsDualSenseEdge())
          c->SetRumble(left, right);
        else
          c->SetRumble(left_scaled, right_scaled);
      });
      break;
    }
    case ROVEND_EVENT_QUIT: {
      const RovendQuitReason reason = event->quit.reason;
      const QString text = event->quit.reason_str ? QString::fromUtf8(event->quit.reason_str) : QString();
      const bool lost = event->quit.connection_lost;
      QMetaObject::invokeMethod(this, [this, reason, text, lost] { HandleQuit(reason, text, lost); },
                                Qt::AutoConnection);
      break;
    }
    case ROVEND_EVENT_TRIGGER_EFFECTS: {
      if (trigger_intensity_code < 0) break;
      const auto effects = event->trigger_effects;
      ForEachController([effects](Controller* c) {
        c->SetTriggerEffects(effects.type_left, effects.left, effects.type_right, effects.right);
      });
      break;
    }
    case ROVEND_EVENT_MOTION_RESET:
      QMetaObject::invokeMethod(
          this,
          [this] {
            for (Controller* c : std::as_const(controllers)) c->resetMotionControls();
            ResetSdeckMotion();
          },
          Qt::AutoConnection);
      break;
    case ROVEND_EVENT_LED_COLOR: {
      const std::array<uint8_t, 3> color = {event->led_state.r, event->led_state.g, event->led_state.b};
      QMetaObject::invokeMethod(
          this,
          [this, color] {
            led_color = color;
            for (Controller* c : std::as_const(controllers)) c->ChangeLEDColor(color[0], color[1], color[2]);
          },
          Qt::AutoConnection);
      break;
    }
    case ROVEND_EVENT_PLAYER_INDEX:
      player_index = event->player_index;
      ForEachController([this](Controller* c) { c->ChangePlayerIndex(player_index); });
      break;
    case ROVEND_EVENT_HAPTIC_INTENSITY: {
      std::lock_guard<std::mutex> lock(intensity_mutex);
      switch (event->intensity) {
        case 0: haptic_intensity_code = -1; rumble_multiplier = 0.0f; break;
        case 1: haptic_intensity_code = 0; rumble_multiplier = 1.0f; break;
        case 2: haptic_intensity_code = 2; rumble_multiplier = 0.5f; break;
        case 3: haptic_intensity_code = 3; rumble_multiplier = 0.33f; break;
        default: break;
      }
      EmitIntensity();
      break;
    }
    case ROVEND_EVENT_TRIGGER_INTENSITY: {
      std::lock_guard<std::mutex> lock(intensity_mutex);
      switch (event->intensity) {
        case 0: trigger_intensity_code = -1; break;
        case 1: trigger_intensity_code = 0; break;
        case 2: trigger_intensity_code = 0x60; break;
        case 3: trigger_intensity_code = 0x90; break;
        default: break;
      }
      EmitIntensity();
      break;
    }
    case ROVEND_EVENT_VIDEO_FEC_FAILURE:
      if (event->video_fec_failure.idr_requested) {
        ROVEND_LOGW(L, "Video FEC failure, waiting for requested IDR");
      } else {
        ROVEND_LOGW(L, "Video FEC failure, retrying IDR request after send failure");
        RequestIDR();
      }
      emit FecFailure();
      break;
    default:
      break;
  }
}

// intensity_mutex held
void StreamSession::EmitIntensity() {
  const int trigger = trigger_intensity_code, haptic = haptic_intensity_code;
  const uint8_t byte = static_cast<uint8_t>((trigger < 0 ? 0xF0 : trigger) | (haptic < 0 ? 0x0F : haptic));
  emit DualSenseIntensityChanged(byte);
}

void StreamSession::HandleQuit(RovendQuitReason reason, const QString& reason_str, bool lost) {
  // a stop that came while ctrl was still connecting may be reported with another reason: it is never retried
  if (!connected && !psn && !stop_requested && reason != ROVEND_QUIT_REASON_STOPPED &&
      reason != ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN && connection_timer.isValid() &&
      connection_timer.elapsed() < timings.retry_window_ms) {
    const int shift = std::min(retries, 16);
    const long long delay =
        std::min<long long>(static_cast<long long>(timings.retry_delay_ms) << shift, timings.retry_delay_max_ms);
    ++retries;
    ROVEND_LOGI(log->GetRovendLog(), "Session did not start (%s), trying again in %lld ms",
                rovend_quit_reason_string(reason), delay);
    if (!retry_timer.isSingleShot()) {
      retry_timer.setSingleShot(true);
      connect(&retry_timer, &QTimer::timeout, this, &StreamSession::RestartLibrarySession);
    }
    retry_timer.start(static_cast<int>(std::max(0LL, delay)));
    return;
  }
  connected = false;
  connection_lost = lost;
  emit ConnectedChanged();
  emit SessionQuit(reason, reason_str);
}

// A fresh library session gets the microphone's header, the display, sound and picture sinks and the event callback.
void StreamSession::AttachSessionSinks() {
  rovend_audio_header_t header;
  rovend_audio_header_set(&header, 2, 16, 48000, 480);
  rovend_opus_encoder_header(&header, &opus_encoder, &session);
  session.display_sink.cb = StreamSessionCallbacks::CantDisplay;
  session.display_sink.user = this;
  rovend_opus_decoder_get_sink(&opus_decoder, &session.audio_sink);
  session.video_sample_cb = rovend_ffmpeg_decoder_video_sample_cb;
  session.video_sample_cb_user = ffmpeg_decoder;
  session.event_cb = StreamSessionCallbacks::Event;
  session.event_cb_user = this;
  if (enable_dualsense) {
    session.haptics_sink.user = this;
    session.haptics_sink.header_cb = nullptr;
    session.haptics_sink.frame_cb = StreamSessionCallbacks::HapticsFrame;
  }
}

// A start that failed early is tried again on a fresh library session with the same connect info and callbacks.
void StreamSession::RestartLibrarySession() {
  rovend_log_t* L = log->GetRovendLog();
  if (stop_requested) {  // stopped while the retry waited
    connected = false;
    emit ConnectedChanged();
    emit SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
    return;
  }
  if (started) rovend_session_join(&session);
  started = false;
  rovend_session_fini(&session);
  session_initialised = false;
  const RovendErrorCode err = rovend_session_init(&session, &lib_connect_info, L);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(L, "Rovend Session Init failed: %s", rovend_error_string(err));
    connected = false;
    emit ConnectedChanged();
    emit SessionQuit(ROVEND_QUIT_REASON_NONE, QString());
    return;
  }
  session_initialised = true;
  AttachSessionSinks();
  SendFeedbackState();
  try {
    Start();
  } catch (const RovendException& e) {
    ROVEND_LOGE(L, "%s", e.what());
    connected = false;
    emit ConnectedChanged();
    emit SessionQuit(ROVEND_QUIT_REASON_NONE, QString());
  }
}

void StreamSession::UpdateStatistics() {
  if (packet_loss_history.size() > 10) packet_loss_history.removeFirst();
  packet_loss_history.append(rovend_congestion_control_packet_loss(&session.stream_connection.congestion_control));
  double average = 0.0;
  for (double sample : std::as_const(packet_loss_history)) average += sample / packet_loss_history.size();
  if (average != average_packet_loss) {
    average_packet_loss = average;
    emit AveragePacketLossChanged();
  }
  const int32_t total = rovend_video_receiver_get_frames_lost_total(&session.stream_connection.video_receiver);
  if (total > frames_lost_last) {
    frames_lost += total - frames_lost_last;
    emit FramesLostChanged();
  }
  frames_lost_last = total;
}

void StreamSession::ReleaseControllers() {
  static const uint8_t zero[10] = {};
  for (Controller* c : std::as_const(controllers)) {
    c->SetTriggerEffects(5, zero, 5, zero);
    c->SetRumble(0, 0);
    c->Unref();
  }
  controllers.clear();
}
