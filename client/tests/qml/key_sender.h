// Sends key presses to any window of the scene (the tests' own key functions reach only the test's window), for the
// separate windows of the OpenGL path.
#pragma once

#include <QObject>
#include <QWindow>

class KeySender : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // A press and release of `key` with `modifiers` delivered to `window`'s focus item.
  Q_INVOKABLE void click(QWindow* window, int key, int modifiers = 0, const QString& text = QString());
};
