// The stream session as the back-end drives it. `BackendSession` is what the back-end needs of a session beyond the
// window's view (start, stop, rest, home, the login PIN, connection and frame signals); `StreamSessionBinding` binds
// the client's `StreamSession` to it, so the window gets the real session as its `WindowSession`. Tests put scripted
// sessions in its place.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "qmlmainwindow/ports.h"
#include "rovend/ffmpegdecoder.h"
#include "streamsession/connectinfo.h"
#include "streamsession/streamsession.h"

class BackendSession : public WindowSession {
  Q_OBJECT
 public:
  using WindowSession::WindowSession;
  // Each may throw (the library's failure as an exception with its text).
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void GoToBed() = 0;
  virtual void GoHome() = 0;
  virtual void SetLoginPIN(const QString& pin) = 0;
  virtual bool IsConnected() const = 0;
  // Ends a running internet set-up's waits (any thread; stop_notifications also ends its notification channel).
  virtual void CancelPsnConnection(bool stop_notifications) {
    if (StreamSession* stream = Stream()) stream->CancelPsnConnection(stop_notifications);
  }
  // The playback volume, 0 to 128, from the next decoded block on.
  virtual void SetAudioVolume(int volume) {
    if (StreamSession* stream = Stream()) stream->SetAudioVolume(volume);
  }
  // Started and not yet connected (the session's connect wait runs).
  virtual bool ConnectWaitRunning() const { return false; }
  // The session itself, when it is a real one (the statistics overlay and the frame path read it); null otherwise.
  virtual StreamSession* Stream() { return nullptr; }
  // The session's video decoder (pulled on the back-end's frame thread); null when it has none.
  virtual rovend_ffmpeg_decoder_t* Decoder() { return nullptr; }
  // The session's library log, where the program's Qt messages go while it runs; null when it has none.
  virtual rovend_log_t* Log() { return nullptr; }

 signals:
  void FrameAvailable();
  void LoginPINRequested(bool incorrect);
  void DataHolepunchProgress(bool finished);
  void ConnectedChanged();
  // The console registered itself with the client over the internet connection.
  void AutoRegistSucceeded(const rovend_registered_host_t& host);
};

// Builds the session of a connect record, parented to `parent`; throws when the session cannot be built.
using SessionFactory = std::function<BackendSession*(const StreamSessionConnectInfo& info, QObject* parent)>;

// The client's `StreamSession` as a `BackendSession`. Input block 1 (the interface holds the input, the console gets
// idle states) grabs the input; 0 and 2 release it (input resumes at the first state with no button held).
class StreamSessionBinding : public BackendSession {
  Q_OBJECT
 public:
  // Builds the session (throws as its constructor does); `env` as the session takes it.
  StreamSessionBinding(const StreamSessionConnectInfo& info, QObject* parent, StreamSessionEnv env = {});
  ~StreamSessionBinding() override;

  void SetInputBlock(InputBlock block) override;
  void SendFeedbackState() override;
  void HandleKeyboardEvent(QKeyEvent* event) override;
  void HandleMousePressEvent(QMouseEvent* event) override;
  void HandleMouseReleaseEvent(QMouseEvent* event) override;
  void HandleMouseMoveEvent(QMouseEvent* event, double width, double height) override;
  void HandleTouchEvent(QTouchEvent* event, double width, double height) override;
  void ToggleMute() override;
  QObject* StatisticsSource() override { return session_; }
  void Start() override;
  void Stop() override;
  void GoToBed() override;
  void GoHome() override;
  void SetLoginPIN(const QString& pin) override;
  bool IsConnected() const override;
  bool ConnectWaitRunning() const override;
  StreamSession* Stream() override { return session_; }
  rovend_ffmpeg_decoder_t* Decoder() override;
  rovend_log_t* Log() override;

  // The factory of the program: real sessions.
  static SessionFactory Factory();

 private:
  StreamSession* session_;  // child of this object
};
