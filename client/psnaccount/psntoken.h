// The PSN tokens: an authorization code or the stored refresh token exchanged for new tokens, stored through the
// settings (PSNToken); a sign-in completed by the account id from the token's user id (PSNAccountID). Each call ends
// with exactly one Finished, after its success or error signal.
#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <functional>
#include <optional>

class Settings;
class JsonRequester;

// Where and how the requests go: the token endpoint, its TLS configuration, the request limit and the clock of the
// expiry (the defaults are the build's).
struct PsnRequestOptions {
  QString token_url;  // empty: PSNAuth::TOKEN_URL
  std::optional<QSslConfiguration> ssl;
  int timeout_ms = 10000;
  std::function<QDateTime()> now;  // empty: the current local time
};

class PSNToken : public QObject {
  Q_OBJECT

 public:
  PSNToken(Settings* settings, QObject* parent = nullptr, PsnRequestOptions options = {});
  void RefreshPsnToken(QString refreshToken);
  void InitPsnToken(QString code);

 signals:
  void PSNTokenSuccess();
  void PSNTokenError(QString error);
  void UnauthorizedError();
  void Finished();

 private slots:
  void handleAccessTokenResponse(const QString& url, const QJsonDocument& jsonDocument);
  void handleErrorResponse(const QString& url, const QString& error, const QNetworkReply::NetworkError& err);

 private:
  void post(const QString& body);

  Settings* settings_;
  QString basic_;
  PsnRequestOptions options_;
};

class PSNAccountID : public QObject {
  Q_OBJECT

 public:
  PSNAccountID(Settings* settings, QObject* parent = nullptr, PsnRequestOptions options = {});
  void GetPsnAccountId(QString code);

 signals:
  void AccountIDResponse(QString accountId);
  void AccountIDError(const QString& url, const QString& error);
  void Finished();

 private slots:
  void handleAccessTokenResponse(const QString& url, const QJsonDocument& jsonDocument);
  void handUserIDResponse(const QString& url, const QJsonDocument& jsonDocument);
  void handleErrorResponse(const QString& url, const QString& error, const QNetworkReply::NetworkError& err);

 private:
  JsonRequester* requester();

  Settings* settings_;
  QString basic_;
  PsnRequestOptions options_;
  QString token_segment_;  // the access token as the user-id request's last path segment, cut from error texts
};
