#include "key_sender.h"

#include <QCoreApplication>
#include <QKeyEvent>

void KeySender::click(QWindow* window, int key, int modifiers, const QString& text) {
  if (!window) return;
  const auto mods = Qt::KeyboardModifiers(modifiers);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(window, &release);
}
