/*
 * Asks the console for a session and stores the nonce that a granted request brings back. The
 * entry function connects, sends one HTTP request with the registration key, receives the answer's
 * header and parses it, or does the same over RUDP when the session has such a connection. It
 * works with the session's state mutex held and lets it go during the blocking exchanges, so that
 * a stop can get in. A failure returns an error code and usually leaves its cause in quit_reason,
 * while a version mismatch can name the console's target for another attempt.
 */
#include "rovend/base64.h"
#include "rovend/http.h"
#include "rovend/netconfig.h"
#include "rovend/session.h"
#if defined(ROVEND_WITH_INTERNET_PLAY)
#include "rovend/rudp.h"
#endif

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The counterpart of rovend_rp_version_parse. A target outside the four cases, the unknown ones
// included, yields null, so a caller has to test the result before it goes into the request or a
// strcmp.
const char *rovend_rp_version_string(RovendTarget target) {
  switch (target) {
    case ROVEND_TARGET_PS4_8: return "8.0";
    case ROVEND_TARGET_PS4_9: return "9.0";
    case ROVEND_TARGET_PS4_10: return "10.0";
    case ROVEND_TARGET_PS5_1: return "1.0";
    default: return nullptr;
  }
}

// Only an exact match counts: "10.0" is known, "10" is not. The console family matters too: "1.0"
// is a known version with is_ps5 set and the unknown PS4 target without it. text must not be null,
// as strcmp reads it.
RovendTarget rovend_rp_version_parse(const char *text, bool is_ps5) {
  if (is_ps5) return strcmp(text, "1.0") == 0 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS5_UNKNOWN;
  if (strcmp(text, "8.0") == 0) return ROVEND_TARGET_PS4_8;
  if (strcmp(text, "9.0") == 0) return ROVEND_TARGET_PS4_9;
  if (strcmp(text, "10.0") == 0) return ROVEND_TARGET_PS4_10;
  return ROVEND_TARGET_PS4_UNKNOWN;
}

// The console sends these as hexadecimal text in RP-Application-Reason. They lie above 0x7fffffff,
// hence the fixed uint32_t type.
enum : uint32_t {
  RP_APPLICATION_REASON_REGIST_FAILED = 0x80108b09,
  RP_APPLICATION_REASON_INVALID_PSN_ID = 0x80108b02,
  RP_APPLICATION_REASON_IN_USE = 0x80108b10,
  RP_APPLICATION_REASON_CRASH = 0x80108b15,
  RP_APPLICATION_REASON_RP_VERSION = 0x80108b11,
  RP_APPLICATION_REASON_UNKNOWN = 0x80108bff,
};

const char *rovend_rp_application_reason_string(uint32_t reason) {
  switch (reason) {
    case RP_APPLICATION_REASON_INVALID_PSN_ID: return "Invalid PSN ID";
    case RP_APPLICATION_REASON_REGIST_FAILED: return "Regist failed, probably invalid PIN";
    case RP_APPLICATION_REASON_IN_USE: return "Remote is already in use";
    case RP_APPLICATION_REASON_RP_VERSION: return "RP-Version mismatch";
    case RP_APPLICATION_REASON_CRASH: return "Remote Play on Console crashed";
    default: return "unknown";
  }
}

// The first two targets share one path and the PS5 family has its own. Whatever remains, such as
// ROVEND_TARGET_PS4_10, gets the last path.
static const char *session_request_path(RovendTarget target) {
  if (target == ROVEND_TARGET_PS4_8 || target == ROVEND_TARGET_PS4_9) return "/sce/rp/session";
  if (rovend_target_is_ps5(target)) return "/sie/ps5/rp/sess/init";
  return "/sie/ps4/rp/sess/init";
}

// Writes two digits for each key byte and stops at the first zero byte or after 16, so a shorter
// key gives a shorter text. Sixteen bytes make 32 digits plus the NUL, the 33 of out.
static void regist_key_hex(const char *key, char out[33]) {
  static const char digits[] = "0123456789abcdef";
  size_t n = 0;
  for (size_t i = 0; i < 16 && key[i]; i++) {
    // A plain char may be signed, and 0xa5 as a negative value would shift to a negative index. As
    // 165 it gives digits[10] and digits[5], the text "a5".
    uint8_t b = static_cast<uint8_t>(key[i]);
    out[n++] = digits[b >> 4];
    out[n++] = digits[b & 0xf];
  }
  out[n] = '\0';
}

// The port sits in a different structure for each family. Anything but AF_INET is treated as IPv6,
// so the caller must have filtered out other families.
static void set_port(struct sockaddr *addr, uint16_t port) {
  if (addr->sa_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(addr)->sin_port = htons(port);
  else
    reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_port = htons(port);
}

// A connection to the console's session port, trying each address in turn (the state mutex is let go while one
// connects); ROVEND_INVALID_SOCKET when none answered or the session stopped, with the quit reason set.
static rovend_socket_t connect_session_socket(rovend_session_t *session, const rovend_net_config_t *cfg,
                                              uint16_t port) {
  rovend_socket_t sock = ROVEND_INVALID_SOCKET;
  for (struct addrinfo *ai = session->addrinfos; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    struct sockaddr_storage addr;
    if (ai->ai_addrlen > sizeof(addr)) continue;
    // The port goes into a copy, so the resolved list keeps its entries unchanged, including the
    // one that addrinfo_selected will point to.
    memcpy(&addr, ai->ai_addr, ai->ai_addrlen);
    set_port(reinterpret_cast<struct sockaddr *>(&addr), port);

    // The numeric address replaces session->hostname at each attempt. After a successful connect
    // it therefore names the address in use, which send_session_request puts into the Host line. A
    // failure here costs the name, not the attempt.
    int gai = getnameinfo(reinterpret_cast<struct sockaddr *>(&addr), ai->ai_addrlen, session->hostname,
                          sizeof(session->hostname), nullptr, 0, NI_NUMERICHOST);
    if (gai != 0) {
      ROVEND_LOGE(session->log, "getnameinfo failed with %s, filling the hostname with fallback", gai_strerror(gai));
      snprintf(session->hostname, sizeof(session->hostname), "unknown");
    }
    ROVEND_LOGI(session->log, "Trying to request session from %s:%d", session->hostname, port);

    sock = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
      ROVEND_LOGE(session->log, "Failed to create socket to request session");
      // The check after the loop looks at sock alone to tell whether an address answered, so a
      // failed attempt has to leave the invalid marker behind.
      sock = ROVEND_INVALID_SOCKET;
      continue;
    }
    // rovend_stop_pipe_connect depends on this: on a blocking socket connect() itself would sit
    // out the wait, where neither the stop pipe nor the timeout could end it.
    if (rovend_socket_set_nonblock(sock, true) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "Failed to set session socket to non-blocking: %s", strerror(errno));
      rovend_socket_close(sock);
      sock = ROVEND_INVALID_SOCKET;
      continue;
    }
    rovend_mutex_unlock(&session->state_mutex);
    RovendErrorCode err = rovend_stop_pipe_connect(&session->stop_pipe, sock, reinterpret_cast<struct sockaddr *>(&addr),
                                                   ai->ai_addrlen, cfg->session_timeout_ms);
    rovend_mutex_lock(&session->state_mutex);
    if (err == ROVEND_ERR_CANCELED) {
      ROVEND_LOGI(session->log, "Session stopped while connecting for session request");
      session->quit_reason = ROVEND_QUIT_REASON_STOPPED;
      rovend_socket_close(sock);
      sock = ROVEND_INVALID_SOCKET;
      break;
    }
    if (err == ROVEND_ERR_SUCCESS) {
      session->addrinfo_selected = ai;
      break;
    }
    ROVEND_LOGE(session->log, "Session request connect failed: %s", rovend_error_string(err));
    // A later failure overwrites the reason of an earlier one. If the first address refuses and
    // the second times out, the refusal is replaced by NONE and becomes the unknown reason after
    // the loop.
    session->quit_reason = err == ROVEND_ERR_CONNECTION_REFUSED ? ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED
                                                                : ROVEND_QUIT_REASON_NONE;
    rovend_socket_close(sock);
    sock = ROVEND_INVALID_SOCKET;
  }
  if (sock == ROVEND_INVALID_SOCKET) {
    ROVEND_LOGE(session->log, "Session request connect failed eventually.");
    // A stop or a refusal recorded in the loop is kept; the general reason fills in only where
    // none was given.
    if (session->quit_reason == ROVEND_QUIT_REASON_NONE)
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
  }
  return sock;
}

// The request text (its path and RP-Version by the target, the regist key in hex) into request; its length, or -1
// when it does not fit.
static int format_session_request(rovend_session_t *session, char (&request)[512], const char *host, uint16_t port,
                                  const char *rp_version) {
  char regist_key_text[33];
  regist_key_hex(session->regist_key, regist_key_text);
  int len = snprintf(request, sizeof(request),
                     "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: remoteplay Windows\r\nConnection: close\r\n"
                     "Content-Length: 0\r\nRP-Registkey: %s\r\nRp-Version: %s\r\n\r\n",
                     session_request_path(session->target), host, port, regist_key_text, rp_version);
  // This is the registration key in readable form, so the stack copy is overwritten once the
  // request holds it.
  memset(regist_key_text, 0, sizeof(regist_key_text));
  // snprintf returns the length of the full text without its NUL. A length of 511 just fits into
  // the 512 bytes; at 512 the last character was cut off, and a cut request must not go out.
  if (len < 0 || static_cast<size_t>(len) >= sizeof(request)) return -1;
  return len;
}

// The session request (its path and RP-Version by the target, the regist key in hex) sent with the state mutex let
// go. The socket is closed on failure, with the quit reason set.
static RovendErrorCode send_session_request(rovend_session_t *session, rovend_socket_t sock, const char *rp_version,
                                            const rovend_net_config_t *cfg, uint16_t port) {
  char request[512];
  int len = format_session_request(session, request, session->hostname, port, rp_version);
  if (len < 0) {
    rovend_socket_close(sock);
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return ROVEND_ERR_UNKNOWN;
  }
  // The request carries the registration key: it is not logged.
  ROVEND_LOGI(session->log, "Sending session request");

  // request is a local buffer, so changes to the session while the mutex is free cannot alter the
  // text being sent. The mutex is back before quit_reason is written.
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = rovend_stop_pipe_send_all(&session->stop_pipe, sock, request, static_cast<size_t>(len),
                                                  cfg->session_timeout_ms);
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED) {
      ROVEND_LOGI(session->log, "Session stopped while sending session request");
      session->quit_reason = ROVEND_QUIT_REASON_STOPPED;
    } else {
      ROVEND_LOGE(session->log, "Failed to send session request");
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    }
    // Closed on failure alone: after a successful send the same socket goes on to
    // receive_session_answer.
    rovend_socket_close(sock);
  }
  return err;
}

// A failed receive of the answer: the quit reason (1 when cancelled) and 6.
static RovendErrorCode session_answer_failed(rovend_session_t *session, RovendErrorCode err) {
  if (err == ROVEND_ERR_CANCELED) {
    session->quit_reason = ROVEND_QUIT_REASON_STOPPED;
  } else {
    ROVEND_LOGE(session->log, "Failed to receive session request response");
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
  }
  // The code is the same for a stop and for a broken connection; quit_reason tells them apart.
  return ROVEND_ERR_NETWORK;
}

// The answer's header into `buf` with the state mutex let go; the socket is closed either way.
static RovendErrorCode receive_session_answer(rovend_session_t *session, rovend_socket_t sock, char *buf,
                                              size_t buf_size, size_t *header_size, const rovend_net_config_t *cfg) {
  size_t received_size = 0;
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = rovend_recv_http_header(sock, buf, buf_size, header_size, &received_size, &session->stop_pipe,
                                                cfg->session_timeout_ms);
  rovend_mutex_lock(&session->state_mutex);
  // Closed before err is looked at, so both outcomes release the socket; on success the header is
  // already in buf.
  rovend_socket_close(sock);
  if (err == ROVEND_ERR_SUCCESS) return ROVEND_ERR_SUCCESS;
  return session_answer_failed(session, err);
}

// A version mismatch the console reported: the console's target from its RP-Version ("5.0" is taken as 9.0).
static void take_server_version(rovend_session_t *session, const char *version, RovendTarget *server_target) {
  RovendTarget parsed = rovend_rp_version_parse(version, session->ps5);
  *server_target = parsed;
  // A recognised version leaves quit_reason untouched, because the caller gets
  // ROVEND_ERR_VERSION_MISMATCH together with the target and can ask again. "5.0" parses as
  // unknown and so reaches the second test. Other texts keep the unknown target and end with the
  // mismatch reason.
  if (parsed != ROVEND_TARGET_PS4_UNKNOWN && parsed != ROVEND_TARGET_PS5_UNKNOWN) {
    ROVEND_LOGI(session->log, "Detected Server RP-Version %s", version);
  } else if (strcmp(version, "5.0") == 0) {
    ROVEND_LOGI(session->log, "Reported Server RP-Version is 5.0. This is probably nonsense, let's try with 9.0");
    *server_target = ROVEND_TARGET_PS4_9;
  } else {
    ROVEND_LOGE(session->log, "Server RP-Version is unknown");
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH;
  }
}

// A refusal: the console's application reason logged and turned into the quit reason.
static RovendErrorCode take_refusal(rovend_session_t *session, uint32_t reason) {
  // Reached when an answer neither grants the session nor names a different version to try. The
  // invalid PSN ID and failed registration reasons have no case below: the log text tells them
  // apart, while the quit reason is the general one.
  ROVEND_LOGE(session->log, "Reported Application Reason: %#x (%s)", reason,
              rovend_rp_application_reason_string(reason));
  switch (reason) {
    case RP_APPLICATION_REASON_IN_USE:
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE;
      return ROVEND_ERR_UNKNOWN;
    case RP_APPLICATION_REASON_CRASH:
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_RP_CRASH;
      return ROVEND_ERR_UNKNOWN;
    case RP_APPLICATION_REASON_RP_VERSION:
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_RP_VERSION_MISMATCH;
      return ROVEND_ERR_VERSION_MISMATCH;
    default:
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
      return ROVEND_ERR_UNKNOWN;
  }
}

// The parsed answer: the nonce of an accepted request, the console's version of a mismatch, or the refusal.
static RovendErrorCode read_session_answer(rovend_session_t *session, const rovend_http_response_t &response,
                                           const char *rp_version, RovendTarget *server_target) {
  const char *nonce = rovend_http_header_find(response.headers, "RP-Nonce");
  const char *version = rovend_http_header_find_nocase(response.headers, "RP-Version");
  const char *reason_text = rovend_http_header_find(response.headers, "RP-Application-Reason");
  // Read as base 16: "80108b11" becomes 0x80108b11, the version mismatch. Without the header the
  // reason is 0, which equals none of the named values.
  uint32_t reason = reason_text ? static_cast<uint32_t>(strtoul(reason_text, nullptr, 16)) : 0;
  if (response.code == 200 && nonce) {
    // nonce_size goes in as the room in session->nonce and comes back as the decoded length. A
    // nonce must fill the array exactly, or old bytes would remain at its end.
    size_t nonce_size = sizeof(session->nonce);
    if (rovend_base64_decode(nonce, strlen(nonce), session->nonce, &nonce_size) != ROVEND_ERR_SUCCESS ||
        nonce_size != sizeof(session->nonce)) {
      ROVEND_LOGE(session->log, "Nonce invalid");
      session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
      return ROVEND_ERR_UNKNOWN;
    }
    return ROVEND_ERR_SUCCESS;
  }
  // The version must differ from the one just sent, which keeps a caller that retries from
  // repeating the same request. The unknown reason counts as a mismatch too when the console names
  // a different version.
  if ((reason == RP_APPLICATION_REASON_RP_VERSION || reason == RP_APPLICATION_REASON_UNKNOWN) && server_target &&
      version && strcmp(version, rp_version) != 0) {
    ROVEND_LOGI(session->log, "Reported RP-Version mismatch. ours = %s, server = %s", rp_version, version);
    take_server_version(session, version, server_target);
    return ROVEND_ERR_VERSION_MISMATCH;
  }
  return take_refusal(session, reason);
}

// The answer's header parsed and read.
static RovendErrorCode parse_session_answer(rovend_session_t *session, char *buf, size_t header_size,
                                            const char *rp_version, RovendTarget *server_target) {
  ROVEND_LOGV(session->log, "Session Response Header:");
  rovend_log_hexdump(session->log, ROVEND_LOG_VERBOSE, reinterpret_cast<const uint8_t *>(buf), header_size);
  rovend_http_response_t response;
  if (rovend_http_response_parse(&response, buf, header_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Failed to parse session request response");
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return ROVEND_ERR_NETWORK;
  }
  const RovendErrorCode result = read_session_answer(session, response, rp_version, server_target);
  // Freed after the reading, since the nonce, version and reason texts used there are looked up in
  // these headers.
  rovend_http_response_fini(&response);
  return result;
}

#if defined(ROVEND_WITH_INTERNET_PLAY)
// Over the account service: the RUDP handshake, the request as one session message to the address and ctrl port
// that hole punching selected, and the finishing exchange. The state mutex is let go during the exchanges.
static RovendErrorCode request_session_psn(rovend_session_t *session, RovendTarget *server_target) {
  ROVEND_LOGI(session->log, "SESSION START THREAD - Starting RUDP session");
  const char *rp_version = rovend_rp_version_string(session->target);
  // This counter ties the three RUDP exchanges together: the handshake fills it, the request takes
  // it by address, and rovend_rudp_finish gets the value they leave.
  uint16_t remote_counter = 0;
  rovend_mutex_unlock(&session->state_mutex);
  RovendErrorCode err = rovend_rudp_handshake(session->rudp, session->log, &remote_counter, "SESSION START THREAD");
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) {
    // Read with the mutex held again, should_stop tells a stop from a failed handshake, whatever
    // code the handshake returned.
    session->quit_reason = session->should_stop ? ROVEND_QUIT_REASON_STOPPED : ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return err;
  }
  if (!rp_version) {
    ROVEND_LOGE(session->log, "Failed to get version for target, probably invalid target value");
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return ROVEND_ERR_INVALID_DATA;
  }
  char request[512];
  int len = format_session_request(session, request, session->psn_selected_addr, session->psn_ctrl_port, rp_version);
  if (len < 0) {
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return ROVEND_ERR_UNKNOWN;
  }
  ROVEND_LOGI(session->log, "Sending session request");
  char buf[512];
  size_t header_size = 0, received_size = 0;
  rovend_mutex_unlock(&session->state_mutex);
  err = rovend_send_recv_http_header_psn(session->rudp, session->log, &remote_counter, request,
                                         static_cast<size_t>(len), buf, sizeof(buf), &header_size, &received_size);
  memset(request, 0, sizeof(request));
  // Only an exchange that worked is finished. The outcome is not tested, because the answer is
  // already in buf and gets read either way.
  if (err == ROVEND_ERR_SUCCESS)
    rovend_rudp_finish(session->rudp, session->log, remote_counter,
                       "SESSION START THREAD - Failed to finish rudp, continuing...");
  rovend_mutex_lock(&session->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) return session_answer_failed(session, err);
  return parse_session_answer(session, buf, header_size, rp_version, server_target);
}
#endif

// Needs session->state_mutex held on entry and returns with it held. server_target may be null; a
// version mismatch is then reported without a target. Once sock is open, the step that fails also
// closes it, which is why the early returns after the send and the receive release nothing.
RovendErrorCode session_thread_request_session(rovend_session_t *session, RovendTarget *server_target) {
#if defined(ROVEND_WITH_INTERNET_PLAY)
  if (session->rudp) return request_session_psn(session, server_target);
#endif
  const rovend_net_config_t *cfg = rovend_net_config();
  const uint16_t port = cfg->session_port;
  const rovend_socket_t sock = connect_session_socket(session, cfg, port);
  if (sock == ROVEND_INVALID_SOCKET) return ROVEND_ERR_NETWORK;
  ROVEND_LOGI(session->log, "Connected to %s:%d", session->hostname, port);

  const char *rp_version = rovend_rp_version_string(session->target);
  if (!rp_version) {
    ROVEND_LOGE(session->log, "Failed to get version for target, probably invalid target value");
    rovend_socket_close(sock);
    session->quit_reason = ROVEND_QUIT_REASON_SESSION_REQUEST_UNKNOWN;
    return ROVEND_ERR_INVALID_DATA;
  }
  RovendErrorCode err = send_session_request(session, sock, rp_version, cfg, port);
  if (err != ROVEND_ERR_SUCCESS) return err;
  char buf[512];
  size_t header_size = 0;
  err = receive_session_answer(session, sock, buf, sizeof(buf), &header_size, cfg);
  if (err != ROVEND_ERR_SUCCESS) return err;

  return parse_session_answer(session, buf, header_size, rp_version, server_target);
}
