// The interface's view of one game controller: its family for the button pictures, and its buttons and left stick as
// ordinary keys (with a repeat while held and a per-model debounce), so every page can be driven from the sofa. Letting
// go of the held stream-menu combination sends Ctrl+O to the main window.
//
// Lives on the GUI thread with the controller it wraps (it holds one reference on it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class Controller;

class QmlController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dualSense READ isDualSense CONSTANT)
  Q_PROPERTY(bool handheld READ isHandheld CONSTANT)
  Q_PROPERTY(bool steamVirtual READ isSteamVirtual CONSTANT)
  Q_PROPERTY(bool dualSenseEdge READ isDualSenseEdge CONSTANT)
  Q_PROPERTY(bool playStation READ isPS CONSTANT)

 public:
  // Milliseconds on a monotonic clock. The debounce table is one per process, so its clock is too.
  using KeyClock = std::function<qint64()>;
  static void SetKeyClock(KeyClock clock);  // an empty function restores the steady clock

  static constexpr int kRepeatDelayMs = 250;
  static constexpr int kRepeatIntervalMs = 80;
  static constexpr int kRepeatCount = 50;
  static constexpr qint64 kDebounceMs = 49;  // a second key this soon after the last is dropped

  // Takes over one reference on `controller` (given up in the destructor).
  QmlController(Controller* controller, uint32_t stream_menu_buttons, QObject* target_window, QObject* parent);
  ~QmlController() override;

  bool isDualSense() const;
  bool isHandheld() const;
  bool isSteamVirtual() const;
  bool isDualSenseEdge() const;
  bool isPS() const;

  QString GetGUID() const;
  QString GetVIDPID() const;
  Controller* GetController() const { return controller; }

  void SetStreamMenuButtons(uint32_t buttons) { stream_menu_buttons = buttons; }
  uint32_t GetStreamMenuButtons() const { return stream_menu_buttons; }

  // Sends one key press and release (debounced per model and key) to the focused QML window, or to the main window.
  void sendKey(int key, Qt::KeyboardModifiers modifiers);

  // The handler of the controller's state changes and the repeat tick (public so tests can drive a timeline).
  void StateChanged();
  void RepeatTick();
  QTimer* RepeatTimer() const { return repeat_timer; }

 private:
  QPointer<QObject> target_window;
  uint32_t stream_menu_buttons;
  uint32_t last_buttons = 0;
  Controller* controller;
  QTimer* repeat_timer;  // child
  int repeat_count = 0;
  int repeat_key;
};
