/*
 * Turns the state changes of one controller into Qt key events. StateChanged folds the left stick
 * into the direction bits, compares the result with the previous mask and sends a key for each
 * mapped bit newly set. One timer then repeats the latest key through RepeatTick. Both paths end
 * in sendKey, which drops a key that follows the same key of the same model too closely and picks
 * the receiving window. The debounce table and its clock are shared by the whole process, while
 * the button mask and the repeat state belong to one object.
 */
#include "qmlbackend/qmlcontroller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QWindow>

#include <array>
#include <chrono>
#include <utility>

#include "controllermanager/controllermanager.h"

namespace {

struct KeyMapEntry {
  uint32_t bit;
  int key;
};

// Scanned in this order: several buttons pressed in one change send their keys in it, the last one repeating.
constexpr std::array<KeyMapEntry, 13> kKeyMap = {{
    {ROVEND_CONTROLLER_BUTTON_DPAD_UP, Qt::Key_Up},
    {ROVEND_CONTROLLER_BUTTON_DPAD_DOWN, Qt::Key_Down},
    {ROVEND_CONTROLLER_BUTTON_DPAD_LEFT, Qt::Key_Left},
    {ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT, Qt::Key_Right},
    {ROVEND_CONTROLLER_BUTTON_CROSS, Qt::Key_Return},
    {ROVEND_CONTROLLER_BUTTON_MOON, Qt::Key_Escape},
    {ROVEND_CONTROLLER_BUTTON_BOX, Qt::Key_No},
    {ROVEND_CONTROLLER_BUTTON_PYRAMID, Qt::Key_Yes},
    {ROVEND_CONTROLLER_BUTTON_L1, Qt::Key_PageUp},
    {ROVEND_CONTROLLER_BUTTON_R1, Qt::Key_PageDown},
    {ROVEND_CONTROLLER_BUTTON_OPTIONS, Qt::Key_Menu},
    {ROVEND_CONTROLLER_BUTTON_L3, Qt::Key_F1},
    {ROVEND_CONTROLLER_BUTTON_R3, Qt::Key_F2},
}};

constexpr int kStickThreshold = 30000;

qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Process-wide, as the debounce is across every controller of a model: written and read on the GUI thread only.
QmlController::KeyClock& KeyClockRef() {
  static QmlController::KeyClock clock = SteadyMs;
  return clock;
}
QHash<QString, qint64>& LastKeyTimeByDevice() {
  static QHash<QString, qint64> table;
  return table;
}

}  // namespace

void QmlController::SetKeyClock(KeyClock clock) { KeyClockRef() = clock ? std::move(clock) : KeyClock(SteadyMs); }

QmlController::QmlController(Controller* controller, uint32_t stream_menu_buttons, QObject* target_window,
                             QObject* parent)
    : QObject(parent),
      target_window(target_window),
      stream_menu_buttons(stream_menu_buttons),
      controller(controller),
      repeat_timer(new QTimer(this)),
      repeat_key(Qt::Key_unknown) {
  connect(repeat_timer, &QTimer::timeout, this, &QmlController::RepeatTick);
  connect(controller, &Controller::StateChanged, this, &QmlController::StateChanged);
}

QmlController::~QmlController() { controller->Unref(); }

bool QmlController::isDualSense() const { return controller->IsDualSense(); }
bool QmlController::isHandheld() const { return controller->IsHandheld(); }
bool QmlController::isSteamVirtual() const { return controller->IsSteamVirtual(); }
bool QmlController::isDualSenseEdge() const { return controller->IsDualSenseEdge(); }
bool QmlController::isPS() const { return controller->IsPS(); }
QString QmlController::GetGUID() const { return controller->GetGUIDString(); }
QString QmlController::GetVIDPID() const { return controller->GetVIDPIDString(); }

void QmlController::StateChanged() {
  const rovend_controller_state_t state = controller->GetState();
  uint32_t buttons = state.buttons;
  // The axes are tested separately, so a diagonal sets two bits: left_x 31000 with left_y -31000
  // sends Up, then Right, and Right repeats. The comparison is strict, so exactly 30000 still
  // counts as rest.
  if (state.left_x > kStickThreshold)
    buttons |= ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT;
  else if (state.left_x < -kStickThreshold)
    buttons |= ROVEND_CONTROLLER_BUTTON_DPAD_LEFT;
  if (state.left_y > kStickThreshold)
    buttons |= ROVEND_CONTROLLER_BUTTON_DPAD_DOWN;
  else if (state.left_y < -kStickThreshold)
    buttons |= ROVEND_CONTROLLER_BUTTON_DPAD_UP;

  // Stick movement that leaves the mask unchanged must not restart or stop a running repeat.
  if (buttons != last_buttons) {
    for (const KeyMapEntry& entry : kKeyMap) {
      const bool now = buttons & entry.bit;
      const bool before = last_buttons & entry.bit;
      if (now && !before) {
        repeat_key = entry.key;
        sendKey(entry.key, Qt::NoModifier);
        // A new press takes over the single timer: the count starts again and start() brings back
        // the long first delay.
        repeat_count = 0;
        repeat_timer->start(kRepeatDelayMs);
      } else if (!now && before && entry.key == repeat_key) {
        // Letting go of any other key leaves the repeat running. With Up and then Right held,
        // releasing Right stops the timer and Up does not take over.
        repeat_timer->stop();
      }
    }
    // The combination was held and one of its buttons is let go.
    if (stream_menu_buttons != 0 && (last_buttons & stream_menu_buttons) == stream_menu_buttons &&
        (buttons & stream_menu_buttons) != stream_menu_buttons)
      sendKey(Qt::Key_O, Qt::ControlModifier);
  }
  // Stored after the combination test, which still needs the previous mask.
  last_buttons = buttons;
}

void QmlController::RepeatTick() {
  // The first tick changes the interval from 250 to 80 ms and the fiftieth stops the timer, so a
  // held key repeats for about 250 + 49 * 80 = 4170 ms.
  if (repeat_count++ == 0) repeat_timer->start(kRepeatIntervalMs);
  sendKey(repeat_key, Qt::NoModifier);
  if (repeat_count >= kRepeatCount) repeat_timer->stop();
}

void QmlController::sendKey(int key, Qt::KeyboardModifiers modifiers) {
  const QString id = controller->GetVIDPIDString() + QLatin1Char(':') + QString::number(key);
  const qint64 now = KeyClockRef()();
  QHash<QString, qint64>& table = LastKeyTimeByDevice();
  const auto it = table.constFind(id);
  // A key 49 ms after the last one sent is dropped, one at 50 ms passes. A dropped key does not
  // renew the stored time, so a fast burst cannot block the key for good.
  if (it != table.constEnd() && now - it.value() <= kDebounceMs) return;
  table.insert(id, now);

  QObject* receiver = target_window;
  // Keys with a modifier, such as the Ctrl+O of StateChanged, skip the focused window and go to
  // target_window.
  if (modifiers == Qt::NoModifier && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->inherits("QQuickWindow")) receiver = focus;
  }
  if (!receiver) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), false, 1);
  QCoreApplication::sendEvent(receiver, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false, 1);
  QCoreApplication::sendEvent(receiver, &release);
}
