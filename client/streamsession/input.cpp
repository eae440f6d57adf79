// Keys, the mouse and a touch screen as a controller: keys stand for buttons, triggers and stick directions, a
// left-button drag is a touchpad touch, other mouse buttons press the touchpad, and screen touches become at most two
// touchpad touches, with the screen's outer edge and a quick second tap pressing the touchpad.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>

#include <algorithm>

#include "streamsession/streamsession.h"

namespace {

constexpr int kL2 = 0x10000, kR2 = 0x20000;
constexpr uint32_t kTouchpadButton = ROVEND_CONTROLLER_BUTTON_TOUCHPAD;
constexpr int kSecondTapMs = 499;
constexpr double kEdge = 0.05;

// The stick axis a stick-direction value drives, and the value it takes while held.
struct StickDirection {
  int value;
  int16_t rovend_controller_state_t::*axis;
  int16_t held;
};
constexpr StickDirection kStickDirections[] = {
    {0x40000, &rovend_controller_state_t::left_x, 32767},    {0x80000, &rovend_controller_state_t::left_x, -32767},
    {0x100000, &rovend_controller_state_t::left_y, -32767},  {0x200000, &rovend_controller_state_t::left_y, 32767},
    {0x400000, &rovend_controller_state_t::right_x, 32767},  {0x800000, &rovend_controller_state_t::right_x, -32767},
    {0x1000000, &rovend_controller_state_t::right_y, -32767}, {0x2000000, &rovend_controller_state_t::right_y, 32767},
};

}  // namespace

void StreamSession::HandleKeyboardEvent(QKeyEvent* event) {
  if (!keyboard_enabled || !key_map || event->isAutoRepeat()) return;
  const auto it = key_map->constFind(static_cast<Qt::Key>(event->key()));
  if (it == key_map->constEnd()) return;
  const bool pressed = event->type() == QEvent::KeyPress;
  const int value = it.value();
  if (value == kL2) {
    keyboard_state.l2_state = pressed ? 0xff : 0;
  } else if (value == kR2) {
    keyboard_state.r2_state = pressed ? 0xff : 0;
  } else {
    const auto* dir = std::find_if(std::begin(kStickDirections), std::end(kStickDirections),
                                   [value](const StickDirection& d) { return d.value == value; });
    if (dir != std::end(kStickDirections)) {
      keyboard_state.*(dir->axis) = pressed ? dir->held : 0;
    } else if (pressed) {
      keyboard_state.buttons |= static_cast<uint32_t>(value);
    } else {
      keyboard_state.buttons &= ~static_cast<uint32_t>(value);
    }
  }
  SendFeedbackState();
}

void StreamSession::HandleMousePressEvent(QMouseEvent* event) {
  if (!mouse_touch_enabled) return;
  if (event->button() != Qt::LeftButton) keyboard_state.buttons |= kTouchpadButton;
  SendFeedbackState();
}

void StreamSession::HandleMouseReleaseEvent(QMouseEvent* event) {
  if (!mouse_touch_enabled) return;
  if (event->button() == Qt::LeftButton && mouse_touch_id >= 0) {
    rovend_controller_state_stop_touch(&keyboard_state, static_cast<uint8_t>(mouse_touch_id));
    mouse_touch_id = -1;
  }
  keyboard_state.buttons &= ~kTouchpadButton;
  SendFeedbackState();
}

void StreamSession::HandleMouseMoveEvent(QMouseEvent* event, double width, double height) {
  if (!mouse_touch_enabled) return;
  // A window without area maps no position; the state still goes out.
  if (event->buttons() == Qt::LeftButton && width > 0 && height > 0) {
    const QPointF p = event->scenePosition();
    const double x = std::clamp(p.x(), 0.0, width), y = std::clamp(p.y(), 0.0, height);
    const auto tx = static_cast<uint16_t>(x * touchpad_width / width);
    const auto ty = static_cast<uint16_t>(y * touchpad_height / height);
    if (mouse_touch_id >= 0)
      rovend_controller_state_set_touch_pos(&keyboard_state, static_cast<uint8_t>(mouse_touch_id), tx, ty);
    else
      mouse_touch_id = rovend_controller_state_start_touch(&keyboard_state, tx, ty);
  }
  SendFeedbackState();
}

void StreamSession::HandleTouchEvent(QTouchEvent* event, double width, double height) {
  touch_state.buttons &= ~kTouchpadButton;
  for (const QEventPoint& point : event->points()) {
    const int id = point.id();
    switch (point.state()) {
      case QEventPoint::State::Released: {
        const auto it = touch_ids.find(id);
        if (it == touch_ids.end()) break;
        rovend_controller_state_stop_touch(&touch_state, it.value());
        touch_ids.erase(it);
        break;
      }
      case QEventPoint::State::Pressed:
      case QEventPoint::State::Updated: {
        if (width <= 0 || height <= 0) break;  // no area to map a position from
        const QPointF p = point.scenePosition();
        const double fx = std::clamp(p.x() / width, 0.0, 1.0), fy = std::clamp(p.y() / height, 0.0, 1.0);
        if (fx <= kEdge || fx >= 1.0 - kEdge || fy <= kEdge || fy >= 1.0 - kEdge) {
          touch_state.buttons |= kTouchpadButton;
        } else if (touch_ids.isEmpty()) {
          const std::int64_t now = clock_ms();
          if (last_first_touch_ms >= 0 && now - last_first_touch_ms <= kSecondTapMs)
            touch_state.buttons |= kTouchpadButton;
          last_first_touch_ms = now;
        }
        const auto tx = static_cast<uint16_t>(fx * touchpad_width), ty = static_cast<uint16_t>(fy * touchpad_height);
        const auto it = touch_ids.find(id);
        if (it != touch_ids.end()) {
          rovend_controller_state_set_touch_pos(&touch_state, it.value(), tx, ty);
        } else {
          const int8_t touch = rovend_controller_state_start_touch(&touch_state, tx, ty);
          if (touch >= 0) touch_ids.insert(id, static_cast<uint8_t>(touch));
        }
        break;
      }
      default:
        break;
    }
  }
  SendFeedbackState();
}
