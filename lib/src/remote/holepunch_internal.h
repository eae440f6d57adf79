// The holepunch session's inside, shared by its sources (session, requests, messages, notification channel) and
// their tests.
#pragma once

#include "rovend/holepunch.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

#include <initializer_list>
#include <string>

typedef void CURLSH;
struct curl_slist;

// Time limits of the set-up; tests shorten them.
typedef struct holepunch_timings_t {
  uint64_t ping_interval_ms = 5000;   // keep-alive PING after this long without one
  uint64_t pong_timeout_ms = 5000;    // the channel ends when no PONG came this long after the PING
  uint64_t socket_wait_ms = 5000;     // longest wait for a frame before the keep-alive is looked at again
  uint64_t websocket_deadline_ms = 30000;  // connecting (with a chain repair) ends this long after the thread began
  uint64_t session_message_wait_ms = 30000;
  uint64_t http_timeout_ms = 10000;
  uint64_t aia_transfer_ms = 0;  // 0: the recovery's own limit
  uint64_t websocket_open_wait_ms = 30000;  // creation waits this long for the channel to open or fail
  uint64_t join_wait_ms = 30000;            // creation and start wait this long for their notifications
  uint64_t deletion_wait_ms = 3000;         // the end waits this long for the deletion notification
} holepunch_timings_t;

struct rovend_holepunch_session_t {
  char *auth_header = nullptr;         // "Authorization: Bearer <token>"
  char *session_ids_header = nullptr;  // "X-PSN-SESSION-MANAGER-SESSION-IDS: <id>" once created
  uint8_t console_duid[32] = {};
  RovendHolepunchConsoleType console_type = ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5;
  int64_t account_id = 0;
  char *online_id = nullptr;
  char session_id[37] = {};
  char push_ctx_id[37] = {};
  uint16_t sid_local = 0;
  uint16_t sid_console = 0;
  uint8_t hashed_id_local[20] = {};
  uint8_t hashed_id_console[20] = {};
  uint64_t next_request_id = 1;
  uint16_t ctrl_offer_port = 0;
  uint16_t data_offer_port = 0;

  // port allocation
  int32_t allocation_increment = -1;
  bool random_allocation = false;
  bool force_port_guessing = false;
  int32_t guessed_ports = 75;
  int32_t probing_sockets = 250;

  uint32_t upnp_state = 1;  // 1 unknown, 2 gateway found, 4 unavailable

  // registration material
  uint8_t data1[16] = {};
  uint8_t data2[16] = {};
  uint8_t custom_data1[16] = {};
  char local_addr[65] = {};
  char selected_addr[65] = {};
  uint16_t ctrl_port = 0;

  // the services of this session (copied at init)
  std::string web_api_host, push_lookup_host, account_host, ca_file, ca_dir;
  CURLSH *curl_share = nullptr;
  void *share_locks = nullptr;  // the share handle's mutexes

  char *ws_fqdn = nullptr;
  char *ws_fqdn_override = nullptr;
  rovend_thread_t ws_thread{};
  bool ws_thread_started = false;

  rovend_holepunch_notification_t *notif_head = nullptr;
  rovend_holepunch_notification_t *notif_tail = nullptr;
  rovend_mutex_t notif_mutex{};
  rovend_cond_t notif_cond{};

  rovend_mutex_t cancel_mutex{};
  bool ws_stop = false;
  bool canceled = false;

  rovend_mutex_t state_mutex{};
  rovend_cond_t state_cond{};
  uint32_t state = 0;
  bool ws_open = false;

  rovend_stop_pipe_t stop_pipe{};
  rovend_stop_pipe_t ws_stop_pipe{};  // interrupts the WebSocket's waits

  rovend_socket_t ipv4_sock = -1;
  rovend_socket_t ipv6_sock = -1;
  rovend_socket_t ctrl_sock = -1;
  rovend_socket_t data_sock = -1;
  // the punched sockets once taken through rovend_get_holepunch_sock: their takers own them
  rovend_socket_t taken_ctrl_sock = -1;
  rovend_socket_t taken_data_sock = -1;

  holepunch_timings_t timings;
  rovend_log_t *log = nullptr;
};

// ---- session (holepunch.cpp) ----
void log_session_state(rovend_holepunch_session_t *session);
// Consumes a set canceled flag: logs "<step>: canceled" and returns 14; 0 otherwise.
RovendErrorCode holepunch_check_canceled(rovend_holepunch_session_t *session, const char *step);
// Stops the notification thread, closes the sockets the session still holds and frees it (the end's last step).
void holepunch_session_release(rovend_holepunch_session_t *session);

// ---- requests (holepunch_http.cpp) ----
typedef enum HolepunchHost { HOLEPUNCH_HOST_WEB_API, HOLEPUNCH_HOST_PUSH_LOOKUP, HOLEPUNCH_HOST_ACCOUNT } HolepunchHost;

typedef struct holepunch_http_result_t {
  RovendErrorCode err = ROVEND_ERR_SUCCESS;  // 0, 4 (no handle), 21 (status >= 400), 6 (transfer failure)
  long status = 0;
  int curl_code = 0;
  char *body = nullptr;  // owned, NUL-terminated (null without an answer)
  size_t body_len = 0;
} holepunch_http_result_t;

// "https://<host><path>" for one of the session's hosts; an empty host logs "<step>: the ... host is not set" and
// gives an empty text.
// The service hosts and trust store in force now (sessions copy them when they are made).
struct holepunch_services_t {
  std::string web_api_host, push_lookup_host, account_host, ca_file, ca_dir;
};
holepunch_services_t holepunch_services_current();

std::string holepunch_url(rovend_holepunch_session_t *session, HolepunchHost host, const char *path, const char *step);
// A session id as a path segment (percent-encoded).
std::string holepunch_path_segment(const char *text);
// One request of the session: its Authorization header first, then the extra headers; the session's share handle,
// time limit and trust store; status 400 or higher fails.
holepunch_http_result_t holepunch_http(rovend_holepunch_session_t *session, const char *step, const char *method,
                                       const std::string &url, struct curl_slist *extra, const char *body,
                                       bool with_authorization = true);
// One HTTPS transfer with a complete header list (the device list's, which has no session).
struct holepunch_transfer_t {
  rovend_log_t *log = nullptr;
  const char *step = "";
  const char *method = "GET";
  std::string url;
  struct curl_slist *headers = nullptr;  // not owned
  const char *body = nullptr;
  CURLSH *share = nullptr;
  uint64_t timeout_ms = 10000;
  std::string ca_file, ca_dir;
};
holepunch_http_result_t holepunch_transfer(const holepunch_transfer_t &request);
const char *holepunch_curl_error(int curl_code);
void holepunch_http_result_free(holepunch_http_result_t *result);
// The body collector of every request (exposed for its failure path).
size_t curl_write_cb(char *ptr, size_t size, size_t nmemb, void *user);
// Test seam: the allocator that curl_write_cb grows its buffer with.
extern void *(*holepunch_write_realloc)(void *ptr, size_t size);
// Logs the session list (diagnostics only).
void http_check_session(rovend_holepunch_session_t *session, bool versioned_view);

// ---- creation, start and end (holepunch_steps.cpp) ----
// Decodes customData1 (Base64 of Base64) into its 16 bytes; 1 when it holds fewer than 16 or more than 20.
RovendErrorCode decode_customdata1(rovend_log_t *log, const char *text, size_t length, uint8_t out[16]);
// The host of an address: without "https://" (or else "http://"), and cut before the first "/", "?" and "#".
std::string holepunch_url_host(const std::string &url);
// Reads pairs of hexadecimal digits (either case) into bytes; false at the first pair that is not one.
bool holepunch_hex_to_bytes(const char *text, size_t pairs, uint8_t *out);
// A text as a JSON string literal ("/" unescaped).
std::string holepunch_json_quote(const char *text);

// ---- session messages (holepunch_messages.cpp) ----
RovendErrorCode http_send_session_message(rovend_holepunch_session_t *session,
                                          rovend_holepunch_session_message_t *message, bool no_conn_request);
// The POST body of a message (the envelope with the message text inside).
std::string session_message_envelope(rovend_holepunch_session_t *session,
                                     const rovend_holepunch_session_message_t *message, bool no_conn_request,
                                     rovend_log_t *log);
// The member at the end of a path of object keys, or null.
struct json_object *holepunch_json_path(struct json_object *json, std::initializer_list<const char *> keys);
struct json_object *session_message_get_payload(rovend_log_t *log, struct json_object *notification_json);
RovendErrorCode session_message_parse(rovend_log_t *log, struct json_object *message_json,
                                      rovend_holepunch_session_message_t **out);
RovendErrorCode wait_for_session_message(rovend_holepunch_session_t *session,
                                         rovend_holepunch_session_message_t **out, uint32_t action_mask);
void print_candidate(rovend_log_t *log, const rovend_holepunch_candidate_t *candidate);

// ---- notification channel (holepunch_ws.cpp) ----
void *websocket_thread_func(void *user);
// Starts the notification thread "Rovend Holepunch WS" (the session's ws_fqdn must be set).
RovendErrorCode holepunch_websocket_start(rovend_holepunch_session_t *session);
// Sets the WebSocket stop flag, signals the second stop pipe and joins the thread.
void holepunch_websocket_stop(rovend_holepunch_session_t *session);
RovendHolepunchNotificationType parse_notification_type(rovend_log_t *log, struct json_object *json);
RovendErrorCode wait_for_notification(rovend_holepunch_session_t *session, uint16_t type_mask, uint64_t timeout_ms,
                                      rovend_holepunch_notification_t **notification);
void clear_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *notification);
// Appends a notification made from a frame (the channel's own step; tests feed the queue with it).
void holepunch_queue_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *notification);
void holepunch_notification_free(rovend_holepunch_notification_t *notification);
