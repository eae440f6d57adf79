/*
 * Forwards the calls of the back-end and the window to one StreamSession and passes that session's
 * signals on as BackendSession's own. The constructor makes every connection, so listeners deal
 * with the binding alone, and the session is destroyed with it as its child. The methods keep no
 * state of their own and hold no check before the session is called.
 */
#include "qmlbackend/session.h"

#include <QMetaObject>

#include "streamsession/streamsession.h"

StreamSessionBinding::StreamSessionBinding(const StreamSessionConnectInfo& info, QObject* parent, StreamSessionEnv env)
    : BackendSession(parent), session_(new StreamSession(info, this, std::move(env))) {
  connect(session_, &StreamSession::SessionQuit, this,
          [this](RovendQuitReason reason, const QString& text) { emit SessionQuit(static_cast<int>(reason), text); });
  // Frames are announced on the session's own thread: passed on directly, the receiver picks its thread.
  connect(session_, &StreamSession::FfmpegFrameAvailable, this, &BackendSession::FrameAvailable,
          Qt::DirectConnection);
  // These connections are of Qt's automatic type: a signal emitted on another thread is queued to
  // the binding's thread, unlike the frame signal above.
  connect(session_, &StreamSession::LoginPINRequested, this, &BackendSession::LoginPINRequested);
  connect(session_, &StreamSession::DataHolepunchProgress, this, &BackendSession::DataHolepunchProgress);
  connect(session_, &StreamSession::ConnectedChanged, this, &BackendSession::ConnectedChanged);
  connect(session_, &StreamSession::AutoRegistSucceeded, this, &BackendSession::AutoRegistSucceeded);
}

StreamSessionBinding::~StreamSessionBinding() = default;

void StreamSessionBinding::SetInputBlock(InputBlock block) { session_->SetInputGrabbed(block == InputBlock::kIdle); }

void StreamSessionBinding::SendFeedbackState() {
  // The method is looked up by name at run time, so renaming it in StreamSession still compiles
  // but the call then fails with a warning. The direct connection runs it on the caller's thread
  // before returning.
  QMetaObject::invokeMethod(session_, "SendFeedbackState", Qt::DirectConnection);
}

void StreamSessionBinding::HandleKeyboardEvent(QKeyEvent* event) { session_->HandleKeyboardEvent(event); }
void StreamSessionBinding::HandleMousePressEvent(QMouseEvent* event) { session_->HandleMousePressEvent(event); }
void StreamSessionBinding::HandleMouseReleaseEvent(QMouseEvent* event) { session_->HandleMouseReleaseEvent(event); }
void StreamSessionBinding::HandleMouseMoveEvent(QMouseEvent* event, double width, double height) {
  session_->HandleMouseMoveEvent(event, width, height);
}
void StreamSessionBinding::HandleTouchEvent(QTouchEvent* event, double width, double height) {
  session_->HandleTouchEvent(event, width, height);
}
void StreamSessionBinding::ToggleMute() { session_->ToggleMute(); }

void StreamSessionBinding::Start() { session_->Start(); }
void StreamSessionBinding::Stop() { session_->Stop(); }
void StreamSessionBinding::GoToBed() { session_->GoToBed(); }
void StreamSessionBinding::GoHome() { session_->GoHome(); }
void StreamSessionBinding::SetLoginPIN(const QString& pin) { session_->SetLoginPIN(pin); }
bool StreamSessionBinding::IsConnected() const { return session_->IsConnected(); }
bool StreamSessionBinding::ConnectWaitRunning() const { return session_->IsConnecting(); }
rovend_ffmpeg_decoder_t* StreamSessionBinding::Decoder() { return session_->GetFfmpegDecoder(); }
rovend_log_t* StreamSessionBinding::Log() { return session_->GetRovendLog(); }

SessionFactory StreamSessionBinding::Factory() {
  // The session environment stays at its default here. An exception from the constructor passes
  // through to the factory's caller, and no binding is left behind.
  return [](const StreamSessionConnectInfo& info, QObject* parent) -> BackendSession* {
    return new StreamSessionBinding(info, parent);
  };
}
