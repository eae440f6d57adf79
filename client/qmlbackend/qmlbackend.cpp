/*
 * Joins the settings, the window, console discovery, the controllers and one streaming session
 * into the object the QML interface talks to. A connection request resolves a row of the console
 * list and makes a session, which is started at once, after its console has woken, or after the
 * internet set-up has answered from the connection thread. Quit, failure and cancel lead back
 * through teardownSession, which drains the frame thread before the session object goes. Many
 * handlers test session_ first, because timers and queued results can arrive after the session
 * they were meant for has ended.
 */
#include "qmlbackend/qmlbackend.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTimer>
#include <QWindow>

#include <exception>

#if defined(QV_SANITIZE_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

#include "controllermanager/controllermanager.h"
#include "discovery/consoleops.h"
#include "discovery/discoverymanager.h"
#include "discovery/regist.h"
#include "discovery/updates.h"
#include "qmlbackend/account.h"
#include "qmlbackend/msghandler.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/threadcalls.h"
#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"
#include "steamtools/steamtools.h"

namespace {
Q_LOGGING_CATEGORY(backendGui, "rovend.gui")

QString exception_text(std::exception_ptr e) {
  // Needs a pointer that holds an exception, since rethrowing a null one is undefined; the callers
  // pass current_exception() from inside a catch block.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Returns once every call queued on `target`'s thread before this one has finished there.
void WaitForQueuedCalls(QObject* target) {
#if defined(QV_SANITIZE_THREAD)
  // The blocking call returns after a wait on a futex inside Qt, which ThreadSanitizer does not see. The call's result
  // tells it that all the target's thread did for the call happens before the caller goes on: the result is released
  // when Qt has finished the call (after it read the call's arguments, which live on this thread's stack). The call
  // captures nothing, so the target's thread reads no memory of the caller's before that.
  static char finished;
  struct Finished {
    Finished() = default;
    Finished(const Finished&) = default;
    Finished& operator=(const Finished&) = default;
    ~Finished() { __tsan_release(&finished); }
  };
  QMetaObject::invokeMethod(target, [] { return Finished(); }, Qt::BlockingQueuedConnection);
  __tsan_acquire(&finished);
#else
  // An empty call is enough: the target's thread runs its posted calls in order, so the end of
  // this one proves that the earlier ones are done. Called from the target's own thread it would
  // wait for itself for ever.
  QMetaObject::invokeMethod(target, [] {}, Qt::BlockingQueuedConnection);
#endif
}

// The client's LAN discovery manager as the back-end's discovery.
class ManagerDiscovery : public BackendDiscovery {
 public:
  void SetSettings(Settings* settings) override { manager_.SetSettings(settings); }
  void SetActive(bool active) override {
    manager_.SetActive(active);
    // The flag is the last state asked for, not a report from the manager.
    active_ = active;
  }
  bool GetActive() const override { return active_; }
  QList<DiscoveryHost> GetHosts() const override { return manager_.GetHosts(); }
  void OnHostsUpdated(std::function<void()> handler) override {
    // The earlier connection is cut first, so at most one handler is attached. An empty handler
    // just detaches, which the back-end's destructor relies on.
    QObject::disconnect(updated_);
    if (handler) updated_ = QObject::connect(&manager_, &DiscoveryManager::HostsUpdated, std::move(handler));
  }
  base::Status SendWakeup(const QString& host, const QByteArray& regist_key, bool ps5) override {
    // The manager reports a failure by throwing; it becomes a Status here, so that a resend timer
    // or a discovery update can log it or show it and carry on.
    try {
      manager_.SendWakeup(host, regist_key, ps5);
    } catch (const std::exception& e) {
      return base::Error(e.what());
    }
    return {};
  }

 private:
  DiscoveryManager manager_;
  bool active_ = false;
  QMetaObject::Connection updated_;
};

}  // namespace

// The set-up runs in order of dependency: ports get their defaults before they are called, the
// worker objects move to their threads, and the settings and handlers are in place before
// discovery is switched on. The facade is built from ports_.chooser, so ports_ has to be declared
// ahead of facade_ in the class, because members are initialized in the order of their
// declaration.
QmlBackend::QmlBackend(Settings* settings, BackendWindow* window, QObject* parent, BackendPorts ports)
    : WindowBackend(parent),
      settings_(settings),
      caller_settings_(settings),
      window_(window),
      ports_(std::move(ports)),
      facade_(new QmlSettings(settings, this, ports_.chooser)) {
  // An empty port gets its real implementation here. The lambdas that need the settings read
  // settings_ when they run, not now, so they follow a profile switch.
  if (!ports_.make_session) ports_.make_session = StreamSessionBinding::Factory();
  if (!ports_.controller_manager) ports_.controller_manager = [] { return ControllerManager::GetInstance(); };
  if (!ports_.decoders) ports_.decoders = [this] { return facade_->availableDecoders(); };
  if (!ports_.connect_to_host) ports_.connect_to_host = [this](int index, const QString& nickname) {
    connectToHost(index, nickname);
  };
  if (!ports_.psn_row_skipped) ports_.psn_row_skipped = [this](const PsnHost& host) {
    return InternetRowSkipped(listSources(), *settings_, host);
  };
  if (!ports_.now) ports_.now = [] { return QDateTime::currentDateTime(); };
  if (!ports_.refresh_token) ports_.refresh_token = [this](const QString& refresh, auto done) {
    RefreshWithPsnToken(settings_, accountRequestParent(), ports_.psn_requests, refresh, std::move(done));
  };
  if (!ports_.list_devices) ports_.list_devices = ListPsnDevices;
  connect(&psn_hosts_watcher_, &QFutureWatcher<void>::finished, this, [this] { updating_psn_hosts_ = false; },
          Qt::DirectConnection);
  discovery_ = ports_.discovery ? ports_.discovery : std::make_shared<ManagerDiscovery>();
  frame_path_ = std::make_unique<FramePath>(ports_.clock, ports_.transfer);
  InstallBackendMessageHandler();

  // The QML engine uses the singleton but never owns it: the window does.
  qmlRegisterSingletonInstance(kQmlModule, 1, 0, "Rovend", this);
  qmlRegisterUncreatableType<QmlMainWindow>(kQmlModule, 1, 0, "RovendWindow", QString());
  qmlRegisterUncreatableType<QmlSettings>(kQmlModule, 1, 0, "RovendSettings", QString());
  qmlRegisterUncreatableType<StreamSession>(kQmlModule, 1, 0, "RovendSession", QString());

  frame_thread_.setObjectName(QStringLiteral("frame"));
  // A bare object that lends its thread to the frame handler connected in createSession. It has no
  // parent, because moveToThread does not accept an object with one, and so the destructor has to
  // delete it by hand.
  frame_obj_ = new QObject;
  frame_thread_.start();
  frame_obj_->moveToThread(&frame_thread_);

  psn_connection_worker_ = new PsnConnectionWorker(ports_.psn_connect);
  psn_connection_worker_->moveToThread(&psn_connection_thread_);
  // Deferred deletions of a thread's objects are still carried out when the thread finishes, so
  // quit and wait in the destructor are enough to free the worker.
  connect(&psn_connection_thread_, &QThread::finished, psn_connection_worker_, &QObject::deleteLater);
  // Sender and receiver live on different threads, so this connection is queued: emitting
  // psnConnect returns at once while the set-up blocks the worker's thread. The result comes back
  // queued in the same way, and checkPsnConnection runs on this object's thread.
  connect(this, &QmlBackend::psnConnect, psn_connection_worker_, &PsnConnectionWorker::ConnectPsnConnection);
  connect(psn_connection_worker_, &PsnConnectionWorker::resultReady, this, &QmlBackend::checkPsnConnection);
  psn_connection_thread_.start();

  setConnectState(PsnConnectState::NotStarted);
  connect(facade_, &QmlSettings::audioVolumeChanged, this, &QmlBackend::updateAudioVolume);
  connectSettings(settings_);
  connectWindow();
  // The window listens to the base's signal; QML and the console list's parts emit this class's own.
  connect(this, &QmlBackend::windowTypeUpdated, this, &WindowBackend::windowTypeUpdated);

  discovery_->SetSettings(settings_);
  discovery_->OnHostsUpdated([this] { updateDiscoveryHosts(); });
  discovery_->SetActive(true);
  emit discoveryEnabledChanged();

  ControllerManager* controllers = ports_.controller_manager ? ports_.controller_manager() : nullptr;
  if (controllers) {
    connect(facade_, &QmlSettings::allowJoystickBackgroundEventsChanged, this,
            [this, controllers] { setAllowJoystickBackgroundEvents(controllers); });
    connect(this, &QmlBackend::sessionChanged, this, [this, controllers] { setIsAppActive(controllers); });
    if (QWindow* focus = window_ ? window_->focusWindow() : nullptr)
      connect(focus, &QWindow::activeChanged, this, [this, controllers] { setIsAppActive(controllers); });
    // The connections above report later changes, so the present state is pushed once by hand.
    setAllowJoystickBackgroundEvents(controllers);
    setIsAppActive(controllers);
    controller_manager_ = controllers;
    connect(controllers, &ControllerManager::AvailableControllersUpdated, this, &QmlBackend::updateControllers);
  }
  for (auto changed : {&QmlSettings::streamMenuEnabledChanged, &QmlSettings::streamMenuShortcut1Changed,
                       &QmlSettings::streamMenuShortcut2Changed, &QmlSettings::streamMenuShortcut3Changed,
                       &QmlSettings::streamMenuShortcut4Changed})
    connect(facade_, changed, this, &QmlBackend::updateStreamShortcut);
  connect(this, &QmlBackend::controllersChanged, this, &QmlBackend::updateControllerMappings);
  updateControllers();
  updateControllerMappings();

  readAutoConnectHost();
  // Two timers serve one wait for a waking console. The single shot bounds the whole wait
  // (createSession starts it with 25000 ms), and the repeating one sends the wake-up packet again
  // every 1000 ms while the first still runs.
  wakeup_start_timer_ = new QTimer(this);
  wakeup_start_timer_->setSingleShot(true);
  wakeup_resend_timer_ = new QTimer(this);
  wakeup_resend_timer_->setInterval(1000);
  connect(wakeup_start_timer_, &QTimer::timeout, this, &QmlBackend::wakeupStartFailed);
  connect(wakeup_resend_timer_, &QTimer::timeout, this, &QmlBackend::wakeupResendExpired);
  makeProfileTimers();

  makeSleepHooks();
  // sleep_inhibit_ is read when the signal arrives and not captured, because a profile switch
  // replaces the object; the two sleep hooks below do the same.
  if (controllers) connect(controllers, &ControllerManager::ControllerMoved, this, [this] {
    if (sleep_inhibit_) sleep_inhibit_->simulateUserActivity();
  });
  if (!ports_.inhibit_sleep) ports_.inhibit_sleep = [this] { sleep_inhibit_->inhibit(); };
  if (!ports_.release_sleep) ports_.release_sleep = [this] { sleep_inhibit_->release(); };
  refreshPsnToken();
}

void QmlBackend::updateAudioVolume() {
  if (session_) session_->SetAudioVolume(settings_->GetAudioVolume());
}

// The facade's changes that the window applies itself: the render parameters' mark, and vsync and the deferred swap
// (queued: they run after the setter has returned), so a change during a stream takes effect in it.
void QmlBackend::connectWindow() {
  QmlMainWindow* window = qmlWindow();
  if (!window) return;
  connect(facade_, &QmlSettings::placeboChanged, window, &QmlMainWindow::updatePlacebo);
  connect(facade_, &QmlSettings::vSyncEnabledChanged, window, &QmlMainWindow::updateVSync, Qt::QueuedConnection);
  connect(facade_, &QmlSettings::vulkanDeferredSwapChanged, window, &QmlMainWindow::updateVulkanDeferredSwap,
          Qt::QueuedConnection);
}

// Runs at construction and again at a profile switch. The old pair is disconnected before
// deleteLater, because it lives on until the event loop deletes it and could otherwise report the
// same sleep a second time beside its successor.
void QmlBackend::makeSleepHooks() {
  for (QObject* old : {static_cast<QObject*>(sleep_inhibit_), static_cast<QObject*>(wake_sleep_)}) {
    if (!old) continue;
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
  }
  sleep_inhibit_ = new SystemdInhibit(QCoreApplication::applicationName(), tr("Remote Play session"),
                                      QStringLiteral("sleep"), QStringLiteral("delay"), this);
  connect(sleep_inhibit_, &SystemdInhibit::sleep, this, &QmlBackend::goToSleep);
  connect(sleep_inhibit_, &SystemdInhibit::resume, this, &QmlBackend::resumeFromSleep);
  wake_sleep_ = new WindowsWakeSleep(this);
  connect(wake_sleep_, &WindowsWakeSleep::sleeping, this, &QmlBackend::goToSleep);
  connect(wake_sleep_, &WindowsWakeSleep::wokeUp, this, &QmlBackend::resumeFromSleep);
}

void QmlBackend::readAutoConnectHost() {
  const RegisteredHost host = settings_->GetAutoConnectHost();
  // A null MAC means that no automatic connection is pending; createSession and stopAutoConnect
  // clear it for that reason.
  auto_connect_mac_ = host.GetServerMAC();
  auto_connect_nickname_ = host.GetServerNickname();
}

// Needs readAutoConnectHost to have run, since the expiry is connected only when both the MAC and
// the nickname are known. The five-second timer starts in either case; without that connection its
// timeout does nothing. The pointers are overwritten, so a caller that replaces timers must first
// stop and release the old ones, as profileChanged does.
void QmlBackend::makeProfileTimers() {
  psn_auto_connect_timer_ = new QTimer(this);
  psn_auto_connect_timer_->setSingleShot(true);
  psn_reconnect_tries_ = 0;
  psn_reconnect_timer_ = new QTimer(this);
  if (!auto_connect_mac_.IsNull() && !auto_connect_nickname_.isEmpty())
    connect(psn_auto_connect_timer_, &QTimer::timeout, this, &QmlBackend::autoConnectExpired);
  connect(psn_reconnect_timer_, &QTimer::timeout, this, &QmlBackend::reconnectAttempt);
  psn_auto_connect_timer_->start(5000);
}

void QmlBackend::setIsAppActive(ControllerManager* controllers) {
  const QWindow* window = window_ ? window_->focusWindow() : nullptr;
  // Without a focus window the application counts as inactive.
  controllers->SetIsAppActive(window ? window->isActive() : false);
}

void QmlBackend::setAllowJoystickBackgroundEvents(ControllerManager* controllers) {
  controllers->SetAllowJoystickBackgroundEvents(
      settings_->GetSettings()->value("settings/allow_joystick_background_events", true).toBool());
}

bool QmlBackend::event(QEvent* event) { return deliver_call(this, event) || WindowBackend::event(event); }

// Shutdown order matters. The discovery callback goes first, then the list update is awaited, and
// the session is torn down while the frame thread still runs, because teardownSession needs that
// thread to answer. Only then do the two threads end. The settings object is deleted only if a
// profile switch made it; the one passed to the constructor stays with the caller.
QmlBackend::~QmlBackend() {
  discovery_->OnHostsUpdated({});
  // A console-list update posts its entries to this object: it ends before the object goes.
  psn_hosts_watcher_.waitForFinished();
  // A set-up still running would keep the connection thread from ending: it is cancelled (the session object itself
  // goes with the back-end's children, after the thread has ended).
  if (session_ && !psn_setups_.empty()) session_->CancelPsnConnection(true);
  teardownSession();
  frame_thread_.quit();
  frame_thread_.wait();
  // Deleting an object that belongs to another thread is allowed here because that thread has
  // ended.
  delete frame_obj_;
  psn_connection_thread_.quit();
  psn_connection_thread_.wait();
  if (settings_ != caller_settings_) delete settings_;
}

// To be called once for each settings object: a second call for the same one would run every slot
// twice per signal.
void QmlBackend::connectSettings(Settings* settings) {
  connect(settings, &Settings::RegisteredHostsUpdated, this, &QmlBackend::hostsChanged);
  connect(settings, &Settings::HiddenHostsUpdated, this, &QmlBackend::hiddenHostsChanged);
  connect(settings, &Settings::ManualHostsUpdated, this, &QmlBackend::hostsChanged);
  connect(settings, &Settings::CurrentProfileChanged, this, &QmlBackend::profileChanged);
  connect(settings, &Settings::ControllerMappingsUpdated, this, &QmlBackend::updateControllerMappings);
}

// Swaps the settings object for the one of the new profile and hands it to the facade, discovery
// and the window. settings_ changes first, so that whatever the signals below trigger already
// reads the new profile.
void QmlBackend::profileChanged() {
  Settings* previous = settings_;
  settings_ = new Settings(previous->GetCurrentProfile());
  if (previous != caller_settings_) {
    // Deferred, because this slot runs inside a signal of that very object; deleting it at once
    // would destroy the sender in the middle of its emission.
    previous->deleteLater();
  } else {
    // The caller keeps its object; only this back-end's connections to it end.
    disconnect(previous, nullptr, this, nullptr);
    disconnect(previous, nullptr, facade_, nullptr);
  }
  emit hostsChanged();
  connectSettings(settings_);
  facade_->setSettings(settings_);
  discovery_->SetSettings(settings_);
  if (window_) window_->setSettings(settings_);
  discovery_->SetActive(true);
  emit discoveryEnabledChanged();
  readAutoConnectHost();
  // A reconnection in progress ends without a state change; the automatic connection is armed afresh.
  psn_reconnect_timer_->stop();
  // The timer is replaced and not reused: a token refresh still under way remembers the timer it
  // began with, and reconnectAttempt drops its answer when the member is a different object.
  psn_reconnect_timer_->deleteLater();
  psn_auto_connect_timer_->stop();
  psn_auto_connect_timer_->deleteLater();
  makeProfileTimers();
  makeSleepHooks();
  updateControllerMappings();
  refreshPsnToken();
  emit hostsChanged();
  emit hiddenHostsChanged();
}

void QmlBackend::setConnectState(PsnConnectState state) {
  psn_connect_state_ = state;
  // Only the general failure restores the window. ConnectFailedStart and
  // ConnectFailedConsoleUnreachable change the state and leave the window as it is.
  if (state == PsnConnectState::ConnectFailed && window_) {
    // The window leaves the connection page's size: back to where the user left it, or maximized.
    const QRect geometry = settings_->GetGeometry();
    if (geometry.isValid()) {
      window_->setWindowGeometry(geometry);
      window_->normalTime();
    } else {
      window_->maximizeWindow();
    }
  }
  emit connectStateChanged();
}

// A result does not name its session, so it is matched by order: createSession queues one entry
// for each psnConnect, and the single worker answers them in turn. Example: session A is cancelled
// and B is made, so the queue holds A, B. The first result removes A, which is not session_, and
// is ignored; the second removes B and is acted on. Returning before the entry is removed would
// shift the later results to the wrong session.
void QmlBackend::checkPsnConnection(RovendErrorCode err) {
  const QPointer<BackendSession> asked = psn_setups_.empty() ? nullptr : psn_setups_.front();
  if (!psn_setups_.empty()) psn_setups_.pop_front();
  if (!asked || asked != session_) {
    // The session ended some other way meanwhile (its quit handler has switched discovery back on): its result must
    // not end a session made since.
    qCInfo(backendGui) << "Ignoring the internet connection result of a session that has ended:" << err;
    return;
  }
  switch (err) {
    case ROVEND_ERR_SUCCESS:
      setConnectState(PsnConnectState::LinkingConsole);
      startSession(true);
      return;
    case ROVEND_ERR_HOST_DOWN:
      setConnectState(PsnConnectState::ConnectFailedStart);
      break;
    case ROVEND_ERR_HOST_UNREACH:
      setConnectState(PsnConnectState::ConnectFailedConsoleUnreachable);
      break;
    default:
      setConnectState(PsnConnectState::ConnectFailed);
      break;
  }
  // The session never started, so it goes without a word to the interface.
  teardownSession();
  discovery_->SetActive(true);
  emit discoveryEnabledChanged();
}

// Builds the record again from the saved arguments instead of copying it, so what createSession
// wrote into the old one, such as the chosen decoder and the device context, is not carried into
// the next session. session_info_ must not be null; the callers test it first.
StreamSessionConnectInfo QmlBackend::freshInfo() const {
  const StreamSessionConnectInfo& saved = *session_info_;
  return StreamSessionConnectInfo(saved.settings, saved.target, saved.host, saved.nickname, saved.regist_key,
                                  saved.morning, saved.initial_login_pin, saved.duid, saved.auto_regist,
                                  saved.fullscreen, saved.zoom, saved.stretch);
}

// One tick of the timer that resumeFromSleep starts. A token refresh doubles as the test whether
// the internet is back: success restarts the saved session, a failure leaves the repeating timer
// to try again. Without a refresh token there is nothing to try, so the reconnection fails at
// once.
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
  // A QPointer becomes null when its timer is deleted, so a new timer that happens to get the same
  // address is not mistaken for the old one.
  QPointer<QTimer> timer = psn_reconnect_timer_;
  auto done = [this, timer, end_reconnection](TokenRefreshResult result, const QString& message) {
    if (timer != psn_reconnect_timer_) return;  // a profile switch replaced the reconnection
    if (result == TokenRefreshResult::Success) {
      qCWarning(backendGui) << "PSN Remote Connection Tokens Refreshed. Internet is back up";
      // Ended before the session is made, so that the repeating timer does not start another
      // refresh beside it.
      end_reconnection();
      // The restarted session takes the refreshed token and account id from the store.
      if (session_info_) createSession(freshInfo());
      return;
    }
    qCWarning(backendGui).noquote() << "Internet is currently down...waiting 5 seconds" << message;
    if (result == TokenRefreshResult::Unauthorized) emit psnCredsExpired();
    // The count is raised before the test: failures one to five give 1 to 5 and let the timer go
    // on, the sixth gives 6 and ends the reconnection. With a tick every 5 seconds and quick
    // answers that is about 30 seconds after the timer was started.
    if (++psn_reconnect_tries_ > 5) {
      end_reconnection();
      setConnectState(PsnConnectState::ConnectFailed);
    }
  };
  ports_.refresh_token(refresh, done);
}

// Starts a stream requested directly, without the console list. direct_start_ is set just around
// the inner call and makes its catch block keep the reason instead of emitting an error.
// Afterwards a live session_ or an empty reason means there is no failure to tell. The request's
// connect_info must point to a StreamSessionConnectInfo, since the cast does not check it.
void QmlBackend::createSession(const DirectStreamRequest& request) {
  const auto* info = static_cast<const StreamSessionConnectInfo*>(request.connect_info.get());
  if (!info) return;
  direct_start_failure_.clear();
  direct_start_ = true;
  createSession(*info);
  direct_start_ = false;
  if (session_ || direct_start_failure_.isEmpty()) return;
  // The stream's page shows the failure in place of the stream; it is loaded after the window's constructor, so it
  // is told once the event loop runs.
  const QString text = tr("Failed to initialize Stream Session: %1").arg(direct_start_failure_);
  QTimer::singleShot(0, this, [this, text] { emit sessionError(tr("Stream failed"), text); });
  emit WindowBackend::sessionStartFailed(direct_start_failure_);
}

// Makes the session and connects it before anything can start it. A pending automatic connection
// is used up first, even when the request is then refused because a session exists. The end of the
// function picks one of three ways: the internet set-up, the wait for a waking console, or an
// immediate start.
void QmlBackend::createSession(const StreamSessionConnectInfo& info) {
  if (!auto_connect_mac_.IsNull()) {
    auto_connect_mac_ = HostMAC();
    emit autoConnectChanged();
  }
  if (session_) {
    qCWarning(backendGui) << "Another session is already active";
    return;
  }
  // The record is kept in a member because the steps below still change it and because freshInfo
  // needs it after the session has ended. It also stays filled when making the session fails, so
  // its presence does not prove that there is a session.
  session_info_ = std::make_unique<StreamSessionConnectInfo>(info);
  if (window_) window_->setStreamMaxFPS(session_info_->video_profile.max_fps);

  DecoderWindowFacts facts;
  facts.has_window = window_ != nullptr;
  if (window_) {
    facts.opengl = window_->openglBackend();
    facts.nvidia = window_->nvidiaCard();
    // Handed over as a function, so the device context is fetched only if the choice of decoder
    // asks for it. Calling it also stores the context in the record that make_session receives.
    facts.vulkan_context = [this] {
      session_info_->hw_device_ctx = static_cast<AVBufferRef*>(window_->vulkanHwDeviceCtx());
      return session_info_->hw_device_ctx != nullptr;
    };
  }
  const DecoderChoice choice = ChooseHardwareDecoder(session_info_->hw_decoder, ports_.decoders(), facts);
  for (const QString& line : choice.lines) qCInfo(backendGui).noquote() << line;
  session_info_->hw_decoder = choice.hw;

  // The parameter is the opposite of the setting: with the setting absent the default true applies
  // and false is passed.
  frame_path_->ResetForSession(!settings_->GetSettings()->value("settings/use_zero_copy", true).toBool());
  try {
    session_ = ports_.make_session(*session_info_, this);
  } catch (...) {
    session_ = nullptr;
    const QString reason = exception_text(std::current_exception());
    if (direct_start_)
      direct_start_failure_ = reason;  // the direct stream's window tells it (createSession above)
    else
      emit error(tr("Stream failed"), tr("Failed to initialize Stream Session: %1").arg(reason));
    return;
  }
  BackendSession* session = session_;
  // With frame_obj_ as the context the handler runs on the frame thread. It uses the raw session
  // pointer, which holds because teardownSession disconnects it and waits for queued handlers
  // before it releases the session.
  connect(session, &BackendSession::FrameAvailable, frame_obj_, [this, session] {
    frame_path_->OnFrameAvailable(session->Decoder(), [this](rovend_ffmpeg_frame_t frame, int lost, long long us) {
      // A frame has one taker: the window, or this callback, which must free it when there is no
      // window or its buffers would leak.
      if (window_) {
        window_->presentFrame(frame, lost, us);
      } else {
        av_frame_free(&frame.frame);
      }
    });
  });
  // From here on Qt messages go to this session's log; teardownSession takes the log away again
  // before the session object is deleted.
  SetSessionMessageLog(session->Log());
  connect(session, &WindowSession::SessionQuit, this,
          [this, session](int reason, const QString& text) { onSessionQuit(session, reason, text); });
  // The saved PIN answers the first request only. If the console refuses it, the next request
  // arrives with incorrect set and goes to the user; sending the same PIN again would repeat the
  // refusal without end.
  const QString pin = session_info_->initial_login_pin;
  connect(session, &BackendSession::LoginPINRequested, this, [this, session, pin](bool incorrect) {
    if (incorrect || pin.isEmpty()) {
      emit sessionPinDialogRequested();
    } else {
      session->SetLoginPIN(pin);
    }
  });
  connect(session, &BackendSession::AutoRegistSucceeded, this, &QmlBackend::finishAutoRegister);
  connect(session, &BackendSession::DataHolepunchProgress, this, [this](bool finished) {
    setConnectState(finished ? PsnConnectState::DataConnectionFinished : PsnConnectState::DataConnectionStart);
  });
  if (StreamSession* stream = session->Stream())
    connect(stream, &StreamSession::NicknameReceived, this, &QmlBackend::checkNickname);
  connect(session, &BackendSession::ConnectedChanged, this, [this, session] {
    // The signal also comes for a lost connection, and perhaps for a session already replaced;
    // only the current session, once connected, switches discovery off. onSessionQuit switches it
    // on again.
    if (session != session_ || !session->IsConnected()) return;
    discovery_->SetActive(false);
    emit discoveryEnabledChanged();
  });

  // A device id marks an internet connection. The session is not started here: the set-up runs on
  // the connection thread, and checkPsnConnection starts it on success. The queue entry goes in
  // before the signal, because the result is matched to it by position.
  if (!session_info_->duid.isEmpty()) {
    discovery_->SetActive(false);
    emit discoveryEnabledChanged();
    emit showPsnView();
    setConnectState(session_info_->auto_regist ? PsnConnectState::RegisteringConsole
                                               : PsnConnectState::InitiatingConnection);
    psn_setups_.push_back(session);
    emit psnConnect(session->Stream(), session_info_->duid, session_info_->target >= 1000000);
    return;
  }
  // connectToHost sets this nickname after it has sent a wake-up to a console in standby. The
  // session then exists but is not started: a discovery update starts it once the console is
  // ready, or the 25-second timer expires.
  if (!wakeup_start_nickname_.isEmpty()) {
    wakeup_start_ = true;
    wakeup_start_timer_->start(25000);
    wakeup_resend_timer_->start();
    emit wakeupStartInitiated();
    // A console that is already ready starts the session at once.
    QTimer::singleShot(0, this, &QmlBackend::updateDiscoveryHosts);
    return;
  }
  startSession(true);
}

// One change is told by two signals: the base's carries the BackendSession, this class's own the
// StreamSession inside it. A null session announces the end.
void QmlBackend::announceSession(BackendSession* session) {
  emit WindowBackend::sessionChanged(session);
  emit sessionChanged(session ? session->Stream() : nullptr);
}

// Turns the nickname into a row index: the discovered and manual hosts, plus the internet hosts
// ahead of the match that the list does show. Example: with 2 discovered and 1 manual host, and
// the match third in the map after one shown and one skipped host, the index is 2 + 1 + 1 = 4.
// Counting the skipped host as well would connect to the wrong row.
void QmlBackend::autoConnectExpired() {
  int shown_before = 0;
  for (const PsnHost& host : psn_hosts_by_duid_) {
    if (host.GetName() == auto_connect_nickname_) {
      ports_.connect_to_host(
          discovery_->HostCount() + static_cast<int>(settings_->GetManualHosts().size()) + shown_before, QString());
      return;
    }
    if (!ports_.psn_row_skipped || !ports_.psn_row_skipped(host)) ++shown_before;
  }
  qCWarning(backendGui).noquote() << "Couldn't find PSN host with the requested nickname: " + auto_connect_nickname_;
}

void QmlBackend::wakeupResendExpired() {
  // The start from a discovery update and stopAutoConnect stop just the 25-second timer; this
  // repeating one notices at its next tick that the wait is over and stops itself.
  if (!wakeup_start_ || !wakeup_start_timer_->isActive()) {
    wakeup_resend_timer_->stop();
    return;
  }
  if (!session_info_ || session_info_->host.isEmpty()) return;
  // The test agrees with the one in createSession: for whole numbers, above 999999 and at least
  // 1000000 are the same, so both give the same console generation.
  const base::Status sent =
      discovery_->SendWakeup(session_info_->host, session_info_->regist_key, session_info_->target > 999999);
  // Only logged, unlike in sendWakeup: the next tick tries again, and an error in the interface
  // every second would be of no use.
  if (!sent) qCWarning(backendGui).noquote() << "Failed to resend Wakeup packet:" << QString::fromStdString(sent.error().text());
}

// Cancels the automatic connection and a wait for a waking console. A nickname without
// wakeup_start_ means that the wake-up was sent but no session is waiting on it yet; then only the
// timer and the name are cleared.
void QmlBackend::stopAutoConnect() {
  auto_connect_mac_ = HostMAC();
  if (!wakeup_start_nickname_.isEmpty()) {
    wakeup_start_timer_->stop();
    wakeup_start_nickname_.clear();
    if (wakeup_start_) {
      wakeup_start_ = false;
      // The session waiting for its console was never started: it goes without a word to the interface.
      teardownSession();
    }
  }
  emit autoConnectChanged();
}

void QmlBackend::setDiscoveryEnabled(bool enabled) {
  discovery_->SetActive(enabled);
  emit discoveryEnabledChanged();
}

void QmlBackend::enterPin(const QString& pin) {
  if (session_) session_->SetLoginPIN(pin);
}

void QmlBackend::psnCancel(bool stop_thread) {
  if (session_) session_->CancelPsnConnection(stop_thread);
}

// Prepares the window first and starts the session last, so the window has its streaming size and,
// with announce set, a warm-up frame before video can arrive. Without announce, sessionChanged is
// not emitted either.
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
    // The session is taken down before null is announced, so listeners that look at the back-end
    // in response find no session.
    teardownSession();
    announceSession(nullptr);
    emit error(tr("Stream failed"), tr("Failed to start Stream Session: %1").arg(text));
    return;
  }
  if (window_) window_->requestOverlayUpdate();
  if (announce) announceSession(session_);
  // Sleep is inhibited only after a successful start, so the failure path above has nothing to
  // release; onSessionQuit calls the counterpart.
  if (ports_.inhibit_sleep) ports_.inhibit_sleep();
}

void QmlBackend::applyStartupWindowSizing() {
  // A full-screen window keeps its size, whatever window type is set.
  if (!window_ || window_->isFullScreen()) return;
  switch (settings_->GetWindowType()) {
    case WindowType::CustomResolution: {
      const int width = static_cast<int>(settings_->GetCustomResolutionWidth());
      const int height = static_cast<int>(settings_->GetCustomResolutionHeight());
      // The maximum is the same as the size just set, so the user can make the window smaller but
      // not larger than the chosen resolution.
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
      // The other window types take the size of the video, for example 1920 by 1080 for a profile
      // of that size; a profile with a zero side leaves the window as it was.
      if (session_info_ && session_info_->video_profile.width != 0 && session_info_->video_profile.height != 0)
        window_->resizeWindow(static_cast<int>(session_info_->video_profile.width),
                              static_cast<int>(session_info_->video_profile.height));
      break;
  }
}

// Asks the session to end but does not remove it: that happens in onSessionQuit when the session
// reports its end. The nickname joins the waking list for a while, and the sleep request goes out
// before Stop, while there is still a running session to carry it.
void QmlBackend::stopSession(bool sleep) {
  if (!session_) return;
  const QString nickname = session_info_ ? session_info_->nickname : QString();
  if (!nickname.isEmpty()) addWakingNickname(nickname);
  if (sleep) session_->GoToBed();
  session_->Stop();
}

void QmlBackend::sessionGoHome() {
  if (session_) session_->GoHome();
}

// Returns true only when there is no session, so the window may close at once. Otherwise the close
// is refused: a connected session follows the user's disconnect action, where Ask leaves it
// running and opens the dialog, and a session not yet connected is stopped without a question.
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

// Removes the session without telling the interface; callers announce the end where it is wanted.
// session_ is cleared first, so that anything that runs meanwhile sees no session, and a second
// call returns at once.
void QmlBackend::teardownSession() {
  if (!session_) return;
  BackendSession* session = session_;
  session_ = nullptr;
  SetSessionMessageLog(nullptr);
  // Disconnecting stops new deliveries, but a call already posted to the frame thread would still
  // run and use the session, hence the wait below.
  disconnect(session, nullptr, this, nullptr);
  disconnect(session, nullptr, frame_obj_, nullptr);
  // Every frame handler already queued on the frame thread finishes before the session goes.
  if (frame_thread_.isRunning() && QThread::currentThread() != &frame_thread_)
    WaitForQueuedCalls(frame_obj_);
  // Deferred, because onSessionQuit comes here from a signal of this same session.
  session->deleteLater();
}

void QmlBackend::onSessionQuit(BackendSession* session, int reason, const QString& reason_text) {
  // A late quit from a session already replaced or torn down must not end the current one.
  if (session != session_) return;
  const QString text = SessionQuitText(reason, reason_text);
  if (!text.isEmpty()) emit sessionError(tr("Session has quit"), text);
  SetSessionMessageLog(nullptr);
  frame_path_->ResetAtEnd();
  teardownSession();
  announceSession(nullptr);
  if (ports_.release_sleep) ports_.release_sleep();
  discovery_->SetActive(true);
  emit discoveryEnabledChanged();
  qCInfo(backendGui) << "Checking sleep state: ";
  // Before a sleep, the resumption is left to the wake-up notice, and the state recorded here
  // tells resumeFromSleep that the old session is gone.
  if (wake_sleep_->getWakeState() != Awake) {
    // Going to sleep: the resume notification restarts the stream when the system wakes.
    wake_sleep_->setWakeState(SessionEndedWhileGoingToSleep);
    return;
  }
  // Runs after every other quit as well, but resumeFromSleep does nothing unless goToSleep has set
  // resume_session_.
  QTimer::singleShot(2000, Qt::CoarseTimer, this, &QmlBackend::resumeFromSleep);
}

// Ends the running session before the system sleeps and marks it for resumption. Without a session
// the mark is not set, so waking up starts nothing. For an internet session the set-up is
// cancelled too, as it may still be blocking the connection thread.
void QmlBackend::goToSleep() {
  qCInfo(backendGui) << "About to sleep";
  if (!session_) return;
  if (settings_->GetSuspendAction() == SuspendAction::Sleep) session_->GoToBed();
  session_->Stop();
  if (session_info_ && !session_info_->duid.isEmpty()) session_->CancelPsnConnection(true);
  resume_session_ = true;
}

void QmlBackend::resumeFromSleep() {
  // The system woke before the old session had quit, and createSession would refuse a second one.
  // Only the state is reset: when the quit arrives, onSessionQuit finds Awake and calls this
  // method again two seconds later.
  if (wake_sleep_->getWakeState() == GoingToSleep) {
    wake_sleep_->setWakeState(Awake);
    return;
  }
  wake_sleep_->setWakeState(Awake);
  if (!resume_session_) return;
  qCInfo(backendGui) << "Resuming session...";
  resume_session_ = false;
  if (!session_info_) return;
  // After waking the network may not be back yet, so an internet session is not made here; the
  // timer lets reconnectAttempt test the connection every 5 seconds. A local session is made again
  // at once.
  if (!session_info_->duid.isEmpty()) {
    emit showPsnView();
    setConnectState(PsnConnectState::WaitingForInternet);
    psn_reconnect_timer_->start(5000);
    return;
  }
  createSession(freshInfo());
}

void QmlBackend::createSteamShortcut(const QString& shortcutName, const QString& launchOptions,
                                     const QJSValue& callback, const QString& steamDir) {
  QJSValue call = callback;
  steam::ShortcutRequest request;
  request.name = shortcutName;
  request.exe = QCoreApplication::applicationFilePath();
  request.launch_options = launchOptions;
  request.steam_dir = steamDir;
  request.artwork.insert("landscape", QImage(":/icons/steam_landscape.png"));
  request.artwork.insert("portrait", QImage(":/icons/steam_portrait.png"));
  // The hero picture is large: the process-wide allocation limit is raised for it and stays raised.
  QImageReader::setAllocationLimit(512);
  QImageReader hero(":/icons/steam_hero.png");
  request.artwork.insert("hero", hero.read());
  request.artwork.insert("icon", QImage(":/icons/steam_icon.png"));
  request.artwork.insert("logo", QImage(":/icons/steam_logo.png"));
  // The callback is captured by reference, so the reports have to come before createSteamShortcut
  // returns. Each one passes the text, whether it went well, and whether it is the last.
  steam::createSteamShortcut(request, [&call](const QString& text, bool ok, bool done) {
    if (call.isCallable()) call.call({QJSValue(text), QJSValue(ok), QJSValue(done)});
  });
}

// The console list: its sources, its rows and the user's operations on them.

ConsoleListSources QmlBackend::listSources() const {
  // A snapshot of everything the rows are built from. The list shown and the lookup of an index
  // must both use it: with different sources an index sent by the interface would mean another
  // console.
  ConsoleListSources sources;
  sources.discovered = discovery_->GetHosts();
  sources.manual = settings_->GetManualHosts();
  sources.psn_hosts_by_duid = psn_hosts_by_duid_;
  sources.psn_hosts_by_name = psn_hosts_by_name_;
  sources.waking_nicknames = waking_nicknames_;
  return sources;
}

QVariantList QmlBackend::hosts() const { return BuildConsoleList(listSources(), *settings_); }

QVariantList QmlBackend::hiddenHosts() const { return HiddenHostRows(*settings_); }

// The index is resolved against the sources of this moment, so the row may have gone since the
// interface drew it; callers test valid before using the result.
QmlBackend::DisplayServer QmlBackend::displayServerAt(int index) const {
  return ConsoleAt(listSources(), *settings_, index);
}

void QmlBackend::hideHost(const QString& mac_string, const QString& host_nickname) {
  if (HideHost(*settings_, mac_string, host_nickname, backendGui())) emit hostsChanged();
}

void QmlBackend::unhideHost(const QString& mac_string) {
  if (UnhideHost(*settings_, mac_string, backendGui())) emit hostsChanged();
}

void QmlBackend::addManualHost(int index, const QString& address) { AddManualHost(*settings_, index, address); }

void QmlBackend::deleteHost(int index) { DeleteHost(*settings_, listSources(), index); }

// The list may hold a name twice, and each timer removes one entry. Example: a name added now and
// again 3 seconds later stays until the second timer has fired, so the earlier one does not cut
// the later period short.
void QmlBackend::addWakingNickname(const QString& nickname) {
  waking_nicknames_ << nickname;
  QTimer::singleShot(ports_.waking_nickname_ms, Qt::CoarseTimer, this, [this, nickname] {
    waking_nicknames_.removeOne(nickname);
    emit hostsChanged();
  });
}

bool QmlBackend::sendWakeup(const QString& host, const QByteArray& regist_key, bool ps5) {
  const base::Status sent = discovery_->SendWakeup(host, regist_key, ps5);
  if (sent) return true;
  emit error(tr("Wakeup failed"),
             tr("Failed to send Wakeup packet:\n%1").arg(QString::fromStdString(sent.error().text())));
  return false;
}

bool QmlBackend::sendWakeup(const DisplayServer& server) {
  if (!server.registered) return false;
  return sendWakeup(server.Address(), server.registered_host.GetRPRegistKey(), server.IsPS5());
}

// Marks the console as waking and sends the packet on the next turn of the event loop. Address,
// key and generation are copied first, because the index could name a different row by then.
void QmlBackend::wakeUpHost(int index, const QString& nickname) {
  const DisplayServer server = displayServerAt(index);
  if (!server.valid || !server.registered) return;
  if (!nickname.isEmpty()) addWakingNickname(nickname);
  const QString address = server.Address();
  const QByteArray key = server.registered_host.GetRPRegistKey();
  const bool ps5 = server.IsPS5();
  QTimer::singleShot(0, this, [this, address, key, ps5] {
    if (!sendWakeup(address, key, ps5)) qCWarning(backendGui) << "Couldn't wakeup server";
  });
}

// Carries the current hosts into the waiting session, the wake-up and the automatic connection.
// HandleDiscoveryUpdate decides and acts through the functions given here, which keep the members
// and its copy of the state in step.
void QmlBackend::updateDiscoveryHosts() {
  SessionTarget target;
  if (session_info_) {
    target.host_addr = session_info_->host;
    target.target = session_info_->target;
    target.regist_key = session_info_->regist_key;
  }
  WakeupStartState state{wakeup_start_, wakeup_start_nickname_, auto_connect_mac_};
  // The update works on a copy of the wait's state; it is written back before anything that reads the members.
  bool handed_over = false;
  auto write_back = [this, &state] {
    wakeup_start_ = state.wakeup_start;
    wakeup_start_nickname_ = state.wakeup_start_nickname;
  };
  DiscoveryUpdatePorts update;
  update.has_session = [this] { return session_ != nullptr; };
  update.connect_wait_running = [this] { return session_ && session_->ConnectWaitRunning(); };
  update.start_session = [this, &write_back] {
    write_back();
    wakeup_start_timer_->stop();
    startSession(true);
  };
  update.send_wakeup = [this](const QString& address, const QByteArray& key, bool ps5) {
    sendWakeup(address, key, ps5);
  };
  update.add_waking_nickname = [this](const QString& nickname) { addWakingNickname(nickname); };
  // Connecting can itself set wakeup_start_nickname_ and make a session. The copy is therefore
  // written back before the call, and handed_over stops the write at the end: for a console in
  // standby that write would replace the new nickname with the old one and lose the wait.
  update.auto_connect = [this, &write_back, &handed_over](int index, const QString& nickname) {
    write_back();
    handed_over = true;
    psn_auto_connect_timer_->stop();
    ports_.connect_to_host(index, nickname);
  };
  HandleDiscoveryUpdate(discovery_->GetHosts(), *settings_, target, state, update);
  if (!handed_over) write_back();
  emit hostsChanged();
}

// Connecting to a row: registration first when the console is not registered, a wake-up for a console in standby,
// a token refresh for an internet console whose token runs out within a minute.
void QmlBackend::connectToHost(int index, const QString& nickname) {
  if (window_) window_->setGeometryStoring(false);
  const DisplayServer server = displayServerAt(index);
  if (!server.valid) return;
  if (!server.registered) {
    // Remembered for registerHost, whose success handler stores the new console together with the
    // row it was asked for.
    regist_dialog_server_ = server;
    emit registDialogRequested(server.Address(), server.IsPS5(), server.duid);
    return;
  }
  const RegisteredHost& registered = server.registered_host;
  // Only a discovered console has a reported state, so other rows are connected to without a
  // wake-up.
  if (server.discovered && server.discovery_host.state == ROVEND_DISCOVERY_HOST_STATE_STANDBY) {
    if (!sendWakeup(server.Address(), registered.GetRPRegistKey(), server.IsPS5())) {
      qCWarning(backendGui) << "Couldn't wakeup server";
      if (window_) window_->setGeometryStoring(true);
      return;
    }
    if (nickname.isEmpty()) {
      qCWarning(backendGui) << "No nickname given for registered connection, not connecting...";
      return;
    }
    addWakingNickname(nickname);
    // Has to be set before createSession below, which takes it as the sign to wait for the console
    // instead of starting at once.
    wakeup_start_nickname_ = nickname;
  }
  const WindowType type = settings_->GetWindowType();
  const bool fullscreen = type == WindowType::Fullscreen;
  const bool zoom = type == WindowType::Zoom;
  const bool stretch = type == WindowType::Stretch;
  emit windowTypeUpdated(settings_->GetWindowType());
  // The user's new choice overrides a pending resumption; otherwise a later resumeFromSleep would
  // try to bring back the earlier session.
  resume_session_ = false;

  // A local connection takes its address and keys from the registration. The internet record
  // further down leaves them empty and carries the device id instead, on which createSession
  // branches.
  if (server.duid.isEmpty()) {
    createSession(StreamSessionConnectInfo(settings_, registered.GetTarget(), server.Address(), nickname,
                                           registered.GetRPRegistKey(), registered.GetRPKey(),
                                           registered.GetConsolePin(), server.duid, false, fullscreen, zoom, stretch));
    return;
  }
  // An internet console. The record is made when the session is, so it carries the tokens stored at that moment.
  const RovendTarget target = server.psn_host.GetTarget();
  const QString console_pin = registered.GetConsolePin();
  const QString duid = server.duid;
  // Captures copies, because the record may be made after this function has returned, when a token
  // refresh has answered and server no longer exists.
  auto record = [=](Settings* settings) {
    return StreamSessionConnectInfo(settings, target, QString(), QString(), QByteArray(), QByteArray(), console_pin,
                                    duid, false, fullscreen, zoom, stretch);
  };
  withFreshTokens([this, record](Settings* settings) { createSession(record(settings)); });
}

void QmlBackend::setConsolePin(int index, const QString& console_pin) {
  const DisplayServer server = displayServerAt(index);
  // An internet row without a stored console has only an empty record: nothing to store the PIN in.
  if (!server.valid || !server.registered || server.registered_host.GetServerMAC().IsNull()) return;
  // The row is a snapshot, so changing it alone would store nothing; the changed copy goes back
  // through AddRegisteredHost.
  RegisteredHost host = server.registered_host;
  RegisteredHost::SetConsolePin(host, console_pin);
  settings_->AddRegisteredHost(host);
}

// A console whose nickname is registered passes without action. For another one the error is shown
// and the session is asked to stop; its removal follows in onSessionQuit.
void QmlBackend::checkNickname(const QString& nickname) {
  if (!session_ || settings_->HasNicknameRegisteredHost(nickname)) return;
  emit error(tr("PS4 Console Unregistered"), tr("Can't proceed...please register your PS4 console locally"));
  session_->Stop();
}

// Returns false only when the entered values make no valid request; true means that the
// registration was begun, not that it succeeded. The callback takes text, ok and done: a log line
// gives (text, true, false), a failure ("", false, true) and a success ("", true, true), so done
// marks the final call.
bool QmlBackend::registerHost(const QString& host, const QString& psn_id, const QString& pin, const QString& cpin,
                              bool broadcast, int target, const QJSValue& callback) {
  RegistRequest request;
  QString error_text;
  if (!MakeRegistRequest(host, psn_id, pin, cpin, broadcast, target, &request, &error_text)) {
    emit error(tr("Invalid Account-ID"), error_text);
    return false;
  }
  auto* regist = new QmlRegist(request.info, settings_->GetLogLevelMask(), this);
  connect(regist, &QmlRegist::log, this, [callback](uint32_t level, const QString& msg) {
    if (!callback.isCallable()) return;
    callback.call({QStringLiteral("[%1] %2").arg(QChar::fromLatin1(rovend_log_level_char(level)), msg), true, false});
  });
  connect(regist, &QmlRegist::failed, this, [this, callback] {
    if (callback.isCallable()) callback.call({QString(), false, true});
    // Forgets the remembered row, so that a later registration is not stored with the details of
    // this one.
    regist_dialog_server_ = DisplayServer();
  });
  connect(regist, &QmlRegist::success, this, [this, callback, host](const RegisteredHost& registered) {
    if (callback.isCallable()) callback.call({QString(), true, true});
    // The host is captured by value, because the registration ends after registerHost has returned
    // and the caller's string may be gone.
    StoreRegisteredConsole(*settings_, registered, regist_dialog_server_, host);
  });
  return true;
}
