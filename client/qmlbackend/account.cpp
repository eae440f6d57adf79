// The back-end's side of the console maker's account: the sign-in address and its redirect, the tokens kept fresh, the
// account's consoles in the two internet maps, and a console registered over the internet.
#include "qmlbackend/account.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <memory>

#include "psnaccount/psnauth.h"
#include "qmlmainwindow/threadcalls.h"
#include "sessionlog/sessionlog.h"
#include "settings/settings.h"

namespace {
Q_LOGGING_CATEGORY(accountGui, "rovend.gui")

// The documentation of the renderer's custom options.
constexpr auto kPlaceboOptionsPage = "https://libplacebo.org/options/";

// Only https addresses go to the system's browser.
void OpenInBrowser(const QUrl& url) {
  if (url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
}

// The "code" item of a redirect address, decoded.
QString RedirectCode(const QUrl& url) {
  return QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
}

// A NUL-terminated text in a fixed field, read as UTF-8 and never past the field.
template <size_t N>
QString FieldText(const char (&field)[N]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// Calls a QML callback with (message, ok, done) when it is callable.
void Report(QJSValue callback, const QString& message, bool ok, bool done) {
  if (callback.isCallable()) callback.call({QJSValue(message), QJSValue(ok), QJSValue(done)});
}

}  // namespace

void RefreshWithPsnToken(Settings* settings, QObject* parent, const PsnRequestOptions& options,
                         const QString& refresh_token, std::function<void(TokenRefreshResult, const QString&)> done) {
  auto* token = new PSNToken(settings, parent, options);
  struct Outcome {
    TokenRefreshResult result = TokenRefreshResult::Success;
    QString text;
  };
  auto outcome = std::make_shared<Outcome>();
  QObject::connect(token, &PSNToken::PSNTokenError, token, [outcome](const QString& text) {
    outcome->result = TokenRefreshResult::Error;
    outcome->text = text;
  });
  QObject::connect(token, &PSNToken::UnauthorizedError, token,
                   [outcome] { outcome->result = TokenRefreshResult::Unauthorized; });
  QObject::connect(token, &PSNToken::Finished, token, [token, outcome, done = std::move(done)] {
    token->deleteLater();
    done(outcome->result, outcome->text);
  });
  token->RefreshPsnToken(refresh_token);
}

RovendErrorCode ListPsnDevices(const QByteArray& access_token, rovend_log_t* log,
                               std::vector<rovend_holepunch_device_info_t>* devices) {
  rovend_holepunch_device_info_t* list = nullptr;
  size_t count = 0;
  const RovendErrorCode err =
      rovend_holepunch_list_devices(access_token.constData(), ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, &list, &count, log);
  if (err == ROVEND_ERR_SUCCESS && list) devices->assign(list, list + count);
  rovend_holepunch_free_device_list(&list);
  return err;
}

QString DuidText(const uint8_t (&duid)[32]) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(duid), sizeof(duid)).toHex());
}

QString MainPs4Duid() { return QString::fromLatin1(QByteArray(32, 'A').toHex()); }

// Sign-in.

QUrl QmlBackend::psnLoginUrl() const {
  char duid[49];
  size_t size = sizeof(duid);
  if (rovend_holepunch_generate_client_device_uid(duid, &size) != ROVEND_ERR_SUCCESS) duid[0] = '\0';
  return QUrl(PSNAuth::LOGIN_URL + QStringLiteral("duid=") + QString::fromLatin1(duid) + QStringLiteral("&"));
}

bool QmlBackend::psnSignInAvailable() const {
  return !ports_.psn_redirect_page.isEmpty() || PSNAuth::SignInAvailable();
}

QString QmlBackend::redirectPage() const {
  return ports_.psn_redirect_page.isEmpty() ? QString::fromUtf8(PSNAuth::REDIRECT_PAGE) : ports_.psn_redirect_page;
}

bool QmlBackend::isRedirectPage(const QUrl& url) const {
  // A build without a redirect page would otherwise take every address for one.
  const QString page = redirectPage();
  return !page.isEmpty() && url.toString().startsWith(page, Qt::CaseSensitive);
}

bool QmlBackend::checkPsnRedirectURL(const QUrl& url) const { return isRedirectPage(url); }

QString QmlBackend::openPsnLink() {
  OpenInBrowser(psnLoginUrl());
  return QString::fromLatin1(psnLoginUrl().toEncoded(QUrl::FullyEncoded));
}

QString QmlBackend::openPlaceboOptionsLink() {
  const QUrl page(QString::fromLatin1(kPlaceboOptionsPage));
  OpenInBrowser(page);
  return QString::fromLatin1(page.toEncoded(QUrl::FullyEncoded));
}

QObject* QmlBackend::accountRequestParent() {
  // A store made at a profile switch goes with the next switch, and takes its requests with it; the caller's store
  // outlives the back-end, whose requests go with it.
  return settings_ == caller_settings_ ? static_cast<QObject*>(this) : static_cast<QObject*>(settings_);
}

void QmlBackend::initPsnAuth(const QUrl& url, const QJSValue& callback) {
  if (!isRedirectPage(url)) {
    Report(callback, tr("[E] Invalid URL: Please make sure you have copy and pasted the URL correctly."), false, true);
    return;
  }
  const QString code = RedirectCode(url);
  if (code.isEmpty()) {
    Report(callback, tr("[E] Invalid code from redirect url."), false, true);
    return;
  }
  auto* account = new PSNAccountID(settings_, accountRequestParent(), ports_.psn_requests);
  connect(account, &PSNAccountID::AccountIDResponse, this, &QmlBackend::updatePsnHosts);
  connect(account, &PSNAccountID::AccountIDError, this,
          [callback](const QString&, const QString& error) { Report(callback, error, false, true); });
  connect(account, &PSNAccountID::AccountIDResponse, this,
          [callback] { Report(callback, tr("[I] PSN Remote Connection Tokens Generated."), true, true); });
  connect(account, &PSNAccountID::Finished, account, &QObject::deleteLater);
  account->GetPsnAccountId(code);
  emit psnTokenChanged();
}

bool QmlBackend::handlePsnLoginRedirect(const QUrl& url) {
  if (!isRedirectPage(url)) {
    emit psnLoginAccountIdError(tr("Redirect URL invalid does not start with:\n") + redirectPage());
    return false;
  }
  const QString code = RedirectCode(url);
  if (code.isEmpty()) {
    qCWarning(accountGui) << "Invalid code from redirect url";
    emit psnLoginAccountIdError(tr("Redirect URL invalid"));
    return false;
  }
  auto* account = new PSNAccountID(settings_, accountRequestParent(), ports_.psn_requests);
  connect(account, &PSNAccountID::AccountIDResponse, this, &QmlBackend::psnLoginAccountIdDone);
  connect(account, &PSNAccountID::AccountIDResponse, this, &QmlBackend::updatePsnHosts);
  connect(account, &PSNAccountID::AccountIDError, this, [this](const QString&, const QString& error) {
    qCWarning(accountGui).noquote() << "Could not retrieve psn token or account Id!" << error;
    emit psnLoginAccountIdError(error);
  });
  connect(account, &PSNAccountID::Finished, account, &QObject::deleteLater);
  account->GetPsnAccountId(code);
  emit psnTokenChanged();
  return true;
}

// Tokens.

QmlBackend::StoredTokens QmlBackend::storedTokens() const {
  const QString expiry_text = settings_->GetPsnAuthTokenExpiry();
  if (expiry_text.isEmpty() || settings_->GetPsnRefreshToken().isEmpty()) return StoredTokens::None;
  // The expiry's four-digit year leaves no two-digit year to place in a century.
  const QDateTime expiry = QDateTime::fromString(expiry_text, settings_->GetTimeFormat());
  return expiry.isValid() && ports_.now().addSecs(60).secsTo(expiry) >= 1 ? StoredTokens::Good : StoredTokens::Stale;
}

void QmlBackend::refreshTokensThen(std::function<void(Settings* settings)> then) {
  QPointer<QmlBackend> self(this);
  QPointer<Settings> settings(settings_);
  auto done = [self, settings, then = std::move(then)](TokenRefreshResult result, const QString& message) {
    if (!self) return;
    if (result != TokenRefreshResult::Success) {
      qCWarning(accountGui).noquote() << "Could not refresh token. Automatic PSN Connection Unavailable!" << message;
      if (result == TokenRefreshResult::Unauthorized) emit self->psnCredsExpired();
      return;
    }
    qCWarning(accountGui) << "PSN Remote Connection Tokens Refreshed.";
    // A profile switched meanwhile has its own tokens and consoles: the refresh goes no further.
    if (!settings || settings != self->settings_) return;
    then(settings);
  };
  ports_.refresh_token(settings_->GetPsnRefreshToken(), std::move(done));
}

void QmlBackend::withFreshTokens(std::function<void(Settings* settings)> then) {
  switch (storedTokens()) {
    case StoredTokens::None:
      return;
    case StoredTokens::Good:
      then(settings_);
      return;
    case StoredTokens::Stale:
      refreshTokensThen(std::move(then));
      return;
  }
}

void QmlBackend::refreshPsnToken() {
  withFreshTokens([this](Settings*) { updatePsnHosts(); });
}

void QmlBackend::refreshAuth() {
  refreshTokensThen([this](Settings*) { updatePsnHosts(); });
}

// The account's consoles.

void QmlBackend::updatePsnHosts() {
  if (updating_psn_hosts_) {
    qCInfo(accountGui) << "Already updating psn hosts, skipping...";
    return;
  }
  // The store is read here, on its own thread; the pool thread only asks the device service.
  const QByteArray token = settings_->GetPsnAuthToken().toUtf8();
  const uint32_t log_mask = settings_->GetLogLevelMask();
  const PsnDeviceLister list = ports_.list_devices;
  updating_psn_hosts_ = true;
  // The back-end waits for this function before it goes, so it is there to take the call; a call still queued when
  // it goes is dropped with it.
  QmlBackend* backend = this;
  psn_hosts_watcher_.setFuture(QtConcurrent::run([backend, list, token, log_mask] {
    if (token.isEmpty()) return;
    const QList<PsnHost> listed = listPsnHosts(list, token, log_mask);
    post_call(backend, [backend, listed] { backend->addPsnHosts(listed); });
  }));
}

QList<PsnHost> QmlBackend::listPsnHosts(const PsnDeviceLister& list, const QByteArray& token, uint32_t log_mask) {
  rovend_log_t log;
  rovend_log_init(&log, log_mask, [](uint32_t level, const char* msg, void*) { PrintLogLine(stderr, level, msg); },
                  nullptr);
  constexpr int kTries = 2;
  std::vector<rovend_holepunch_device_info_t> devices;
  for (int tried = 1;; ++tried) {
    devices.clear();
    if (list(token, &log, &devices) == ROVEND_ERR_SUCCESS) break;
    if (tried == kTries) {
      qCWarning(accountGui).noquote() << "Failed to get PS5 devices after max tries: " + QString::number(kTries);
      devices.clear();
      break;
    }
    qCWarning(accountGui) << "Failed to get PS5 devices trying again";
  }
  QList<PsnHost> listed;
  for (const rovend_holepunch_device_info_t& device : devices) {
    if (!device.remoteplay_enabled) continue;
    listed << PsnHost(DuidText(device.device_uid), FieldText(device.device_name), true);
  }
  return listed;
}

void QmlBackend::addPsnHosts(const QList<PsnHost>& listed) {
  for (const PsnHost& host : listed) {
    if (!psn_hosts_by_name_.contains(host.GetName())) psn_hosts_by_name_.insert(host.GetName(), host);
    if (!psn_hosts_by_duid_.contains(host.GetDuid()) && settings_->HasNicknameRegisteredHost(host.GetName()))
      psn_hosts_by_duid_.insert(host.GetDuid(), host);
  }
  const PsnHost main_ps4(MainPs4Duid(), kMainPS4Console, false);
  if (!psn_hosts_by_name_.contains(kMainPS4Console)) psn_hosts_by_name_.insert(kMainPS4Console, main_ps4);
  if (!psn_hosts_by_duid_.contains(main_ps4.GetDuid()) && settings_->GetPS4RegisteredHostCount() >= 1)
    psn_hosts_by_duid_.insert(main_ps4.GetDuid(), main_ps4);
  emit hostsChanged();
  qCInfo(accountGui) << "Updated PSN hosts";
}

// Registration over the internet.

void QmlBackend::autoRegister() {
  resume_session_ = false;
  const RovendTarget target = regist_dialog_server_.discovery_host.target;
  const QString duid = regist_dialog_server_.duid;
  // The record is made when the session is, from the store of that moment: after a refresh it carries the new
  // access token and account id.
  withFreshTokens([this, target, duid](Settings* settings) {
    createSession(StreamSessionConnectInfo(settings, target, QString(), QString(), QByteArray(), QByteArray(),
                                           QString(), duid, true, false, false, false));
  });
}

void QmlBackend::finishAutoRegister(const rovend_registered_host_t& host) {
  const QString nickname = FieldText(host.server_nickname);
  const DiscoveryHost& asked = regist_dialog_server_.discovery_host;
  if (!asked.ps5 && asked.host_name != nickname) {
    emit error(tr("PS4 Console Not Main"),
               tr("Can't proceed...%1 is not your main PS4 console in PSN").arg(asked.host_name));
    return;
  }
  settings_->AddRegisteredHost(RegisteredHost(host));
  setConnectState(PsnConnectState::RegistrationFinished);
  updatePsnHosts();
}
