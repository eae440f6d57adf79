// One HTTPS request with an Authorization and a Content-Type header, a time limit (10 s unless set), the answer
// parsed as JSON; the outcome arrives as exactly one of the two signals, carrying the request's URL.
#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <optional>

class JsonRequester : public QObject {
  Q_OBJECT

 public:
  explicit JsonRequester(QObject* parent);
  ~JsonRequester() override;

  void makePostRequest(const QString& url, const QString& authHeader, QString contentType, QString body);
  void makeGetRequest(const QString& url, const QString& authHeader, QString contentType);
  void makeRequest(bool post, const QString& url, const QString& authHeader, QString contentType, QString body);

  // The limit of each request (default 10000 ms) and the TLS configuration of its requests (default Qt's).
  void setTimeoutMs(int ms) { timeout_ms_ = ms; }
  void setSslConfiguration(const QSslConfiguration& ssl) { ssl_ = ssl; }

  static QString generateBasicAuthHeader(QString user, QString password);
  static QString generateBearerAuthHeader(QString token);

 signals:
  void requestFinished(const QString& url, const QJsonDocument& jsonDocument);
  void requestError(const QString& url, const QString& error, const QNetworkReply::NetworkError& err);

 public slots:
  void onRequestFinished(QNetworkReply* reply);

 private:
  QNetworkAccessManager* manager_;
  QHash<QNetworkReply*, QString> in_flight_;
  int timeout_ms_ = 10000;
  std::optional<QSslConfiguration> ssl_;
};
