#include "lookup_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

LookupServer::LookupServer(const QString& tls_dir, QObject* parent)
    : QTcpServer(parent), cert_(ReadFile(tls_dir + "/lookup_cert.pem")), key_(ReadFile(tls_dir + "/lookup_key.pem")) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(cert_));
  QSslConfiguration::setDefaultConfiguration(config);
  listen(QHostAddress::LocalHost, 0);
}

QString LookupServer::url() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

void LookupServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(QSslCertificate(cert_));
  socket->setPrivateKey(QSslKey(key_, QSsl::Rsa));
  auto* request = new QByteArray;
  connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
    request->append(socket->readAll());
    const qsizetype end = request->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
    last_target_ = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    ++requests_;
    const QByteArray body = answer_.toUtf8();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
    emit requested();
  });
  connect(socket, &QSslSocket::disconnected, socket, [socket, request] {
    delete request;
    socket->deleteLater();
  });
  connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->abort(); });
  socket->startServerEncryption();
}
