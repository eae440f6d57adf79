#include "rovend/feedback.h"

#include "rovend/byteorder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define SQRT_HALF 0.70710678118654752440

void rovend_feedback_state_from_controller(rovend_feedback_state_t *state, const rovend_controller_state_t *controller) {
  state->gyro_x = controller->gyro_x;
  state->gyro_y = controller->gyro_y;
  state->gyro_z = controller->gyro_z;
  state->accel_x = controller->accel_x;
  state->accel_y = controller->accel_y;
  state->accel_z = controller->accel_z;
  state->orient_x = controller->orient_x;
  state->orient_y = controller->orient_y;
  state->orient_z = controller->orient_z;
  state->orient_w = controller->orient_w;
  state->left_x = controller->left_x;
  state->left_y = controller->left_y;
  state->right_x = controller->right_x;
  state->right_y = controller->right_y;
}

// (v + range) * 65535 / (2 range) in single precision, truncated. Values outside +-range (and NaN) clamp to the
// ends of 0..65535 rather than wrapping around.
static uint16_t sensor_value(float v, float range) {
  const float scaled = (v + range) * 65535.0f / (range * 2.0f);
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= 65535.0f) return 65535;
  return static_cast<uint16_t>(scaled);
}

static void put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

static uint32_t orientation_component(float v) {
  if (v < -SQRT_HALF) return 0;
  if (v > SQRT_HALF) return 511;
  return static_cast<uint32_t>((static_cast<double>(v) + SQRT_HALF) * 361.33156518632575);
}

uint32_t rovend_feedback_compress_orientation(float x, float y, float z, float w) {
  // a component that is not a number counts as 0
  const float q[4] = {std::isnan(x) ? 0.0f : x, std::isnan(y) ? 0.0f : y, std::isnan(z) ? 0.0f : z,
                      std::isnan(w) ? 0.0f : w};
  unsigned largest = 0;
  for (unsigned i = 1; i < 4; i++)
    if (std::fabs(q[i]) > std::fabs(q[largest])) largest = i;
  uint32_t r = (q[largest] < 0.0f ? 1u : 0u) | (largest << 1);
  unsigned k = 0;
  for (unsigned i = 0; i < 4; i++) {
    if (i == largest) continue;
    r |= orientation_component(q[i]) << (3 + 9 * k);
    k++;
  }
  return r;
}

void rovend_feedback_state_format_v9(uint8_t *buf, const rovend_feedback_state_t *state) {
  buf[0] = 0xa0;
  put_le16(buf + 1, sensor_value(state->gyro_x, 30.0f));
  put_le16(buf + 3, sensor_value(state->gyro_y, 30.0f));
  put_le16(buf + 5, sensor_value(state->gyro_z, 30.0f));
  put_le16(buf + 7, sensor_value(state->accel_x, 5.0f));
  put_le16(buf + 9, sensor_value(state->accel_y, 5.0f));
  put_le16(buf + 11, sensor_value(state->accel_z, 5.0f));
  const uint32_t orient =
      rovend_feedback_compress_orientation(state->orient_x, state->orient_y, state->orient_z, state->orient_w);
  buf[13] = static_cast<uint8_t>(orient);
  buf[14] = static_cast<uint8_t>(orient >> 8);
  buf[15] = static_cast<uint8_t>(orient >> 16);
  buf[16] = static_cast<uint8_t>(orient >> 24);
  put_be16(buf + 17, static_cast<uint16_t>(state->left_x));
  put_be16(buf + 19, static_cast<uint16_t>(state->left_y));
  put_be16(buf + 21, static_cast<uint16_t>(state->right_x));
  put_be16(buf + 23, static_cast<uint16_t>(state->right_y));
}

void rovend_feedback_state_format_v12(uint8_t *buf, const rovend_feedback_state_t *state) {
  rovend_feedback_state_format_v9(buf, state);
  buf[25] = 0;
  buf[26] = 0;
  buf[27] = 1;
}

// History codes of the buttons: those with a value carry 0xff/0 or the trigger value; the others have a release code
// and a press code 0x20 above it.
static bool button_code(uint32_t button, uint8_t *code, bool *with_value) {
  *with_value = true;
  switch (button) {
    case ROVEND_CONTROLLER_BUTTON_CROSS: *code = 0x88; return true;
    case ROVEND_CONTROLLER_BUTTON_MOON: *code = 0x89; return true;
    case ROVEND_CONTROLLER_BUTTON_BOX: *code = 0x8a; return true;
    case ROVEND_CONTROLLER_BUTTON_PYRAMID: *code = 0x8b; return true;
    case ROVEND_CONTROLLER_BUTTON_DPAD_LEFT: *code = 0x82; return true;
    case ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT: *code = 0x83; return true;
    case ROVEND_CONTROLLER_BUTTON_DPAD_UP: *code = 0x80; return true;
    case ROVEND_CONTROLLER_BUTTON_DPAD_DOWN: *code = 0x81; return true;
    case ROVEND_CONTROLLER_BUTTON_L1: *code = 0x84; return true;
    case ROVEND_CONTROLLER_BUTTON_R1: *code = 0x85; return true;
    case ROVEND_CONTROLLER_ANALOG_BUTTON_L2: *code = 0x86; return true;
    case ROVEND_CONTROLLER_ANALOG_BUTTON_R2: *code = 0x87; return true;
    default: break;
  }
  *with_value = false;
  switch (button) {
    case ROVEND_CONTROLLER_BUTTON_OPTIONS: *code = 0x8c; return true;
    case ROVEND_CONTROLLER_BUTTON_SHARE: *code = 0x8d; return true;
    case ROVEND_CONTROLLER_BUTTON_PS: *code = 0x8e; return true;
    case ROVEND_CONTROLLER_BUTTON_L3: *code = 0x8f; return true;
    case ROVEND_CONTROLLER_BUTTON_R3: *code = 0x90; return true;
    case ROVEND_CONTROLLER_BUTTON_TOUCHPAD: *code = 0x91; return true;
    default: return false;
  }
}

RovendErrorCode rovend_feedback_history_event_set_button(rovend_feedback_history_event_t *event, uint32_t button,
                                                         uint8_t value) {
  uint8_t code;
  bool with_value;
  if (!button_code(button, &code, &with_value)) return ROVEND_ERR_INVALID_DATA;
  event->buf[0] = 0x80;
  if (with_value) {
    event->buf[1] = code;
    event->buf[2] = value;
    event->len = 3;
  } else {
    event->buf[1] = value ? static_cast<uint8_t>(code + 0x20) : code;
    event->len = 2;
  }
  return ROVEND_ERR_SUCCESS;
}

void rovend_feedback_history_event_set_touchpad(rovend_feedback_history_event_t *event, bool down, uint8_t id,
                                                uint16_t x, uint16_t y) {
  event->buf[0] = down ? 0xd0 : 0xc0;
  event->buf[1] = id & 0x7f;
  event->buf[2] = static_cast<uint8_t>(x >> 4);
  event->buf[3] = static_cast<uint8_t>((x << 4) | (y >> 8));
  event->buf[4] = static_cast<uint8_t>(y);
  event->len = 5;
}

RovendErrorCode rovend_feedback_history_buffer_init(rovend_feedback_history_buffer_t *buffer, size_t size) {
  buffer->events = static_cast<rovend_feedback_history_event_t *>(calloc(size ? size : 1, sizeof(*buffer->events)));
  if (!buffer->events) return ROVEND_ERR_MEMORY;
  buffer->size = size;
  buffer->begin = 0;
  buffer->len = 0;
  return ROVEND_ERR_SUCCESS;
}

void rovend_feedback_history_buffer_fini(rovend_feedback_history_buffer_t *buffer) {
  free(buffer->events);
  buffer->events = nullptr;
  buffer->size = 0;
  buffer->len = 0;
}

void rovend_feedback_history_buffer_push(rovend_feedback_history_buffer_t *buffer,
                                         const rovend_feedback_history_event_t *event) {
  if (buffer->size == 0) return;
  buffer->begin = (buffer->begin + buffer->size - 1) % buffer->size;
  buffer->events[buffer->begin] = *event;
  if (buffer->len < buffer->size) buffer->len++;
}

RovendErrorCode rovend_feedback_history_buffer_format(rovend_feedback_history_buffer_t *buffer, uint8_t *buf,
                                                      size_t *buf_size) {
  size_t written = 0;
  for (size_t i = 0; i < buffer->len; i++) {
    const rovend_feedback_history_event_t *event = &buffer->events[(buffer->begin + i) % buffer->size];
    if (*buf_size - written < event->len) return ROVEND_ERR_BUF_TOO_SMALL;
    memcpy(buf + written, event->buf, event->len);
    written += event->len;
  }
  *buf_size = written;
  return ROVEND_ERR_SUCCESS;
}

typedef struct record_ctx_t {
  rovend_feedback_history_buffer_t *buffer;
  rovend_feedback_history_event_cb cb;
  void *user;
  bool recorded;
} record_ctx_t;

static void record_push(record_ctx_t *ctx, const rovend_feedback_history_event_t *event) {
  rovend_feedback_history_buffer_push(ctx->buffer, event);
  ctx->recorded = true;
  if (ctx->cb) ctx->cb(ctx->user, event);
}

static void record_button(record_ctx_t *ctx, rovend_log_t *log, uint32_t button, uint8_t value) {
  rovend_feedback_history_event_t event;
  if (rovend_feedback_history_event_set_button(&event, button, value) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Feedback history failed to format button %#x", button);
    return;
  }
  record_push(ctx, &event);
}

bool rovend_feedback_history_buffer_record_state(rovend_feedback_history_buffer_t *buffer, rovend_log_t *log,
                                                 const rovend_controller_state_t *prev,
                                                 const rovend_controller_state_t *now,
                                                 rovend_feedback_history_event_cb cb, void *user) {
  record_ctx_t ctx = {buffer, cb, user, false};

  // releases
  for (unsigned bit = 0; bit < ROVEND_CONTROLLER_BUTTONS_COUNT; bit++) {
    const uint32_t button = 1u << bit;
    if ((prev->buttons & button) && !(now->buttons & button)) record_button(&ctx, log, button, 0);
  }

  // touches
  for (size_t i = 0; i < ROVEND_CONTROLLER_TOUCHES_MAX; i++) {
    const rovend_controller_touch_t *p = &prev->touches[i];
    const rovend_controller_touch_t *c = &now->touches[i];
    rovend_feedback_history_event_t event;
    if (p->id == c->id) {
      if (c->id >= 0 && (p->x != c->x || p->y != c->y)) {
        rovend_feedback_history_event_set_touchpad(&event, true, static_cast<uint8_t>(c->id), c->x, c->y);
        record_push(&ctx, &event);
      }
    } else if (p->id >= 0) {
      rovend_feedback_history_event_set_touchpad(&event, false, static_cast<uint8_t>(p->id), p->x, p->y);
      record_push(&ctx, &event);
    } else if (c->id >= 0) {
      rovend_feedback_history_event_set_touchpad(&event, true, static_cast<uint8_t>(c->id), c->x, c->y);
      record_push(&ctx, &event);
    }
  }

  // presses
  for (unsigned bit = 0; bit < ROVEND_CONTROLLER_BUTTONS_COUNT; bit++) {
    const uint32_t button = 1u << bit;
    if (!(prev->buttons & button) && (now->buttons & button)) record_button(&ctx, log, button, 0xff);
  }

  if (prev->l2_state != now->l2_state) record_button(&ctx, log, ROVEND_CONTROLLER_ANALOG_BUTTON_L2, now->l2_state);
  if (prev->r2_state != now->r2_state) record_button(&ctx, log, ROVEND_CONTROLLER_ANALOG_BUTTON_R2, now->r2_state);
  return ctx.recorded;
}
