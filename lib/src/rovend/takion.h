#pragma once

// Takion: the UDP transport between the client and the console once a session is set up. A four-way handshake,
// then reliable ordered data messages (acknowledged and resent), the console's audio and video packets, and the
// client's unacknowledged packets (congestion, feedback state and history, microphone). Packets are authenticated
// with a 4-byte GMAC of the key streams once the stream connection has derived them.

#include "rovend/common.h"
#include "rovend/gkcrypt.h"
#include "rovend/log.h"
#include "rovend/reorderqueue.h"
#include "rovend/sock.h"
#include "rovend/stoppipe.h"
#include "rovend/takionsendbuffer.h"
#include "rovend/thread.h"

#include <netinet/in.h>

#define ROVEND_TAKION_POSTPONE_PACKETS_SIZE 32
#define ROVEND_TAKION_A_RWND 0x19000
#define ROVEND_TAKION_SEND_BUFFER_SIZE 1024

// Time limits of one Takion connection, given in its connect info (tests shorten them); every caller but a test uses
// rovend_takion_timing_defaults().
typedef struct rovend_takion_timing_t {
  uint64_t handshake_timeout_ms;  // 5000: each wait for INIT ACK and COOKIE ACK
  uint64_t send_buffer_wait_ms;  // 100: resend thread's wait while packets are held
  uint64_t send_buffer_resend_ms;  // 200: age of a packet before it is sent again
  uint64_t extra_sock_wait_ms;  // 200: drain of a handed-over socket, per datagram
  uint64_t extra_sock_total_ms;  // 1000: drain of a handed-over socket, in all
} rovend_takion_timing_t;

rovend_takion_timing_t rovend_takion_timing_defaults(void);

typedef enum RovendTakionPacketType : uint8_t {
  ROVEND_TAKION_PACKET_TYPE_CONTROL = 0,
  ROVEND_TAKION_PACKET_TYPE_FEEDBACK_HISTORY = 1,
  ROVEND_TAKION_PACKET_TYPE_VIDEO = 2,
  ROVEND_TAKION_PACKET_TYPE_AUDIO = 3,
  ROVEND_TAKION_PACKET_TYPE_HANDSHAKE = 4,
  ROVEND_TAKION_PACKET_TYPE_CONGESTION = 5,
  ROVEND_TAKION_PACKET_TYPE_FEEDBACK_STATE = 6,
} RovendTakionPacketType;

// Offsets of the MAC and key position fields of a packet type; -1 where the type has none (or is invalid).
int takion_packet_type_mac_offset(uint8_t type);
int takion_packet_type_key_pos_offset(uint8_t type);

typedef enum RovendTakionMessageDataType : uint32_t {
  ROVEND_TAKION_MESSAGE_DATA_TYPE_PROTOBUF = 0,
  ROVEND_TAKION_MESSAGE_DATA_TYPE_RUMBLE = 7,
  ROVEND_TAKION_MESSAGE_DATA_TYPE_PAD_INFO = 9,
  ROVEND_TAKION_MESSAGE_DATA_TYPE_TRIGGER_EFFECTS = 11,
} RovendTakionMessageDataType;

typedef struct rovend_takion_av_packet_t {
  uint16_t packet_index;
  uint16_t frame_index;
  bool nal_info;
  bool is_video;
  bool is_haptics;
  uint16_t unit_index;
  uint16_t units_in_frame_total;  // source and FEC
  uint16_t units_in_frame_fec;  // video: FEC units; audio: the low 16 bits of the unit word
  uint8_t codec;
  uint16_t header_word;
  uint8_t adaptive_stream_index;
  uint8_t header_byte;
  uint64_t key_pos;
  uint8_t *data;  // payload, still encrypted (decrypt at key_pos + 16)
  size_t data_size;
} rovend_takion_av_packet_t;

typedef RovendErrorCode (*rovend_takion_av_packet_parse_t)(rovend_takion_av_packet_t *packet,
                                                           rovend_key_state_t *key_state, uint8_t *buf,
                                                           size_t buf_size);

RovendErrorCode rovend_takion_v7_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                 uint8_t *buf, size_t buf_size);
RovendErrorCode rovend_takion_v9_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                 uint8_t *buf, size_t buf_size);
RovendErrorCode rovend_takion_v12_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                  uint8_t *buf, size_t buf_size);

#define ROVEND_TAKION_V7_AV_HEADER_SIZE_BASE 0x12
#define ROVEND_TAKION_V7_AV_HEADER_SIZE_VIDEO_ADD 0x3
#define ROVEND_TAKION_V7_AV_HEADER_SIZE_NALU_INFO_STRUCTS_ADD 0x3

// Writes a version 7 header; *header_size is set even when the buffer is too small.
RovendErrorCode rovend_takion_v7_av_packet_format_header(uint8_t *buf, size_t buf_size, size_t *header_size,
                                                         const rovend_takion_av_packet_t *packet);

typedef enum RovendTakionEventType : int32_t {
  ROVEND_TAKION_EVENT_TYPE_CONNECTED = 0,
  ROVEND_TAKION_EVENT_TYPE_DISCONNECT = 1,
  ROVEND_TAKION_EVENT_TYPE_DATA = 2,
  ROVEND_TAKION_EVENT_TYPE_DATA_ACK = 3,
  ROVEND_TAKION_EVENT_TYPE_AV = 4,
} RovendTakionEventType;

// Pointers inside are valid only during the callback.
typedef struct rovend_takion_event_t {
  RovendTakionEventType type;
  union {
    struct {
      uint32_t data_type;
      uint8_t *buf;
      size_t buf_size;
    } data;
    struct {
      uint32_t seq_num;
    } data_ack;
    rovend_takion_av_packet_t *av;
  };
} rovend_takion_event_t;

typedef void (*rovend_takion_cb)(rovend_takion_event_t *event, void *user);

// av_flags
#define ROVEND_TAKION_AV_FLAG_HAPTICS_ONLY 1u  // drop audio packets that are not haptics
#define ROVEND_TAKION_AV_FLAG_NO_VIDEO 2u  // drop all video packets

typedef struct rovend_takion_connect_info_t {
  rovend_log_t *log;
  struct sockaddr *sa;  // peer address with its port; used only without a handed-over socket
  size_t sa_len;
  bool ip_dontfrag;
  rovend_takion_cb cb;
  void *cb_user;
  uint32_t av_flags;
  bool enable_crypt;  // postpone audio and video until the console's key stream is set
  uint8_t protocol_version;  // 7, 9 or 12
  bool close_socket;  // rovend_takion_close closes the socket (after the receive thread has ended)
  const rovend_takion_timing_t *timing;  // null: rovend_takion_timing_defaults()
} rovend_takion_connect_info_t;

typedef struct rovend_takion_postponed_packet_t {
  uint8_t *buf;
  size_t buf_size;
} rovend_takion_postponed_packet_t;

typedef struct rovend_takion_t {
  rovend_log_t *log;
  rovend_takion_timing_t timing;  // set by connect; read by the receive thread and the send buffer
  uint8_t version;
  uint32_t av_flags;
  bool enable_crypt;
  bool close_socket;

  rovend_socket_t sock;
  uint32_t tag_local;
  uint32_t tag_remote;
  uint32_t seq_num_local;
  rovend_mutex_t seq_num_local_mutex;
  uint32_t a_rwnd;

  // Set by the owner once its key streams exist. The local one is used under gkcrypt_local_mutex; the remote one
  // only on the receive thread (set it from the event callback).
  rovend_gkcrypt_t *gkcrypt_local;
  uint64_t key_pos_local;
  rovend_mutex_t gkcrypt_local_mutex;
  rovend_gkcrypt_t *gkcrypt_remote;
  bool gkcrypt_remote_seen;  // receive thread: the MAC re-check has run

  // Widens received key positions; the owner starts it at 0 before connecting.
  rovend_key_state_t key_state;

  rovend_reorder_queue_t data_queue;
  bool data_queue_created;

  // video reorder
  rovend_reorder_queue_t av_queue;
  bool av_queue_created;
  uint64_t av_missing_since_us;  // 0: not waiting
  uint16_t av_last_head;

  rovend_takion_send_buffer_t send_buffer;
  bool send_buffer_active;
  rovend_mutex_t send_buffer_mutex;

  rovend_takion_postponed_packet_t *postponed_packets;
  size_t postponed_packets_count;

  rovend_takion_av_packet_parse_t av_packet_parse;
  rovend_takion_cb cb;
  void *cb_user;
  rovend_thread_t thread;
  rovend_stop_pipe_t stop_pipe;

  // Written by the receive thread, read by any thread (atomically, through the functions below): when a datagram last
  // arrived (monotonic ms, the connect's time before the first), and whether the receive loop has ended (from then
  // on nothing is sent).
  uint64_t last_receive_ms;
  bool receive_ended;
} rovend_takion_t;

// Starts the receive thread, which runs the handshake; the outcome arrives as a connected or disconnect event.
// sock: a handed-over socket, or ROVEND_INVALID_SOCKET to create one.
RovendErrorCode rovend_takion_connect(rovend_takion_t *takion, const rovend_takion_connect_info_t *info,
                                      rovend_socket_t sock);
void rovend_takion_close(rovend_takion_t *takion);
// When a datagram last arrived from the peer (monotonic ms; the connect's time before the first one).
uint64_t rovend_takion_last_receive_ms(rovend_takion_t *takion);

// A Takion object that reads datagrams handed to it instead of a socket's: connected at once to a console with tag
// tag_remote, with no receive thread and no socket (what it sends fails and is logged). For checking the receive
// path without a network; close it with rovend_takion_close_reader.
RovendErrorCode rovend_takion_open_reader(rovend_takion_t *takion, const rovend_takion_connect_info_t *info,
                                          uint32_t tag_local, uint32_t tag_remote);
// One received datagram, handled as the receive loop handles it (buf from malloc, taken in every case).
void rovend_takion_read_datagram(rovend_takion_t *takion, uint8_t *buf, size_t buf_size);
void rovend_takion_close_reader(rovend_takion_t *takion);

RovendErrorCode rovend_takion_crypt_advance_key_pos(rovend_takion_t *takion, size_t data_size, uint64_t *key_pos);
// Computes the MAC of a packet of type 0-5 in place. gkcrypt may be null (zero MAC).
RovendErrorCode rovend_takion_packet_mac(rovend_gkcrypt_t *gkcrypt, uint8_t *buf, size_t buf_size, uint64_t key_pos,
                                         uint8_t *mac_out, uint8_t *mac_old_out);
RovendErrorCode rovend_takion_send_raw(rovend_takion_t *takion, const uint8_t *buf, size_t buf_size);
RovendErrorCode rovend_takion_send(rovend_takion_t *takion, uint8_t *buf, size_t buf_size, uint64_t key_pos);
RovendErrorCode rovend_takion_send_message_data(rovend_takion_t *takion, uint8_t chunk_flags, uint16_t channel,
                                                const uint8_t *buf, size_t buf_size, uint32_t *seq_num);
RovendErrorCode rovend_takion_send_message_data_cont(rovend_takion_t *takion, uint8_t chunk_flags, uint16_t channel,
                                                     const uint8_t *buf, size_t buf_size, uint32_t *seq_num);

typedef struct rovend_takion_congestion_packet_t {
  uint16_t word_0;
  uint16_t received;
  uint16_t lost;
} rovend_takion_congestion_packet_t;

#define ROVEND_TAKION_CONGESTION_PACKET_SIZE 15
void rovend_takion_format_congestion(uint8_t *buf, const rovend_takion_congestion_packet_t *packet, uint64_t key_pos);
RovendErrorCode rovend_takion_send_congestion(rovend_takion_t *takion, const rovend_takion_congestion_packet_t *packet);

// The feedback state in its wire form: 25 bytes for protocol version 9 and below, 28 above.
#define ROVEND_FEEDBACK_STATE_BUF_SIZE_V9 0x19
#define ROVEND_FEEDBACK_STATE_BUF_SIZE_V12 0x1c
RovendErrorCode rovend_takion_send_feedback_state(rovend_takion_t *takion, uint16_t seq_num, const uint8_t *state,
                                                  size_t state_size);
RovendErrorCode rovend_takion_send_feedback_history(rovend_takion_t *takion, uint16_t seq_num, uint8_t event_count,
                                                    const uint8_t *payload, size_t payload_size);
#if defined(ROVEND_WITH_MICROPHONE)
// The packet is built by the microphone sender; its payload starts at byte 19, or 20 with ps5. The main program's
// build sends no microphone audio.
RovendErrorCode rovend_takion_send_mic_packet(rovend_takion_t *takion, uint8_t *buf, size_t buf_size, bool ps5);
#endif
