#pragma once

// Console registration: with the PIN the console shows, the client sends an encrypted request and receives the
// console's keys. The outcome reaches the caller through exactly one callback on the registration thread.

#include "rovend/log.h"
#include "rovend/rpcrypt.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

typedef struct rovend_holepunch_regist_info_t rovend_holepunch_regist_info_t;
typedef struct rovend_rudp_t rovend_rudp_t;

typedef struct rovend_regist_info_t {
  RovendTarget target;
  const char *host;  // console address, or the broadcast address with broadcast set
  bool broadcast;
  // With broadcast: the numeric address of the console the user chose; only its answer to the search is accepted.
  const char *broadcast_console_addr;
  const char *psn_online_id;  // targets 800 and 900 only, or null
  uint8_t psn_account_id[8];
  uint32_t pin;
  uint32_t console_pin;
  // Internet play (client build; both null on the LAN): the holepunch session's registration material (read as
  // psn_key = data1, psn_iv_seed = data2, psn_data = custom_data1, host text = regist_local_ip; copied at start) and
  // the RUDP channel the request goes over (not owned; it must outlive the registration).
  const rovend_holepunch_regist_info_t *holepunch_info;
  rovend_rudp_t *rudp;
} rovend_regist_info_t;

typedef struct rovend_registered_host_t {
  RovendTarget target;
  char ap_ssid[0x30];
  char ap_bssid[0x20];
  char ap_key[0x50];
  char ap_name[0x20];
  uint8_t server_mac[6];
  char server_nickname[0x20];
  char rp_regist_key[0x10];  // zero-padded; the bytes are the key text the session sends
  uint32_t rp_key_type;
  uint8_t rp_key[0x10];
  uint32_t console_pin;
} rovend_registered_host_t;

typedef enum RovendRegistEventType : uint32_t {
  ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED = 0,
  ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED = 1,
  ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS = 2,
} RovendRegistEventType;

typedef struct rovend_regist_event_t {
  RovendRegistEventType type;
  rovend_registered_host_t *registered_host;  // success only; valid during the callback
} rovend_regist_event_t;

typedef void (*rovend_regist_cb)(rovend_regist_event_t *event, void *user);

typedef struct rovend_regist_t {
  rovend_log_t *log;
  rovend_regist_info_t info;  // host, broadcast_console_addr and psn_online_id are owned copies
  rovend_regist_cb cb;
  void *cb_user;
  rovend_thread_t thread;
  rovend_stop_pipe_t stop_pipe;
  uint8_t psn_material[3][16];  // psn_key, psn_iv_seed, psn_data when info.holepunch_info was given
  char psn_host[65];
  bool psn;  // the request goes over info.rudp
} rovend_regist_t;

RovendErrorCode rovend_regist_start(rovend_regist_t *regist, rovend_log_t *log, const rovend_regist_info_t *info,
                                    rovend_regist_cb cb, void *cb_user);
void rovend_regist_stop(rovend_regist_t *regist);
void rovend_regist_fini(rovend_regist_t *regist);

// Payload: 480 bytes of 'A' with the aeropause at fixed offsets, then an encrypted text. *payload_size: capacity in,
// size out. crypt receives the registration cipher. With the three PSN blocks (targets 1000 and above) the cipher is
// the account service's instead of the PIN's.
RovendErrorCode rovend_regist_request_payload_format(RovendTarget target, const uint8_t *ambassador, uint8_t *buf,
                                                     size_t *buf_size, rovend_rpcrypt_t *crypt,
                                                     const char *psn_online_id, const uint8_t *psn_account_id,
                                                     uint32_t pin, const uint8_t *psn_key = nullptr,
                                                     const uint8_t *psn_iv_seed = nullptr,
                                                     const uint8_t *psn_data = nullptr);
