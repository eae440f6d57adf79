#include "rovend/keys.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
  const char *name;
  size_t offset;
  size_t size;
  bool text;
};

#define BYTES(f) {#f, offsetof(rovend_keys_t, f), sizeof(rovend_keys_t::f), false}
const Entry kEntries[] = {
    BYTES(keys_a_ps4),           BYTES(keys_a_ps5),           BYTES(keys_b_ps4),
    BYTES(keys_b_ps5),           BYTES(ps4_keys_0),           BYTES(ps5_keys_0),
    BYTES(ps4_keys_1),           BYTES(ps5_keys_1),           BYTES(hmac_key_ps4_pre10),
    BYTES(hmac_key_ps4),         BYTES(hmac_key_ps5),         BYTES(pre10_mask_0),
    BYTES(pre10_mask_1),         BYTES(pre10_regist_key),     BYTES(off_pre10_ambassador),
    BYTES(off_pre10_bright),     BYTES(off_ps4_ambassador),   BYTES(off_ps4_bright),
    BYTES(off_ps5_ambassador),   BYTES(off_ps5_bright),       BYTES(off_aeropause_ps4),
    BYTES(off_aeropause_ps5),    BYTES(off_aeropause_psn_ps4), BYTES(off_aeropause_psn_ps5),
    BYTES(off_aeropause_pre10),  BYTES(off_from_aeropause_ps4), BYTES(off_from_aeropause_ps5),
    {"client_type", offsetof(rovend_keys_t, client_type), sizeof(rovend_keys_t::client_type), true},
    {"regist_lan_host", offsetof(rovend_keys_t, regist_lan_host), sizeof(rovend_keys_t::regist_lan_host), true},
};
#undef BYTES

rovend_keys_t g_keys;
bool g_loaded = false;
std::string g_problem;  // why the last load failed

// A load failure: logged and kept for rovend_keys_problem.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void keys_error(rovend_log_t *log, const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  g_problem = text;
  ROVEND_LOGE(log, "%s", text);
}

void wipe(void *p, size_t n) {
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  while (n--) *v++ = 0;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_dotted_ipv4(const std::string &s) {
  int parts = 0;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = i;
    int v = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 3) v = v * 10 + (s[j++] - '0');
    if (j == i || v > 255) return false;
    parts++;
    if (j == s.size()) break;
    if (s[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4;
}

}  // namespace

// `where` names the file ("<path> ") in the messages, or is empty.
static RovendErrorCode load_keys(const char *text, size_t size, rovend_log_t *log, const std::string &where) {
  rovend_keys_t *keys = new rovend_keys_t();
  const char *w = where.c_str();
  std::vector<bool> seen(sizeof(kEntries) / sizeof(kEntries[0]), false);
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  size_t pos = 0;
  int line_no = 0;
  while (pos < size && err == ROVEND_ERR_SUCCESS) {
    size_t end = pos;
    while (end < size && text[end] != '\n') end++;
    line_no++;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      wipe(line.data(), line.size());
      continue;
    }
    size_t name_end = line.find_first_of(" \t", first);
    size_t value_start = name_end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", name_end);
    if (value_start == std::string::npos) {
      keys_error(log, "Key file %sline %d has no value", w, line_no);
      err = ROVEND_ERR_INVALID_DATA;
      break;
    }
    std::string name = line.substr(first, name_end - first);
    size_t value_end = line.find_last_not_of(" \t") + 1;
    const char *value = line.data() + value_start;
    size_t value_len = value_end - value_start;
    size_t idx = 0;
    for (; idx < seen.size(); idx++)
      if (name == kEntries[idx].name) break;
    if (idx == seen.size()) {
      keys_error(log, "Key file %sline %d has an unknown entry", w, line_no);
      err = ROVEND_ERR_INVALID_DATA;
    } else if (seen[idx]) {
      keys_error(log, "Key file %sline %d has entry %s twice", w, line_no, kEntries[idx].name);
      err = ROVEND_ERR_INVALID_DATA;
    } else {
      const Entry &e = kEntries[idx];
      uint8_t *dst = reinterpret_cast<uint8_t *>(keys) + e.offset;
      if (e.text) {
        std::string v(value, value_len);
        bool ok = v.size() < e.size;
        if (ok && strcmp(e.name, "client_type") == 0) {
          ok = v.size() == 64;
          for (char c : v) ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        } else if (ok) {
          ok = is_dotted_ipv4(v);
        }
        if (ok) memcpy(dst, v.c_str(), v.size() + 1);
        wipe(v.data(), v.size());
        if (!ok) {
          keys_error(log, "Key file %sline %d: entry %s has an invalid value", w, line_no, e.name);
          err = ROVEND_ERR_INVALID_DATA;
        }
      } else {
        bool ok = value_len == e.size * 2;
        for (size_t i = 0; ok && i < e.size; i++) {
          int hi = hexval(value[2 * i]), lo = hexval(value[2 * i + 1]);
          ok = hi >= 0 && lo >= 0;
          if (ok) dst[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (!ok) {
          keys_error(log, "Key file %sline %d: entry %s must be %zu bytes of hexadecimal digits", w, line_no, e.name,
                     e.size);
          err = ROVEND_ERR_INVALID_DATA;
        }
      }
      seen[idx] = true;
    }
    wipe(line.data(), line.size());
  }
  for (size_t i = 0; err == ROVEND_ERR_SUCCESS && i < seen.size(); i++) {
    if (!seen[i]) {
      keys_error(log, "Key file %slacks entry %s", w, kEntries[i].name);
      err = ROVEND_ERR_INVALID_DATA;
    }
  }
  if (err == ROVEND_ERR_SUCCESS) {
    g_keys = *keys;
    g_loaded = true;
    g_problem.clear();
  }
  wipe(keys, sizeof(*keys));
  delete keys;
  return err;
}

RovendErrorCode rovend_keys_load_text(const char *text, size_t size, rovend_log_t *log) {
  return load_keys(text, size, log, std::string());
}

RovendErrorCode rovend_keys_load_file(const char *path, rovend_log_t *log) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    keys_error(log, "Failed to open key file %s: %s", path, strerror(errno));
    return ROVEND_ERR_UNKNOWN;
  }
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
  bool read_error = ferror(f) != 0;
  fclose(f);
  wipe(buf, sizeof(buf));
  if (read_error) {
    wipe(data.data(), data.size());
    keys_error(log, "Failed to read key file %s", path);
    return ROVEND_ERR_UNKNOWN;
  }
  RovendErrorCode err = load_keys(data.data(), data.size(), log, std::string(path) + " ");
  wipe(data.data(), data.size());
  return err;
}

const rovend_keys_t *rovend_keys(void) { return g_loaded ? &g_keys : nullptr; }

void rovend_keys_clear(void) {
  wipe(&g_keys, sizeof(g_keys));
  g_loaded = false;
  g_problem.clear();
}

const char *rovend_keys_problem(void) { return g_problem.c_str(); }
