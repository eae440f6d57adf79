#pragma once

#include <cstddef>
#include <cstdint>

typedef enum RovendLogLevel : uint32_t {
  ROVEND_LOG_ERROR = 1,
  ROVEND_LOG_WARNING = 2,
  ROVEND_LOG_INFO = 4,
  ROVEND_LOG_VERBOSE = 8,
  ROVEND_LOG_DEBUG = 16,
} RovendLogLevel;

// Every level, and every level but the verbose lines (the client's log without "verbose logging").
enum : uint32_t { ROVEND_LOG_ALL = 31, ROVEND_LOG_ALL_BUT_VERBOSE = ROVEND_LOG_ALL & ~ROVEND_LOG_VERBOSE };

typedef void (*rovend_log_cb)(uint32_t level, const char *msg, void *user);

// Owned by the caller. The callback may be called from several threads at once.
typedef struct rovend_log_t {
  uint32_t level_mask;
  rovend_log_cb cb;  // null: rovend_log_cb_print
  void *user;
} rovend_log_t;

void rovend_log_init(rovend_log_t *log, uint32_t level_mask, rovend_log_cb cb, void *user);
void rovend_log_set_level(rovend_log_t *log, uint32_t level_mask);
char rovend_log_level_char(uint32_t level);
void rovend_log(rovend_log_t *log, uint32_t level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void rovend_log_cb_print(uint32_t level, const char *msg, void *user);
void rovend_log_hexdump(rovend_log_t *log, uint32_t level, const uint8_t *data, size_t size);
void rovend_log_hexdump_raw(rovend_log_t *log, uint32_t level, const uint8_t *data, size_t size);

#define ROVEND_LOGE(log, ...) rovend_log((log), ROVEND_LOG_ERROR, __VA_ARGS__)
#define ROVEND_LOGW(log, ...) rovend_log((log), ROVEND_LOG_WARNING, __VA_ARGS__)
#define ROVEND_LOGI(log, ...) rovend_log((log), ROVEND_LOG_INFO, __VA_ARGS__)
#define ROVEND_LOGV(log, ...) rovend_log((log), ROVEND_LOG_VERBOSE, __VA_ARGS__)
#define ROVEND_LOGD(log, ...) rovend_log((log), ROVEND_LOG_DEBUG, __VA_ARGS__)

// A log that forwards every message and collects those of sniff_mask. Not safe for concurrent logging.
typedef struct rovend_log_sniffer_t {
  rovend_log_t *forward_log;
  rovend_log_t log;  // hand this to the code to be sniffed
  uint32_t sniff_mask;
  char *text;
  size_t length;
} rovend_log_sniffer_t;

void rovend_log_sniffer_init(rovend_log_sniffer_t *sniffer, uint32_t sniff_mask, rovend_log_t *forward_log);
void rovend_log_sniffer_fini(rovend_log_sniffer_t *sniffer);
static inline rovend_log_t *rovend_log_sniffer_get_log(rovend_log_sniffer_t *sniffer) { return &sniffer->log; }
static inline const char *rovend_log_sniffer_get_buffer(rovend_log_sniffer_t *sniffer) { return sniffer->text; }
