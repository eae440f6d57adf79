// The holepunch session object: creation, cancellation, the state log and the release of what it holds.
#include "remote/holepunch_internal.h"

#include "rovend/random.h"

#include <curl/curl.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#ifndef ROVEND_PSN_WEB_API_HOST
#define ROVEND_PSN_WEB_API_HOST ""
#endif
#ifndef ROVEND_PSN_PUSH_LOOKUP_HOST
#define ROVEND_PSN_PUSH_LOOKUP_HOST ""
#endif
#ifndef ROVEND_PSN_ACCOUNT_HOST
#define ROVEND_PSN_ACCOUNT_HOST ""
#endif

namespace {

struct Services {
  std::mutex mutex;
  std::string web_api = ROVEND_PSN_WEB_API_HOST;
  std::string push_lookup = ROVEND_PSN_PUSH_LOOKUP_HOST;
  std::string account = ROVEND_PSN_ACCOUNT_HOST;
  std::string ca_file, ca_dir;
};
Services &services() {
  static Services s;
  return s;
}

// libcurl's share handle is used by the caller's thread and the notification thread at once: one mutex per kind of
// shared data.
struct ShareLocks {
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

void share_lock(CURL *, curl_lock_data data, curl_lock_access, void *user) {
  static_cast<ShareLocks *>(user)->locks[data].lock();
}
void share_unlock(CURL *, curl_lock_data data, void *user) { static_cast<ShareLocks *>(user)->locks[data].unlock(); }

struct StateName {
  uint32_t bit;
  const char *name;
};
// The order of the state log.
const StateName kStateNames[] = {
    {ROVEND_HOLEPUNCH_STATE_INIT, "INIT"},
    {ROVEND_HOLEPUNCH_STATE_WS_OPEN, "WS_OPEN"},
    {ROVEND_HOLEPUNCH_STATE_DELETED, "DELETED"},
    {ROVEND_HOLEPUNCH_STATE_CREATED, "CREATED"},
    {ROVEND_HOLEPUNCH_STATE_STARTED, "STARTED"},
    {ROVEND_HOLEPUNCH_STATE_CLIENT_JOINED, "CLIENT_JOINED"},
    {ROVEND_HOLEPUNCH_STATE_DATA_SENT, "DATA_SENT"},
    {ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED, "CONSOLE_JOINED"},
    {ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED, "CUSTOMDATA1_RECEIVED"},
    {ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED, "CTRL_OFFER_RECEIVED"},
    {ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_SENT, "CTRL_OFFER_SENT"},
    {ROVEND_HOLEPUNCH_STATE_CTRL_CONSOLE_ACCEPTED, "CTRL_CONSOLE_ACCEPTED"},
    {ROVEND_HOLEPUNCH_STATE_CTRL_CLIENT_ACCEPTED, "CTRL_CLIENT_ACCEPTED"},
    {ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED, "CTRL_ESTABLISHED"},
    {ROVEND_HOLEPUNCH_STATE_DATA_OFFER_RECEIVED, "DATA_OFFER_RECEIVED"},
    {ROVEND_HOLEPUNCH_STATE_DATA_OFFER_SENT, "DATA_OFFER_SENT"},
    {ROVEND_HOLEPUNCH_STATE_DATA_CONSOLE_ACCEPTED, "DATA_CONSOLE_ACCEPTED"},
    {ROVEND_HOLEPUNCH_STATE_DATA_CLIENT_ACCEPTED, "DATA_CLIENT_ACCEPTED"},
    {ROVEND_HOLEPUNCH_STATE_DATA_ESTABLISHED, "DATA_ESTABLISHED"},
};

// A version 4 UUID text from cryptographic random bytes.
void make_push_context_id(char out[37]) {
  uint8_t bytes[36];
  if (rovend_random_bytes_crypt(bytes, sizeof(bytes)) != ROVEND_ERR_SUCCESS) {
    for (auto &b : bytes) b = static_cast<uint8_t>(rovend_random_32());
  }
  static const char kHex[] = "0123456789abcdef";
  static const char kVariant[] = "89ab";
  for (int i = 0; i < 36; i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      out[i] = '-';
    else if (i == 14)
      out[i] = '4';
    else if (i == 19)
      out[i] = kVariant[bytes[i] & 3];
    else
      out[i] = kHex[bytes[i] & 15];
  }
  out[36] = '\0';
}

}  // namespace

void rovend_psn_services_set(const rovend_psn_services_t *s) {
  Services &g = services();
  std::lock_guard<std::mutex> lock(g.mutex);
  auto text = [](const char *t) { return std::string(t ? t : ""); };
  g.web_api = text(s ? s->web_api_host : nullptr);
  g.push_lookup = text(s ? s->push_lookup_host : nullptr);
  g.account = text(s ? s->account_host : nullptr);
  g.ca_file = text(s ? s->ca_file : nullptr);
  g.ca_dir = text(s ? s->ca_dir : nullptr);
}

holepunch_services_t holepunch_services_current() {
  Services &g = services();
  std::lock_guard<std::mutex> lock(g.mutex);
  return holepunch_services_t{g.web_api, g.push_lookup, g.account, g.ca_file, g.ca_dir};
}

void log_session_state(rovend_holepunch_session_t *session) {
  std::string text = "[";
  for (const StateName &n : kStateNames) {
    if (!(session->state & n.bit)) continue;
    text += " \xE2\x9C\x85";
    text += n.name;
  }
  text += " ]";
  ROVEND_LOGV(session->log, "Holepunch session state: %d = %s", static_cast<int>(session->state), text.c_str());
}

void holepunch_add_state(rovend_holepunch_session_t *session, uint32_t bits) {
  rovend_mutex_lock(&session->state_mutex);
  session->state |= bits;
  log_session_state(session);
  rovend_mutex_unlock(&session->state_mutex);
}

RovendErrorCode holepunch_check_canceled(rovend_holepunch_session_t *session, const char *step) {
  rovend_mutex_lock(&session->cancel_mutex);
  bool canceled = session->canceled;
  session->canceled = false;
  rovend_mutex_unlock(&session->cancel_mutex);
  if (!canceled) return ROVEND_ERR_SUCCESS;
  ROVEND_LOGI(session->log, "%s: canceled", step);
  return ROVEND_ERR_CANCELED;
}

rovend_holepunch_session rovend_holepunch_session_init(const char *access_token, rovend_log_t *log) {
  auto *session = new (std::nothrow) rovend_holepunch_session_t();
  if (!session) return nullptr;
  session->log = log;
  const char *token = access_token ? access_token : "";
  size_t n = strlen("Authorization: Bearer ") + strlen(token) + 1;
  session->auth_header = static_cast<char *>(malloc(n));
  if (!session->auth_header) {
    delete session;
    return nullptr;
  }
  snprintf(session->auth_header, n, "Authorization: Bearer %s", token);
  holepunch_services_t current = holepunch_services_current();
  session->web_api_host = current.web_api_host;
  session->push_lookup_host = current.push_lookup_host;
  session->account_host = current.account_host;
  session->ca_file = current.ca_file;
  session->ca_dir = current.ca_dir;

  rovend_mutex_init(&session->notif_mutex, false);
  rovend_cond_init(&session->notif_cond);
  rovend_mutex_init(&session->cancel_mutex, false);
  rovend_mutex_init(&session->state_mutex, false);
  rovend_cond_init(&session->state_cond);
  rovend_stop_pipe_init(&session->stop_pipe);
  rovend_stop_pipe_init(&session->ws_stop_pipe);

  auto *locks = new (std::nothrow) ShareLocks();
  session->curl_share = curl_share_init();
  if (locks && session->curl_share) {
    session->share_locks = locks;
    curl_share_setopt(session->curl_share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(session->curl_share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(session->curl_share, CURLSHOPT_USERDATA, locks);
    curl_share_setopt(session->curl_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(session->curl_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  } else {
    delete locks;
  }

  rovend_mutex_lock(&session->cancel_mutex);
  session->canceled = false;
  session->ws_stop = false;
  rovend_mutex_unlock(&session->cancel_mutex);
  rovend_mutex_lock(&session->state_mutex);
  session->state = ROVEND_HOLEPUNCH_STATE_INIT;
  log_session_state(session);
  rovend_mutex_unlock(&session->state_mutex);

  // The process's pseudo-random generator keeps the seed the library start gave it.
  make_push_context_id(session->push_ctx_id);
  session->sid_local = static_cast<uint16_t>(rovend_random_32() & 0xFFFF);
  rovend_random_bytes_crypt(session->hashed_id_local, sizeof(session->hashed_id_local));
  rovend_random_bytes_crypt(session->data1, sizeof(session->data1));
  rovend_random_bytes_crypt(session->data2, sizeof(session->data2));
  return session;
}

void rovend_holepunch_main_thread_cancel(rovend_holepunch_session session, bool stop_websocket) {
  if (!session) return;
  rovend_mutex_lock(&session->cancel_mutex);
  if (stop_websocket) {
    session->ws_stop = true;
    rovend_stop_pipe_stop(&session->ws_stop_pipe);
  } else {
    ROVEND_LOGI(session->log, "Canceling establishing connection over PSN");
  }
  session->canceled = true;
  rovend_mutex_unlock(&session->cancel_mutex);
  rovend_mutex_lock(&session->notif_mutex);
  rovend_cond_broadcast(&session->notif_cond);
  rovend_mutex_unlock(&session->notif_mutex);
  rovend_mutex_lock(&session->state_mutex);
  rovend_cond_broadcast(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
}

void holepunch_session_release(rovend_holepunch_session_t *session) {
  if (session->ws_thread_started) holepunch_websocket_stop(session);
  holepunch_upnp_release(session);
  holepunch_offer_release(session);
  // the offer sockets no punch consumed and the punched sockets nobody took; taken ones belong to their takers
  for (rovend_socket_t *s : {&session->ipv4_sock, &session->ipv6_sock, &session->ctrl_sock, &session->data_sock}) {
    if (*s >= 0) close(*s);
    *s = -1;
  }
  rovend_holepunch_notification_t *n = session->notif_head;
  while (n) {
    rovend_holepunch_notification_t *next = n->next;
    holepunch_notification_free(n);
    n = next;
  }
  if (session->curl_share) curl_share_cleanup(session->curl_share);
  delete static_cast<ShareLocks *>(session->share_locks);
  rovend_stop_pipe_fini(&session->stop_pipe);
  rovend_stop_pipe_fini(&session->ws_stop_pipe);
  rovend_cond_fini(&session->state_cond);
  rovend_mutex_fini(&session->state_mutex);
  rovend_mutex_fini(&session->cancel_mutex);
  rovend_cond_fini(&session->notif_cond);
  rovend_mutex_fini(&session->notif_mutex);
  free(session->auth_header);
  free(session->session_ids_header);
  free(session->online_id);
  free(session->ws_fqdn);
  free(session->ws_fqdn_override);
  delete session;
}

void rovend_holepunch_connection_request_free(rovend_holepunch_connection_request_t *request) {
  if (!request) return;
  free(request->candidates);
  free(request);
}

void rovend_holepunch_session_message_free(rovend_holepunch_session_message_t *message) {
  if (!message) return;
  rovend_holepunch_connection_request_free(message->conn_request);
  free(message);
}
