#include "rovend/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

void rovend_log_init(rovend_log_t *log, uint32_t level_mask, rovend_log_cb cb, void *user) {
  log->level_mask = level_mask;
  log->cb = cb;
  log->user = user;
}

void rovend_log_set_level(rovend_log_t *log, uint32_t level_mask) { log->level_mask = level_mask; }

char rovend_log_level_char(uint32_t level) {
  switch (level) {
    case ROVEND_LOG_ERROR: return 'E';
    case ROVEND_LOG_WARNING: return 'W';
    case ROVEND_LOG_INFO: return 'I';
    case ROVEND_LOG_VERBOSE: return 'V';
    case ROVEND_LOG_DEBUG: return 'D';
    default: return '?';
  }
}

void rovend_log_cb_print(uint32_t level, const char *msg, void *user) {
  (void)user;
  char c = rovend_log_level_char(level);
  const char *color = nullptr;
  // Colour codes only for a terminal: a pipe or a file gets the bare lines.
  if (isatty(fileno(stdout))) {
    switch (level) {
      case ROVEND_LOG_ERROR: color = "31"; break;
      case ROVEND_LOG_WARNING: color = "33"; break;
      case ROVEND_LOG_DEBUG: color = "34"; break;
      default: break;
    }
  }
  if (color)
    printf("\x1b[38;5;%sm[%c] \x1b[0m%s\n", color, c, msg);
  else
    printf("[%c] %s\n", c, msg);
}

static void log_deliver(rovend_log_t *log, uint32_t level, const char *text) {
  if (!log || !log->cb)
    rovend_log_cb_print(level, text, log ? log->user : nullptr);
  else
    log->cb(level, text, log->user);
}

void rovend_log(rovend_log_t *log, uint32_t level, const char *fmt, ...) {
  if (log && !(log->level_mask & level)) return;

  char buf[256];
  va_list args;
  va_start(args, fmt);
  int len = vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  if (len < 0) return;

  if (static_cast<size_t>(len) >= sizeof(buf)) {
    char *heap = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    if (!heap) return;
    va_start(args, fmt);
    int len2 = vsnprintf(heap, static_cast<size_t>(len) + 1, fmt, args);
    va_end(args);
    if (len2 >= 0) log_deliver(log, level, heap);
    free(heap);
    return;
  }
  log_deliver(log, level, buf);
}

void rovend_log_hexdump(rovend_log_t *log, uint32_t level, const uint8_t *data, size_t size) {
  if (log && !(log->level_mask & level)) return;
  static const char hex[] = "0123456789abcdef";
  rovend_log(log, level, "offset 0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  0123456789abcdef");
  for (size_t off = 0; off < size; off += 16) {
    char hexpart[16 * 3 + 1];
    char textpart[16 + 1];
    for (size_t i = 0; i < 16; i++) {
      if (off + i < size) {
        uint8_t b = data[off + i];
        hexpart[i * 3] = hex[b >> 4];
        hexpart[i * 3 + 1] = hex[b & 0xf];
        hexpart[i * 3 + 2] = ' ';
        textpart[i] = (b >= 33 && b <= 126) ? static_cast<char>(b) : '.';
      } else {
        hexpart[i * 3] = hexpart[i * 3 + 1] = hexpart[i * 3 + 2] = ' ';
        textpart[i] = ' ';
      }
    }
    hexpart[48] = '\0';
    textpart[16] = '\0';
    rovend_log(log, level, "%6zx %s%s", off, hexpart, textpart);
  }
}

void rovend_log_hexdump_raw(rovend_log_t *log, uint32_t level, const uint8_t *data, size_t size) {
  if (log && !(log->level_mask & level)) return;
  static const char hex[] = "0123456789abcdef";
  char *s = static_cast<char *>(malloc(size * 2 + 1));
  if (!s) return;
  for (size_t i = 0; i < size; i++) {
    s[i * 2] = hex[data[i] >> 4];
    s[i * 2 + 1] = hex[data[i] & 0xf];
  }
  s[size * 2] = '\0';
  rovend_log(log, level, "%s", s);
  free(s);
}

static void log_sniffer_cb(uint32_t level, const char *msg, void *user) {
  rovend_log_sniffer_t *sniffer = static_cast<rovend_log_sniffer_t *>(user);
  size_t msg_len = strlen(msg);
  if ((level & sniffer->sniff_mask) && msg_len > 0) {
    bool first = sniffer->length == 0;
    // line break (if not first) + "[X] " + message + NUL
    size_t add = (first ? 0 : 1) + 4 + msg_len;
    char *grown = static_cast<char *>(realloc(sniffer->text, sniffer->length + add + 1));
    if (grown) {
      sniffer->text = grown;
      char *p = grown + sniffer->length;
      if (!first) *p++ = '\n';
      *p++ = '[';
      *p++ = rovend_log_level_char(level);
      *p++ = ']';
      *p++ = ' ';
      memcpy(p, msg, msg_len);
      p[msg_len] = '\0';
      sniffer->length += add;
    }
  }
  if (sniffer->forward_log) rovend_log(sniffer->forward_log, level, "%s", msg);
}

void rovend_log_sniffer_init(rovend_log_sniffer_t *sniffer, uint32_t sniff_mask, rovend_log_t *forward_log) {
  sniffer->forward_log = forward_log;
  rovend_log_init(&sniffer->log, ROVEND_LOG_ALL, log_sniffer_cb, sniffer);
  sniffer->sniff_mask = sniff_mask;
  sniffer->text = static_cast<char *>(malloc(1));
  if (sniffer->text) sniffer->text[0] = '\0';
  sniffer->length = 0;
}

void rovend_log_sniffer_fini(rovend_log_sniffer_t *sniffer) {
  free(sniffer->text);
  sniffer->text = nullptr;
  sniffer->length = 0;
}
