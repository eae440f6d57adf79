#pragma once

// LAN discovery ("SRCH") and wake-up ("WAKEUP") datagrams, the answer parser and receive threads.

#include "rovend/log.h"
#include "rovend/stoppipe.h"
#include "rovend/thread.h"

#include <netinet/in.h>

#define ROVEND_DISCOVERY_PROTOCOL_VERSION_PS4 "00020020"
#define ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5 "00030010"

typedef struct rovend_discovery_t {
  rovend_log_t *log;
  rovend_socket_t socket;
  struct sockaddr_storage local_addr;
} rovend_discovery_t;

typedef enum RovendDiscoveryCmd : uint32_t {
  ROVEND_DISCOVERY_CMD_SRCH = 0,
  ROVEND_DISCOVERY_CMD_WAKEUP = 1,
} RovendDiscoveryCmd;

typedef struct rovend_discovery_packet_t {
  RovendDiscoveryCmd cmd;
  const char *protocol_version;
  uint64_t user_credential;
} rovend_discovery_packet_t;

typedef enum RovendDiscoveryHostState : uint32_t {
  ROVEND_DISCOVERY_HOST_STATE_UNKNOWN = 0,
  ROVEND_DISCOVERY_HOST_STATE_READY = 1,
  ROVEND_DISCOVERY_HOST_STATE_STANDBY = 2,
} RovendDiscoveryHostState;

const char *rovend_discovery_host_state_string(RovendDiscoveryHostState state);

// One answer; texts point into the receive buffer and live only during the callback.
typedef struct rovend_discovery_host_t {
  RovendDiscoveryHostState state;
  uint16_t host_request_port;
  const char *host_addr;
  const char *system_version;
  const char *device_discovery_protocol_version;
  const char *host_name;
  const char *host_type;
  const char *host_id;
  const char *running_app_titleid;
  const char *running_app_name;
} rovend_discovery_host_t;

RovendErrorCode rovend_discovery_init(rovend_discovery_t *discovery, rovend_log_t *log, sa_family_t family);
void rovend_discovery_fini(rovend_discovery_t *discovery);
int rovend_discovery_packet_fmt(char *buf, size_t buf_size, const rovend_discovery_packet_t *packet);
RovendErrorCode rovend_discovery_send(rovend_discovery_t *discovery, const rovend_discovery_packet_t *packet,
                                      const struct sockaddr *addr, socklen_t addr_size);
RovendErrorCode rovend_discovery_srch_response_parse(rovend_discovery_host_t *host, const struct sockaddr *addr,
                                                     char *addr_buf, size_t addr_buf_size, char *buf, size_t buf_size);
bool rovend_discovery_host_is_ps5(const rovend_discovery_host_t *host);
RovendTarget rovend_discovery_host_system_version_target(const rovend_discovery_host_t *host);

typedef void (*rovend_discovery_cb)(rovend_discovery_host_t *host, void *user);

typedef struct rovend_discovery_thread_t {
  rovend_discovery_t *discovery;
  rovend_thread_t thread;
  rovend_stop_pipe_t stop_pipe;
  rovend_discovery_cb cb;
  void *cb_user;
  bool oneshot;
} rovend_discovery_thread_t;

RovendErrorCode rovend_discovery_thread_start(rovend_discovery_thread_t *thread, rovend_discovery_t *discovery,
                                              rovend_discovery_cb cb, void *cb_user);
RovendErrorCode rovend_discovery_thread_start_oneshot(rovend_discovery_thread_t *thread,
                                                      rovend_discovery_t *discovery, rovend_discovery_cb cb,
                                                      void *cb_user);
RovendErrorCode rovend_discovery_thread_stop(rovend_discovery_thread_t *thread);

RovendErrorCode rovend_discovery_wakeup(rovend_log_t *log, rovend_discovery_t *discovery, const char *host,
                                        uint64_t user_credential, bool ps5);
