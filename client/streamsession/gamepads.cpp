// The one controller state the console receives: every open game controller and the session's own input states
// merged, the input grab, the d-pad touch mode, and the controllers kept in step with the controller manager.

#include <QTimer>

#include "controllermanager/controllermanager.h"
#include "sessionlog/sessionlog.h"
#include "streamsession/streamsession.h"

namespace {

constexpr uint32_t kDpadLeft = 0x10, kDpadRight = 0x20, kDpadUp = 0x40, kDpadDown = 0x80;
constexpr uint32_t kDpadMask = kDpadLeft | kDpadRight | kDpadUp | kDpadDown;
constexpr uint16_t kDpadMaxX = 1920, kDpadMaxY = 1079;

bool IsExternal(const Controller* c) { return !c->IsHandheld() && !c->IsSteamVirtualUnmasked(); }

}  // namespace

void StreamSession::UpdateGamepads() {
  rovend_log_t* L = log->GetRovendLog();
  for (int id : controllers.keys()) {
    Controller* c = controllers.value(id);
    if (c->IsConnected()) continue;
    ROVEND_LOGI(L, "Controller %d disconnected", c->GetDeviceID());
    controllers.remove(id);
    if (c->IsDualSense() || c->IsDualSenseEdge()) DisconnectHaptics();
    if (IsExternal(c)) sdeck_haptics_pending++;
    c->Unref();
  }

  ControllerManager* manager = ControllerManager::GetInstance();
  for (int id : manager->GetAvailableControllers()) {
    if (controllers.contains(id)) continue;
    Controller* c = manager->OpenController(id);
    if (!c) {
      ROVEND_LOGE(L, "Failed to open controller %d", id);
      continue;
    }
    ROVEND_LOGI(L, "Controller %d opened: \"%s\"", id, c->GetName().toLocal8Bit().constData());
    connect(c, &Controller::StateChanged, this, &StreamSession::SendFeedbackState);
    connect(c, &Controller::MicButtonPush, this, &StreamSession::ToggleMute);
    controllers.insert(id, c);
    if (c->IsHandheld() && !sdeck_present)
      sdeck_haptics_pending++;
    else if (IsExternal(c))
      sdeck_haptics_pending--;
    QTimer::singleShot(timings.greeting_ms, this, [this, id] {
      Controller* opened = controllers.value(id);
      if (!opened) return;
      opened->ChangePlayerIndex(player_index);
      opened->ChangeLEDColor(led_color[0], led_color[1], led_color[2]);
    });
    if (c->IsDualSense() || c->IsDualSenseEdge()) {
      c->SetDualsenseMic(muted);
      if (haptics_output == 0) QTimer::singleShot(timings.greeting_ms, this, [this] { WaitHaptics(); });
    }
  }
  CountRumbleControllers();
  SendFeedbackState();
}

void StreamSession::SetInputGrabbed(bool grabbed) {
  if (grabbed)
    input_grab = 1;
  else if (input_grab == 1)
    input_grab = 2;
  SendFeedbackState();
}

void StreamSession::SendFeedbackState() { MergeAndSend(false); }

void StreamSession::DpadSendFeedbackState() { MergeAndSend(true); }

void StreamSession::MergeAndSend(bool from_timer) {
  rovend_controller_state_t state;
  rovend_controller_state_set_idle(&state);
  for (Controller* c : std::as_const(controllers)) {
    const rovend_controller_state_t s = c->GetState();
    rovend_controller_state_or(&state, &state, &s);
  }
  rovend_controller_state_or(&state, &state, &sdeck_state);
  rovend_controller_state_or(&state, &state, &keyboard_state);
  rovend_controller_state_or(&state, &state, &touch_state);

  if (input_grab == 2 && state.buttons == 0) {
    input_grab = 0;
  } else if (input_grab != 0) {
    rovend_controller_state_set_idle(&state);
    rovend_controller_state_set_idle(&keyboard_state);
    mouse_touch_id = -1;  // a drag that goes on after the grab starts a new touch
  }

  bool any_mask = false, held = true;
  for (uint32_t mask : dpad_touch_shortcuts) {
    if (!mask) continue;
    any_mask = true;
    if (!(state.buttons & mask)) held = false;
  }
  held = held && any_mask;
  if (held && !dpad_shortcut_latch) {
    dpad_touch_off = !dpad_touch_off;
    dpad_shortcut_latch = true;
  } else if (!held) {
    dpad_shortcut_latch = false;
  }

  if (dpad_touch_increment && !dpad_touch_off && (state.buttons & kDpadMask)) {
    HandleDpadTouchEvent(&state, from_timer);
  } else if (dpad_touch_id >= 0 && !dpad_release_timer->isActive()) {
    dpad_release_timer->start(timings.dpad_release_ms);
  }

  rovend_controller_state_or(&state, &state, &dpad_touch_state);
  // touches stay within the console's touchpad
  const uint16_t max_x = static_cast<uint16_t>(touchpad_width), max_y = static_cast<uint16_t>(touchpad_height);
  for (auto& touch : state.touches) {
    if (touch.id < 0) continue;
    if (touch.x > max_x) touch.x = max_x;
    if (touch.y > max_y) touch.y = max_y;
  }
  rovend_session_set_controller_state(&session, &state);
  if (state_recorder) state_recorder(state);
}

void StreamSession::HandleDpadTouchEvent(rovend_controller_state_t* state, bool from_timer) {
  if (!from_timer) dpad_step_timer->start();
  uint32_t bit = 0;
  for (uint32_t b : {kDpadLeft, kDpadRight, kDpadDown, kDpadUp})
    if (state->buttons & b) {
      bit = b;
      break;
    }
  if (!bit) {
    ROVEND_LOGW(log->GetRovendLog(), "Dpad Touch event called without dpad press, ignoring...");
    return;
  }
  state->buttons &= ~bit;
  const uint16_t inc = dpad_touch_increment;
  if (dpad_touch_id >= 0) {
    if (dpad_release_timer->isActive() && !from_timer) dpad_release_timer->stop();
    switch (bit) {
      case kDpadLeft: dpad_touch_x = dpad_touch_x < inc ? 0 : dpad_touch_x - inc; break;
      case kDpadRight: dpad_touch_x = dpad_touch_x > kDpadMaxX - inc ? kDpadMaxX : dpad_touch_x + inc; break;
      case kDpadDown: dpad_touch_y = dpad_touch_y > kDpadMaxY - inc ? kDpadMaxY : dpad_touch_y + inc; break;
      default: dpad_touch_y = dpad_touch_y < inc ? 0 : dpad_touch_y - inc; break;
    }
    rovend_controller_state_set_touch_pos(&dpad_touch_state, static_cast<uint8_t>(dpad_touch_id), dpad_touch_x,
                                          dpad_touch_y);
    return;
  }
  switch (bit) {
    case kDpadLeft: dpad_touch_x = 0; dpad_touch_y = 539; break;
    case kDpadRight: dpad_touch_x = kDpadMaxX; dpad_touch_y = 539; break;
    case kDpadDown: dpad_touch_x = 960; dpad_touch_y = kDpadMaxY; break;
    default: dpad_touch_x = 960; dpad_touch_y = 0; break;
  }
  dpad_touch_id = rovend_controller_state_start_touch(&dpad_touch_state, dpad_touch_x, dpad_touch_y);
  if (dpad_release_timer->isActive() && !from_timer) dpad_release_timer->stop();
}

void StreamSession::EndDpadTouch() {
  if (dpad_touch_id < 0) return;
  dpad_step_timer->stop();
  rovend_controller_state_stop_touch(&dpad_touch_state, static_cast<uint8_t>(dpad_touch_id));
  dpad_touch_id = -1;
  SendFeedbackState();
}
