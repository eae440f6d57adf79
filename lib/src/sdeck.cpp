#include "rovend/sdeck.h"

#if defined(ROVEND_WITH_STEAM_DECK)

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned short kVendor = 0x28DE, kProduct = 0x1205;
constexpr size_t kReportSize = 64, kOutputSize = 65;
constexpr int kGyroCountdown = 1000;

// Second-order Butterworth low-pass, 250 Hz corner at 3000 Hz.
constexpr double kB0 = 0.04948995880141919, kB1 = 0.09897991760283838, kB2 = 0.04948995880141919;
constexpr double kA1 = 1.279632404435417, kA2 = -0.47759223964109376;

const sdeck_hid_ops_t kHidapi = {
    hid_init, hid_exit, hid_enumerate, hid_free_enumeration, hid_open_path, hid_close, hid_set_nonblocking, hid_read,
    hid_write, hid_error,
};

int16_t Read16(const unsigned char* report, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(report[at] | (report[at + 1] << 8)));
}

void Put16(unsigned char* report, size_t at, uint16_t v) {
  report[at] = static_cast<unsigned char>(v & 0xff);
  report[at + 1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

// The analysis of one window of N samples; every buffer is made once.
struct haptic_t {
  uint32_t n;
  fftw_plan plan;
  double* window;     // N: Hann
  double coeffs[5];   // b0, b1, b2, a1, a2
  double* in;         // 2N
  fftw_complex* out;  // N + 1
  double* powers;     // N + 1
};

struct sdeck_t {
  const sdeck_hid_ops_t* ops;
  hid_device* device;
  float accel_x, accel_y, accel_z;
  float gyro_x, gyro_y, gyro_z;
  float orient_w, orient_x, orient_y, orient_z;
  int gyro_countdown;
  bool changed;
  haptic_t* haptic;
};

const sdeck_hid_ops_t* sdeck_hidapi_ops(void) { return &kHidapi; }

float fuzz(float value, float previous, float small, float medium, float large) {
  const float d = std::fabs(value - previous);
  if (d < small) return previous;
  if (d < medium) return 0.75f * previous + 0.25f * value;
  if (d < large) return 0.6f * previous + 0.4f * value;
  return value;
}

float movemult_accel(int16_t raw) { return static_cast<float>(raw) * 1.5f; }

float deadzone(int16_t raw) {
  const int g = raw < 0 ? -static_cast<int>(raw) : raw;
  if (g <= 23) return 0.0f;
  if (g <= 47) return static_cast<float>(raw) * 0.25f;
  if (g <= 95) return static_cast<float>(raw) * 0.5f;
  return static_cast<float>(raw);
}

sdeck_t* sdeck_new(void) { return sdeck_new_with_ops(&kHidapi); }

sdeck_t* sdeck_new_with_ops(const sdeck_hid_ops_t* ops) {
  auto* sdeck = static_cast<sdeck_t*>(calloc(1, sizeof(sdeck_t)));
  if (!sdeck) return nullptr;
  sdeck->ops = ops;
  if (ops->init() != 0) {
    free(sdeck);
    fprintf(stderr, "Could not initialize hidapi...Steam Deck native gyro & haptics offline\n");
    return nullptr;
  }
  char path[256] = {};
  struct hid_device_info* devices = ops->enumerate(kVendor, kProduct);
  for (struct hid_device_info* d = devices; d; d = d->next) {
    if (d->usage_page != 0xFFFF || d->usage != 0x0001) continue;
    print_device(d);
    snprintf(path, sizeof(path), "%s", d->path ? d->path : "");
  }
  ops->free_enumeration(devices);
  if (path[0]) {
    sdeck->device = ops->open_path(path);
    if (!sdeck->device) fprintf(stderr, "Error: Failed to open Steam Deck device at %s\n", path);
  }
  if (!sdeck->device) {
    ops->exit();
    free(sdeck);
    fprintf(stderr, "Could not connect to Steam Deck...Steam Deck native gyro & haptics offline\n");
    return nullptr;
  }
  sdeck->gyro_countdown = kGyroCountdown;
  return sdeck;
}

void sdeck_free(sdeck_t* sdeck) {
  if (!sdeck) return;
  sdeck_haptic_fini(sdeck);
  if (sdeck->device) sdeck->ops->close(sdeck->device);
  sdeck->ops->exit();
  free(sdeck);
}

int enable_gyro(sdeck_t* sdeck) {
  static const unsigned char kEnable[] = {0x00, 0x87, 0x0F, 0x30, 0x18, 0x00, 0x07, 0x07, 0x00,
                                          0x08, 0x07, 0x00, 0x31, 0x02, 0x00, 0x18, 0x00};
  unsigned char report[kOutputSize] = {};
  memcpy(report, kEnable, sizeof(kEnable));
  if (sdeck->ops->write(sdeck->device, report, sizeof(report)) < 0) {
    fprintf(stderr, "Unable to write() enable gyro: %ls\n", sdeck->ops->error(sdeck->device));
    return -1;
  }
  return 0;
}

void sdeck_read(sdeck_t* sdeck, sdeck_event_cb cb, void* user) {
  if (!sdeck->device) {
    fprintf(stderr, "Steam Deck not found\n");
    return;
  }
  const sdeck_hid_ops_t* ops = sdeck->ops;
  ops->set_nonblocking(sdeck->device, 1);
  unsigned char buf[kReportSize], report[kReportSize];
  bool got = false;
  for (;;) {
    const int n = ops->read(sdeck->device, buf, sizeof(buf));
    if (n == 0) break;
    if (n < 0) {
      fprintf(stderr, "Unable to read(): %ls\n", ops->error(sdeck->device));
      break;
    }
    memcpy(report, buf, sizeof(report));
    got = true;
  }
  if (!got) return;

  bool silent = true;
  for (size_t i = 24; i < 44; i++) silent = silent && report[i] == 0;
  if (silent) {
    if (--sdeck->gyro_countdown > 0) return;
    if (enable_gyro(sdeck) == 0) sdeck->gyro_countdown = kGyroCountdown;
    sdeck_event_t event = {};
    event.type = 1;
    event.enabled = sdeck->gyro_countdown > 0;
    cb(&event, user);
    return;
  }

  const auto filter = [sdeck](float& stored, float v, float small, float medium, float large) {
    if (std::fabs(v - stored) < small) return;  // kept
    stored = fuzz(v, stored, small, medium, large);
    sdeck->changed = true;
  };
  filter(sdeck->accel_x, movemult_accel(Read16(report, 24)), 6, 12, 24);
  filter(sdeck->accel_y, movemult_accel(Read16(report, 28)), 6, 12, 24);
  filter(sdeck->accel_z, movemult_accel(Read16(report, 26)), 6, 12, 24);
  filter(sdeck->orient_w, Read16(report, 36), 12, 24, 48);
  filter(sdeck->orient_x, Read16(report, 38), 12, 24, 48);
  filter(sdeck->orient_y, Read16(report, 42), 12, 24, 48);
  filter(sdeck->orient_z, Read16(report, 40), 12, 24, 48);
  const auto gyro = [sdeck](float& stored, int16_t raw) {
    const float v = deadzone(raw);
    if (v != stored) {
      stored = v;
      sdeck->changed = true;
    }
  };
  gyro(sdeck->gyro_x, Read16(report, 30));
  gyro(sdeck->gyro_y, Read16(report, 34));
  gyro(sdeck->gyro_z, Read16(report, 32));
  if (!sdeck->changed) return;
  sdeck->changed = false;
  constexpr float kAccel = 1.0f / 16384.0f;
  constexpr float kGyro = (1.0f / 16.0f) * static_cast<float>(M_PI / 180.0);
  constexpr float kOrient = 1.0f / 32492.0f;
  sdeck_event_t event = {};
  event.type = 0;
  event.accel_x = sdeck->accel_x * kAccel;
  event.accel_y = sdeck->accel_y * kAccel;
  event.accel_z = -sdeck->accel_z * kAccel;
  event.gyro_x = sdeck->gyro_x * kGyro;
  event.gyro_y = sdeck->gyro_y * kGyro;
  event.gyro_z = -sdeck->gyro_z * kGyro;
  event.orient_w = sdeck->orient_w * kOrient;
  event.orient_x = sdeck->orient_x * kOrient;
  event.orient_y = sdeck->orient_y * kOrient;
  event.orient_z = -sdeck->orient_z * kOrient;
  cb(&event, user);
}

haptic_t* freqfinder_new(uint32_t window) {
  auto* h = static_cast<haptic_t*>(calloc(1, sizeof(haptic_t)));
  if (!h) return nullptr;
  h->n = window;
  h->window = static_cast<double*>(fftw_malloc(sizeof(double) * (window ? window : 1)));
  h->in = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * (window ? window : 1)));
  h->out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (window + 1)));
  h->powers = static_cast<double*>(fftw_malloc(sizeof(double) * (window + 1)));
  if (!h->window || !h->in || !h->out || !h->powers) {
    haptic_free(h);
    return nullptr;
  }
  h->plan = fftw_plan_dft_r2c_1d(static_cast<int>(2 * window), h->in, h->out, 0);
  hann_init(h->window, window);
  butterworth_init(h->coeffs);
  return h;
}

void haptic_free(haptic_t* haptic) {
  if (!haptic) return;
  if (haptic->plan) fftw_destroy_plan(haptic->plan);
  fftw_free(haptic->window);
  fftw_free(haptic->in);
  fftw_free(haptic->out);
  fftw_free(haptic->powers);
  free(haptic);
}

int sdeck_haptic_init(sdeck_t* sdeck, uint32_t window) {
  sdeck_haptic_fini(sdeck);
  sdeck->haptic = freqfinder_new(window);
  return sdeck->haptic ? 0 : -1;
}

void sdeck_haptic_fini(sdeck_t* sdeck) {
  if (!sdeck || !sdeck->haptic) return;
  haptic_free(sdeck->haptic);
  sdeck->haptic = nullptr;
  fftw_cleanup();
}

int send_haptic(sdeck_t* sdeck, uint8_t side, uint16_t high_us, uint16_t low_us, uint16_t repeat) {
  unsigned char report[kOutputSize] = {};
  report[1] = 0x8F;
  report[2] = 0x07;
  report[3] = side;
  Put16(report, 4, high_us);
  Put16(report, 6, low_us);
  Put16(report, 8, repeat);
  if (sdeck->ops->write(sdeck->device, report, sizeof(report)) < 0) {
    fprintf(stderr, "Unable to write() haptic: %ls\n", sdeck->ops->error(sdeck->device));
    return -1;
  }
  return 0;
}

int sdeck_haptic(sdeck_t* sdeck, uint8_t side, double frequency, uint32_t window_us, uint16_t repeat) {
  if (frequency < 500000.0 / window_us) return 0;
  const auto half = static_cast<uint16_t>(500000.0 / frequency);
  if (send_haptic(sdeck, side, half, half, repeat) < 0) return -1;
  return 2 * repeat * half;
}

int sdeck_haptic_ratio(sdeck_t* sdeck, uint8_t side, double frequency, uint32_t window_us, double ratio,
                       uint16_t repeat) {
  if (frequency < 500000.0 / window_us) return 0;
  const auto half = static_cast<uint16_t>(500000.0 / frequency);
  const auto high = static_cast<uint16_t>(std::ceil(2.0 * ratio * half));
  const auto low = static_cast<uint16_t>(std::ceil((2.0 - 2.0 * ratio) * half));
  if (send_haptic(sdeck, side, high, low, repeat) < 0) return -1;
  return 2 * repeat * half;
}

namespace {

// The index of the greatest of `count` powers, the lowest index winning ties: four running maxima over interleaved
// entries (each keeps its first greatest), merged, so no comparison waits on the one before it.
uint32_t strongest_bin(const double* powers, uint32_t count) {
  double best[4] = {-1.0, -1.0, -1.0, -1.0};
  uint32_t at[4] = {0, 0, 0, 0};
  uint32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    for (uint32_t lane = 0; lane < 4; lane++) {
      if (powers[k + lane] > best[lane]) {
        best[lane] = powers[k + lane];
        at[lane] = k + lane;
      }
    }
  }
  for (; k < count; k++) {  // after every entry lane 0 holds, so a tie keeps lane 0's
    if (powers[k] > best[0]) {
      best[0] = powers[k];
      at[0] = k;
    }
  }
  uint32_t peak = at[0];
  double strongest = best[0];
  for (uint32_t lane = 1; lane < 4; lane++) {
    if (best[lane] > strongest || (best[lane] == strongest && at[lane] < peak)) {
      strongest = best[lane];
      peak = at[lane];
    }
  }
  return peak;
}

}  // namespace

void lpf_apply(const double coeffs[5], double* x, uint32_t n) {
  if (n < 3) return;
  const double b0 = coeffs[0], b1 = coeffs[1], b2 = coeffs[2], a1 = coeffs[3], a2 = coeffs[4];
  // Four outputs per step, each from the two outputs before the step: with h the feedback's impulse response (h0 = 1,
  // h1 = a1, hk = a1 h(k-1) + a2 h(k-2)) and s the feed-forward sums,
  //   y[i+j] = sum over m <= j of h(j-m) s[i+m] + h(j+1) y[i-1] + a2 h(j) y[i-2].
  // The feedback then waits on the previous outputs once per four samples instead of once per sample; the values are
  // the recurrence's up to rounding.
  const double h1 = a1, h2 = a1 * h1 + a2, h3 = a1 * h2 + a2 * h1, h4 = a1 * h3 + a2 * h2;
  const double g0 = a2, g1 = a2 * h1, g2 = a2 * h2, g3 = a2 * h3;
  double xm1 = x[1], xm2 = x[0];  // the inputs before the step
  double ym1 = x[1], ym2 = x[0];  // the outputs before the step
  uint32_t i = 2;
  for (; i + 4 <= n; i += 4) {
    const double x0 = x[i], x1 = x[i + 1], x2 = x[i + 2], x3 = x[i + 3];
    const double s0 = b0 * x0 + b1 * xm1 + b2 * xm2;
    const double s1 = b0 * x1 + b1 * x0 + b2 * xm1;
    const double s2 = b0 * x2 + b1 * x1 + b2 * x0;
    const double s3 = b0 * x3 + b1 * x2 + b2 * x1;
    const double u1 = s1 + h1 * s0;
    const double u2 = s2 + h1 * s1 + h2 * s0;
    const double u3 = s3 + h1 * s2 + h2 * s1 + h3 * s0;
    const double y0 = s0 + (h1 * ym1 + g0 * ym2);
    const double y1 = u1 + (h2 * ym1 + g1 * ym2);
    const double y2 = u2 + (h3 * ym1 + g2 * ym2);
    const double y3 = u3 + (h4 * ym1 + g3 * ym2);
    x[i] = y0;
    x[i + 1] = y1;
    x[i + 2] = y2;
    x[i + 3] = y3;
    xm2 = x2;
    xm1 = x3;
    ym2 = y2;
    ym1 = y3;
  }
  for (; i < n; i++) {
    const double xi = x[i];
    const double y = b0 * xi + b1 * xm1 + b2 * xm2 + a1 * ym1 + a2 * ym2;
    x[i] = y;
    xm2 = xm1;
    xm1 = xi;
    ym2 = ym1;
    ym1 = y;
  }
}

void hann_init(double* window, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) window[i] = n > 1 ? 0.5 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1))) : 1.0;
}

void butterworth_init(double coeffs[5]) {
  coeffs[0] = kB0;
  coeffs[1] = kB1;
  coeffs[2] = kB2;
  coeffs[3] = kA1;
  coeffs[4] = kA2;
}

void hann_apply(const double* __restrict window, double* __restrict x, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) x[i] *= window[i];
}

void zero_pad(double* x, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i++) x[i] = 0.0;
}

void calc_powers(const double (*__restrict bins)[2], double* __restrict powers, uint32_t count) {
  for (uint32_t k = 0; k < count; k++) powers[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
}

double max_power_freq(const double* powers, uint32_t n, uint32_t sample_rate, double* amplitude) {
  const uint32_t peak = strongest_bin(powers, n + 1);
  if (peak == 0 || n == 0) {
    if (amplitude) *amplitude = 0.0;
    return 0.0;
  }
  if (amplitude) *amplitude = 2.0 * std::sqrt(powers[peak]) / (2.0 * n);
  return static_cast<double>(sample_rate) * peak / (2.0 * n);
}

void get_data(haptic_t* haptic, const int16_t* samples, uint32_t count) {
  const uint32_t n = count < haptic->n ? count : haptic->n;
  for (uint32_t i = 0; i < n; i++) haptic->in[i] = samples[i];
  zero_pad(haptic->in, n, haptic->n);
}

double calc_freqs(haptic_t* haptic, uint32_t sample_rate, double* amplitude) {
  const uint32_t n = haptic->n;
  lpf_apply(haptic->coeffs, haptic->in, n);
  hann_apply(haptic->window, haptic->in, n);
  zero_pad(haptic->in, n, 2 * n);
  fftw_execute(haptic->plan);
  calc_powers(haptic->out, haptic->powers, n + 1);
  return max_power_freq(haptic->powers, n, sample_rate, amplitude);
}

double compute_freq(const double* powers, uint32_t n, uint32_t sample_rate) {
  if (n < 4) return 0.0;
  uint32_t peak = 2;
  for (uint32_t k = 3; k <= n / 2; k++)
    if (powers[k] > powers[peak]) peak = k;
  if (2 * peak <= n && powers[2 * peak] > 0.8 * powers[peak]) peak *= 2;
  return static_cast<double>(sample_rate) * peak / (2.0 * n);
}

uint32_t find_repeat(const int16_t* samples, uint32_t count, uint32_t chunk, double threshold) {
  if (chunk == 0) return 0;
  uint32_t repeats = 0;
  for (uint32_t start = 0; start + chunk <= count && repeats < 20; start += chunk) {
    double sum = 0.0;
    for (uint32_t i = start; i < start + chunk; i++) sum += std::fabs(static_cast<double>(samples[i]));
    if (sum / chunk > threshold) repeats++;
  }
  return repeats;
}

int play_pcm_haptic(sdeck_t* sdeck, uint8_t side, const int16_t* samples, uint32_t count, uint32_t sample_rate) {
  haptic_t* h = sdeck->haptic;
  if (!h || count != h->n) {
    fprintf(stderr, "\nBuffer size mismatch...initialized buffer is not right size!\n");
    return -1;
  }
  get_data(h, samples, count);
  double amplitude = 0.0;
  const double frequency = calc_freqs(h, sample_rate, &amplitude);
  if (frequency == 0.0 || 5.0 * amplitude < 50.0) return 0;
  const auto window_us = static_cast<uint32_t>(static_cast<double>(count) / sample_rate * 1000000.0);
  if (frequency < 500000.0 / window_us) return 1;
  const auto half = static_cast<uint16_t>(500000.0 / frequency);
  auto repeat = static_cast<uint16_t>(static_cast<float>(count) * 0.38f * static_cast<float>(frequency) /
                                      static_cast<float>(sample_rate));
  if (repeat < 1) repeat = 1;
  const auto high = static_cast<uint16_t>(std::ceil(half * 0.4));
  const auto low = static_cast<uint16_t>(std::ceil(half * 1.6));
  if (send_haptic(sdeck, side, high, low, repeat) < 0) return -1;
  return 2u * repeat * half >= window_us ? 2 : 1;
}

void print_device(const struct hid_device_info* d) {
  printf("Device Found\n  type: %04hx %04hx\n  path: %s\n  serial_number: %ls", d->vendor_id, d->product_id,
         d->path ? d->path : "", d->serial_number ? d->serial_number : L"");
  printf("\n");
  printf("  Manufacturer: %ls\n", d->manufacturer_string ? d->manufacturer_string : L"");
  printf("  Product:      %ls\n", d->product_string ? d->product_string : L"");
  printf("  Release:      %hx\n", d->release_number);
  printf("  Interface:    %d\n", d->interface_number);
  printf("  Usage (page): 0x%hx (0x%hx)\n", d->usage, d->usage_page);
}

void print_devices(const struct hid_device_info* devices) {
  for (const struct hid_device_info* d = devices; d; d = d->next) print_device(d);
}

void print_steam_deck_controls(const sdeck_t* sdeck) {
  printf("Steam Deck controls\n");
  printf("  accelerometer: %.2f %.2f %.2f\n", static_cast<double>(sdeck->accel_x), static_cast<double>(sdeck->accel_y),
         static_cast<double>(sdeck->accel_z));
  printf("  gyroscope:     %.2f %.2f %.2f\n", static_cast<double>(sdeck->gyro_x), static_cast<double>(sdeck->gyro_y),
         static_cast<double>(sdeck->gyro_z));
  printf("  orientation:   %.2f %.2f %.2f %.2f\n", static_cast<double>(sdeck->orient_w),
         static_cast<double>(sdeck->orient_x), static_cast<double>(sdeck->orient_y),
         static_cast<double>(sdeck->orient_z));
}

#endif
