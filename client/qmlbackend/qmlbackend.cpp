#include "qmlbackend/qmlbackend.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>

#include "qmlbackend/msghandler.h"
#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"

namespace {
Q_LOGGING_CATEGORY(backendGui, "rovend.gui")

QString exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}
}  // namespace

QmlBackend::QmlBackend(Settings* settings, BackendWindow* window, QObject* parent, BackendPorts ports)
    : WindowBackend(parent),
      settings_(settings),
      caller_settings_(settings),
      window_(window),
      ports_(std::move(ports)),
      facade_(new QmlSettings(settings, this)) {
  if (!ports_.make_session) ports_.make_session = StreamSessionBinding::Factory();
  if (!ports_.decoders) ports_.decoders = [this] { return facade_->availableDecoders(); };
  frame_path_ = std::make_unique<FramePath>(ports_.clock, ports_.transfer);
  InstallBackendMessageHandler();
  connectSettings(settings_);
  sleep_inhibit_ = new SystemdInhibit(QCoreApplication::applicationName(), tr("Remote Play session"),
                                      QStringLiteral("sleep"), QStringLiteral("delay"), this);
  connect(sleep_inhibit_, &SystemdInhibit::sleep, this, &QmlBackend::goToSleep);
  connect(sleep_inhibit_, &SystemdInhibit::resume, this, &QmlBackend::resumeFromSleep);
  wake_sleep_ = new WindowsWakeSleep(this);
  connect(wake_sleep_, &WindowsWakeSleep::sleeping, this, &QmlBackend::goToSleep);
  connect(wake_sleep_, &WindowsWakeSleep::wokeUp, this, &QmlBackend::resumeFromSleep);
  if (!ports_.inhibit_sleep) ports_.inhibit_sleep = [this] { sleep_inhibit_->inhibit(); };
  if (!ports_.release_sleep) ports_.release_sleep = [this] { sleep_inhibit_->release(); };
  makeReconnectTimer();
  frame_thread_.setObjectName(QStringLiteral("frame"));
  frame_obj_ = new QObject;
  frame_obj_->moveToThread(&frame_thread_);
  frame_thread_.start();
}

QmlBackend::~QmlBackend() {
  teardownSession();
  frame_thread_.quit();
  frame_thread_.wait();
  delete frame_obj_;
  if (settings_ != caller_settings_) delete settings_;
}

void QmlBackend::connectSettings(Settings* settings) {
  connect(settings, &Settings::CurrentProfileChanged, this, &QmlBackend::profileChanged);
  connect(settings, &Settings::RegisteredHostsUpdated, this, &QmlBackend::hostsChanged);
}

void QmlBackend::profileChanged() {
  Settings* previous = settings_;
  settings_ = new Settings(previous->GetCurrentProfile());
  if (previous != caller_settings_) {
    previous->deleteLater();
  } else {
    // The caller keeps its object; only this back-end's connections to it end.
    disconnect(previous, nullptr, this, nullptr);
    disconnect(previous, nullptr, facade_, nullptr);
  }
  if (window_) window_->setSettings(settings_);
  facade_->setSettings(settings_);
  connectSettings(settings_);
  // A reconnection in progress ends without a state change.
  psn_reconnect_timer_->stop();
  psn_reconnect_timer_->deleteLater();
  makeReconnectTimer();
}

void QmlBackend::makeReconnectTimer() {
  psn_reconnect_tries_ = 0;
  psn_reconnect_timer_ = new QTimer(this);
  connect(psn_reconnect_timer_, &QTimer::timeout, this, &QmlBackend::reconnectAttempt);
}

void QmlBackend::setConnectState(PsnConnectState state) {
  psn_connect_state_ = state;
  emit connectStateChanged();
}

StreamSessionConnectInfo QmlBackend::freshInfo() const {
  const StreamSessionConnectInfo& saved = *session_info_;
  return StreamSessionConnectInfo(saved.settings, saved.target, saved.host, saved.nickname, saved.regist_key,
                                  saved.morning, saved.initial_login_pin, saved.duid, saved.auto_regist,
                                  saved.fullscreen, saved.zoom, saved.stretch);
}

void QmlBackend::reconnectAttempt() {
  // The reconnection ends: no resume pending, its timer stopped and its tries counted afresh.
  auto end_reconnection = [this] {
    resume_session_ = false;
    psn_reconnect_tries_ = 0;
    psn_reconnect_timer_->stop();
  };
  const QString refresh = settings_->GetPsnRefreshToken();
  if (refresh.isEmpty()) {
    qCWarning(backendGui) << "No refresh token found, can't refresh PSN token to use PSN remote connection";
    end_reconnection();
    setConnectState(PsnConnectState::ConnectFailed);
    return;
  }
  QPointer<QTimer> timer = psn_reconnect_timer_;
  auto done = [this, timer, end_reconnection](TokenRefreshResult result, const QString& message) {
    if (timer != psn_reconnect_timer_) return;  // a profile switch replaced the reconnection
    if (result == TokenRefreshResult::Success) {
      qCWarning(backendGui) << "PSN Remote Connection Tokens Refreshed. Internet is back up";
      end_reconnection();
      // The restarted session takes the refreshed token and account id from the store.
      if (session_info_) createSession(freshInfo());
      return;
    }
    qCWarning(backendGui).noquote() << "Internet is currently down...waiting 5 seconds" << message;
    if (result == TokenRefreshResult::Unauthorized) emit psnCredsExpired();
    if (++psn_reconnect_tries_ > 5) {
      end_reconnection();
      setConnectState(PsnConnectState::ConnectFailed);
    }
  };
  if (ports_.refresh_token) {
    ports_.refresh_token(refresh, done);
  } else {
    done(TokenRefreshResult::Error, QStringLiteral("no account service"));
  }
}

void QmlBackend::createSession(const DirectStreamRequest& request) {
  if (const auto* info = static_cast<const StreamSessionConnectInfo*>(request.connect_info.get())) createSession(*info);
}

void QmlBackend::createSession(const StreamSessionConnectInfo& info) {
  if (session_) {
    qCWarning(backendGui) << "Another session is already active";
    return;
  }
  session_info_ = std::make_unique<StreamSessionConnectInfo>(info);
  if (window_) window_->setStreamMaxFPS(session_info_->video_profile.max_fps);

  DecoderWindowFacts facts;
  facts.has_window = window_ != nullptr;
  if (window_) {
    facts.opengl = window_->openglBackend();
    facts.nvidia = window_->nvidiaCard();
    facts.vulkan_context = [this] {
      session_info_->hw_device_ctx = static_cast<AVBufferRef*>(window_->vulkanHwDeviceCtx());
      return session_info_->hw_device_ctx != nullptr;
    };
  }
  const DecoderChoice choice = ChooseHardwareDecoder(session_info_->hw_decoder, ports_.decoders(), facts);
  for (const QString& line : choice.lines) qCInfo(backendGui).noquote() << line;
  session_info_->hw_decoder = choice.hw;

  frame_path_->ResetForSession(!settings_->GetSettings()->value("settings/use_zero_copy", true).toBool());
  try {
    session_ = ports_.make_session(*session_info_, this);
  } catch (...) {
    session_ = nullptr;
    emit error(tr("Stream failed"), tr("Failed to initialize Stream Session: %1").arg(exception_text(std::current_exception())));
    return;
  }
  BackendSession* session = session_;
  connect(session, &BackendSession::FrameAvailable, frame_obj_, [this, session] {
    frame_path_->OnFrameAvailable(session->Decoder(), [this](rovend_ffmpeg_frame_t frame, int lost, long long us) {
      if (window_) {
        window_->presentFrame(frame, lost, us);
      } else {
        av_frame_free(&frame.frame);
      }
    });
  });
  SetSessionMessageLog(session->Log());
  connect(session, &WindowSession::SessionQuit, this,
          [this, session](int reason, const QString& text) { onSessionQuit(session, reason, text); });
  const QString pin = session_info_->initial_login_pin;
  connect(session, &BackendSession::LoginPINRequested, this, [this, session, pin](bool incorrect) {
    if (incorrect || pin.isEmpty()) {
      emit sessionPinDialogRequested();
    } else {
      session->SetLoginPIN(pin);
    }
  });
  startSession(true);
}

void QmlBackend::startSession(bool announce) {
  if (!session_) return;
  if (window_) window_->armVerbosePlaceboQuietWindow();
  applyStartupWindowSizing();
  try {
    const auto& profile = session_info_->video_profile;
    if (announce && window_ && profile.width != 0 && profile.height != 0)
      window_->presentStartupWarmupFrame(profile.width, profile.height, profile.codec == ROVEND_CODEC_H265_HDR);
    session_->Start();
  } catch (...) {
    const QString text = exception_text(std::current_exception());
    if (window_) {
      window_->resetPlaceboQueue();
      window_->requestOverlayUpdate();
    }
    teardownSession();
    emit sessionChanged(nullptr);
    emit error(tr("Stream failed"), tr("Failed to start Stream Session: %1").arg(text));
    return;
  }
  if (window_) window_->requestOverlayUpdate();
  if (announce) emit sessionChanged(session_);
  if (ports_.inhibit_sleep) ports_.inhibit_sleep();
}

void QmlBackend::applyStartupWindowSizing() {
  if (!window_ || window_->isFullScreen()) return;
  switch (settings_->GetWindowType()) {
    case WindowType::CustomResolution: {
      const int width = static_cast<int>(settings_->GetCustomResolutionWidth());
      const int height = static_cast<int>(settings_->GetCustomResolutionHeight());
      window_->resizeWindow(width, height);
      window_->setMaximumWindowSize(width, height);
      break;
    }
    case WindowType::AdjustManually: {
      window_->normalTime();
      const QRect geometry = settings_->GetStreamGeometry();
      if (geometry.isValid()) window_->setWindowGeometry(geometry);
      break;
    }
    default:
      if (session_info_ && session_info_->video_profile.width != 0 && session_info_->video_profile.height != 0)
        window_->resizeWindow(static_cast<int>(session_info_->video_profile.width),
                              static_cast<int>(session_info_->video_profile.height));
      break;
  }
}

void QmlBackend::stopSession(bool sleep) {
  if (!session_) return;
  const QString nickname = session_info_ ? session_info_->nickname : QString();
  if (!nickname.isEmpty()) {
    waking_nicknames_ << nickname;
    QTimer::singleShot(10000, Qt::CoarseTimer, this, [this, nickname] {
      waking_nicknames_.removeOne(nickname);
      emit hostsChanged();
    });
  }
  if (sleep) session_->GoToBed();
  session_->Stop();
}

void QmlBackend::sessionGoHome() {
  if (session_) session_->GoHome();
}

bool QmlBackend::closeRequested() {
  if (!session_) return true;
  if (session_->IsConnected()) {
    switch (settings_->GetDisconnectAction()) {
      case DisconnectAction::Sleep: session_->GoToBed(); break;
      case DisconnectAction::Ask: emit sessionStopDialogRequested(); return false;
      case DisconnectAction::Nothing: break;
    }
  }
  session_->Stop();
  return false;
}

void QmlBackend::teardownSession() {
  if (!session_) return;
  BackendSession* session = session_;
  session_ = nullptr;
  SetSessionMessageLog(nullptr);
  disconnect(session, nullptr, this, nullptr);
  disconnect(session, nullptr, frame_obj_, nullptr);
  // Every frame handler already queued on the frame thread finishes before the session goes.
  if (frame_thread_.isRunning() && QThread::currentThread() != &frame_thread_)
    QMetaObject::invokeMethod(frame_obj_, [] {}, Qt::BlockingQueuedConnection);
  session->deleteLater();
}

void QmlBackend::onSessionQuit(BackendSession* session, int reason, const QString& reason_text) {
  if (session != session_) return;
  const QString text = SessionQuitText(reason, reason_text);
  if (!text.isEmpty()) emit sessionErrorShown(tr("Session has quit"), text);
  SetSessionMessageLog(nullptr);
  frame_path_->ResetAtEnd();
  teardownSession();
  emit sessionChanged(nullptr);
  if (ports_.release_sleep) ports_.release_sleep();
  qCInfo(backendGui) << "Checking sleep state: ";
  if (wake_sleep_->getWakeState() != Awake) {
    // Going to sleep: the resume notification restarts the stream when the system wakes.
    wake_sleep_->setWakeState(SessionEndedWhileGoingToSleep);
    return;
  }
  QTimer::singleShot(2000, Qt::CoarseTimer, this, &QmlBackend::resumeFromSleep);
}

void QmlBackend::goToSleep() {
  qCInfo(backendGui) << "About to sleep";
  if (!session_) return;
  if (settings_->GetSuspendAction() == SuspendAction::Sleep) session_->GoToBed();
  session_->Stop();
  if (session_info_ && !session_info_->duid.isEmpty() && session_->Stream())
    session_->Stream()->CancelPsnConnection(true);
  resume_session_ = true;
}

void QmlBackend::resumeFromSleep() {
  if (wake_sleep_->getWakeState() == GoingToSleep) {
    wake_sleep_->setWakeState(Awake);
    return;
  }
  wake_sleep_->setWakeState(Awake);
  if (!resume_session_) return;
  qCInfo(backendGui) << "Resuming session...";
  resume_session_ = false;
  if (!session_info_) return;
  if (!session_info_->duid.isEmpty()) {
    emit showPsnView();
    setConnectState(PsnConnectState::WaitingForInternet);
    psn_reconnect_timer_->start(5000);
    return;
  }
  createSession(freshInfo());
}
