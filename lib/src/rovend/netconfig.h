#pragma once

#include <cstdint>

// Ports and fixed time limits of the console protocol. One process-wide record; change it only before any
// discovery, registration or session starts (tests shorten the time limits and move ports).
typedef struct rovend_net_config_t {
  uint16_t discovery_port_ps4;      // 987
  uint16_t discovery_port_ps5;      // 9302
  uint16_t discovery_local_first;   // 9303: first local port the discovery socket tries
  uint16_t discovery_local_last;    // 9319
  uint16_t session_port;            // 9295: session request, ctrl, registration search and request
  uint64_t session_timeout_ms;      // 5000: session request connect, send and answer
  uint64_t ctrl_timeout_ms;         // 5000: ctrl connect, request answer, message sends
  uint64_t regist_timeout_ms;       // 3000: registration search, connect, sends and answer
  uint64_t regist_pause_ms;         // 100: pause between registration search and request
  uint16_t stream_port;             // 9296: Takion of the stream connection
  uint16_t senkusha_port;           // 9297: Takion of the network test
  uint64_t stream_timeout_ms;       // 5000: stream connection's waits for connect, bang and stream info
  uint64_t stream_heartbeat_ms;     // 1000: heartbeat period of a running stream
  uint64_t senkusha_connect_timeout_ms;  // 30000: network test's wait for the Takion connect
  uint64_t senkusha_timeout_ms;     // 5000: network test's waits for acks, bang and the console's MTU command
  uint64_t senkusha_ping_timeout_ms;  // 1000: wait for one pong
  uint64_t session_ctrl_start_timeout_ms;  // 10000: session's waits for the ctrl channel and the registration
  uint64_t session_switch_timeout_ms;  // 5000: session's waits after the data port's hole punch and for the switch ack
  uint64_t rudp_try_ms;             // 1000: RUDP's wait for an answer, per try
  uint64_t rudp_resend_wait_ms;     // 200: RUDP resend thread's wake-up period while messages are pending
  uint64_t rudp_resend_ms;          // 400: age of an unacknowledged RUDP message before it is sent again
  uint64_t rudp_heartbeat_ms;       // 4950: ctrl over RUDP: period of the heartbeat replies
  uint64_t rudp_recv_give_up_ms;    // 10000: ctrl over RUDP: receive failures for this long end ctrl
  uint64_t stream_silence_ms;       // 5000: a running stream from which nothing arrives for this long has ended
} rovend_net_config_t;

rovend_net_config_t *rovend_net_config(void);
// Puts every value back to the protocol's default.
void rovend_net_config_reset(void);
