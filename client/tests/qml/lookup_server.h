// A loopback HTTPS server standing in for the public account lookup: it answers every request with the body the test
// set and remembers the last request's target. Its certificate is the test's own authority, added to the trusted set.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

class LookupServer : public QTcpServer {
  Q_OBJECT
  Q_PROPERTY(QString url READ url CONSTANT)
  Q_PROPERTY(QString answer MEMBER answer_)
  Q_PROPERTY(QString lastTarget MEMBER last_target_ NOTIFY requested)
  Q_PROPERTY(int requests MEMBER requests_ NOTIFY requested)
 public:
  // Loads the certificate and key from `tls_dir` and listens on a free loopback port.
  explicit LookupServer(const QString& tls_dir, QObject* parent = nullptr);
  QString url() const;

 signals:
  void requested();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QByteArray cert_;
  QByteArray key_;
  QString answer_;
  QString last_target_;
  int requests_ = 0;
};
