/*
 * Sends GET and POST requests with an authorization header and reports each outcome by signal, as
 * a JSON document or an error text. Both kinds go through makeRequest(), which starts a timeout
 * and records the reply with its URL in in_flight_; onRequestFinished() takes that entry out
 * again, so signals carry the URL as the caller gave it.
 */
#include "jsonrequester.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

JsonRequester::JsonRequester(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  connect(manager_, &QNetworkAccessManager::finished, this, &JsonRequester::onRequestFinished);
}

JsonRequester::~JsonRequester() { in_flight_.clear(); }

void JsonRequester::makePostRequest(const QString& url, const QString& authHeader, QString contentType,
                                    QString body) {
  makeRequest(true, url, authHeader, std::move(contentType), std::move(body));
}

void JsonRequester::makeGetRequest(const QString& url, const QString& authHeader, QString contentType) {
  makeRequest(false, url, authHeader, std::move(contentType), QString());
}

void JsonRequester::makeRequest(bool post, const QString& url, const QString& authHeader, QString contentType,
                                QString body) {
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("Authorization", authHeader.toUtf8());
  request.setRawHeader("Content-Type", contentType.toUtf8());
  if (ssl_) request.setSslConfiguration(*ssl_);
  QNetworkReply* reply = post ? manager_->post(request, body.toUtf8()) : manager_->get(request);
  // Owned by the reply, so it goes away with it. It is never restarted, so the limit covers the
  // whole request rather than idle time.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [reply] {
    if (reply->isFinished()) return;
    // Set before abort(), which emits finished while it runs; onRequestFinished() reads the mark
    // there to report a timeout instead of a cancelled operation.
    reply->setProperty("timed_out", true);
    reply->abort();
  });
  timer->start(timeout_ms_);
  in_flight_.insert(reply, url);
}

void JsonRequester::onRequestFinished(QNetworkReply* reply) {
  const QString url = in_flight_.take(reply);
  if (reply->error() != QNetworkReply::NoError) {
    const QString text =
        reply->property("timed_out").toBool() ? QStringLiteral("Request timed out") : reply->errorString();
    emit requestError(url, text, reply->error());
  } else {
    // A body that is not valid JSON still arrives here, as a null document.
    emit requestFinished(url, QJsonDocument::fromJson(reply->readAll()));
  }
  // Deferred because the reply is still in use by the signal being delivered.
  reply->deleteLater();
}

QString JsonRequester::generateBasicAuthHeader(QString user, QString password) {
  // User "a" with password "b" gives "a:b", encoded as "YTpi".
  return QStringLiteral("Basic ") + QString::fromLatin1(QStringLiteral("%1:%2").arg(user, password).toUtf8().toBase64());
}

QString JsonRequester::generateBearerAuthHeader(QString token) { return QStringLiteral("Bearer %1").arg(token); }
