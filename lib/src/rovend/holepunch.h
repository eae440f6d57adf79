// The holepunch session: one attempt to reach a console over the internet through the console maker's online
// services (session manager, push notifications over a secure WebSocket, session messages traded with the console).
// Client (OpenSSL) build only.
#pragma once

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/sock.h"

struct json_object;

typedef enum RovendHolepunchConsoleType : int32_t {
  ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4 = 0,
  ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5 = 1,
} RovendHolepunchConsoleType;

typedef enum RovendHolepunchState : uint32_t {
  ROVEND_HOLEPUNCH_STATE_INIT = 0x1,
  ROVEND_HOLEPUNCH_STATE_WS_OPEN = 0x2,
  ROVEND_HOLEPUNCH_STATE_CREATED = 0x4,
  ROVEND_HOLEPUNCH_STATE_STARTED = 0x8,
  ROVEND_HOLEPUNCH_STATE_CLIENT_JOINED = 0x10,
  ROVEND_HOLEPUNCH_STATE_DATA_SENT = 0x20,
  ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED = 0x40,
  ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED = 0x80,
  ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED = 0x100,
  ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_SENT = 0x200,
  ROVEND_HOLEPUNCH_STATE_CTRL_CONSOLE_ACCEPTED = 0x400,
  ROVEND_HOLEPUNCH_STATE_CTRL_CLIENT_ACCEPTED = 0x800,
  ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED = 0x1000,
  ROVEND_HOLEPUNCH_STATE_DATA_OFFER_RECEIVED = 0x2000,
  ROVEND_HOLEPUNCH_STATE_DATA_OFFER_SENT = 0x4000,
  ROVEND_HOLEPUNCH_STATE_DATA_CONSOLE_ACCEPTED = 0x8000,
  ROVEND_HOLEPUNCH_STATE_DATA_CLIENT_ACCEPTED = 0x10000,
  ROVEND_HOLEPUNCH_STATE_DATA_ESTABLISHED = 0x20000,
  ROVEND_HOLEPUNCH_STATE_DELETED = 0x40000,
  ROVEND_HOLEPUNCH_STATE_WS_FAILED = 0x80000,
} RovendHolepunchState;

typedef enum RovendHolepunchNotificationType : uint32_t {
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_UNKNOWN = 0,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_CREATED = 1,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED = 2,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_DELETED = 4,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_CUSTOM_DATA1_UPDATED = 8,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_MESSAGE_CREATED = 16,
  ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_DELETED = 32,
} RovendHolepunchNotificationType;

typedef enum RovendHolepunchSessionMessageAction : uint32_t {
  ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_UNKNOWN = 0,
  ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER = 1,
  ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT = 4,
  ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT = 8,
  ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_TERMINATE = 16,
} RovendHolepunchSessionMessageAction;

typedef enum RovendHolepunchCandidateType : int32_t {
  ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC = 0,
  ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL = 1,
  ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN = 2,
  ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED = 3,
} RovendHolepunchCandidateType;

typedef struct rovend_holepunch_candidate_t {
  RovendHolepunchCandidateType type;
  char addr[65];
  char addr_mapped[65];
  uint16_t port;
  uint16_t port_mapped;
} rovend_holepunch_candidate_t;

typedef struct rovend_holepunch_connection_request_t {
  uint32_t sid;
  uint32_t peer_sid;
  uint8_t skey[16];
  uint8_t nat_type;
  rovend_holepunch_candidate_t *candidates;  // owned
  size_t num_candidates;
  uint8_t default_route_mac_addr[6];
  uint8_t local_hashed_id[20];
} rovend_holepunch_connection_request_t;

// One queued push notification (owned by the session's queue).
typedef struct rovend_holepunch_notification_t {
  RovendHolepunchNotificationType type;
  struct json_object *json;  // owned
  char *raw;                 // owned copy of the frame's bytes, NUL-terminated
  uint64_t raw_len;
  struct rovend_holepunch_notification_t *next;
} rovend_holepunch_notification_t;

typedef struct rovend_holepunch_session_message_t {
  RovendHolepunchSessionMessageAction action;
  uint16_t req_id;
  uint16_t error;
  rovend_holepunch_connection_request_t *conn_request;  // owned; null: none (an empty object on the wire)
  rovend_holepunch_notification_t *notification;         // not owned; null for messages made here
} rovend_holepunch_session_message_t;

typedef struct rovend_holepunch_session_t *rovend_holepunch_session;

typedef enum RovendHolepunchPortType : int32_t {
  ROVEND_HOLEPUNCH_PORT_TYPE_CTRL = 0,
  ROVEND_HOLEPUNCH_PORT_TYPE_DATA = 1,
} RovendHolepunchPortType;

// One console of the account (lists made here hold PS5 consoles only).
typedef struct rovend_holepunch_device_info_t {
  RovendHolepunchConsoleType type;
  char device_name[32];  // NUL-terminated, at most 31 bytes
  uint8_t device_uid[32];
  bool remoteplay_enabled;
} rovend_holepunch_device_info_t;

// The registration material of a session: the two random key blocks, the console's decoded customData1 and the local
// address text.
typedef struct rovend_holepunch_regist_info_t {
  uint8_t data1[16];
  uint8_t data2[16];
  uint8_t custom_data1[16];
  char regist_local_ip[65];
} rovend_holepunch_regist_info_t;

// The addresses of the console maker's services (host names, with ":port" when not 443) and the trust store of
// their TLS connections. Empty hosts (the build's default) fail the steps that need them; an empty CA file and folder
// mean libcurl's built-in ones.
typedef struct rovend_psn_services_t {
  const char *web_api_host;
  const char *push_lookup_host;
  const char *account_host;
  const char *ca_file;
  const char *ca_dir;
} rovend_psn_services_t;

// Replaces the service addresses for sessions made afterwards (the texts are copied; null fields become empty).
void rovend_psn_services_set(const rovend_psn_services_t *services);

// null when the object or its queue cannot be allocated.
rovend_holepunch_session rovend_holepunch_session_init(const char *access_token, rovend_log_t *log);
// Finds the push server, opens the notification channel and creates the remote-play session at the session manager.
RovendErrorCode rovend_holepunch_session_create(rovend_holepunch_session session);
// Asks the console (PS5: the device with this unique id; PS4: the account's main console) to join the session and
// waits until it has joined and published its customData1.
RovendErrorCode rovend_holepunch_session_start(rovend_holepunch_session session, const uint8_t *console_uid,
                                               RovendHolepunchConsoleType console_type);
// Leaves the session at the service, stops the notification thread, closes the sockets nobody took and releases
// everything the session holds. The handle is not used afterwards.
void rovend_holepunch_session_fini(rovend_holepunch_session session);
// Wakes every waiting step with "canceled"; with stop_websocket also ends the notification thread. Any thread.
void rovend_holepunch_main_thread_cancel(rovend_holepunch_session session, bool stop_websocket);

// The account's PS5 consoles (other types: 11 without a request). The list belongs to the caller until
// rovend_holepunch_free_device_list.
RovendErrorCode rovend_holepunch_list_devices(const char *access_token, RovendHolepunchConsoleType console_type,
                                              rovend_holepunch_device_info_t **devices, size_t *device_count,
                                              rovend_log_t *log);
void rovend_holepunch_free_device_list(rovend_holepunch_device_info_t **devices);
// "0000000700410080" and 32 random lower-case hex digits; *size: the buffer's size in (more than 48 needed, else 12),
// the characters written out.
RovendErrorCode rovend_holepunch_generate_client_device_uid(char *out, size_t *size);

// Starts the search for the home router's gateway (UPnP) and waits up to 7000 ms for it; 4 when its data cannot be
// allocated, 0 otherwise, whatever was found.
RovendErrorCode rovend_holepunch_upnp_discover(rovend_holepunch_session session);
// Prepares the offer of the next punch: fresh sockets, the local and external address and the candidates.
RovendErrorCode holepunch_session_create_offer(rovend_holepunch_session session);
// Opens a UDP path to the console's ctrl port (after the start) or data port (after the ctrl punch), consuming the
// offer prepared just before.
RovendErrorCode rovend_holepunch_session_punch_hole(rovend_holepunch_session session, RovendHolepunchPortType type);

void rovend_holepunch_session_force_port_guessing(rovend_holepunch_session session, bool force);
// Counts of 0 or below keep the current value.
void rovend_holepunch_session_set_port_guessing_ports(rovend_holepunch_session session, int32_t ports);
void rovend_holepunch_session_set_port_guessing_socks(rovend_holepunch_session session, int32_t socks);
// Null or empty drops the override.
void rovend_holepunch_session_set_ws_fqdn_override(rovend_holepunch_session session, const char *fqdn);
bool rovend_holepunch_session_get_stun_allocation(rovend_holepunch_session session, int32_t *increment,
                                                  bool *random_allocation);
// The punched ctrl or data socket. Taking it moves it out of the session: the caller's side (RUDP, the stream
// connection) closes it from then on, the session closes only the sockets nobody took. Null for another port type.
rovend_socket_t *rovend_get_holepunch_sock(rovend_holepunch_session session, RovendHolepunchPortType type);
// Copies the console address that punching selected (65 bytes with its NUL).
void rovend_get_ps_selected_addr(rovend_holepunch_session session, char *out);
uint16_t rovend_get_ps_ctrl_port(rovend_holepunch_session session);
rovend_holepunch_regist_info_t *rovend_get_regist_info(rovend_holepunch_regist_info_t *info,
                                                       rovend_holepunch_session session);

void rovend_holepunch_session_message_free(rovend_holepunch_session_message_t *message);
void rovend_holepunch_connection_request_free(rovend_holepunch_connection_request_t *request);
