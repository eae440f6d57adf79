#include "psntoken.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QtEndian>

#include "jsonrequester.h"
#include "psnauth.h"
#include "settings/settings.h"

namespace {

constexpr auto kForm = "application/x-www-form-urlencoded";

QString token_url(const PsnRequestOptions& o) { return o.token_url.isEmpty() ? PSNAuth::TOKEN_URL : o.token_url; }

bool configured(const PsnRequestOptions& o) { return !QUrl(token_url(o)).host().isEmpty(); }

const QString kNotConfigured = QStringLiteral("PSN sign-in is not configured in this build");

// A form body; the inserted value is percent-encoded so that it cannot add fields.
QString form_body(const QString& head, const QString& value) {
  return head + QString::fromLatin1(QUrl::toPercentEncoding(value)) + QStringLiteral("&scope=") + PSNAuth::SCOPE +
         QStringLiteral("&redirect_uri=") + QString::fromUtf8(PSNAuth::REDIRECT_PAGE) + QStringLiteral("&");
}

JsonRequester* make_requester(QObject* parent, const PsnRequestOptions& o) {
  auto* r = new JsonRequester(parent);
  r->setTimeoutMs(o.timeout_ms);
  if (o.ssl) r->setSslConfiguration(*o.ssl);
  return r;
}

// The tokens of an answer stored (access, refresh, expiry); false, storing nothing, without a string access_token.
bool store_tokens(Settings* settings, const PsnRequestOptions& o, const QJsonDocument& doc, QString* access) {
  const QJsonObject obj = doc.object();
  const QJsonValue token = obj.value(QStringLiteral("access_token"));
  if (!token.isString()) return false;
  const QJsonValue expires = obj.value(QStringLiteral("expires_in"));
  const qint64 seconds = expires.isDouble() && expires.toDouble() == static_cast<double>(expires.toInteger())
                             ? expires.toInteger()
                             : 0;
  const QDateTime now = o.now ? o.now() : QDateTime::currentDateTime();
  *access = token.toString();
  settings->SetPsnAuthToken(*access);
  settings->SetPsnRefreshToken(obj.value(QStringLiteral("refresh_token")).toString());
  settings->SetPsnAuthTokenExpiry(now.addSecs(seconds).toString(settings->GetTimeFormat()));
  return true;
}

const QString kNoToken = QStringLiteral("the answer holds no access token");

}  // namespace

PSNToken::PSNToken(Settings* settings, QObject* parent, PsnRequestOptions options)
    : QObject(parent),
      settings_(settings),
      basic_(JsonRequester::generateBasicAuthHeader(PSNAuth::CLIENT_ID, PSNAuth::CLIENT_SECRET)),
      options_(std::move(options)) {}

void PSNToken::RefreshPsnToken(QString refreshToken) {
  post(form_body(QStringLiteral("grant_type=refresh_token&refresh_token="), refreshToken));
}

void PSNToken::InitPsnToken(QString code) {
  post(form_body(QStringLiteral("grant_type=authorization_code&code="), code));
}

void PSNToken::post(const QString& body) {
  if (!configured(options_)) {
    emit PSNTokenError(kNotConfigured);
    emit Finished();
    return;
  }
  auto* r = make_requester(this, options_);
  connect(r, &JsonRequester::requestFinished, this, &PSNToken::handleAccessTokenResponse);
  connect(r, &JsonRequester::requestError, this, &PSNToken::handleErrorResponse);
  r->makePostRequest(token_url(options_), basic_, QString::fromLatin1(kForm), body);
}

void PSNToken::handleAccessTokenResponse(const QString& url, const QJsonDocument& jsonDocument) {
  QString access;
  if (!store_tokens(settings_, options_, jsonDocument, &access)) {
    emit PSNTokenError(QStringLiteral("[E] : Url (%1) returned error (%2)").arg(url, kNoToken));
  } else {
    emit PSNTokenSuccess();
  }
  emit Finished();
}

void PSNToken::handleErrorResponse(const QString& url, const QString& error, const QNetworkReply::NetworkError& err) {
  emit PSNTokenError(QStringLiteral("[E] : Url (%1) returned error (%2) with error code (%3)")
                         .arg(url, error, QString::number(static_cast<int>(err))));
  if (err == QNetworkReply::ProtocolInvalidOperationError) emit UnauthorizedError();
  emit Finished();
}

PSNAccountID::PSNAccountID(Settings* settings, QObject* parent, PsnRequestOptions options)
    : QObject(parent),
      settings_(settings),
      basic_(JsonRequester::generateBasicAuthHeader(PSNAuth::CLIENT_ID, PSNAuth::CLIENT_SECRET)),
      options_(std::move(options)) {}

JsonRequester* PSNAccountID::requester() {
  auto* r = make_requester(this, options_);
  connect(r, &JsonRequester::requestError, this, &PSNAccountID::handleErrorResponse);
  return r;
}

void PSNAccountID::GetPsnAccountId(QString code) {
  if (!configured(options_)) {
    emit AccountIDError(token_url(options_), kNotConfigured);
    emit Finished();
    return;
  }
  auto* r = requester();
  connect(r, &JsonRequester::requestFinished, this, &PSNAccountID::handleAccessTokenResponse);
  r->makePostRequest(token_url(options_), basic_, QString::fromLatin1(kForm),
                     form_body(QStringLiteral("grant_type=authorization_code&code="), code));
}

void PSNAccountID::handleAccessTokenResponse(const QString& url, const QJsonDocument& jsonDocument) {
  QString access;
  if (!store_tokens(settings_, options_, jsonDocument, &access)) {
    emit AccountIDError(url, kNoToken);
    emit Finished();
    return;
  }
  token_segment_ = QString::fromLatin1(QUrl::toPercentEncoding(access));
  auto* r = requester();
  connect(r, &JsonRequester::requestFinished, this, &PSNAccountID::handUserIDResponse);
  r->makeGetRequest(QStringLiteral("%1/%2").arg(token_url(options_), token_segment_), basic_,
                    QStringLiteral("application/json"));
}

void PSNAccountID::handUserIDResponse(const QString&, const QJsonDocument& jsonDocument) {
  const QJsonValue id = jsonDocument.object().value(QStringLiteral("user_id"));
  bool ok = false;
  const qint64 n = id.isString() ? id.toString().toLongLong(&ok, 10) : 0;
  if (!ok) {
    emit AccountIDError(token_url(options_) + QStringLiteral("/..."), QStringLiteral("the answer holds no user id"));
    emit Finished();
    return;
  }
  QByteArray le(8, '\0');
  qToLittleEndian<qint64>(n, le.data());
  const QString account_id = QString::fromLatin1(le.toBase64());
  settings_->SetPsnAccountId(account_id);
  emit AccountIDResponse(account_id);
  emit Finished();
}

void PSNAccountID::handleErrorResponse(const QString& url, const QString& error, const QNetworkReply::NetworkError&) {
  QString shown_url = url;
  QString shown_error = error;
  if (!token_segment_.isEmpty()) {
    shown_url.replace(token_segment_, QStringLiteral("..."));
    shown_error.replace(token_segment_, QStringLiteral("..."));
  }
  emit AccountIDError(shown_url, shown_error);
  emit Finished();
}
