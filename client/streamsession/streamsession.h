#pragma once

// One remote-play stream in the client: the library session and everything that serves it. It decodes the video
// (FfmpegFrameAvailable per frame; the frame pump pulls from GetFfmpegDecoder()), plays the console's sound through an
// SDL output device fed by a drain thread, sends the microphone once unmuted, merges every game controller into the
// one controller state the console receives and passes the console's feedback (rumble, trigger effects, lights,
// player index, motion reset) back to them, publishes bitrate, packet loss and lost frames, and silently retries a
// start that failed early.
//
// Threads: the GUI thread owns the object (construction, Start, Stop, slots, timers, posted work, destruction). The
// library's session, ctrl and stream threads call the callbacks; what they change that the GUI thread reads is atomic,
// and work on controllers is posted to the GUI thread. The audio drain thread and SDL's capture thread touch only the
// two rings, each under its own lock. The locks of a session are never nested.

#include "rovend/controller.h"
#include "rovend/ffmpegdecoder.h"
#include "rovend/opusdecoder.h"
#include "rovend/opusencoder.h"
#include "rovend/orientation.h"
#include "rovend/sdeck.h"
#include "rovend/session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "streamsession/connectinfo.h"
#include "streamsession/exception.h"
#include "streamsession/psnconnection.h"
#include "streamsession/ring.h"
#include "streamsession/sdeckworker.h"

class Controller;
class QKeyEvent;
class QThread;
class QMouseEvent;
class QTouchEvent;
class SessionLog;
struct SpeexEchoState_;
struct SpeexPreprocessState_;

// The session's durations, in milliseconds. The defaults are the product's; tests shorten them.
struct StreamSessionTimings {
  int retry_window_ms = 20000;  // a failed start this soon after the first Start is retried
  // The early-start retries are paced: the first waits retry_delay_ms, each next one twice as long, up to
  // retry_delay_max_ms (a console that refuses at once is asked a handful of times, not a hundred times a second).
  int retry_delay_ms = 250;
  int retry_delay_max_ms = 4000;
  int statistics_ms = 200;
  int greeting_ms = 1000;  // player index and LED colour reach a newly opened controller this much later
  int dpad_step_ms = 10;
  int dpad_release_ms = 500;
  std::array<int, 7> haptics_retry_ms = {500, 1000, 1000, 2000, 2000, 4000, 4000};  // DualSense haptics device
  int rumble_tick_ms = 30;
  int sdeck_poll_ms = 4;
  int sdeck_haptics_start_ms = 1100;  // the Steam Deck's haptics worker starts this long after construction
};

// What a session is built with besides its connect info.
struct StreamSessionEnv {
  StreamSessionTimings timings;
  // The holepunch calls of an internet session; null takes the program's (GetHolepunchCalls()).
  HolepunchCalls* holepunch = nullptr;
  // Sees every controller state handed to the library, on the GUI thread.
  std::function<void(const rovend_controller_state_t&)> state_recorder;
  // Opens the Steam Deck's controls; null takes sdeck_new (which finds none but on a Steam Deck).
  std::function<sdeck_t*()> open_sdeck;
  // The Steam Deck haptics worker's calls and clock.
  SdeckHapticsCalls sdeck_haptics;
  // Sees every block of DualSense haptics audio queued to the controller's device (stream thread): 4 channels,
  // signed 16-bit, 48000 Hz.
  std::function<void(const uint8_t* data, size_t size)> haptics_recorder;
  // Monotonic milliseconds for the input's timing (double taps); null takes the steady clock.
  std::function<std::int64_t()> clock_ms;
};

class StreamSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString host READ GetHost CONSTANT)
  Q_PROPERTY(bool connected READ IsConnected NOTIFY ConnectedChanged)
  // The session ended because the connection was lost (the console's port closed, nothing arrived from it), not by
  // the console's own disconnect; set before SessionQuit.
  Q_PROPERTY(bool connectionLost READ IsConnectionLost NOTIFY ConnectedChanged)
  Q_PROPERTY(double measuredBitrate READ GetMeasuredBitrate NOTIFY MeasuredBitrateChanged)
  Q_PROPERTY(double averagePacketLoss READ GetAveragePacketLoss NOTIFY AveragePacketLossChanged)
  Q_PROPERTY(bool muted READ GetMuted WRITE SetMuted NOTIFY MutedChanged)
  Q_PROPERTY(bool cantDisplay READ GetCantDisplay NOTIFY CantDisplayChanged)
  Q_PROPERTY(int framesLost READ GetFramesLost NOTIFY FramesLostChanged)

 public:
  // Throws RovendException when a part cannot be built; everything built before is released.
  explicit StreamSession(const StreamSessionConnectInfo& connect_info, QObject* parent = nullptr,
                         StreamSessionEnv env = {});
  ~StreamSession() override;

  void Start();
  void Stop();
  void GoToBed();
  void GoHome();
  Q_INVOKABLE bool RequestIDR();
  void SetLoginPIN(const QString& pin);

  RovendErrorCode InitiatePsnConnection(QString psn_token);
  RovendErrorCode ConnectPsnConnection(QString duid, bool ps5);  // the back-end's worker thread
  void CancelPsnConnection(bool stop_notifications);             // GUI thread, any time

  void ToggleMute();
  // The playback volume, 0 to 128 (SDL's full volume), for the blocks decoded from now on (any thread).
  void SetAudioVolume(int32_t volume) { audio_volume.store(volume, std::memory_order_relaxed); }
  void CantDisplayMessage(bool value);
  void TriggerFfmpegFrameAvailable();
  // The window grabs (true) or releases (false) the input: while grabbed the console receives idle states, and after
  // the release input resumes at the first merge with no button held.
  void SetInputGrabbed(bool grabbed);

  // The window's input while it holds no grab (GUI thread); width and height are the window's, in pixels.
  void HandleKeyboardEvent(QKeyEvent* event);
  void HandleMousePressEvent(QMouseEvent* event);
  void HandleMouseReleaseEvent(QMouseEvent* event);
  void HandleMouseMoveEvent(QMouseEvent* event, double width, double height);
  void HandleTouchEvent(QTouchEvent* event, double width, double height);

  QString GetHost() const { return host; }
  bool IsConnected() const { return connected; }
  bool IsConnectionLost() const { return connection_lost; }
  // Started and not yet connected (GUI thread).
  bool IsConnecting() const { return connection_timer.isValid(); }
  double GetMeasuredBitrate() const { return measured_bitrate; }
  double GetAveragePacketLoss() const { return average_packet_loss; }
  bool GetMuted() const { return muted; }
  void SetMuted(bool value) {
    if (value != muted) ToggleMute();
  }
  bool GetCantDisplay() const { return cant_display; }
  int GetFramesLost() const { return frames_lost; }
  QString GetAudioOutDeviceName() const { return audio_out_device_name; }
  QString GetAudioInDeviceName() const { return audio_in_device_name; }
  bool IsAudioOutOpen() const { return audio_out != 0; }
  SDL_AudioDeviceID GetAudioOutDevice() const { return audio_out; }
  bool IsMicOpen() const { return mic != 0; }

  rovend_ffmpeg_decoder_t* GetFfmpegDecoder() { return ffmpeg_decoder; }
  rovend_session_t* GetRovendSession() { return &session; }
  rovend_log_t* GetRovendLog();
  bool HasHolepunchSession() const { return psn && psn->Session(); }

 signals:
  void FfmpegFrameAvailable();
  void RumbleHapticPushed(uint16_t strength);
  void SdeckHapticPushed(haptic_packet_t packetl, haptic_packet_t packetr);
  void DualSenseIntensityChanged(uint8_t intensity);
  void SessionQuit(RovendQuitReason reason, const QString& reason_str);
  void LoginPINRequested(bool incorrect);
  void DataHolepunchProgress(bool finished);
  void AutoRegistSucceeded(const rovend_registered_host_t& host);
  void NicknameReceived(QString nickname);
  void ConnectedChanged();
  void MeasuredBitrateChanged();
  void AveragePacketLossChanged();
  void FramesLostChanged();
  void MutedChanged();
  void CantDisplayChanged(bool cant_display);
  void FecFailure();

 private slots:
  void InitAudio(unsigned int channels, unsigned int rate);
  void InitMic(unsigned int channels, unsigned int rate);
  void UpdateGamepads();
  void InitHaptics();
  void ConnectHaptics();
  void DisconnectHaptics();
  void QueueRumbleHaptics(uint16_t strength);
  void ConnectRumbleHaptics();
  void ConnectSdeckHaptics();
  void StopSdeckHaptics();
  void DpadSendFeedbackState();
  void SendFeedbackState();

 private:
  friend struct StreamSessionCallbacks;
  friend class StreamSessionProbe;  // the tests' look at the sound and microphone internals

  // The constructor's steps, in their order; each throws RovendException when its part fails, and the constructor
  // then undoes what had started.
  // The video decoder, its failure text sniffed from its log.
  void InitVideoDecoder(const StreamSessionConnectInfo& connect_info, rovend_log_t* L);
  // The microphone's echo cancellation and noise suppression at the chosen levels.
  void InitSpeechProcessing(rovend_log_t* L);
  // The library's connect info (the regist key and morning checked unless the console is reached over the internet).
  void FillLibConnectInfo(const StreamSessionConnectInfo& connect_info);
  void MakeDpadTimers();
  // The internet connection and the account id it plays as.
  void ConnectPsnAccount(const StreamSessionConnectInfo& connect_info);
  // The library's session, with the sound callbacks and the session's sinks.
  void StartLibSession(rovend_log_t* L);
  // The controller manager's signals, the Steam Deck's controls and the haptics.
  void ConnectControllers(const StreamSessionConnectInfo& connect_info, StreamSessionEnv& env);
  // A failed start: what had started is stopped and freed.
  void UndoPartialStart();

  // library events and statistics
  void Event(rovend_event_t* event);
  void HandleQuit(RovendQuitReason reason, const QString& reason_str, bool lost);
  void RestartLibrarySession();
  void AttachSessionSinks();
  void UpdateStatistics();
  void FrameAvailable();
  void EmitIntensity();
  template <typename F>
  void ForEachController(F f);  // posted to the GUI thread

  // sound out
  void PushAudioFrame(int16_t* buf, size_t samples_count);
  void QueueAudioOutData(const uint8_t* data, size_t n);
  void StartAudioOutDrainThread();
  void StopAudioOutDrainThread();
  void AudioOutDrainThreadMain();
  void DrainAudioOutRingBuffer();
  bool ClearAudioQueueIfLate(SDL_AudioDeviceID device);
  void CloseAudioOut();

  // microphone
  void QueueMicData(const uint8_t* data, size_t n);
  void DrainMicRingBuffer();
  void ReadMic(const QByteArray& chunk);
  bool ProcessMicFrame(int16_t* scratch);
  void ReleaseMic();
  void StopMicData();

  // haptics
  void WaitHaptics();
  void ScheduleHapticsRetry();
  void RetryHaptics(uint64_t generation);
  void HapticsDeviceAdded(const QString& name);
  void PushHapticsFrame(const uint8_t* data, size_t size);  // library stream thread
  void PushDualSenseHaptics(const uint8_t* data, size_t size);
  void PushRumbleHaptics(const uint8_t* data, size_t size);
  void RumbleTick();
  bool CanRumble(const Controller* c) const;
  void CountRumbleControllers();

  // Steam Deck
  void InitSdeck(sdeck_t* handle);
  void PollSdeck();
  void ResetSdeckMotion();
  void PushSdeckHaptics(const uint8_t* data, size_t size);  // library stream thread
 public:
  void HandleSDeckEvent(sdeck_event_t* event);  // GUI thread, inside sdeck_read
 private:

  // controllers
  void HandleDpadTouchEvent(rovend_controller_state_t* state, bool from_timer);
  void MergeAndSend(bool from_timer);
  void EndDpadTouch();
  void ReleaseControllers();

  // library session and logging
  std::unique_ptr<SessionLog> log;
  StreamSessionTimings timings;
  std::function<void(const rovend_controller_state_t&)> state_recorder;
  rovend_session_t session;
  bool session_initialised = false;
  bool started = false;
  bool stop_requested = false;  // GUI thread
  bool ps5;
  QElapsedTimer connection_timer;  // GUI thread
  int retries = 0;                 // GUI thread: early-start retries so far (paces the next)
  QTimer retry_timer;              // GUI thread: the wait before the next early-start retry
  rovend_connect_info_t lib_connect_info;  // kept for a clean restart
  QByteArray host_utf8;

  // media
  rovend_ffmpeg_decoder_t* ffmpeg_decoder = nullptr;
  RovendOpusDecoder opus_decoder;
  RovendOpusEncoder opus_encoder;
  bool opus_ready = false;

  // published status (written by library threads, read on the GUI thread)
  QString host;
  std::atomic<bool> connected{false};
  bool connection_lost = false;  // GUI thread: see the connectionLost property
  std::atomic<double> measured_bitrate{0.0};
  double average_packet_loss = 0.0;  // GUI thread
  std::atomic<bool> muted{true};
  std::atomic<bool> cant_display{false};
  int frames_lost = 0;       // GUI thread
  int32_t frames_lost_last = 0;  // GUI thread
  QList<double> packet_loss_history;  // GUI thread
  QTimer* statistics_timer = nullptr;

  // DualSense feedback scaling (written by the stream thread, read by posted work)
  std::atomic<float> rumble_multiplier{1.0f};
  std::atomic<int> haptic_intensity_code{0};
  std::atomic<int> trigger_intensity_code{0};
  std::mutex intensity_mutex;  // orders the two codes and the emitted byte
  std::array<uint8_t, 3> led_color{};     // GUI thread
  std::atomic<uint8_t> player_index{0};

  // controllers and input (GUI thread)
  QHash<int, Controller*> controllers;
  QSharedPointer<const QMap<Qt::Key, int>> key_map;
  bool keyboard_enabled;
  bool mouse_touch_enabled;
  float haptic_override;
  rovend_controller_state_t keyboard_state;
  rovend_controller_state_t touch_state;
  rovend_controller_state_t sdeck_state;
  std::atomic<bool> sdeck_present{false};
  std::atomic<int> sdeck_haptics_pending{0};
  int input_grab = 0;
  uint16_t dpad_touch_increment;
  std::array<uint32_t, 4> dpad_touch_shortcuts;
  bool dpad_touch_off = true;
  bool dpad_shortcut_latch = false;
  rovend_controller_state_t dpad_touch_state;
  int8_t dpad_touch_id = -1;
  uint16_t dpad_touch_x = 0, dpad_touch_y = 0;
  QTimer* dpad_step_timer = nullptr;
  QTimer* dpad_release_timer = nullptr;
  float touchpad_width, touchpad_height;

  // haptics. The device, the resampler's readiness and the count of controllers that can rumble are written on the
  // GUI thread and read by the stream thread; the converter and its buffer are made once before the session starts.
  bool enable_dualsense;
  std::atomic<SDL_AudioDeviceID> haptics_output{0};
  uint32_t haptics_buffer_size = 480;
  SDL_AudioCVT haptics_cvt{};
  std::vector<uint8_t> haptics_resampler_buf;  // stream thread, after InitHaptics
  std::atomic<bool> haptics_resampler_ready{false};
  uint64_t haptics_generation = 0;   // GUI thread
  size_t haptics_retry_index = 0;    // GUI thread
  RumbleHapticsIntensity rumble_haptics_intensity;
  std::atomic<int> rumble_controllers{0};
  std::deque<uint16_t> rumble_queue;  // GUI thread, at most 20
  bool rumble_connected = false;
  bool last_rumble_nonzero = false;
  QTimer* rumble_timer = nullptr;

  // Steam Deck. The handle is read by the stream thread (atomic); every use of the device is under sdeck_mutex, which
  // the haptics worker holds while it writes and the GUI thread's poll only tries.
  std::atomic<sdeck_t*> sdeck{nullptr};
  std::mutex sdeck_mutex;  // guards the device behind `sdeck` (the poll only tries it), not a member
  bool gyro_inverted;
  bool steamdeck_haptics;
  rovend_orientation_tracker_t sdeck_tracker{};  // GUI thread, as the four below
  rovend_accel_new_zero_t sdeck_accel_zero{};
  rovend_accel_new_zero_t sdeck_real_accel{};
  std::array<float, 3> sdeck_gyro{};
  bool sdeck_motion_changed = false;
  QTimer* sdeck_poll_timer = nullptr;
  QThread* sdeck_haptics_thread = nullptr;  // child of the session
  SdeckHapticsWorker* sdeck_haptics_worker = nullptr;  // lives on sdeck_haptics_thread
  SdeckHapticsCalls sdeck_haptics_calls;
  std::function<void(const uint8_t*, size_t)> haptics_recorder;
  std::function<std::int64_t()> clock_ms;
  int8_t mouse_touch_id = -1;           // the touch a left-button drag holds in keyboard_state
  QMap<int, uint8_t> touch_ids;         // screen touch point id -> touch in touch_state
  std::int64_t last_first_touch_ms = -1;  // a touch that began with no other finger down; -1 none

  // internet
  bool port_guessing;
  int port_guess_count;
  int port_guess_socket_count;
  HolepunchCalls* holepunch_calls;
  std::unique_ptr<PsnConnection> psn;

  // sound out. The device is opened and closed on the GUI thread with the drain thread stopped; the stream thread
  // pushes only while audio_out_ready is set, and its device queries run under audio_device_mutex (never held with
  // another lock of the session).
  SDL_AudioDeviceID audio_out = 0;
  std::atomic<bool> audio_out_ready{false};
  std::atomic<uint32_t> audio_format_generation{0};  // the newest format the stream announced
  std::mutex audio_device_mutex;  // guards SDL's calls on audio_out, not the members around it
  QString audio_out_device_name;
  size_t audio_out_bytes_per_frame = 4;
  uint32_t audio_buffer_size;
  std::atomic<int32_t> audio_volume;  // written by the GUI thread (the volume setting), read by the stream thread
  std::atomic<bool> audio_initialised{false};
  bool start_mic_unmuted;
  base::Mutex audio_ring_mutex;
  ByteRing audio_ring QV_GUARDED_BY(audio_ring_mutex);  // audio_ring_mutex
  base::Mutex drain_mutex;  // the three members below
  base::CondVar drain_cond;
  std::unique_ptr<std::thread> drain_thread QV_GUARDED_BY(drain_mutex);
  bool drain_running QV_GUARDED_BY(drain_mutex) = false;
  bool drain_wake QV_GUARDED_BY(drain_mutex) = false;

  // microphone (GUI thread unless said otherwise)
  bool mic_connected = false;
  std::atomic<bool> mic_active{true};
  SDL_AudioDeviceID mic = 0;
  QString audio_in_device_name;
  bool speech_processing;
  int noise_suppress_level, echo_suppress_level;
  SpeexEchoState_* echo_state = nullptr;
  SpeexPreprocessState_* preprocess_state = nullptr;
  std::vector<int16_t> mic_frame;
  size_t mic_frame_size = 0;  // bytes
  size_t mic_frame_fill = 0;
  SDL_AudioCVT mic_cvt{};
  bool mic_cvt_ready = false;
  std::vector<uint8_t> mic_resampler_buf;
  base::Mutex echo_mutex;  // the echo members below; the stream thread converts and queues
  SDL_AudioCVT echo_cvt QV_GUARDED_BY(echo_mutex){};
  bool echo_cvt_ready QV_GUARDED_BY(echo_mutex) = false;
  size_t echo_len QV_GUARDED_BY(echo_mutex) = 0;
  // the output block that serves as echo reference: two microphone frames' bytes
  size_t echo_block_bytes QV_GUARDED_BY(echo_mutex) = 0;
  std::deque<QByteArray> echo_queue QV_GUARDED_BY(echo_mutex);
  base::Mutex mic_ring_mutex;  // the ring and the two flags below; SDL's capture thread writes
  ByteRing mic_ring QV_GUARDED_BY(mic_ring_mutex);
  bool mic_drain_posted QV_GUARDED_BY(mic_ring_mutex) = false;
};
