// The Steam Deck's built-in controls over HID (ROVEND_WITH_STEAM_DECK, the client build only): the motion sensors
// read from the controller's vendor interface, the gyro switched on when the sensors stay silent, and pulse trains on
// the two haptic actuators synthesised from a window of haptics audio (the strongest frequency after a low-pass and a
// Hann window, over FFTW).
// Diagnostics go to standard error and standard output, as the device's own tools print them.
#pragma once
#if defined(ROVEND_WITH_STEAM_DECK)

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

// The analysis of one window, step by step (play_pcm_haptic runs get_data, then calc_freqs: lpf_apply, hann_apply,
// zero_pad, the plan, calc_powers, max_power_freq).
// The analyser of `window` samples (its plan of 2N points, the Hann window, the low-pass, its buffers); null without
// memory. haptic_free frees it and its plan; null is accepted.
haptic_t *freqfinder_new(uint32_t window);
void haptic_free(haptic_t *haptic);
// w[i] = 0.5 (1 - cos(2 pi i / (n - 1))) for i < n (1 for a window of one sample).
void hann_init(double *window, uint32_t n);
// The low-pass's {b0, b1, b2, a1, a2}: second-order Butterworth, 250 Hz corner at 3000 Hz.
void butterworth_init(double coeffs[5]);
// The analysis's low-pass in place: y[0] = x[0], y[1] = x[1], then y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] +
// a2 y[n-2] with `coeffs` = {b0, b1, b2, a1, a2}; nothing changes when n < 3.
void lpf_apply(const double coeffs[5], double *x, uint32_t n);
void hann_apply(const double *window, double *x, uint32_t n);
// Zeroes x[from] to x[to - 1].
void zero_pad(double *x, uint32_t from, uint32_t to);
// re^2 + im^2 of each of `count` bins.
void calc_powers(const double (*bins)[2], double *powers, uint32_t count);
// Over the N + 1 powers of a 2N-point transform: the frequency of the strongest bin (the lowest one on a tie) and its
// amplitude 2 sqrt(power) / 2N; 0 and amplitude 0 when that bin is the first.
double max_power_freq(const double *powers, uint32_t n, uint32_t sample_rate, double *amplitude);
// The samples as doubles into the analyser's input (at most its N; the rest of the N zeroed).
void get_data(haptic_t *haptic, const int16_t *samples, uint32_t count);
// The analysis of the input get_data put in: its strongest frequency and amplitude (max_power_freq's).
double calc_freqs(haptic_t *haptic, uint32_t sample_rate, double *amplitude);
// Another reading of the same powers: the strongest bin from 2 to N/2, or its double when that holds over 0.8 of its
// power; as a frequency (0 when N < 4).
double compute_freq(const double *powers, uint32_t n, uint32_t sample_rate);
// The number of whole chunks of `chunk` samples whose mean magnitude exceeds `threshold`, at most 20.
uint32_t find_repeat(const int16_t *samples, uint32_t count, uint32_t chunk, double threshold);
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
// One accelerometer reading in the units the filter keeps (raw x 1.5).
float movemult_accel(int16_t raw);

// Diagnostics on standard output: one HID entry as discovery prints it, every entry of a list, the stored readings.
void print_device(const struct hid_device_info *device);
void print_devices(const struct hid_device_info *devices);
void print_steam_deck_controls(const sdeck_t *sdeck);

#endif
