#pragma once

// The media stream of a session: a Takion connection to the console's stream port, the big/bang exchange with the
// launch spec and the ECDH keys, the stream info, then audio, haptics and video to their receivers, the
// console's rumble, trigger-effect and pad-info messages, the feedback sender, congestion reports and a heartbeat
// every second until a stop or the console's disconnect.

#include "rovend/audioreceiver.h"
#include "rovend/congestioncontrol.h"
#include "rovend/feedbacksender.h"
#include "rovend/gkcrypt.h"
#include "rovend/log.h"
#include "rovend/packetstats.h"
#include "rovend/takion.h"
#include "rovend/thread.h"
#include "rovend/videoreceiver.h"

#include <sys/socket.h>

struct rovend_session_t;

typedef enum RovendStreamConnectionState : uint32_t {
  ROVEND_STREAM_CONNECTION_STATE_RUNNING = 0,
  ROVEND_STREAM_CONNECTION_STATE_TAKION_CONNECT = 1,
  ROVEND_STREAM_CONNECTION_STATE_EXPECT_BANG = 2,
  ROVEND_STREAM_CONNECTION_STATE_EXPECT_STREAMINFO = 3,
} RovendStreamConnectionState;

typedef struct rovend_stream_connection_t {
  struct rovend_session_t *session;
  rovend_log_t *log;
  rovend_takion_t takion;

  uint8_t *ecdh_secret;  // 32 bytes once the bang was handled
  rovend_gkcrypt_t *gkcrypt_local;  // index 2
  rovend_gkcrypt_t *gkcrypt_remote;  // index 3

  uint8_t *streaminfo_early_buf;  // a stream info that arrived before the bang was handled
  size_t streaminfo_early_buf_size;

  rovend_packet_stats_t packet_stats;
  rovend_audio_receiver_t audio_receiver;
  rovend_audio_receiver_t haptics_receiver;
  rovend_video_receiver_t video_receiver;
  bool receivers_active;  // state_mutex

  double packet_loss_max;

  uint8_t led_state[3];
  uint8_t player_index;
  uint32_t haptic_intensity;
  uint32_t trigger_intensity;

  rovend_feedback_sender_t feedback_sender;
  bool feedback_sender_active;  // feedback_sender_mutex
  rovend_mutex_t feedback_sender_mutex;

  rovend_congestion_control_t congestion_control;
  bool congestion_control_running;

  rovend_cond_t state_cond;
  rovend_mutex_t state_mutex;
  RovendStreamConnectionState state;
  bool state_finished;
  bool should_stop;
  bool remote_disconnected;  // the console's disconnect, or the connection lost while it ran (reason text ours)
  bool connection_lost;      // of the two, the connection lost: no disconnect came from the console
  bool takion_connected;
  bool takion_closing;  // the run closes Takion: its disconnect event is the run's own
  char *remote_disconnect_reason;

  double measured_bitrate;  // Mbit/s, written on the Takion thread; read with rovend_stream_connection_bitrate
} rovend_stream_connection_t;

RovendErrorCode rovend_stream_connection_init(rovend_stream_connection_t *stream_connection,
                                              struct rovend_session_t *session, double packet_loss_max);
void rovend_stream_connection_fini(rovend_stream_connection_t *stream_connection);
// The whole stream: ROVEND_ERR_CANCELED after a stop, ROVEND_ERR_DISCONNECTED when the console ended it, another
// error when set-up failed. socket: a handed-over socket, or ROVEND_INVALID_SOCKET.
RovendErrorCode rovend_stream_connection_run(rovend_stream_connection_t *stream_connection, rovend_socket_t socket);
RovendErrorCode rovend_stream_connection_stop(rovend_stream_connection_t *stream_connection);
// The receiving side of a stream connection without a network, for checking its readers: the receivers set up and
// the Takion object opened as a reader (rovend_takion_open_reader, local and remote tag 1) whose events go where a
// running connection's go, in the given state. With an ECDH secret (32 bytes) both key streams are derived from it
// and the session's handshake key and set at once, as after the bang. Datagrams then go to
// rovend_takion_read_datagram(&stream_connection->takion, ...). Undone by rovend_stream_connection_close_reader
// (then rovend_stream_connection_fini as usual).
RovendErrorCode rovend_stream_connection_open_reader(rovend_stream_connection_t *stream_connection,
                                                     RovendStreamConnectionState state, uint8_t protocol_version,
                                                     const uint8_t *ecdh_secret);
void rovend_stream_connection_close_reader(rovend_stream_connection_t *stream_connection);
// The bitrate measured at the last connection-quality message, in Mbit/s.
double rovend_stream_connection_bitrate(rovend_stream_connection_t *stream_connection);

// Sent on the stream connection's Takion object from any thread; 0 when sent.
RovendErrorCode stream_connection_send_idr_request(rovend_stream_connection_t *stream_connection);
RovendErrorCode stream_connection_send_corrupt_frame(rovend_stream_connection_t *stream_connection, uint16_t start,
                                                     uint16_t end);
