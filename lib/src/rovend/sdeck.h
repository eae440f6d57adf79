// The Steam Deck's built-in controls over HID (client build only): the motion sensors read from the controller's
// vendor interface, the gyro switched on when the sensors stay silent, and pulse trains on the two haptic actuators
// synthesised from a window of haptics audio (the strongest frequency after a low-pass and a Hann window, over FFTW).
// Diagnostics go to standard error and standard output, as the device's own tools print them.
#pragma once
#if !defined(ROVEND_MAIN_PROGRAM_BUILD)

#include <hidapi/hidapi.h>

#include <cstddef>
#include <cstdint>

// The hidapi calls the module makes; tests put a scripted device behind them.
typedef struct sdeck_hid_ops_t {
  int (*init)(void);
  int (*exit)(void);
  struct hid_device_info *(*enumerate)(unsigned short vendor, unsigned short product);
  void (*free_enumeration)(struct hid_device_info *devices);
  hid_device *(*open_path)(const char *path);
  void (*close)(hid_device *device);
  int (*set_nonblocking)(hid_device *device, int nonblock);
  int (*read)(hid_device *device, unsigned char *data, size_t length);
  int (*write)(hid_device *device, const unsigned char *data, size_t length);
  const wchar_t *(*error)(hid_device *device);
} sdeck_hid_ops_t;

// hidapi itself.
const sdeck_hid_ops_t *sdeck_hidapi_ops(void);

typedef struct sdeck_event_t {
  uint32_t type;  // 0 motion, 1 gyro enable result
  bool enabled;   // type 1
  float accel_x, accel_y, accel_z;
  float gyro_x, gyro_y, gyro_z;
  float orient_w, orient_x, orient_y, orient_z;
} sdeck_event_t;

typedef void (*sdeck_event_cb)(sdeck_event_t *event, void *user);

typedef struct sdeck_t sdeck_t;
typedef struct haptic_t haptic_t;

// Null when hidapi or the device is unavailable (the reason on standard error).
sdeck_t *sdeck_new(void);
sdeck_t *sdeck_new_with_ops(const sdeck_hid_ops_t *ops);
// Closes the device, ends hidapi, frees the analyser and the handle; null is accepted.
void sdeck_free(sdeck_t *sdeck);
// Reads what is pending (never blocks) and calls `cb` at most once.
void sdeck_read(sdeck_t *sdeck, sdeck_event_cb cb, void *user);
// 0, or -1 when the write failed.
int enable_gyro(sdeck_t *sdeck);
// Makes the analyser of `window` samples (its plan and buffers, made once); 0, or -1 without memory.
int sdeck_haptic_init(sdeck_t *sdeck, uint32_t window);
void sdeck_haptic_fini(sdeck_t *sdeck);
// -1 error, 0 nothing played, 1 played (or too low to play), 2 played and the pulses fill the whole window.
int play_pcm_haptic(sdeck_t *sdeck, uint8_t side, const int16_t *samples, uint32_t count, uint32_t sample_rate);
// The analysis's low-pass in place: y[0] = x[0], y[1] = x[1], then y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] +
// a2 y[n-2] with `coeffs` = {b0, b1, b2, a1, a2}; nothing changes when n < 3.
void lpf_apply(const double coeffs[5], double *x, uint32_t n);
// One pulse report (side 1 left, 0 right; times in microseconds); 0 or -1.
int send_haptic(sdeck_t *sdeck, uint8_t side, uint16_t high_us, uint16_t low_us, uint16_t repeat);
// Equal high and low times of half a period when the frequency fits the window; the pulses' total time, 0 without
// writing, -1 on error.
int sdeck_haptic(sdeck_t *sdeck, uint8_t side, double frequency, uint32_t window_us, uint16_t repeat);
// Like sdeck_haptic with the high share of the period given by `ratio`.
int sdeck_haptic_ratio(sdeck_t *sdeck, uint8_t side, double frequency, uint32_t window_us, double ratio,
                       uint16_t repeat);

// The filters of the readings: a value moving by less than `small` is kept, by less than `medium` or `large` it is
// drawn towards the new one (three quarters and three fifths of the old kept), further it is taken.
float fuzz(float value, float previous, float small, float medium, float large);
// The gyroscope's dead zone: up to 23 nothing, then a quarter, a half, and from 96 the value itself.
float deadzone(int16_t raw);

#endif
