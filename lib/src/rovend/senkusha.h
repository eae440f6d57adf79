#pragma once

// The network test run before a stream: over its own Takion connection on the test port it measures the round-trip
// time with ten echoed pings, then the largest inbound and outbound packet sizes that get through.

#include "rovend/log.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

struct rovend_session_t;

#define ROVEND_SENKUSHA_MTU_MIN 576
#define ROVEND_SENKUSHA_MTU_MAX 1454
#define ROVEND_SENKUSHA_MTU_RETRIES 3
#define ROVEND_SENKUSHA_PING_COUNT 10

typedef enum RovendSenkushaState : uint32_t {
  ROVEND_SENKUSHA_STATE_IDLE = 0,
  ROVEND_SENKUSHA_STATE_TAKION_CONNECT = 1,
  ROVEND_SENKUSHA_STATE_EXPECT_BANG = 3,
  ROVEND_SENKUSHA_STATE_EXPECT_DATA_ACK = 4,
  ROVEND_SENKUSHA_STATE_EXPECT_PROTOCOL_REQUEST_ACK = 5,
  ROVEND_SENKUSHA_STATE_EXPECT_PONG = 6,
  ROVEND_SENKUSHA_STATE_EXPECT_MTU = 7,
  ROVEND_SENKUSHA_STATE_EXPECT_CLIENT_MTU_COMMAND = 8,
} RovendSenkushaState;

typedef struct rovend_senkusha_t {
  struct rovend_session_t *session;
  rovend_log_t *log;
  rovend_takion_t takion;

  rovend_mutex_t state_mutex;
  rovend_cond_t state_cond;
  RovendSenkushaState state;
  bool state_finished;
  bool state_failed;

  uint32_t data_ack_seq_num_expected;
  uint16_t pong_frame_index_expected;
  uint16_t pong_unit_index_expected;
  uint32_t pong_tag_expected;
  uint64_t pong_time_us;
  uint32_t mtu_id_expected;
} rovend_senkusha_t;

RovendErrorCode rovend_senkusha_init(rovend_senkusha_t *senkusha, struct rovend_session_t *session);
void rovend_senkusha_fini(rovend_senkusha_t *senkusha);
// socket: a handed-over socket, or ROVEND_INVALID_SOCKET to connect to the session's console.
RovendErrorCode rovend_senkusha_run(rovend_senkusha_t *senkusha, uint32_t *mtu_in, uint32_t *mtu_out, uint64_t *rtt_us,
                                    rovend_socket_t socket);
// How long each MTU probe waits: 5 round trips, at least 5 ms and at most 500 ms.
uint64_t senkusha_mtu_timeout_ms(uint64_t rtt_us);
