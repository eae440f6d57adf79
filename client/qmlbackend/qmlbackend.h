// The client back-end: the one object between the QML interface, the window and the stream. It owns the settings
// facade and follows profile switches, and it runs every stream: `createSession` builds and starts it with its
// hardware decoder, `stopSession` and `closeRequested` end it, and the session-quit handler tells why it ended, tears
// it down and hands the window an empty session.
//
// Lives on the GUI thread. Owns: the settings facade (child), the current session (child; deleted later after its
// signals are cut), the `Settings` objects it builds on a profile switch (the caller's own object is never deleted).
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "qmlbackend/choice.h"
#include "qmlbackend/frame.h"
#include "qmlbackend/session.h"
#include "qmlbackend/sleep.h"
#include "qmlmainwindow/ports.h"
#include "qmlsettings/qmlsettings.h"
#include "streamsession/connectinfo.h"

class Settings;

// What the back-end asks of the window around a session.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual void setStreamMaxFPS(unsigned int fps) = 0;
  virtual bool openglBackend() const = 0;
  virtual bool nvidiaCard() const = 0;
  // The window's Vulkan device context for decoding (an FFmpeg buffer reference), or null.
  virtual void* vulkanHwDeviceCtx() = 0;
  virtual void armVerbosePlaceboQuietWindow() = 0;
  virtual void presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) = 0;
  virtual void resetPlaceboQueue() = 0;
  virtual void requestOverlayUpdate() = 0;
  virtual void setSettings(Settings* settings) = 0;
  // Takes the picture (queued into the window's thread) with the frames lost and the hand-off time; called on the
  // back-end's frame thread.
  virtual void presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us) = 0;
  // Window placement at a session's start.
  virtual bool isFullScreen() const = 0;
  virtual void resizeWindow(int width, int height) = 0;
  virtual void setMaximumWindowSize(int width, int height) = 0;
  virtual void normalTime() = 0;
  virtual void setWindowGeometry(const QRect& geometry) = 0;
};

// The outcome of a refresh of the account service's tokens.
enum class TokenRefreshResult { Success, Error, Unauthorized };

struct BackendPorts {
  SessionFactory make_session;              // default: real stream sessions
  std::function<QStringList()> decoders;    // default: the facade's availableDecoders
  std::function<void()> inhibit_sleep;     // taken when a session starts
  std::function<void()> release_sleep;     // released when it ends
  // Refreshes the account tokens with the refresh token (writing the new ones into the store) and reports once.
  // Default: none bound yet (every refresh fails).
  std::function<void(const QString& refresh_token, std::function<void(TokenRefreshResult, const QString&)> done)>
      refresh_token;
  FramePath::Clock clock;                   // monotonic microseconds of the frame path (default: the library's)
  FramePath::Transfer transfer;             // hardware-to-software picture copy (default: av_hwframe_transfer_data)
};

class QmlBackend : public WindowBackend {
  Q_OBJECT
  Q_PROPERTY(QmlSettings* settings READ qmlSettings CONSTANT)
  Q_PROPERTY(PsnConnectState connectState READ connectState WRITE setConnectState NOTIFY connectStateChanged)

 public:
  enum class PsnConnectState {
    NotStarted = 0,
    WaitingForInternet = 1,
    InitiatingConnection = 2,
    LinkingConsole = 3,
    RegisteringConsole = 4,
    RegistrationFinished = 5,
    DataConnectionStart = 6,
    DataConnectionFinished = 7,
    ConnectFailed = 8,
    ConnectFailedStart = 9,
    ConnectFailedConsoleUnreachable = 10,
  };
  Q_ENUM(PsnConnectState)

  enum WakeState { Awake = 0, GoingToSleep = 1, SessionEndedWhileGoingToSleep = 2 };

  QmlBackend(Settings* settings, BackendWindow* window, QObject* parent = nullptr, BackendPorts ports = {});
  ~QmlBackend() override;

  QmlSettings* qmlSettings() const { return facade_; }
  PsnConnectState connectState() const { return psn_connect_state_; }
  void setConnectState(PsnConnectState state);
  // The internet reconnection after a resume: running while the timer runs, with the failures counted so far.
  bool reconnecting() const { return psn_reconnect_timer_->isActive(); }
  int reconnectTries() const { return psn_reconnect_tries_; }
  Settings* currentSettings() const { return settings_; }
  BackendSession* qmlSession() const { return session_; }

  void createSession(const StreamSessionConnectInfo& info);
  void startSession(bool announce);
  // The window's size at a session's start, by the window type of the profile.
  void applyStartupWindowSizing();
  Q_INVOKABLE void stopSession(bool sleep) override;
  Q_INVOKABLE void sessionGoHome();
  Q_INVOKABLE bool closeRequested() override;
  void teardownSession();

  // WindowBackend
  void createSession(const DirectStreamRequest& request) override;
  void sessionError(const QString& title, const QString& message) override { emit sessionErrorShown(title, message); }

  // The wake state of the sleep hook (any thread).
  WakeState wakeState() const { return static_cast<WakeState>(wake_sleep_->getWakeState()); }
  void setWakeState(WakeState state) { wake_sleep_->setWakeState(state); }
  WindowsWakeSleep* wakeSleep() const { return wake_sleep_; }
  SystemdInhibit* sleepInhibit() const { return sleep_inhibit_; }
  // The decoder the last session was given (its connect record's hardware decoder).
  QString sessionDecoder() const { return session_info_ ? session_info_->hw_decoder : QString(); }

 public slots:
  void profileChanged();
  // The PC is about to suspend: the session stops (after a rest request with the suspend action "sleep") and is
  // marked for resuming.
  void goToSleep();
  // The PC woke up (or a session ended while awake): a session stopped for the suspend starts again.
  void resumeFromSleep();
  // One attempt of the internet reconnection (each expiry of its 5 s timer).
  void reconnectAttempt();

 signals:
  void error(const QString& title, const QString& text);
  void sessionErrorShown(const QString& title, const QString& text);
  void sessionPinDialogRequested();
  void sessionStopDialogRequested();
  void showPsnView();
  void connectStateChanged();
  void psnCredsExpired();
  void autoConnectChanged();
  void hostsChanged();

 private:
  void onSessionQuit(BackendSession* session, int reason, const QString& reason_text);
  void connectSettings(Settings* settings);

  Settings* settings_;          // current profile's object
  Settings* caller_settings_;   // the object given at construction: never deleted here
  BackendWindow* window_;       // not owned; may be null
  BackendPorts ports_;
  QmlSettings* facade_;         // child
  BackendSession* session_ = nullptr;  // child
  std::unique_ptr<StreamSessionConnectInfo> session_info_;
  QStringList waking_nicknames_;
  WindowsWakeSleep* wake_sleep_ = nullptr;  // child
  SystemdInhibit* sleep_inhibit_ = nullptr;  // child
  bool resume_session_ = false;             // GUI thread
  PsnConnectState psn_connect_state_ = PsnConnectState::NotStarted;
  QTimer* psn_reconnect_timer_ = nullptr;  // child; made again at each profile switch
  int psn_reconnect_tries_ = 0;
  void makeReconnectTimer();
  // The saved record's console with every option read afresh from the store (account token and id included).
  StreamSessionConnectInfo freshInfo() const;
  QThread frame_thread_;          // "frame": pulls and prepares pictures
  QObject* frame_obj_ = nullptr;  // lives in frame_thread_; context of the frame-available handler
  std::unique_ptr<FramePath> frame_path_;
};
