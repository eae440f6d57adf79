#pragma once

// A live list of the consoles on the network: periodic searches for PS4 and PS5, one entry per console id, consoles
// dropped after host_drop_pings cycles without an answer.

#include "rovend/discovery.h"

typedef void (*rovend_discovery_service_cb)(rovend_discovery_host_t *hosts, size_t hosts_count, void *user);

typedef struct rovend_discovery_service_options_t {
  size_t hosts_max;
  uint64_t host_drop_pings;
  uint64_t ping_ms;
  uint64_t ping_initial_ms;
  struct sockaddr_storage *send_addr;
  size_t send_addr_size;
  struct sockaddr_storage *broadcast_addrs;  // extra IPv4 broadcast addresses, used with 255.255.255.255 only
  size_t broadcast_num;
  const char *send_host;  // resolved once; its address replaces send_addr
  rovend_discovery_service_cb cb;
  void *cb_user;
} rovend_discovery_service_options_t;

typedef struct rovend_discovery_service_t {
  rovend_log_t *log;
  rovend_discovery_service_options_t options;  // send_addr, broadcast_addrs and send_host are owned copies
  uint64_t ping_index;
  rovend_discovery_host_t *hosts;  // texts are the service's own copies
  uint64_t *host_ping_index;
  size_t hosts_count;
  rovend_mutex_t state_mutex;
  rovend_thread_t thread;
  rovend_bool_pred_cond_t stop_cond;
  rovend_discovery_t discovery;
} rovend_discovery_service_t;

RovendErrorCode rovend_discovery_service_init(rovend_discovery_service_t *service,
                                              const rovend_discovery_service_options_t *options, rovend_log_t *log);
void rovend_discovery_service_fini(rovend_discovery_service_t *service);

// One search cycle as the service thread runs it every ping_ms (drop check, searches); for tests that step cycles.
void rovend_discovery_service_ping_cycle(rovend_discovery_service_t *service);
