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
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "discovery/consolelist.h"
#include "qmlbackend/choice.h"
#include "qmlbackend/frame.h"
#include "qmlbackend/mappingedit.h"
#include "qmlbackend/qmlcontroller.h"
#include "qmlbackend/psnworker.h"
#include "qmlbackend/session.h"
#include "qmlbackend/sleep.h"
#include "qmlmainwindow/ports.h"
#include "qmlsettings/qmlsettings.h"
#include "streamsession/connectinfo.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QHash>
#include <QDateTime>
#include <QJSValue>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QVariantList>

#include "base/result.h"
#include "host/host.h"
#include "psnaccount/psntoken.h"
#include "rovend/holepunch.h"
#include "streamsession/streamsession.h"

class Controller;
class ControllerManager;
class QmlMainWindow;
class QWindow;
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
  virtual void maximizeWindow() = 0;
  // The window as QML names it (the back-end's `window` property); null when there is no real window.
  virtual QmlMainWindow* qmlWindow() const { return nullptr; }
  // The receiver of the controllers' keys: the main window.
  virtual QObject* keyTarget() const;
  // The window whose focus decides whether controller events count while background events are off: the main window.
  virtual QWindow* focusWindow() const;
  // Whether moves and resizes of the window outside a stream are stored as its geometry.
  virtual void setGeometryStoring(bool /*allowed*/) {}
};

// LAN discovery as the back-end drives it: the discovery manager, a scripted one in tests.
class BackendDiscovery {
 public:
  virtual ~BackendDiscovery() = default;
  virtual void SetSettings(Settings* settings) = 0;
  virtual void SetActive(bool active) = 0;
  virtual bool GetActive() const = 0;
  // The consoles LAN discovery knows now, in the discovery list's order.
  virtual QList<DiscoveryHost> GetHosts() const { return {}; }
  virtual int HostCount() const { return static_cast<int>(GetHosts().size()); }
  virtual base::Status SendWakeup(const QString& host, const QByteArray& regist_key, bool ps5) = 0;
  // Called on the GUI thread whenever the list of discovered consoles changes.
  virtual void OnHostsUpdated(std::function<void()> /*handler*/) {}
};

// The outcome of a refresh of the account service's tokens.
enum class TokenRefreshResult { Success, Error, Unauthorized };

// Lists the signed-in account's consoles with the access token (blocking; called on a pool thread): the library's
// result, the listed consoles in `devices`.
using PsnDeviceLister = std::function<RovendErrorCode(const QByteArray& access_token, rovend_log_t* log,
                                                      std::vector<rovend_holepunch_device_info_t>* devices)>;

struct BackendPorts {
  SessionFactory make_session;              // default: real stream sessions
  std::function<QStringList()> decoders;    // default: the facade's availableDecoders
  std::function<void()> inhibit_sleep;     // taken when a session starts
  std::function<void()> release_sleep;     // released when it ends
  // Refreshes the account tokens with the refresh token (writing the new ones into the store) and reports once.
  // Default: `PSNToken::RefreshPsnToken` (its error text with Error or Unauthorized).
  std::function<void(const QString& refresh_token, std::function<void(TokenRefreshResult, const QString&)> done)>
      refresh_token;
  // Where the account requests of the sign-in and the default refresh go (default: the build's service).
  PsnRequestOptions psn_requests;
  // The redirect page that ends a sign-in (empty: PSNAuth::REDIRECT_PAGE). An empty page matches no address.
  QString psn_redirect_page;
  // The account's console list (default: rovend_holepunch_list_devices for PS5 consoles).
  PsnDeviceLister list_devices;
  base::Clock clock;                        // the frame path's clock (default: the system's)
  FramePath::Transfer transfer;             // hardware-to-software picture copy (default: av_hwframe_transfer_data)
  // LAN discovery (default: the client's discovery manager); owned by the back-end.
  std::shared_ptr<BackendDiscovery> discovery;
  // Connects to the console of a console-list row for the automatic connections (default: `connectToHost`).
  std::function<void(int index, const QString& nickname)> connect_to_host;
  // The wall clock that the stored token expiry is compared with (default: QDateTime::currentDateTime).
  std::function<QDateTime()> now;
  // How long a console being woken keeps its internet row out of the list.
  int waking_nickname_ms = 10000;
  // The process's controller manager (default: ControllerManager::GetInstance); null: no controllers wired.
  std::function<ControllerManager*()> controller_manager;
  // Whether an internet console is left out of the console list's rows (default: the console list's rule).
  std::function<bool(const PsnHost&)> psn_row_skipped;
  // The internet connection set-up, run on the connection thread (default: StreamSession::ConnectPsnConnection).
  PsnConnectionWorker::Connect psn_connect;
  // The settings pages' file and folder dialogs (default: Qt's own dialogs).
  std::shared_ptr<FileChooser> chooser;
};

// The meta-object is the whole vocabulary of the QML interface: its properties, then its signals and invokable
// operations in a fixed order (QML and the other pages address them by that order's names). No slot is declared, so
// nothing comes between the signals and the operations.
class QmlBackend : public WindowBackend {
  Q_OBJECT
  Q_MOC_INCLUDE("qmlmainwindow/qmlmainwindow.h")
  Q_PROPERTY(QmlMainWindow* window READ qmlWindow CONSTANT)
  Q_PROPERTY(QmlSettings* settings READ qmlSettings CONSTANT)
  Q_PROPERTY(StreamSession* session READ qmlSession NOTIFY sessionChanged)
  Q_PROPERTY(QList<QmlController*> controllers READ qmlControllers NOTIFY controllersChanged)
  Q_PROPERTY(bool discoveryEnabled READ discoveryEnabled WRITE setDiscoveryEnabled NOTIFY discoveryEnabledChanged)
  Q_PROPERTY(QVariantList hosts READ hosts NOTIFY hostsChanged)
  Q_PROPERTY(QVariantList hiddenHosts READ hiddenHosts NOTIFY hiddenHostsChanged)
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY autoConnectChanged)
  Q_PROPERTY(PsnConnectState connectState READ connectState WRITE setConnectState NOTIFY connectStateChanged)
  Q_PROPERTY(QVariantList currentControllerMapping READ currentControllerMapping NOTIFY currentControllerMappingChanged)
  Q_PROPERTY(QString currentControllerType READ currentControllerType NOTIFY currentControllerTypeChanged)
  Q_PROPERTY(bool controllerMappingDefaultMapping READ controllerMappingDefaultMapping
                 NOTIFY controllerMappingDefaultMappingChanged)
  Q_PROPERTY(bool controllerMappingInProgress READ controllerMappingInProgress NOTIFY controllerMappingInProgressChanged)
  Q_PROPERTY(bool controllerMappingAltered READ controllerMappingAltered NOTIFY controllerMappingAlteredChanged)
  Q_PROPERTY(bool enableAnalogStickMapping READ enableAnalogStickMapping WRITE setEnableAnalogStickMapping
                 NOTIFY enableAnalogStickMappingChanged)
  // Whether this build has the account's sign-in service (a build with placeholder addresses has none).
  Q_PROPERTY(bool psnSignInAvailable READ psnSignInAvailable CONSTANT)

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

  // The QML module the back-end registers itself in, as the singleton `Rovend`.
  static constexpr const char* kQmlModule = "org.mervale.rovending";

  QmlBackend(Settings* settings, BackendWindow* window, QObject* parent = nullptr, BackendPorts ports = {});
  ~QmlBackend() override;

  // Properties
  QmlMainWindow* qmlWindow() const { return window_ ? window_->qmlWindow() : nullptr; }
  QmlSettings* qmlSettings() const { return facade_; }
  StreamSession* qmlSession() const { return session_ ? session_->Stream() : nullptr; }
  QList<QmlController*> qmlControllers() const { return controllers_.values(); }
  bool discoveryEnabled() const { return discovery_->GetActive(); }
  void setDiscoveryEnabled(bool enabled);
  QVariantList hosts() const;
  QVariantList hiddenHosts() const;
  bool autoConnect() const { return !auto_connect_mac_.IsNull(); }
  PsnConnectState connectState() const { return psn_connect_state_; }
  void setConnectState(PsnConnectState state);
  QVariantList currentControllerMapping() const;
  QString currentControllerType() const { return current_controller_type_; }
  bool controllerMappingDefaultMapping() const { return controller_mapping_default_mapping_; }
  bool controllerMappingInProgress() const { return controller_mapping_in_progress_; }
  bool controllerMappingAltered() const { return controller_mapping_altered_; }
  bool enableAnalogStickMapping() const { return enable_analog_stick_mapping_; }
  bool psnSignInAvailable() const;
  void setEnableAnalogStickMapping(bool enabled);

 signals:
  void sessionChanged(StreamSession* session);
  void psnConnect(StreamSession* session, const QString& duid, bool ps5);
  void showPsnView();
  void connectStateChanged();
  void controllersChanged();
  void currentControllerMappingChanged();
  void currentControllerTypeChanged();
  void controllerMappingInProgressChanged();
  void controllerMappingDefaultMappingChanged();
  void controllerMappingButtonSelected(const QString& button);
  void controllerMappingAlteredChanged();
  void controllerMappingSteamControllerSelected();
  void enableAnalogStickMappingChanged();
  void discoveryEnabledChanged();
  void hostsChanged();
  void hiddenHostsChanged();
  void psnTokenChanged();
  void psnCredsExpired();
  void autoConnectChanged();
  void wakeupStartInitiated();
  void wakeupStartFailed();
  void windowTypeUpdated(WindowType type);
  void error(const QString& title, const QString& text);
  void sessionError(const QString& title, const QString& text);
  void sessionPinDialogRequested();
  void sessionStopDialogRequested();
  void registDialogRequested(const QString& host, bool ps5, const QString& duid);
  void psnLoginAccountIdDone(const QString& accountId);
  void psnLoginAccountIdError(const QString& error);

 public:
  // Operations of the interface. Those of the console list, registration, account sign-in, controller mapping and
  // the Steam entry are answered by their own parts of the client as they join; until then they do nothing (or
  // answer "no").
  Q_INVOKABLE void deleteHost(int index);
  Q_INVOKABLE void wakeUpHost(int index, const QString& nickname = QString());
  Q_INVOKABLE void addManualHost(int index, const QString& address);
  Q_INVOKABLE void hideHost(const QString& mac_string, const QString& host_nickname);
  Q_INVOKABLE void unhideHost(const QString& mac_string);
  Q_INVOKABLE bool registerHost(const QString& host, const QString& psn_id, const QString& pin, const QString& cpin,
                                bool broadcast, int target, const QJSValue& callback);
  Q_INVOKABLE void connectToHost(int index, const QString& nickname = QString());
  Q_INVOKABLE void stopSession(bool sleep) override;
  Q_INVOKABLE void sessionGoHome();
  Q_INVOKABLE void enterPin(const QString& pin);
  Q_INVOKABLE QUrl psnLoginUrl() const;
  Q_INVOKABLE bool checkPsnRedirectURL(const QUrl& url) const;
  Q_INVOKABLE bool handlePsnLoginRedirect(const QUrl& url);
  Q_INVOKABLE void stopAutoConnect();
  Q_INVOKABLE void setConsolePin(int index, const QString& console_pin);
  Q_INVOKABLE QString openPsnLink();
  Q_INVOKABLE QString openPlaceboOptionsLink();
  Q_INVOKABLE void initPsnAuth(const QUrl& url, const QJSValue& callback);
  Q_INVOKABLE void psnCancel(bool stop_thread);
  Q_INVOKABLE void refreshPsnToken();
  Q_INVOKABLE void beginControllerMapping(bool reset_mapping);
  Q_INVOKABLE void creatingControllerMapping(bool creating_controller_mapping);
  Q_INVOKABLE void updateButton(int rovend_button, const QString& physical_button, int new_index);
  Q_INVOKABLE void controllerMappingSelectButton();
  Q_INVOKABLE void controllerMappingReset();
  Q_INVOKABLE void controllerMappingQuit();
  Q_INVOKABLE void controllerMappingButtonQuit();
  Q_INVOKABLE void controllerMappingApply();
  Q_INVOKABLE void autoRegister();
  Q_INVOKABLE void createSteamShortcut(const QString& shortcutName, const QString& launchOptions,
                                       const QJSValue& callback, const QString& steamDir);

  // The rest of the program (not seen by QML).
  // A running session's playback volume set to the store's; nothing without a session.
  void updateAudioVolume();
  // Game controllers in the interface: one QmlController per available controller, their stored SDL mappings
  // installed, the stream-menu combination, and the mapping editor's handlers of the controllers' signals.
  void updateControllers();
  void updateControllerMappings();
  void updateStreamShortcut();
  uint32_t getStreamShortcut() const;
  void controllerMappingUpdate(Controller* controller);
  void controllerMappingChangeButton(const QString& button);
  void setControllerMappingDefaultMapping(bool value);
  void setControllerMappingAltered(bool value);
  void setControllerMappingInProgress(bool value);

  using DisplayServer = ::DisplayServer;
  // The records of row `index` of the console list as `hosts` gives it now (valid false when there is no such row).
  DisplayServer displayServerAt(int index) const;
  // Sends one wake-up datagram; false, with `error` emitted, when it could not be sent.
  bool sendWakeup(const QString& host, const QByteArray& regist_key, bool ps5);
  // The same for a row: false without a word when the row has no registered console.
  bool sendWakeup(const DisplayServer& server);
  // Answers every change of the discovered consoles: a session waiting for its woken console, the automatic
  // connection on the LAN, then `hostsChanged`.
  void updateDiscoveryHosts();
  // A PS4 reached over the internet names itself once connected: an unregistered nickname stops the session.
  void checkNickname(const QString& nickname);
  // The console the registration dialog was last opened for (not valid after a failed registration).
  const DisplayServer& registDialogServer() const { return regist_dialog_server_; }
  QStringList wakingNicknames() const { return waking_nicknames_; }
  // The window's own view of the session: the scripted or real session object.
  BackendSession* currentSession() const { return session_; }
  // The internet reconnection after a resume: running while the timer runs, with the failures counted so far.
  bool reconnecting() const { return psn_reconnect_timer_->isActive(); }
  int reconnectTries() const { return psn_reconnect_tries_; }
  Settings* currentSettings() const { return settings_; }
  // Internet set-ups asked of the connection thread whose result has not come back yet.
  int psnSetupsRunning() const { return static_cast<int>(psn_setups_.size()); }

  void createSession(const StreamSessionConnectInfo& info);
  void startSession(bool announce);
  // The connection thread's result of an internet set-up: the session starts, or it is torn down with the failure in
  // the connection state.
  void checkPsnConnection(RovendErrorCode err);
  // The window's size at a session's start, by the window type of the profile.
  void applyStartupWindowSizing();
  bool closeRequested() override;
  void teardownSession();

  // WindowBackend
  void createSession(const DirectStreamRequest& request) override;
  void showSessionError(const QString& title, const QString& message) override { emit sessionError(title, message); }

  // The wake state of the sleep hook (any thread).
  WakeState wakeState() const { return static_cast<WakeState>(wake_sleep_->getWakeState()); }
  void setWakeState(WakeState state) { wake_sleep_->setWakeState(state); }
  WindowsWakeSleep* wakeSleep() const { return wake_sleep_; }
  SystemdInhibit* sleepInhibit() const { return sleep_inhibit_; }
  // The decoder the last session was given (its connect record's hardware decoder).
  QString sessionDecoder() const { return session_info_ ? session_info_->hw_decoder : QString(); }

  void profileChanged();
  // The PC is about to suspend: the session stops (after a rest request with the suspend action "sleep") and is
  // marked for resuming.
  void goToSleep();
  // The PC woke up (or a session ended while awake): a session stopped for the suspend starts again.
  void resumeFromSleep();
  // One attempt of the internet reconnection (each expiry of its 5 s timer).
  void reconnectAttempt();
  // The automatic connection over the internet (the expiry of its 5 s timer when an auto-connect console is set).
  void autoConnectExpired();
  // One resend of the wake-up datagram during the wait for a woken console (each expiry of its 1 s timer).
  void wakeupResendExpired();
  // Starts the console of this record after waking it: the session waits for the console instead of starting.
  void setWakeupStartNickname(const QString& nickname) { wakeup_start_nickname_ = nickname; }
  bool wakeupStart() const { return wakeup_start_; }
  // Internet sign-in and tokens. `refreshAuth` refreshes the tokens whatever their expiry, then lists the consoles.
  void refreshAuth();
  // The internet console list: one update at a time on Qt's global pool; its entries only ever join the two maps,
  // on the GUI thread, before `hostsChanged`.
  void updatePsnHosts();
  bool updatingPsnHosts() const { return updating_psn_hosts_; }
  const QMap<QString, PsnHost>& psnHostsByDuid() const { return psn_hosts_by_duid_; }
  const QMap<QString, PsnHost>& psnHostsByName() const { return psn_hosts_by_name_; }
  // The session's report of a console registered over the internet: stored unless it is a PS4 other than the one the
  // registration was asked for.
  void finishAutoRegister(const rovend_registered_host_t& host);
  // The internet consoles by device id (filled by the account service's console list).
  void setPsnHosts(const QMap<QString, PsnHost>& hosts) { psn_hosts_by_duid_ = hosts; }
  // Every console of the account by name (with "Main PS4 Console"), for the device id of discovered consoles.
  void setPsnHostsByName(const QMap<QString, PsnHost>& hosts) { psn_hosts_by_name_ = hosts; }

  // The timers, for tests that drive their expiries.
  QTimer* autoConnectTimer() const { return psn_auto_connect_timer_; }
  QTimer* reconnectTimer() const { return psn_reconnect_timer_; }
  QTimer* wakeupStartTimer() const { return wakeup_start_timer_; }
  QTimer* wakeupResendTimer() const { return wakeup_resend_timer_; }

 protected:
  // Runs the calls other threads hand to the back-end (post_call), then Qt's own events.
  bool event(QEvent* event) override;

 private:
  void onSessionQuit(BackendSession* session, int reason, const QString& reason_text);
  void connectSettings(Settings* settings);
  void connectWindow();
  void readAutoConnectHost();
  void setIsAppActive(ControllerManager* controllers);
  void setAllowJoystickBackgroundEvents(ControllerManager* controllers);
  void makeProfileTimers();
  void makeSleepHooks();
  // Tells the window and QML of the current session (or none).
  void announceSession(BackendSession* session);
  // The console list's sources as they are now.
  ConsoleListSources listSources() const;
  // Lists the nickname among the consoles being woken for 10 s (then `hostsChanged`).
  void addWakingNickname(const QString& nickname);
  // The stored tokens: none (no expiry or no refresh token), good for more than a minute, or to be refreshed.
  enum class StoredTokens { None, Good, Stale };
  StoredTokens storedTokens() const;
  // Refreshes the tokens, then (still on the same profile) calls `then` with the store that holds the new ones; a
  // failure is logged and a refused refresh token emits `psnCredsExpired`.
  void refreshTokensThen(std::function<void(Settings* settings)> then);
  // `then` at once while the tokens are good, after a refresh when they are stale, never without tokens.
  void withFreshTokens(std::function<void(Settings* settings)> then);
  // The parent of an account request object: it never outlives the store it writes to, nor the back-end.
  QObject* accountRequestParent();
  QString redirectPage() const;
  bool isRedirectPage(const QUrl& url) const;
  // Pool thread: the account's consoles with remote play on, as entries for the two maps.
  static QList<PsnHost> listPsnHosts(const PsnDeviceLister& list, const QByteArray& token, uint32_t log_mask);
  // GUI thread: the entries join the maps by the rules of the console list, then `hostsChanged`.
  void addPsnHosts(const QList<PsnHost>& listed);

  Settings* settings_;          // current profile's object
  Settings* caller_settings_;   // the object given at construction: never deleted here
  BackendWindow* window_;       // not owned; may be null
  BackendPorts ports_;
  QmlSettings* facade_;         // child
  std::shared_ptr<BackendDiscovery> discovery_;
  BackendSession* session_ = nullptr;  // child
  std::unique_ptr<StreamSessionConnectInfo> session_info_;
  QStringList waking_nicknames_;
  // Game controllers (GUI thread). The controller objects are children.
  ControllerManager* controller_manager_ = nullptr;  // the process's; null when no controllers are wired
  QHash<int, QmlController*> controllers_;           // by device id
  QMap<QString, QStringList> controller_mapping_pending_;   // VID/PID -> GUIDs whose stored mapping is due
  QMap<QString, QString> controller_mapping_defaults_;      // GUID -> SDL's mapping before any of ours
  // The mapping edit.
  QPointer<Controller> controller_mapping_controller_;
  int controller_mapping_id_ = -1;
  QString controller_mapping_guid_;
  QString controller_mapping_vidpid_;
  ControllerMappingTable controller_mapping_;
  bool controller_mapping_reset_ = false;
  QMap<QString, PsnHost> psn_hosts_by_duid_;  // GUI thread
  QMap<QString, PsnHost> psn_hosts_by_name_;  // GUI thread
  bool updating_psn_hosts_ = false;           // GUI thread
  QFutureWatcher<void> psn_hosts_watcher_;    // the running console-list update
  DisplayServer regist_dialog_server_;
  WindowsWakeSleep* wake_sleep_ = nullptr;  // child; made again at each profile switch
  SystemdInhibit* sleep_inhibit_ = nullptr;  // child; made again at each profile switch
  bool resume_session_ = false;             // GUI thread
  // GUI thread: the `stream` command's session being made, and why it could not be.
  bool direct_start_ = false;
  QString direct_start_failure_;
  PsnConnectState psn_connect_state_ = PsnConnectState::NotStarted;
  HostMAC auto_connect_mac_;
  QString auto_connect_nickname_;
  QString wakeup_start_nickname_;
  bool wakeup_start_ = false;
  QString current_controller_type_;
  bool controller_mapping_default_mapping_ = false;
  bool controller_mapping_in_progress_ = false;
  bool controller_mapping_altered_ = false;
  bool enable_analog_stick_mapping_ = false;
  // Children. The first two are made again at each profile switch.
  QTimer* psn_auto_connect_timer_ = nullptr;
  QTimer* psn_reconnect_timer_ = nullptr;
  QTimer* wakeup_start_timer_ = nullptr;
  QTimer* wakeup_resend_timer_ = nullptr;
  int psn_reconnect_tries_ = 0;
  // The saved record's console with every option read afresh from the store (account token and id included).
  StreamSessionConnectInfo freshInfo() const;
  QThread psn_connection_thread_;  // runs the internet set-ups
  PsnConnectionWorker* psn_connection_worker_ = nullptr;  // lives in psn_connection_thread_; deleted when it ends
  // The sessions whose set-up was asked of the worker and whose result has not come back, oldest first (results come
  // back in that order). GUI thread.
  std::deque<QPointer<BackendSession>> psn_setups_;
  QThread frame_thread_;          // "frame": pulls and prepares pictures
  QObject* frame_obj_ = nullptr;  // lives in frame_thread_; context of the frame-available handler
  std::unique_ptr<FramePath> frame_path_;
};
