/*
 * Registers this client with a console and returns the keys the console hands out. Start copies
 * the caller's data and launches a thread, which builds a partly encrypted request, delivers it,
 * decrypts the answer with the same crypt state and reports one closing event through the
 * callback. On the local network a UDP search first finds the console and a TCP connection then
 * carries the request; with internet play, an RUDP session carries it instead. Stop signals a pipe
 * that the local waits watch, and fini joins the thread and releases the copies, so a successful
 * start must be followed by fini.
 */
#include "rovend/regist.h"

#include "rovend/base64.h"
#include "rovend/http.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "rovend/random.h"
#include "rovend/session.h"
#include "rovend/time.h"
#if defined(ROVEND_WITH_INTERNET_PLAY)
#include "rovend/holepunch.h"
#include "rovend/rudp.h"
#endif

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

// Holds the 480-byte leading block and the encrypted text, which leaves 1024 - 480 = 544 bytes for
// the text and its terminator.
#define REGIST_PAYLOAD_BUF_SIZE 1024
// Header and body of the answer share one buffer of this size, so a longer header leaves less room
// for the body.
#define REGIST_RESPONSE_BUF_SIZE 1500
#define REGIST_SEARCH_ANSWER_MAX 255

static void *regist_thread_func(void *user);

// The regist object must stay in place until fini, because the thread works on it directly. After
// an error no thread, pipe or string copy is left, so fini must not follow. The callback runs on
// the new thread.
RovendErrorCode rovend_regist_start(rovend_regist_t *regist, rovend_log_t *log, const rovend_regist_info_t *info,
                                    rovend_regist_cb cb, void *cb_user) {
  memset(regist, 0, sizeof(*regist));
  regist->log = log;
  regist->info = *info;
  // The struct copy above brought in the caller's pointers. They are cleared before the first exit
  // so that the cleanup at the end frees nothing but copies made here.
  regist->info.host = nullptr;
  regist->info.broadcast_console_addr = nullptr;
  regist->info.psn_online_id = nullptr;
  regist->cb = cb;
  regist->cb_user = cb_user;

#if !defined(ROVEND_WITH_INTERNET_PLAY)
  regist->info.holepunch_info = nullptr;  // the main program has no internet play
  regist->info.rudp = nullptr;
#else
  // The thread sends its request through rudp when hole punching data is given, so one without the
  // other is rejected before anything is allocated.
  if (info->holepunch_info && !info->rudp) return ROVEND_ERR_INVALID_DATA;
  if (info->holepunch_info) {
    // The order of the slots matters: the thread passes 0, 1 and 2 as psn_key, psn_iv_seed and
    // psn_data.
    memcpy(regist->psn_material[0], info->holepunch_info->data1, 16);
    memcpy(regist->psn_material[1], info->holepunch_info->data2, 16);
    memcpy(regist->psn_material[2], info->holepunch_info->custom_data1, 16);
    memcpy(regist->psn_host, info->holepunch_info->regist_local_ip, sizeof(regist->psn_host));
    // The fixed-size copy may fill the whole field, so the terminator is set by hand.
    regist->psn_host[sizeof(regist->psn_host) - 1] = '\0';
    regist->psn = true;
    regist->info.holepunch_info = nullptr;  // the caller's; the copy above is what the thread reads
  }
#endif
  // A host is optional only for the account route, which skips the search that would resolve it.
  if ((!info->host && !regist->psn) || (info->broadcast && !info->broadcast_console_addr)) {
    // A broadcast search is answered by whatever device replies; only the chosen console may get the request.
    if (info->broadcast && !info->broadcast_console_addr)
      ROVEND_LOGE(log, "Regist by broadcast needs the address of the chosen console");
    return ROVEND_ERR_INVALID_DATA;
  }
  // Set in advance because the strdup failures below jump straight to the cleanup and return this
  // value.
  RovendErrorCode err = ROVEND_ERR_MEMORY;
  if (info->host) {
    regist->info.host = strdup(info->host);
    if (!regist->info.host) goto fail;
  }
  if (info->broadcast_console_addr) {
    regist->info.broadcast_console_addr = strdup(info->broadcast_console_addr);
    if (!regist->info.broadcast_console_addr) goto fail;
  }
  if (info->psn_online_id) {
    regist->info.psn_online_id = strdup(info->psn_online_id);
    if (!regist->info.psn_online_id) goto fail;
  }
  // The pipe must exist before the thread does, since the thread waits on it.
  err = rovend_stop_pipe_init(&regist->stop_pipe);
  if (err != ROVEND_ERR_SUCCESS) goto fail;
  err = rovend_thread_create(&regist->thread, regist_thread_func, regist);
  if (err != ROVEND_ERR_SUCCESS) {
    // The shared cleanup frees only the strings, so the pipe is closed here.
    rovend_stop_pipe_fini(&regist->stop_pipe);
    goto fail;
  }
  rovend_thread_set_name(&regist->thread, "Rovend Regist");
  return ROVEND_ERR_SUCCESS;

fail:
  // Strings that were not copied yet are null, and freeing null does nothing.
  free(const_cast<char *>(regist->info.host));
  free(const_cast<char *>(regist->info.broadcast_console_addr));
  free(const_cast<char *>(regist->info.psn_online_id));
  regist->info.host = regist->info.broadcast_console_addr = regist->info.psn_online_id = nullptr;
  return err;
}

// This signals and returns without waiting. The thread notices at its next wait on the pipe and
// then reports the canceled event; fini is still needed afterwards.
void rovend_regist_stop(rovend_regist_t *regist) { rovend_stop_pipe_stop(&regist->stop_pipe); }

// The join comes first because the thread reads the strings and the pipe until it ends. Without an
// earlier stop, this waits until the registration finishes by itself. It must not be called from
// the callback, which runs on the thread being joined.
void rovend_regist_fini(rovend_regist_t *regist) {
  rovend_thread_join(&regist->thread, nullptr);
  rovend_stop_pipe_fini(&regist->stop_pipe);
  free(const_cast<char *>(regist->info.host));
  free(const_cast<char *>(regist->info.broadcast_console_addr));
  free(const_cast<char *>(regist->info.psn_online_id));
  regist->info.host = regist->info.broadcast_console_addr = regist->info.psn_online_id = nullptr;
}

// The first two groups are matched exactly; a target outside them gets the last path.
static const char *request_path(RovendTarget target) {
  if (target == ROVEND_TARGET_PS4_8 || target == ROVEND_TARGET_PS4_9) return "/sce/rp/regist";
  if (target == ROVEND_TARGET_PS5_UNKNOWN || target == ROVEND_TARGET_PS5_1) return "/sie/ps5/rp/sess/rgst";
  return "/sie/ps4/rp/sess/rgst";
}

// On entry buf_size is the capacity of buf, on success the length of the payload. The function
// also sets up crypt, which the caller must keep, because the console's answer is decrypted with
// it. The result is a 480-byte block in the clear followed by the encrypted text. After an error,
// buf may be partly written and buf_size is unchanged.
RovendErrorCode rovend_regist_request_payload_format(RovendTarget target, const uint8_t *ambassador, uint8_t *buf,
                                                     size_t *buf_size, rovend_rpcrypt_t *crypt,
                                                     const char *psn_online_id, const uint8_t *psn_account_id,
                                                     uint32_t pin, const uint8_t *psn_key,
                                                     const uint8_t *psn_iv_seed, const uint8_t *psn_data) {
  const size_t inner_start = 480;
  if (*buf_size < inner_start) return ROVEND_ERR_BUF_TOO_SMALL;
  // Fills the leading block; the pieces written further down replace parts of it at fixed offsets.
  memset(buf, 'A', inner_start);
  uint8_t aeropause[16];
  RovendErrorCode err;
  // The account route needs its three inputs together. If one is null, a target from PS4_10 on
  // falls through to the PIN branch.
  if (target >= ROVEND_TARGET_PS4_10 && psn_key && psn_iv_seed && psn_data) {
    err = rovend_rpcrypt_init_regist_psn(crypt, target, ambassador, 1, psn_data, psn_key, psn_iv_seed);
    if (err != ROVEND_ERR_SUCCESS) return err;
    err = rovend_rpcrypt_aeropause_psn(target, 8, aeropause, crypt->ambassador);
    if (err != ROVEND_ERR_SUCCESS) return err;
    // The halves go in swapped: the second 8 bytes land at 199 to 206 and the first 8 at 401 to
    // 408.
    memcpy(buf + 199, aeropause + 8, 8);
    memcpy(buf + 401, aeropause, 8);
  } else if (target >= ROVEND_TARGET_PS4_10) {
    err = rovend_rpcrypt_init_regist(crypt, target, ambassador, 1, pin);
    if (err != ROVEND_ERR_SUCCESS) return err;
    err = rovend_rpcrypt_aeropause(target, 8, aeropause, crypt->ambassador);
    if (err != ROVEND_ERR_SUCCESS) return err;
    memcpy(buf + 199, aeropause + 8, 8);
    memcpy(buf + 401, aeropause, 8);
  } else {
    err = rovend_rpcrypt_init_regist_ps4_pre10(crypt, ambassador, pin);
    if (err != ROVEND_ERR_SUCCESS) return err;
    err = rovend_rpcrypt_aeropause_ps4_pre10(aeropause, crypt->ambassador);
    if (err != ROVEND_ERR_SUCCESS) return err;
    // Older targets take the 16 bytes in one piece, at 284 to 299.
    memcpy(buf + 284, aeropause, 16);
  }

  char *inner = reinterpret_cast<char *>(buf + inner_start);
  size_t inner_cap = *buf_size - inner_start;
  int len;
  // The online ID is used only below PS4_10. Newer targets need the account ID even when an online
  // ID is given.
  if (target < ROVEND_TARGET_PS4_10 && psn_online_id) {
    len = snprintf(inner, inner_cap, "Client-Type: Windows\r\nNp-Online-Id: %s\r\n", psn_online_id);
  } else {
    if (!psn_account_id) return ROVEND_ERR_INVALID_DATA;
    const rovend_keys_t *keys = rovend_keys();
    // Only the newer targets read client_type from the keys, so older ones work without them.
    if (target >= ROVEND_TARGET_PS4_10 && !keys) return ROVEND_ERR_UNINITIALIZED;
    // 8 bytes become 12 base64 characters, 13 with the terminator, which fits.
    char account_b64[16];
    err = rovend_base64_encode(psn_account_id, 8, account_b64, sizeof(account_b64));
    if (err != ROVEND_ERR_SUCCESS) return err;
    len = snprintf(inner, inner_cap, "Client-Type: %s\r\nNp-AccountId: %s\r\n",
                   target >= ROVEND_TARGET_PS4_10 ? keys->client_type : "Windows", account_b64);
  }
  // snprintf returns the length the full text would have had, so a value equal to the capacity
  // already means that the text was cut.
  if (len < 0 || static_cast<size_t>(len) >= inner_cap) return ROVEND_ERR_BUF_TOO_SMALL;
  // Encrypts in place and keeps the length, so the payload size is 480 plus the text length. The
  // terminator is not sent.
  err = rovend_rpcrypt_encrypt(crypt, 0, buf + inner_start, buf + inner_start, static_cast<size_t>(len));
  if (err != ROVEND_ERR_SUCCESS) return err;
  *buf_size = inner_start + static_cast<size_t>(len);
  return ROVEND_ERR_SUCCESS;
}

// Returns the header length without the terminator, or -1 if the text doesn't fit. payload_size
// must be the final payload length, since it goes out as Content-Length.
static int regist_request_format(char *buf, size_t buf_size, RovendTarget target, const char *host,
                                 size_t payload_size) {
  int len = snprintf(buf, buf_size,
                     "POST %s HTTP/1.1\r\n HTTP/1.1\r\nHOST: %s\r\nUser-Agent: remoteplay Windows\r\n"
                     "Connection: close\r\nContent-Length: %llu\r\n",
                     request_path(target), host, static_cast<unsigned long long>(payload_size));
  if (len < 0 || static_cast<size_t>(len) >= buf_size) return -1;
  // Targets below PS4_9 get no version line.
  if (target >= ROVEND_TARGET_PS4_9) {
    const char *version = rovend_rp_version_string(target);
    if (!version) version = "1.0";  // 1000000 has no version text of its own; it is a PS5
    int l = snprintf(buf + len, buf_size - static_cast<size_t>(len), "RP-Version: %s\r\n", version);
    if (l < 0 || static_cast<size_t>(len + l) >= buf_size) return -1;
    len += l;
  }
  // The empty line ends the header; the payload follows it directly.
  int l = snprintf(buf + len, buf_size - static_cast<size_t>(len), "\r\n");
  if (l < 0 || static_cast<size_t>(len + l) >= buf_size) return -1;
  return len + l;
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes exactly size hex digit pairs; false for an odd length, too many digits or a non-hex character.
static bool parse_hex(const char *text, uint8_t *out, size_t max_bytes, size_t *out_size) {
  // max_bytes is an upper limit and not an exact length, so callers that need a fixed length
  // compare strlen first.
  size_t len = strlen(text);
  if (len % 2 || len / 2 > max_bytes) return false;
  for (size_t i = 0; i < len / 2; i++) {
    int hi = hexval(text[2 * i]), lo = hexval(text[2 * i + 1]);
    // The bytes before the bad character are already written, which is why callers clear their
    // field after a failure.
    if (hi < 0 || lo < 0) return false;
    // For example, "a1" gives 10 and 1, and 10 << 4 | 1 = 161.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out_size = len / 2;
  return true;
}

// A value that doesn't fit is replaced by an empty string and not cut short, and parsing goes on.
// A field of 32 bytes takes at most 31 characters.
static void copy_text(rovend_log_t *log, const char *key, const char *value, char *field, size_t field_size) {
  size_t len = strlen(value);
  if (len >= field_size) {
    ROVEND_LOGE(log, "Regist value for %s in response is too long", key);
    field[0] = '\0';
    return;
  }
  memcpy(field, value, len + 1);
}

// Fills host from the decrypted key and value lines. The registration key, the session key and the
// MAC address are required, while the text fields may be missing. If a key occurs twice, the last
// one counts, even when it is invalid and the earlier one was good. After an error, host may be
// partly filled.
static RovendErrorCode regist_parse_response_payload(rovend_regist_t *regist, rovend_registered_host_t *host,
                                                     char *buf, size_t buf_size) {
  rovend_http_header_t *headers = nullptr;
  if (rovend_http_header_parse(&headers, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to parse response payload HTTP header");
    return ROVEND_ERR_INVALID_DATA;
  }
  // The key names depend on the console family, so a PS4 name in an answer for a PS5 target ends
  // up in the unknown branch.
  const bool ps5 = rovend_target_is_ps5(regist->info.target);
  const char *mac_key = ps5 ? "PS5-Mac" : "PS4-Mac";
  const char *nickname_key = ps5 ? "PS5-Nickname" : "PS4-Nickname";
  const char *regist_key_key = ps5 ? "PS5-RegistKey" : "PS4-RegistKey";
  bool mac_found = false, regist_key_found = false, key_found = false;
  memset(host, 0, sizeof(*host));
  host->target = regist->info.target;

  for (rovend_http_header_t *h = headers; h; h = h->next) {
    if (strcmp(h->key, "AP-Ssid") == 0) {
      copy_text(regist->log, h->key, h->value, host->ap_ssid, sizeof(host->ap_ssid));
    } else if (strcmp(h->key, "AP-Bssid") == 0) {
      copy_text(regist->log, h->key, h->value, host->ap_bssid, sizeof(host->ap_bssid));
    } else if (strcmp(h->key, "AP-Key") == 0) {
      copy_text(regist->log, h->key, h->value, host->ap_key, sizeof(host->ap_key));
    } else if (strcmp(h->key, "AP-Name") == 0) {
      copy_text(regist->log, h->key, h->value, host->ap_name, sizeof(host->ap_name));
    } else if (strcmp(h->key, nickname_key) == 0) {
      copy_text(regist->log, h->key, h->value, host->server_nickname, sizeof(host->server_nickname));
    } else if (strcmp(h->key, mac_key) == 0) {
      size_t n = 0;
      // 12 hex digits are 6 bytes. The length test comes first because parse_hex would also accept
      // a shorter text.
      if (strlen(h->value) == 12 && parse_hex(h->value, host->server_mac, sizeof(host->server_mac), &n)) {
        mac_found = true;
      } else {
        ROVEND_LOGE(regist->log, "Regist received invalid MAC Address in response");
        memset(host->server_mac, 0, sizeof(host->server_mac));
        mac_found = false;
      }
    } else if (strcmp(h->key, regist_key_key) == 0) {
      size_t n = 0;
      // The value may be shorter than the field, so the rest must be zero.
      memset(host->rp_regist_key, 0, sizeof(host->rp_regist_key));
      if (parse_hex(h->value, reinterpret_cast<uint8_t *>(host->rp_regist_key), sizeof(host->rp_regist_key), &n)) {
        regist_key_found = true;
      } else {
        ROVEND_LOGE(regist->log, "Regist received invalid RegistKey in response");
        memset(host->rp_regist_key, 0, sizeof(host->rp_regist_key));
        regist_key_found = false;
      }
    } else if (strcmp(h->key, "RP-KeyType") == 0) {
      host->rp_key_type = static_cast<uint32_t>(rovend_http_parse_number(h->value));
    } else if (strcmp(h->key, "RP-Key") == 0) {
      size_t n = 0;
      // 32 hex digits make a 16-byte key; a shorter value would leave the key incomplete.
      if (strlen(h->value) == 32 && parse_hex(h->value, host->rp_key, sizeof(host->rp_key), &n)) {
        key_found = true;
      } else {
        ROVEND_LOGE(regist->log, "Regist received invalid key in response");
        memset(host->rp_key, 0, sizeof(host->rp_key));
        key_found = false;
      }
    } else if (strcmp(h->key, "RP-SupportCmd") == 0) {
      ROVEND_LOGI(regist->log, "RP-Support Cmd: %u", static_cast<unsigned>(rovend_http_parse_number(h->value)));
    } else {
      ROVEND_LOGI(regist->log, "Regist received unknown key %s in response payload", h->key);
    }
  }
  // The list is released before the checks, which need only the three flags.
  rovend_http_header_free(headers);

  if (!regist_key_found) {
    ROVEND_LOGE(regist->log, "Regist response is missing RegistKey (or it was invalid)");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if (!key_found) {
    ROVEND_LOGE(regist->log, "Regist response is missing key (or it was invalid)");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if (!mac_found) {
    ROVEND_LOGE(regist->log, "Regist response is missing MAC Adress (or it was invalid)");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  return ROVEND_ERR_SUCCESS;
}

// host is null for the failed and canceled events. On success it points to the thread's local
// copy, which is cleared after the callback, so the receiver must copy what it wants to keep.
static void regist_report(rovend_regist_t *regist, RovendRegistEventType type, rovend_registered_host_t *host) {
  rovend_regist_event_t event = {};
  event.type = type;
  event.registered_host = host;
  if (regist->cb) regist->cb(&event, regist->cb_user);
}

// Socket calls take the length of the actual address type, not that of the larger storage struct.
static socklen_t sockaddr_size(const struct sockaddr_storage *addr) {
  return addr->ss_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
}

static const void *sockaddr_ip(const struct sockaddr_storage *addr) {
  if (addr->ss_family == AF_INET6) return &reinterpret_cast<const struct sockaddr_in6 *>(addr)->sin6_addr;
  return &reinterpret_cast<const struct sockaddr_in *>(addr)->sin_addr;
}

// One address of the search: a UDP socket on it with the session port, bound for broadcast or connected to it.
// Returns ROVEND_INVALID_SOCKET when this address cannot be used (the caller tries the next one).
static rovend_socket_t regist_search_socket(rovend_regist_t *regist, const rovend_net_config_t *cfg,
                                            const struct addrinfo *ai, struct sockaddr_storage *send_addr) {
  // A copy is needed because the resolver's list is freed before the address is used for sending.
  memset(send_addr, 0, sizeof(*send_addr));
  memcpy(send_addr, ai->ai_addr, ai->ai_addrlen);
  // The host was resolved without a service name, so the address carries no port until it is set
  // here.
  if (send_addr->ss_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(send_addr)->sin_port = htons(cfg->session_port);
  else
    reinterpret_cast<struct sockaddr_in6 *>(send_addr)->sin6_port = htons(cfg->session_port);
  rovend_socket_t sock = socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (sock < 0) {
    ROVEND_LOGE(regist->log, "Regist failed to create socket for search");
    return ROVEND_INVALID_SOCKET;
  }
  // A broadcast socket stays unconnected, because the answer comes from a different address than
  // the one sent to, and it is bound to the session port on all local interfaces. Otherwise the
  // socket is connected, so the system delivers only packets from that peer.
  if (regist->info.broadcast) {
    int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
      ROVEND_LOGE(regist->log, "Regist failed to setsockopt SO_BROADCAST, error %u", static_cast<unsigned>(errno));
      rovend_socket_close(sock);
      return ROVEND_INVALID_SOCKET;
    }
    struct sockaddr_storage any = {};
    any.ss_family = send_addr->ss_family;
    if (any.ss_family == AF_INET) {
      reinterpret_cast<struct sockaddr_in *>(&any)->sin_addr.s_addr = htonl(INADDR_ANY);
      reinterpret_cast<struct sockaddr_in *>(&any)->sin_port = htons(cfg->session_port);
    } else {
      reinterpret_cast<struct sockaddr_in6 *>(&any)->sin6_addr = in6addr_any;
      reinterpret_cast<struct sockaddr_in6 *>(&any)->sin6_port = htons(cfg->session_port);
    }
    if (bind(sock, reinterpret_cast<struct sockaddr *>(&any), sockaddr_size(&any)) < 0) {
      ROVEND_LOGE(regist->log, "Regist failed to bind socket, trying next address...");
      rovend_socket_close(sock);
      return ROVEND_INVALID_SOCKET;
    }
  } else if (connect(sock, reinterpret_cast<const struct sockaddr *>(send_addr), ai->ai_addrlen) < 0) {
    ROVEND_LOGE(regist->log, "Regist connect failed, error %u. Trying next address...", static_cast<unsigned>(errno));
    rovend_socket_close(sock);
    return ROVEND_INVALID_SOCKET;
  }
  return sock;
}

// The search socket: the console's host name resolved, and the first of its addresses that takes a socket.
static RovendErrorCode regist_search_open(rovend_regist_t *regist, const rovend_net_config_t *cfg,
                                          rovend_socket_t *sock, struct sockaddr_storage *send_addr) {
  struct addrinfo hints = {};
  // A colon can only come from an IPv6 address, so host names are resolved to IPv4.
  hints.ai_family = strchr(regist->info.host, ':') ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(regist->info.host, nullptr, &hints, &res) != 0) {
    ROVEND_LOGE(regist->log, "Regist failed to getaddrinfo on %s", regist->info.host);
    return ROVEND_ERR_NETWORK;
  }
  ROVEND_LOGI(regist->log, "Regist starting search");

  *sock = ROVEND_INVALID_SOCKET;
  for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
    // The size test protects the copy into send_addr; other address families would have no port
    // field to fill.
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(*send_addr)) continue;
    *sock = regist_search_socket(regist, cfg, ai, send_addr);
    if (*sock != ROVEND_INVALID_SOCKET) break;
  }
  // The chosen address is already in send_addr, so the list can go on success and on failure.
  freeaddrinfo(res);
  if (*sock == ROVEND_INVALID_SOCKET) {
    ROVEND_LOGE(regist->log, "Regist connect failed: tried all addresses");
    ROVEND_LOGE(regist->log, "Regist eventually failed to connect for search");
    ROVEND_LOGE(regist->log, "Regist search failed");
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}

// Waits for the console's "RES2"/"RES3" answer until the registration time-out; with broadcast, only the chosen
// console's answer counts. The answering address is left in console_addr.
static RovendErrorCode regist_search_wait_answer(rovend_regist_t *regist, const rovend_net_config_t *cfg,
                                                 rovend_socket_t sock, bool ps5,
                                                 struct sockaddr_storage *console_addr) {
  const char *answer_prefix = ps5 ? "RES3" : "RES2";
  // One deadline covers the whole wait, so unrelated packets can't prolong it. With a limit of
  // 3000 ms and 1200 ms gone, the next wait gets 1800 ms.
  uint64_t deadline = rovend_time_now_monotonic_ms() + cfg->regist_timeout_ms;
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  for (;;) {
    uint64_t now = rovend_time_now_monotonic_ms();
    err = rovend_stop_pipe_select_single(&regist->stop_pipe, sock, false, deadline > now ? deadline - now : 0);
    if (err == ROVEND_ERR_CANCELED) break;
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(regist->log, "Regist timed out waiting for search response");
      break;
    }
    if (err != ROVEND_ERR_SUCCESS) break;
    uint8_t buf[REGIST_SEARCH_ANSWER_MAX];
    // recvfrom overwrites the length, so it is set again for each packet. The address is
    // overwritten too, and is therefore meaningful to the caller only after success.
    socklen_t addr_len = sizeof(*console_addr);
    ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, reinterpret_cast<struct sockaddr *>(console_addr), &addr_len);
    if (n < 0) {
      int e = errno;
      ROVEND_LOGE(regist->log, "Regist failed to receive search response: %d", e);
      // On a connected UDP socket, a port that nobody listens on is reported as a refused
      // connection by a later receive.
      if (e == ECONNREFUSED || e == ECONNRESET)
        ROVEND_LOGE(regist->log, "The console refused the registration search, keep its Link Device (PS5) or Add "
                                 "Device (PS4) screen with the code open while registering");
      err = ROVEND_ERR_NETWORK;
      break;
    }
    if (n == 0) {
      ROVEND_LOGE(regist->log, "Regist failed to receive search response");
      err = ROVEND_ERR_NETWORK;
      break;
    }
    ROVEND_LOGV(regist->log, "Regist received packet: %zd >= %zu", n, static_cast<size_t>(4));
    rovend_log_hexdump(regist->log, ROVEND_LOG_VERBOSE, buf, static_cast<size_t>(n));
    // Short or unrelated packets are skipped and the wait goes on; they don't end the search.
    if (n < 4 || memcmp(buf, answer_prefix, 4) != 0) continue;
    char addr_text[INET6_ADDRSTRLEN] = "";
    inet_ntop(console_addr->ss_family, sockaddr_ip(console_addr), addr_text, sizeof(addr_text));
    // This compares text, so the configured address must be written as inet_ntop prints it, for
    // IPv6 in the short lower-case form.
    if (regist->info.broadcast && strcmp(addr_text, regist->info.broadcast_console_addr) != 0) {
      // Only the console the user chose gets the registration request.
      ROVEND_LOGW(regist->log, "Regist ignored search response from %s, which is not the chosen console", addr_text);
      continue;
    }
    ROVEND_LOGI(regist->log, "Regist received search response from %s", addr_text);
    err = ROVEND_ERR_SUCCESS;
    break;
  }
  return err;
}

// Search: finds the console by "SRC2"/"SRC3" and returns the address that answered (with its port).
static RovendErrorCode regist_search(rovend_regist_t *regist, struct sockaddr_storage *console_addr) {
  const rovend_net_config_t *cfg = rovend_net_config();
  const bool ps5 = rovend_target_is_ps5(regist->info.target);
  rovend_socket_t sock = ROVEND_INVALID_SOCKET;
  struct sockaddr_storage send_addr;
  RovendErrorCode err = regist_search_open(regist, cfg, &sock, &send_addr);
  if (err != ROVEND_ERR_SUCCESS) return err;

  ROVEND_LOGI(regist->log, "Regist sending search packet");
  const char *search = ps5 ? "SRC3" : "SRC2";
  // The 5 bytes are the four letters and the terminating zero. The broadcast socket has no peer
  // and needs the address with each send, while the connected one must have been given it already.
  ssize_t sent = regist->info.broadcast ? sendto(sock, search, 5, 0, reinterpret_cast<struct sockaddr *>(&send_addr),
                                                 sockaddr_size(&send_addr))
                                        : send(sock, search, 5, 0);
  if (sent < 0) {
    ROVEND_LOGE(regist->log, "Regist failed to send search: %d", errno);
    rovend_socket_close(sock);
    return ROVEND_ERR_NETWORK;
  }

  // The search socket is done after this wait; the request opens its own TCP socket to the address
  // found.
  err = regist_search_wait_answer(regist, cfg, sock, ps5, console_addr);
  rovend_socket_close(sock);
  return err;
}

// received and total both count from the start of buf, including the header. The caller must have
// checked that total fits the buffer.
static RovendErrorCode regist_recv_content(rovend_regist_t *regist, rovend_socket_t sock, char *buf, size_t *received,
                                           size_t total) {
  uint64_t deadline = rovend_time_now_monotonic_ms() + rovend_net_config()->regist_timeout_ms;
  while (*received < total) {
    uint64_t now = rovend_time_now_monotonic_ms();
    RovendErrorCode err =
        rovend_stop_pipe_select_single(&regist->stop_pipe, sock, false, deadline > now ? deadline - now : 0);
    if (err == ROVEND_ERR_CANCELED) return err;
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(regist->log, "Regist timed out receiving response content");
      return err;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(regist->log, "Regist failed to receive response content");
      return ROVEND_ERR_NETWORK;
    }
    ssize_t n = recv(sock, buf + *received, total - *received, 0);
    // The socket is non-blocking and may have nothing to read despite the wake-up. Trying again
    // keeps the same deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // A return of 0 means that the console closed the connection before the announced length had
    // arrived.
    if (n <= 0) {
      ROVEND_LOGE(regist->log, "Regist failed to receive response content");
      return ROVEND_ERR_NETWORK;
    }
    *received += static_cast<size_t>(n);
  }
  return ROVEND_ERR_SUCCESS;
}

// The answer's header and encrypted body in buf (header_size and received as the receive gave them); more body bytes
// are read from sock when one is given. Fills host from the decrypted body.
static RovendErrorCode regist_read_response(rovend_regist_t *regist, rovend_socket_t sock, char *buf, size_t buf_size,
                                            size_t header_size, size_t received, rovend_rpcrypt_t *crypt,
                                            rovend_registered_host_t *host) {
  ROVEND_LOGV(regist->log, "Regist response HTTP header:");
  rovend_log_hexdump(regist->log, ROVEND_LOG_VERBOSE, reinterpret_cast<const uint8_t *>(buf), header_size);

  rovend_http_response_t response;
  // Only the header part is parsed here; the bytes after it are still encrypted.
  if (rovend_http_response_parse(&response, buf, header_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to pare response HTTP header");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if (response.code != 200) {
    ROVEND_LOGE(regist->log, "Regist received HTTP code %d", response.code);
    const char *reason_text = rovend_http_header_find(response.headers, "RP-Application-Reason");
    if (reason_text) {
      // The reason is sent as hexadecimal text, so "1f" is read as 31.
      uint32_t reason = static_cast<uint32_t>(strtoul(reason_text, nullptr, 16));
      ROVEND_LOGE(regist->log, "Reported Application Reason: %#x (%s)", reason,
                  rovend_rp_application_reason_string(reason));
    }
    rovend_http_response_fini(&response);
    return ROVEND_ERR_HTTP_NONOK;
  }
  unsigned long long content_length =
      rovend_http_parse_number(rovend_http_header_find(response.headers, "Content-Length"));
  // The length has been read out, so the parsed response can be released before the checks that
  // may return.
  rovend_http_response_fini(&response);
  if (content_length == 0) {
    ROVEND_LOGE(regist->log, "Regist response does not contain or contains invalid Content-Length");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  // Written as a subtraction so that a huge announced length can't overflow a sum. With a header
  // of 200 bytes in a buffer of 1500, the body may have up to 1300.
  if (content_length > buf_size - header_size) {
    ROVEND_LOGE(regist->log, "Regist response content too big");
    return ROVEND_ERR_BUF_TOO_SMALL;
  }
  size_t total = header_size + static_cast<size_t>(content_length);
  // Part of the body often arrives together with the header. With a header of 200, a length of 300
  // and 350 bytes received, 150 are still to come.
  if (received < total) {
    if (sock == ROVEND_INVALID_SOCKET) {  // over RUDP the answer is one message: nothing more comes
      ROVEND_LOGE(regist->log, "Regist response content incomplete");
      return ROVEND_ERR_INVALID_RESPONSE;
    }
    RovendErrorCode err = regist_recv_content(regist, sock, buf, &received, total);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }

  // The decrypted payload holds the console's keys: it is not logged.
  uint8_t *content = reinterpret_cast<uint8_t *>(buf + header_size);
  // Decrypts in place with the state that the request payload set up, again at counter 0. With a
  // different crypt the text would not parse.
  RovendErrorCode err = rovend_rpcrypt_decrypt(crypt, 0, content, content, static_cast<size_t>(content_length));
  if (err == ROVEND_ERR_SUCCESS)
    err = regist_parse_response_payload(regist, host, reinterpret_cast<char *>(content),
                                        static_cast<size_t>(content_length));
  // host holds its own copies by now, so the buffer with the decrypted keys is cleared whether
  // parsing worked or not.
  memset(buf, 0, buf_size);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to parse response payload");
    return err;
  }
  ROVEND_LOGI(regist->log, "Regist successfully received response");
  return ROVEND_ERR_SUCCESS;
}

// Request and answer over TCP to the console that answered the search.
static RovendErrorCode regist_request(rovend_regist_t *regist, const struct sockaddr_storage *console_addr,
                                      const char *header, size_t header_len, const uint8_t *payload,
                                      size_t payload_size, rovend_rpcrypt_t *crypt,
                                      rovend_registered_host_t *host) {
  const rovend_net_config_t *cfg = rovend_net_config();
  // With no socket given, this is a pause that stop can cut short. Running into the time-out is
  // the normal outcome, so only cancellation ends the request here.
  RovendErrorCode err = rovend_stop_pipe_select_single(&regist->stop_pipe, ROVEND_INVALID_SOCKET, false,
                                                       cfg->regist_pause_ms);
  if (err == ROVEND_ERR_CANCELED) return err;

  // The address family follows the answer, since the same address, including the port it came
  // from, is used for the TCP connection.
  rovend_socket_t sock = socket(console_addr->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    ROVEND_LOGE(regist->log, "Regist connect failed: %u", static_cast<unsigned>(errno));
    ROVEND_LOGE(regist->log, "Regist eventually failed to connect for request");
    return ROVEND_ERR_NETWORK;
  }
  // Must happen before connecting: a blocking connect would hold the thread where the stop pipe
  // can't reach it.
  if (rovend_socket_set_nonblock(sock, true) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to set request socket non-blocking: %s", strerror(errno));
    ROVEND_LOGE(regist->log, "Regist eventually failed to connect for request");
    rovend_socket_close(sock);
    return ROVEND_ERR_NETWORK;
  }
  err = rovend_stop_pipe_connect(&regist->stop_pipe, sock, reinterpret_cast<const struct sockaddr *>(console_addr),
                                 sockaddr_size(console_addr), cfg->regist_timeout_ms);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED) {
      ROVEND_LOGI(regist->log, "Regist canceled while connecting request socket");
    } else {
      ROVEND_LOGE(regist->log, "Regist connect failed: %u", static_cast<unsigned>(err));
      ROVEND_LOGE(regist->log, "Regist eventually failed to connect for request");
    }
    rovend_socket_close(sock);
    return err;
  }
  ROVEND_LOGI(regist->log, "Regist connected to %s, sending request", regist->info.host);

  // Header and payload go out as two sends; on the stream they form one request, joined by the
  // Content-Length.
  err = rovend_stop_pipe_send_all(&regist->stop_pipe, sock, header, header_len, cfg->regist_timeout_ms);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED)
      ROVEND_LOGI(regist->log, "Regist canceled while sending request header");
    else
      ROVEND_LOGE(regist->log, "Regist failed to send request header: %u", static_cast<unsigned>(err));
    rovend_socket_close(sock);
    return err;
  }
  err = rovend_stop_pipe_send_all(&regist->stop_pipe, sock, payload, payload_size, cfg->regist_timeout_ms);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED)
      ROVEND_LOGI(regist->log, "Regist canceled while sending payload");
    else
      ROVEND_LOGE(regist->log, "Regist failed to send payload: %u", static_cast<unsigned>(err));
    rovend_socket_close(sock);
    return err;
  }

  ROVEND_LOGI(regist->log, "Regist waiting for response");
  char buf[REGIST_RESPONSE_BUF_SIZE];
  size_t header_size = 0, received = 0;
  // The read may run past the end of the header, so received can be larger than header_size.
  err = rovend_recv_http_header(sock, buf, sizeof(buf), &header_size, &received, &regist->stop_pipe,
                                cfg->regist_timeout_ms);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err != ROVEND_ERR_CANCELED) ROVEND_LOGE(regist->log, "Regist failed to receive response HTTP header");
    rovend_socket_close(sock);
    return err;
  }
  // The socket goes along so that missing body bytes can still be read. It is closed here for
  // every outcome.
  err = regist_read_response(regist, sock, buf, sizeof(buf), header_size, received, crypt, host);
  rovend_socket_close(sock);
  return err;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Request and answer over the account service: the RUDP handshake, header and payload in one session message, then
// the finishing exchange (whose failure only warns).
static RovendErrorCode regist_request_psn(rovend_regist_t *regist, const char *header, size_t header_len,
                                          const uint8_t *payload, size_t payload_size, rovend_rpcrypt_t *crypt,
                                          rovend_registered_host_t *host) {
  rovend_rudp_t *rudp = regist->info.rudp;
  ROVEND_LOGI(regist->log, "REGIST - Starting RUDP session");
  uint16_t remote_counter = 0;
  // The handshake fills remote_counter, which the following exchanges carry on with, so their
  // order must not change.
  RovendErrorCode err = rovend_rudp_handshake(rudp, regist->log, &remote_counter, "REGIST");
  if (err != ROVEND_ERR_SUCCESS) return err;

  // Sized for the thread's largest header and payload, 256 + 1024 = 1280 bytes. They are joined
  // because this route sends them as one message.
  char request[REGIST_PAYLOAD_BUF_SIZE + 256];
  if (header_len + payload_size > sizeof(request)) return ROVEND_ERR_BUF_TOO_SMALL;
  memcpy(request, header, header_len);
  memcpy(request + header_len, payload, payload_size);
  char buf[REGIST_RESPONSE_BUF_SIZE];
  size_t header_size = 0, received = 0;
  err = rovend_send_recv_http_header_psn(rudp, regist->log, &remote_counter, request, header_len + payload_size, buf,
                                         sizeof(buf), &header_size, &received);
  memset(request, 0, sizeof(request));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to receive response HTTP header");
    return err;
  }
  // The answer is already in buf, so the result of closing the session doesn't affect the
  // registration.
  rovend_rudp_finish(rudp, regist->log, remote_counter, "REGIST - Failed to finish rudp, continuing...");
  // Without a socket there is nothing to read further from, so a body shorter than announced is an
  // error.
  return regist_read_response(regist, ROVEND_INVALID_SOCKET, buf, sizeof(buf), header_size, received, crypt, host);
}
#endif

// Each way out reports one event, success, failed or canceled, and this is the thread's last word
// to the caller. The encrypted payload is built first, because formatting it sets up crypt and
// gives the length for the header.
static void *regist_thread_func(void *user) {
  rovend_regist_t *regist = static_cast<rovend_regist_t *>(user);
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_REGIST);
  const rovend_regist_info_t *info = &regist->info;

  // Declared up front because C++ doesn't allow the goto statements below to jump past an
  // initialisation.
  uint8_t ambassador[16];
  uint8_t payload[REGIST_PAYLOAD_BUF_SIZE];
  size_t payload_size = sizeof(payload);
  rovend_rpcrypt_t crypt;
  char header[256];
  int header_len;
  struct sockaddr_storage console_addr;
  rovend_registered_host_t host;
  RovendErrorCode err;

  if (rovend_random_bytes_crypt(ambassador, sizeof(ambassador)) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to generate random ambassador");
    goto fail;
  }
  // The material is passed as null outside the account route, which makes the formatter choose the
  // PIN branch.
  if (rovend_regist_request_payload_format(info->target, ambassador, payload, &payload_size, &crypt,
                                           info->psn_online_id, info->psn_account_id, info->pin,
                                           regist->psn ? regist->psn_material[0] : nullptr,
                                           regist->psn ? regist->psn_material[1] : nullptr,
                                           regist->psn ? regist->psn_material[2] : nullptr) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist failed to format payload");
    goto fail;
  }
  // The key table supplies the host name for the local route, so without it the result is -1 and
  // the registration fails.
  header_len = rovend_keys() ? regist_request_format(header, sizeof(header), info->target,
                                                     regist->psn ? regist->psn_host : rovend_keys()->regist_lan_host,
                                                     payload_size)
                             : -1;
  if (header_len < 0) {
    ROVEND_LOGE(regist->log, "Regist failed to format request");
    goto fail;
  }
  ROVEND_LOGV(regist->log, "Regist formatted request header:");
  rovend_log_hexdump(regist->log, ROVEND_LOG_VERBOSE, reinterpret_cast<const uint8_t *>(header),
                     static_cast<size_t>(header_len));

#if defined(ROVEND_WITH_INTERNET_PLAY)
  // Without internet play this test is compiled out, and the block below runs unconditionally.
  if (regist->psn) {
    err = regist_request_psn(regist, header, static_cast<size_t>(header_len), payload, payload_size, &crypt, &host);
  } else
#endif
  {
    err = regist_search(regist, &console_addr);
    // Cancellation is kept apart from failure, so that stopping by choice reaches the callback as
    // its own event.
    if (err == ROVEND_ERR_CANCELED) goto canceled;
    if (err != ROVEND_ERR_SUCCESS) goto fail;
    err = regist_request(regist, &console_addr, header, static_cast<size_t>(header_len), payload, payload_size,
                         &crypt, &host);
  }
  if (err == ROVEND_ERR_CANCELED) goto canceled;
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(regist->log, "Regist eventually failed");
    goto fail;
  }
  // The console doesn't send this value. It is set after parsing, because the parser clears host
  // first.
  host.console_pin = info->console_pin;
  regist_report(regist, ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS, &host);
  // Must come after the report, since the event points to this very struct.
  memset(&host, 0, sizeof(host));
  memset(&crypt, 0, sizeof(crypt));
  return nullptr;

fail:
  // The failed event carries no host, even if the answer had been read in part.
  memset(&crypt, 0, sizeof(crypt));
  regist_report(regist, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED, nullptr);
  return nullptr;
canceled:
  memset(&crypt, 0, sizeof(crypt));
  ROVEND_LOGI(regist->log, "Regist canceled");
  regist_report(regist, ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED, nullptr);
  return nullptr;
}
