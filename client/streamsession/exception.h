#pragma once

// The client layer's exception: one text, returned by what().

#include <QByteArray>
#include <QString>

#include <exception>

class RovendException : public std::exception {
 public:
  explicit RovendException(const QString& message) : msg(message.toUtf8()) {}
  const char* what() const noexcept override { return msg.constData(); }
  QString message() const { return QString::fromUtf8(msg); }

 private:
  QByteArray msg;
};
