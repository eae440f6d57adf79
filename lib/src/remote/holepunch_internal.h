// The holepunch session's inside, shared by its sources (session, requests, messages, notification channel) and
// their tests.
#pragma once

#include "rovend/holepunch.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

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
  uint64_t upnp_wait_ms = 7000;             // the discovery's caller waits this long for the gateway search
  int upnp_ssdp_ms = 2000;                  // the SSDP search's own wait
  uint64_t stun_wait_ms = 5000;             // each STUN answer
  uint64_t punch_round_ms = 500;            // each round of the candidate checks
  uint64_t answer_wait_ms = 1000;           // each wait for a further console request on the selected socket
} holepunch_timings_t;

struct UPNPUrls;
struct IGDdatas;

typedef struct rovend_holepunch_stun_server_t {
  char *host;  // owned
  uint16_t port;
} rovend_holepunch_stun_server_t;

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

  uint32_t upnp_state = 1;  // 1 unknown, 2 gateway found, 4 unavailable (under state_mutex)
  struct UPNPUrls *upnp_urls = nullptr;  // written by the discovery thread until it ends
  struct IGDdatas *upnp_data = nullptr;
  char upnp_lan_addr[65] = {};
  bool upnp_running = false;  // under state_mutex
  rovend_thread_t upnp_thread{};
  bool upnp_thread_started = false;
  // the external ports mapped at the gateway, removed by the end
  std::vector<uint16_t> upnp_mapped_ports;

  // the downloaded STUN lists (at most 10 each)
  rovend_holepunch_stun_server_t *stun_servers = nullptr;
  size_t num_stun_servers = 0;
  rovend_holepunch_stun_server_t *stun_servers_ipv6 = nullptr;
  size_t num_stun_servers_ipv6 = 0;

  // the offer prepared for the next punch and its saved local candidates (LOCAL, then the list's first)
  rovend_holepunch_session_message_t *our_offer_msg = nullptr;
  rovend_holepunch_candidate_t *local_candidates = nullptr;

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
  // The queue holds at most notif_limit notifications: a full queue drops its oldest one that no step was handed
  // (notifications nobody waits for, such as unknown types, would otherwise pile up for the whole session).
  size_t notif_limit = 256;
  size_t notif_count = 0;
  uint64_t notif_dropped = 0;                          // dropped since the session began
  std::vector<rovend_holepunch_notification_t *> notif_held;  // handed out by wait_for_notification, not cleared yet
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
// Sets state bits and writes the state log, under the state mutex.
void holepunch_add_state(rovend_holepunch_session_t *session, uint32_t bits);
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
  char *body = nullptr;  // owned, NUL-terminated (null without an answer); also the answer of a status >= 400
  size_t body_len = 0;

  holepunch_http_result_t() = default;
  holepunch_http_result_t(const holepunch_http_result_t &) = delete;
  holepunch_http_result_t &operator=(const holepunch_http_result_t &) = delete;
  holepunch_http_result_t(holepunch_http_result_t &&other) noexcept
      : err(other.err), status(other.status), curl_code(other.curl_code), body(other.body), body_len(other.body_len) {
    other.body = nullptr;
    other.body_len = 0;
  }
  ~holepunch_http_result_t() { free(body); }
} holepunch_http_result_t;

// A request or answer body as a log may show it: the values of the members that carry secrets (the registration
// material "data1", "data2" and "customData1", the sign-in cookie "npsso", and any member whose name holds "token",
// "secret" or "password")
// replaced by "***", also inside JSON text nested in a string (the start command's initial parameters).
std::string holepunch_masked_body(const char *body, size_t length);
inline std::string holepunch_masked_body(const std::string &body) {
  return holepunch_masked_body(body.data(), body.size());
}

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

// ---- candidates and the offer (holepunch_stun.cpp, holepunch_offer.cpp) ----
// The addresses of the built-in STUN servers and of the two downloadable STUN lists (build settings; tests replace
// them). hosts: entry 0 on port 3478, then five hosts each on 19302 and 19305; missing hosts stay empty.
struct holepunch_stun_settings_t {
  std::string primary_host;
  std::string hosts[5];
  std::string ipv4_list_url, ipv6_list_url;
};
void holepunch_stun_settings_set(const holepunch_stun_settings_t &settings);
holepunch_stun_settings_t holepunch_stun_settings_current();
// Reorders the process's built-in list (entry 0 stays) and copies it out, under its lock.
void holepunch_builtin_stun_shuffled(rovend_holepunch_stun_server_t out[11], std::string hosts[11]);

bool stun_get_external_address_from_server(rovend_log_t *log, const rovend_holepunch_stun_server_t *server,
                                           char *address, uint16_t *port, rovend_socket_t *sock, bool ipv4,
                                           uint64_t wait_ms = 5000);
struct holepunch_stun_answer_t {
  char addr[65];
  uint16_t port;
};
// The allocation increment, the port to guess from and the random-allocation flag from 1 to 4 answers.
void stun_allocation_from_answers(rovend_log_t *log, const holepunch_stun_answer_t *answers, size_t count,
                                  int32_t *increment, uint16_t *port, bool *random_allocation);
bool stun_port_allocation_test(rovend_log_t *log, char *address, uint16_t *port, int32_t *increment,
                               bool *random_allocation, const rovend_holepunch_stun_server_t *servers,
                               size_t num_servers, rovend_socket_t *sock, uint64_t wait_ms = 5000);
// Reads a downloaded list's text into at most 10 servers (appended to *servers); 0, 11 or 4.
RovendErrorCode stun_list_parse(rovend_log_t *log, const char *text, size_t length, bool ipv6,
                                rovend_holepunch_stun_server_t **servers, size_t *count);
RovendErrorCode get_stun_servers(rovend_holepunch_session_t *session);
void stun_servers_free(rovend_holepunch_stun_server_t *servers, size_t count);
// The ports of the candidate rows.
void holepunch_stepped_ports(uint16_t start, int32_t increment, uint16_t out[8]);
void holepunch_guessed_ports(uint16_t start, int32_t count, uint16_t *out);
// The first Wi-Fi address, else the last Ethernet one (empty when none); false when nothing was found.
bool holepunch_local_address(rovend_log_t *log, char out[65]);
RovendErrorCode upnp_get_gateway_info(rovend_log_t *log, rovend_holepunch_session_t *session);
// Removes the session's gateway mappings, joins the discovery thread and frees its data (the end).
void holepunch_upnp_release(rovend_holepunch_session_t *session);
// Frees the prepared offer and the saved local candidates (every punch's end).
void holepunch_offer_consume(rovend_holepunch_session_t *session);
// holepunch_offer_consume and the downloaded STUN lists (the end).
void holepunch_offer_release(rovend_holepunch_session_t *session);

// ---- punching (holepunch_punch.cpp) ----
inline constexpr size_t kProbeSize = 88;
void holepunch_probe_request(uint8_t out[88], const uint8_t local_hashed_id[20], const uint8_t peer_hashed_id[20],
                             uint16_t sid, uint16_t peer_sid, const uint8_t request_id[5]);
// The answer to a request, for a requester at addr:port; 11 when the address text does not convert.
RovendErrorCode holepunch_probe_response(rovend_log_t *log, uint8_t out[88], const uint8_t request[88],
                                         const uint8_t local_hashed_id[20], const uint8_t peer_hashed_id[20],
                                         uint16_t sid, uint16_t peer_sid, const char *addr, uint16_t port);
// Answers the console's probe requests on the selected socket until a wait stays empty: 0 when one was answered,
// 15 when none came, 14 when the second stop pipe is set.
RovendErrorCode receive_request_send_response_ps(rovend_holepunch_session_t *session, rovend_socket_t sock,
                                                 const rovend_holepunch_candidate_t *candidate);
// Private ranges of the mapped-address rule ("10.", "192.168.", "172.16." to "172.31.", IPv6 "fc"/"fd").
bool holepunch_private_address(const char *addr);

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
