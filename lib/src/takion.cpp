/*
 * Runs a console streaming connection over one UDP socket: a four-step handshake much like SCTP's,
 * numbered data chunks that are acknowledged and kept for resending, reordered video packets, and
 * the client's congestion, feedback and microphone packets. rovend_takion_connect starts a thread
 * that does the handshake, then receives until an error or a stop, and reports through one event
 * callback. A received packet is a heap buffer whose ownership moves from handler to handler until
 * it is freed. Senders on several threads share the socket, and gkcrypt_local_mutex guards the
 * local key stream. The reader functions feed the same handlers without socket or thread.
 */
#include "rovend/takion.h"

#include "rovend/byteorder.h"
#include "rovend/crypto.h"
#include "rovend/random.h"
#include "rovend/seqnum.h"
#include "rovend/time.h"

#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// control packet layout
#define TAKION_MESSAGE_HEADER_SIZE 0x11  // type, tag, MAC, key position, chunk type, chunk flags, chunk length
#define TAKION_CHUNK_LENGTH_BASE 4  // chunk length counts the 4 bytes from the chunk type on

// The chunk type sits at byte 13 of a control packet. INIT to COOKIE_ACK belong to the handshake;
// once connected, takion_handle_packet_message acts on DATA and DATA_ACK and logs the rest as
// unknown.
#define TAKION_CHUNK_TYPE_DATA 0
#define TAKION_CHUNK_TYPE_INIT 1
#define TAKION_CHUNK_TYPE_INIT_ACK 2
#define TAKION_CHUNK_TYPE_DATA_ACK 3
#define TAKION_CHUNK_TYPE_COOKIE 0xa
#define TAKION_CHUNK_TYPE_COOKIE_ACK 0xb

#define TAKION_PAYLOAD_INIT_SIZE 0x10
#define TAKION_COOKIE_SIZE 0x20
// Sixteen bytes of fixed fields (tag, window, two stream counts, first TSN), then the cookie at
// offset 0x10: 16 + 32 = 48.
#define TAKION_PAYLOAD_INIT_ACK_SIZE (0x10 + TAKION_COOKIE_SIZE)
#define TAKION_PAYLOAD_DATA_ACK_SIZE 0xc
#define TAKION_PACKET_INIT_ACK_SIZE (TAKION_MESSAGE_HEADER_SIZE + TAKION_PAYLOAD_INIT_ACK_SIZE)  // 65
// A cookie ack has no payload, so the packet is the bare header and its chunk length field has to
// read 4.
#define TAKION_PACKET_COOKIE_ACK_SIZE TAKION_MESSAGE_HEADER_SIZE  // 17

#define TAKION_OUTBOUND_STREAMS 100
#define TAKION_INBOUND_STREAMS 100
// Counted separately for INIT and for COOKIE, so one handshake sends at most six packets.
#define TAKION_HANDSHAKE_TRIES 3

#define TAKION_DATA_HEADER_SIZE 9  // TSN, channel, zero, data type
// The same layout without the data type byte at offset 8, so the data begins one byte earlier.
#define TAKION_DATA_CONT_HEADER_SIZE 8

// recv cuts a longer datagram to this size without reporting an error.
#define TAKION_RECV_BUF_SIZE 1500
#define TAKION_DATA_QUEUE_SIZE_EXP 4
#define TAKION_AV_QUEUE_SIZE_EXP 6
// How long a gap in the video packets may hold back the ones behind it, here 16 ms.
// takion_recv_loop derives its wait from this value, so a gap also expires when no further packet
// arrives.
#define TAKION_AV_REORDER_TIMEOUT_US 16000

#define TAKION_CLIENT_PACKET_HEADER_SIZE 0xc  // feedback state and history: type, sequence number, byte, key position, MAC

// Used when the connect info has no timing pointer. The numbers fill the struct by position, so
// reordering or inserting a field in rovend_takion_timing_t changes what each of them sets.
rovend_takion_timing_t rovend_takion_timing_defaults(void) { return {5000, 100, 200, 200, 1000}; }

// Byte offset of the MAC for a base type (the low four bits of byte 0), or -1 for a type not
// listed; callers have to test for -1 before indexing with it. Feedback packets are not listed
// because takion_send_encrypted gets their offsets as arguments. For a control packet, one type
// byte and a 4-byte tag put the MAC at 5.
int takion_packet_type_mac_offset(uint8_t type) {
  switch (type) {
    case ROVEND_TAKION_PACKET_TYPE_CONTROL: return 5;
    case ROVEND_TAKION_PACKET_TYPE_VIDEO:
    case ROVEND_TAKION_PACKET_TYPE_AUDIO: return 0xa;
    case ROVEND_TAKION_PACKET_TYPE_CONGESTION: return 7;
    default: return -1;
  }
}

// Byte offset of the key position's low 32 bits, or -1. In each listed type it directly follows
// the 4-byte MAC: 5 + 4 = 9, 0xa + 4 = 0xe, 7 + 4 = 0xb. Change this table and the one above
// together, since rovend_takion_packet_mac applies both to the same packet.
int takion_packet_type_key_pos_offset(uint8_t type) {
  switch (type) {
    case ROVEND_TAKION_PACKET_TYPE_CONTROL: return 9;
    case ROVEND_TAKION_PACKET_TYPE_VIDEO:
    case ROVEND_TAKION_PACKET_TYPE_AUDIO: return 0xe;
    case ROVEND_TAKION_PACKET_TYPE_CONGESTION: return 0xb;
    default: return -1;
  }
}

// One received data chunk waiting in the data queue: the whole packet, kept for the MAC re-check.
typedef struct takion_data_entry_t {
  // Owned by the entry. payload points into this buffer, so the two become invalid together.
  uint8_t *packet_buf;
  size_t packet_size;
  uint8_t *payload;  // chunk data
  size_t payload_size;
} takion_data_entry_t;

// One video packet waiting in the AV queue.
typedef struct takion_av_entry_t {
  // Owned by the entry. packet.data points into it, so the buffer has to outlive the copied packet
  // struct.
  uint8_t *packet_buf;
  rovend_takion_av_packet_t packet;
} takion_av_entry_t;

static void *takion_thread_func(void *user);
static void takion_handle_packet(rovend_takion_t *takion, uint8_t *buf, size_t buf_size);
static void takion_av_queue_flush_with_timeout(rovend_takion_t *takion);
static RovendErrorCode takion_read_extra_sock_messages(rovend_takion_t *takion);

//
// connect and close
//

static RovendErrorCode takion_set_sock_options(rovend_takion_t *takion, int family, bool ip_dontfrag) {
  // Asks the kernel for as much receive buffer as the window the INIT and the data acks advertise;
  // both come from a_rwnd.
  int rcvbuf = static_cast<int>(takion->a_rwnd);
  if (setsockopt(takion->sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf)) < 0) {
    ROVEND_LOGE(takion->log, "Takion failed to setsockopt SO_RCVBUF: %d", errno);
    return ROVEND_ERR_NETWORK;
  }
  // The don't-fragment bit: path MTU discovery "do" sets it, "dont" clears it.
  int level = family == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
  int name = family == AF_INET6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER;
  int value = ip_dontfrag ? (family == AF_INET6 ? IPV6_PMTUDISC_DO : IP_PMTUDISC_DO)
                          : (family == AF_INET6 ? IPV6_PMTUDISC_DONT : IP_PMTUDISC_DONT);
  if (setsockopt(takion->sock, level, name, &value, sizeof(value)) < 0) {
    if (ip_dontfrag)
      ROVEND_LOGE(takion->log, "Takion failed to setsockopt IP_MTU_DISCOVER: %d", errno);
    else
      ROVEND_LOGE(takion->log, "Takion failed to unset setsockopt IP_MTU_DISCOVER: %d", errno);
    return ROVEND_ERR_NETWORK;
  }
  if (ip_dontfrag)
    ROVEND_LOGI(takion->log, "Takion enabled Don't Fragment Bit");
  else
    ROVEND_LOGI(takion->log, "Takion disabled Don't Fragment Bit");
  return ROVEND_ERR_SUCCESS;
}

// Needed for a handed-over socket, where no address tells whether the IPv4 or the IPv6 option
// names apply. If getsockname fails, the socket is treated as IPv4.
static int socket_family(rovend_socket_t sock) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof(ss);
  if (getsockname(sock, reinterpret_cast<struct sockaddr *>(&ss), &len) < 0) return AF_INET;
  return ss.ss_family;
}

// The fields every Takion object starts from; fails only on an unknown protocol version.
static RovendErrorCode takion_set_fields(rovend_takion_t *takion, const rovend_takion_connect_info_t *info) {
  // Log and timing are set ahead of the version check because its failing branch logs. After that
  // failure the fields below are still unset and no mutex exists, so the object must not be
  // closed.
  takion->log = info->log;
  takion->timing = info->timing ? *info->timing : rovend_takion_timing_defaults();
  takion->version = info->protocol_version;
  switch (info->protocol_version) {
    case 7: takion->av_packet_parse = rovend_takion_v7_av_packet_parse; break;
    case 9: takion->av_packet_parse = rovend_takion_v9_av_packet_parse; break;
    case 12: takion->av_packet_parse = rovend_takion_v12_av_packet_parse; break;
    default:
      ROVEND_LOGE(takion->log, "Unknown Takion Protocol Version %u", static_cast<unsigned>(info->protocol_version));
      return ROVEND_ERR_INVALID_DATA;
  }

  takion->gkcrypt_local = nullptr;
  takion->key_pos_local = 0;
  takion->gkcrypt_remote = nullptr;
  // Makes the MAC re-check of the data queue run once, when the remote key stream is first
  // noticed.
  takion->gkcrypt_remote_seen = false;
  takion->cb = info->cb;
  takion->cb_user = info->cb_user;
  takion->av_flags = info->av_flags;
  takion->enable_crypt = info->enable_crypt;
  takion->close_socket = info->close_socket;
  takion->a_rwnd = ROVEND_TAKION_A_RWND;
  takion->tag_local = rovend_random_32();
  // The first TSN equals the local tag, and INIT announces both. takion_open_queues relies on the
  // same rule in the other direction, where it starts the data queue at tag_remote.
  takion->seq_num_local = takion->tag_local;
  // Zero until the init ack names the console's tag, so INIT itself goes out with tag 0 in its
  // header.
  takion->tag_remote = 0;
  takion->send_buffer_active = false;
  takion->postponed_packets = nullptr;
  takion->postponed_packets_count = 0;
  takion->data_queue_created = false;
  takion->av_queue_created = false;
  // Zero doubles as "no gap is being timed", which both the flush and the receive loop test for.
  takion->av_missing_since_us = 0;
  takion->av_last_head = 0;
  takion->sock = ROVEND_INVALID_SOCKET;
  // Starts at the current time, so an idle time computed from it makes sense before the first
  // datagram has arrived.
  takion->last_receive_ms = rovend_time_now_monotonic_ms();
  takion->receive_ended = false;
  return ROVEND_ERR_SUCCESS;
}

// Creates all three mutexes or none: a failure takes down the ones already made, so callers have
// nothing to release after an error.
static RovendErrorCode takion_init_mutexes(rovend_takion_t *takion) {
  // This one has to be recursive: takion_send_encrypted holds it while calling
  // rovend_takion_crypt_advance_key_pos, which locks it again.
  RovendErrorCode err = rovend_mutex_init(&takion->gkcrypt_local_mutex, true);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_mutex_init(&takion->seq_num_local_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_fini(&takion->gkcrypt_local_mutex);
    return err;
  }
  err = rovend_mutex_init(&takion->send_buffer_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_fini(&takion->seq_num_local_mutex);
    rovend_mutex_fini(&takion->gkcrypt_local_mutex);
  }
  return err;
}

// Prepares the object, opens or takes over a socket and starts the thread. Success means only that
// the thread runs; the handshake's outcome arrives later as a connected or a disconnect event. On
// failure everything is released again, including a handed-over socket, so rovend_takion_close
// must not follow. A handed-over socket has to be connected already, because sending uses send()
// without an address and connect() is called here just for a new socket.
RovendErrorCode rovend_takion_connect(rovend_takion_t *takion, const rovend_takion_connect_info_t *info,
                                      rovend_socket_t sock) {
  bool handed_over_closed = false;
  RovendErrorCode err = takion_set_fields(takion, info);
  if (err == ROVEND_ERR_SUCCESS) err = takion_init_mutexes(takion);
  if (err != ROVEND_ERR_SUCCESS) {
    if (sock != ROVEND_INVALID_SOCKET) rovend_socket_close(sock);
    return err;
  }

  ROVEND_LOGI(takion->log, "Takion connecting (version %u)", static_cast<unsigned>(takion->version));

  // Comes before the socket because draining a handed-over one already waits on this pipe.
  err = rovend_stop_pipe_init(&takion->stop_pipe);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion failed to create stop pipe");
    goto error_send_buffer_mutex;
  }

  if (sock == ROVEND_INVALID_SOCKET) {
    takion->sock = socket(info->sa->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (takion->sock < 0) {
      ROVEND_LOGE(takion->log, "Takion failed to create socket");
      takion->sock = ROVEND_INVALID_SOCKET;
      err = ROVEND_ERR_NETWORK;
      goto error_pipe;
    }
    err = takion_set_sock_options(takion, info->sa->sa_family, info->ip_dontfrag);
    if (err != ROVEND_ERR_SUCCESS) goto error_sock;
    if (connect(takion->sock, info->sa, static_cast<socklen_t>(info->sa_len)) < 0) {
      ROVEND_LOGE(takion->log, "Takion failed to connect: %d", errno);
      err = ROVEND_ERR_NETWORK;
      goto error_sock;
    }
  } else {
    takion->sock = sock;
    // Emptied before the handshake starts. A datagram left over from the socket's earlier use
    // would otherwise be read as the reply to INIT and cost an attempt.
    err = takion_read_extra_sock_messages(takion);
    if (err != ROVEND_ERR_SUCCESS) goto error_sock;
    err = takion_set_sock_options(takion, socket_family(sock), info->ip_dontfrag);
    if (err != ROVEND_ERR_SUCCESS) goto error_sock;
  }

  // Started last: the thread uses the socket, the pipe and the mutexes at once, and no later step
  // can fail, so the cleanup below never has to stop a running thread.
  err = rovend_thread_create(&takion->thread, takion_thread_func, takion);
  if (err != ROVEND_ERR_SUCCESS) goto error_sock;
  rovend_thread_set_name(&takion->thread, "Rovend Takion");
  return ROVEND_ERR_SUCCESS;

error_sock:
  rovend_socket_close(takion->sock);
  // Compared before sock is reset, so the end of the cleanup knows the handed-over socket is
  // already closed and does not close the same descriptor twice. If the pipe failed, this step is
  // skipped and the close happens down there.
  handed_over_closed = takion->sock == sock;
  takion->sock = ROVEND_INVALID_SOCKET;
error_pipe:
  rovend_stop_pipe_fini(&takion->stop_pipe);
error_send_buffer_mutex:
  rovend_mutex_fini(&takion->send_buffer_mutex);
  rovend_mutex_fini(&takion->seq_num_local_mutex);
  rovend_mutex_fini(&takion->gkcrypt_local_mutex);
  // a handed-over socket is closed on failure too, also when it was not taken over yet
  if (sock != ROVEND_INVALID_SOCKET && takion->sock == ROVEND_INVALID_SOCKET && !handed_over_closed)
    rovend_socket_close(sock);
  return err;
}

// Stops and joins the thread, then releases what connect made. Must not be called from the event
// callback, which runs on the thread joined here. Other threads have to be done sending first,
// since the mutexes they lock are destroyed below. With close_socket false the descriptor stays
// open and remains the owner's.
void rovend_takion_close(rovend_takion_t *takion) {
  rovend_stop_pipe_stop(&takion->stop_pipe);
  rovend_thread_join(&takion->thread, nullptr);
  // Closed only here, once the receive thread is gone: the senders of other threads share the socket until their
  // owner has stopped them, and a descriptor closed under them could be reused by anything the process opens next.
  if (takion->close_socket && takion->sock != ROVEND_INVALID_SOCKET) {
    rovend_socket_close(takion->sock);
    takion->sock = ROVEND_INVALID_SOCKET;
  }
  rovend_stop_pipe_fini(&takion->stop_pipe);
  rovend_mutex_fini(&takion->send_buffer_mutex);
  rovend_mutex_fini(&takion->seq_num_local_mutex);
  rovend_mutex_fini(&takion->gkcrypt_local_mutex);
}

// Throws away datagrams until the socket has been quiet for extra_sock_wait_ms. Success is
// therefore reached through the timeout of the wait, while a stop request, a socket error or
// traffic that goes on for extra_sock_total_ms comes back as ROVEND_ERR_NETWORK.
static RovendErrorCode takion_read_extra_sock_messages(rovend_takion_t *takion) {
  const rovend_takion_timing_t *timing = &takion->timing;
  const uint64_t start = rovend_time_now_monotonic_ms();
  uint8_t buf[TAKION_RECV_BUF_SIZE];
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  for (;;) {
    err = rovend_stop_pipe_select_single(&takion->stop_pipe, takion->sock, false, timing->extra_sock_wait_ms);
    if (err != ROVEND_ERR_SUCCESS) break;
    ssize_t r = recv(takion->sock, buf, sizeof(buf), 0);
    // A wait may report the socket readable although nothing can be read; that case simply waits
    // again.
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      err = ROVEND_ERR_NETWORK;
      break;
    }
    if (rovend_time_now_monotonic_ms() - start >= timing->extra_sock_total_ms) {
      err = ROVEND_ERR_NETWORK;  // still datagrams coming after the whole time
      break;
    }
  }
  if (err == ROVEND_ERR_TIMEOUT) return ROVEND_ERR_SUCCESS;
  ROVEND_LOGE(takion->log, "Takion had problem reading extra messages from socket using PSN Connection with error: %d",
              static_cast<int>(err));
  return ROVEND_ERR_NETWORK;
}

//
// sending
//

RovendErrorCode rovend_takion_crypt_advance_key_pos(rovend_takion_t *takion, size_t data_size, uint64_t *key_pos) {
  // Reserves a stretch of the local key stream and returns where it starts. Reading and advancing
  // happen under one lock, so two senders cannot both take the same starting value before it
  // moves. Without a key stream the position is 0 and nothing advances. On overflow neither the
  // counter nor *key_pos is written.
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  rovend_mutex_lock(&takion->gkcrypt_local_mutex);
  if (takion->gkcrypt_local) {
    uint64_t advance = static_cast<uint64_t>(data_size) + data_size % ROVEND_GKCRYPT_BLOCK_SIZE;
    uint64_t cur = takion->key_pos_local;
    // Written as a subtraction so that a sum beyond UINT64_MAX is noticed without computing the
    // wrapped value.
    if (advance < data_size || UINT64_MAX - cur < advance) {
      err = ROVEND_ERR_OVERFLOW;
    } else {
      takion->key_pos_local = cur + advance;
      *key_pos = cur;
    }
  } else {
    *key_pos = 0;
  }
  rovend_mutex_unlock(&takion->gkcrypt_local_mutex);
  return err;
}

// Computes the MAC in place, for sending and checking alike. The MAC field is zeroed first because
// it is part of the bytes covered, then filled with the result. Without a key stream it stays
// zero, and so does mac_out. A sender passes null for both outputs; takion_handle_packet_mac asks
// for both and compares them. The caller guards gkcrypt.
RovendErrorCode rovend_takion_packet_mac(rovend_gkcrypt_t *gkcrypt, uint8_t *buf, size_t buf_size, uint64_t key_pos,
                                         uint8_t *mac_out, uint8_t *mac_old_out) {
  if (buf_size < 1) return ROVEND_ERR_BUF_TOO_SMALL;
  const uint8_t type = buf[0] & 0xf;
  const int mac_offset = takion_packet_type_mac_offset(type);
  const int key_pos_offset = takion_packet_type_key_pos_offset(type);
  if (mac_offset < 0 || key_pos_offset < 0) return ROVEND_ERR_INVALID_DATA;
  if (buf_size < static_cast<size_t>(mac_offset) + ROVEND_GKCRYPT_GMAC_SIZE ||
      buf_size < static_cast<size_t>(key_pos_offset) + sizeof(uint32_t))
    return ROVEND_ERR_BUF_TOO_SMALL;

  // Has to be saved before the next line erases the field.
  if (mac_old_out) memcpy(mac_old_out, buf + mac_offset, ROVEND_GKCRYPT_GMAC_SIZE);
  memset(buf + mac_offset, 0, ROVEND_GKCRYPT_GMAC_SIZE);

  if (gkcrypt) {
    // For control and congestion packets the MAC is taken with the key position zeroed as well.
    // Video and audio packets keep theirs, so there the MAC covers it.
    const bool zero_key_pos =
        type == ROVEND_TAKION_PACKET_TYPE_CONTROL || type == ROVEND_TAKION_PACKET_TYPE_CONGESTION;
    uint8_t key_pos_tmp[sizeof(uint32_t)];
    if (zero_key_pos) {
      memcpy(key_pos_tmp, buf + key_pos_offset, sizeof(key_pos_tmp));
      memset(buf + key_pos_offset, 0, sizeof(key_pos_tmp));
    }
    uint8_t mac[ROVEND_GKCRYPT_GMAC_SIZE];
    RovendErrorCode err = rovend_gkcrypt_gmac(gkcrypt, key_pos, buf, buf_size, mac);
    // Put back before the error check, so the packet keeps its key position when the MAC fails
    // too.
    if (zero_key_pos) memcpy(buf + key_pos_offset, key_pos_tmp, sizeof(key_pos_tmp));
    if (err != ROVEND_ERR_SUCCESS) return err;
    memcpy(buf + mac_offset, mac, ROVEND_GKCRYPT_GMAC_SIZE);
  }
  if (mac_out) memcpy(mac_out, buf + mac_offset, ROVEND_GKCRYPT_GMAC_SIZE);
  return ROVEND_ERR_SUCCESS;
}

// Callable from other threads while the receive thread writes the value. Relaxed order is enough
// because no other data is published through it.
uint64_t rovend_takion_last_receive_ms(rovend_takion_t *takion) {
  return std::atomic_ref<uint64_t>(takion->last_receive_ms).load(std::memory_order_relaxed);
}

RovendErrorCode rovend_takion_send_raw(rovend_takion_t *takion, const uint8_t *buf, size_t buf_size) {
  // the connection is gone (the owner hears of it through the disconnect event): nothing more is sent or logged
  if (std::atomic_ref<bool>(takion->receive_ended).load(std::memory_order_acquire)) return ROVEND_ERR_DISCONNECTED;
  // MSG_NOSIGNAL makes a broken socket an error return instead of a SIGPIPE that could end the
  // process.
  ssize_t r = send(takion->sock, buf, buf_size, MSG_NOSIGNAL);
  if (r < 0) {
    ROVEND_LOGE(takion->log, "Takion failed to send raw: %d", errno);
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}

// Fills in the MAC and sends; key_pos has to be the position already written in the header. The
// lock covers just the MAC, not the socket call, so packets of different threads may leave in
// another order than their key positions were reserved.
RovendErrorCode rovend_takion_send(rovend_takion_t *takion, uint8_t *buf, size_t buf_size, uint64_t key_pos) {
  rovend_mutex_lock(&takion->gkcrypt_local_mutex);
  RovendErrorCode err = rovend_takion_packet_mac(takion->gkcrypt_local, buf, buf_size, key_pos, nullptr, nullptr);
  rovend_mutex_unlock(&takion->gkcrypt_local_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  return rovend_takion_send_raw(takion, buf, buf_size);
}

// Writes the 17 bytes in front of each control payload. The MAC field is left zero: handshake
// packets go out like that, later ones have it filled by rovend_takion_send. Only the low 32 bits
// of the key position are sent; takion_parse_message shows the way back, through the key state.
static void takion_write_message_header(uint8_t *buf, uint32_t tag, uint64_t key_pos, uint8_t chunk_type,
                                        uint8_t chunk_flags, size_t payload_size) {
  buf[0] = ROVEND_TAKION_PACKET_TYPE_CONTROL;
  put_be32(buf + 1, tag);
  memset(buf + 5, 0, ROVEND_GKCRYPT_GMAC_SIZE);
  put_be32(buf + 9, static_cast<uint32_t>(key_pos));
  buf[13] = chunk_type;
  buf[14] = chunk_flags;
  // For a data ack the payload is 12 bytes, so 16 is written and the whole packet is 17 + 12 = 29
  // bytes.
  put_be16(buf + 15, static_cast<uint16_t>(payload_size + TAKION_CHUNK_LENGTH_BASE));
}

// Builds, sends and stores one data chunk. For 100 bytes of data with the 9-byte header, the
// payload is 109, the length field 113 and the packet 126 bytes. The packet is kept in the send
// buffer after sending, until an ack covers its TSN. *seq_num is written on success alone, so
// callers can match it with a later data ack event.
static RovendErrorCode takion_send_message_data_common(rovend_takion_t *takion, uint8_t chunk_flags, uint16_t channel,
                                                       const uint8_t *data, size_t data_size, uint32_t *seq_num,
                                                       bool cont) {
  const size_t data_header_size = cont ? TAKION_DATA_CONT_HEADER_SIZE : TAKION_DATA_HEADER_SIZE;
  const size_t payload_size = data_header_size + data_size;
  // The length field has 16 bits, so a larger chunk would be sent with a wrapped length.
  if (payload_size + TAKION_CHUNK_LENGTH_BASE > UINT16_MAX) return ROVEND_ERR_BUF_TOO_SMALL;
  const size_t packet_size = TAKION_MESSAGE_HEADER_SIZE + payload_size;

  // Once the receive loop has ended nothing is sent: a send on the dead socket could report the error an earlier
  // packet's rejection left pending instead.
  rovend_mutex_lock(&takion->send_buffer_mutex);
  const bool active = takion->send_buffer_active;
  rovend_mutex_unlock(&takion->send_buffer_mutex);
  if (!active) return ROVEND_ERR_DISCONNECTED;

  uint64_t key_pos;
  // Reserved by the size of the data, not of the whole packet; the data ack below counts its full
  // 29 bytes instead.
  RovendErrorCode err = rovend_takion_crypt_advance_key_pos(takion, data_size, &key_pos);
  if (err != ROVEND_ERR_SUCCESS) return err;

  uint8_t *packet_buf = static_cast<uint8_t *>(malloc(packet_size));
  if (!packet_buf) return ROVEND_ERR_MEMORY;

  rovend_mutex_lock(&takion->seq_num_local_mutex);
  // Taken after the size check, the key position and the allocation, so a failure in one of those
  // uses up no TSN. The console expects consecutive numbers, and the post-increment wraps from
  // 0xffffffff to 0.
  const uint32_t tsn = takion->seq_num_local++;
  rovend_mutex_unlock(&takion->seq_num_local_mutex);

  takion_write_message_header(packet_buf, takion->tag_remote, key_pos, TAKION_CHUNK_TYPE_DATA, chunk_flags,
                              payload_size);
  uint8_t *msg = packet_buf + TAKION_MESSAGE_HEADER_SIZE;
  put_be32(msg, tsn);
  put_be16(msg + 4, channel);
  put_be16(msg + 6, 0);
  if (!cont) msg[8] = ROVEND_TAKION_MESSAGE_DATA_TYPE_PROTOBUF;
  if (data_size) memcpy(msg + data_header_size, data, data_size);

  err = rovend_takion_send(takion, packet_buf, packet_size, key_pos);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion failed to send data packet: %s", rovend_error_string(err));
    free(packet_buf);
    return err;
  }

  rovend_mutex_lock(&takion->send_buffer_mutex);
  // Tested again because the receive loop may have ended during the send. By then the thread may
  // have torn down the send buffer, so pushing into it would be invalid.
  if (!takion->send_buffer_active) {
    rovend_mutex_unlock(&takion->send_buffer_mutex);
    free(packet_buf);
    return ROVEND_ERR_DISCONNECTED;
  }
  err = rovend_takion_send_buffer_push(&takion->send_buffer, tsn, packet_buf, packet_size);
  rovend_mutex_unlock(&takion->send_buffer_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (seq_num) *seq_num = tsn;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_takion_send_message_data(rovend_takion_t *takion, uint8_t chunk_flags, uint16_t channel,
                                                const uint8_t *buf, size_t buf_size, uint32_t *seq_num) {
  return takion_send_message_data_common(takion, chunk_flags, channel, buf, buf_size, seq_num, false);
}

// Same path as rovend_takion_send_message_data, but the chunk has no data type byte: the data
// starts at offset 8 of the payload.
RovendErrorCode rovend_takion_send_message_data_cont(rovend_takion_t *takion, uint8_t chunk_flags, uint16_t channel,
                                                     const uint8_t *buf, size_t buf_size, uint32_t *seq_num) {
  return takion_send_message_data_common(takion, chunk_flags, channel, buf, buf_size, seq_num, true);
}

// Acknowledges cumulatively: the one TSN sent stands for everything up to it. The ack has no TSN
// of its own and is not put in the send buffer, so a lost one is not resent.
static RovendErrorCode takion_send_message_data_ack(rovend_takion_t *takion, uint32_t seq_num) {
  uint8_t buf[TAKION_MESSAGE_HEADER_SIZE + TAKION_PAYLOAD_DATA_ACK_SIZE];
  uint64_t key_pos;
  RovendErrorCode err = rovend_takion_crypt_advance_key_pos(takion, sizeof(buf), &key_pos);
  if (err != ROVEND_ERR_SUCCESS) return err;
  takion_write_message_header(buf, takion->tag_remote, key_pos, TAKION_CHUNK_TYPE_DATA_ACK, 0,
                              TAKION_PAYLOAD_DATA_ACK_SIZE);
  uint8_t *p = buf + TAKION_MESSAGE_HEADER_SIZE;
  put_be32(p, seq_num);
  put_be32(p + 4, takion->a_rwnd);
  put_be16(p + 8, 0);   // gap ack blocks
  put_be16(p + 10, 0);  // duplicate TSNs
  return rovend_takion_send(takion, buf, sizeof(buf), key_pos);
}

//
// receiving
//

static RovendErrorCode takion_recv(rovend_takion_t *takion, uint8_t *buf, size_t *buf_size, uint64_t timeout_ms) {
  // Waits for the socket or the stop pipe, then reads one datagram. *buf_size is the capacity on
  // entry and the received length on success; on error it keeps its value. A stop and a timeout
  // return without logging because both are normal here: the loop uses timeouts to expire video
  // gaps.
  RovendErrorCode err = rovend_stop_pipe_select_single(&takion->stop_pipe, takion->sock, false, timeout_ms);
  if (err == ROVEND_ERR_CANCELED || err == ROVEND_ERR_TIMEOUT) return err;
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion select failed: %d", static_cast<int>(err));
    return err;
  }
  ssize_t r = recv(takion->sock, buf, *buf_size, 0);
  if (r == 0) {
    ROVEND_LOGE(takion->log, "Takion recv returned 0");
    return ROVEND_ERR_NETWORK;
  }
  if (r < 0) {
    ROVEND_LOGE(takion->log, "Takion recv failed: %d", errno);
    return ROVEND_ERR_NETWORK;
  }
  *buf_size = static_cast<size_t>(r);
  std::atomic_ref<uint64_t>(takion->last_receive_ms).store(rovend_time_now_monotonic_ms(), std::memory_order_relaxed);
  return ROVEND_ERR_SUCCESS;
}

// A parsed control header. payload points into the packet buffer and is not a copy, so the struct
// is usable only as long as that buffer.
typedef struct takion_message_t {
  uint32_t tag;
  uint64_t key_pos;
  uint8_t chunk_type;
  uint8_t chunk_flags;
  // Holds the raw chunk length at first; once takion_parse_message succeeds it is the payload size
  // without the 4 counted header bytes.
  uint16_t payload_size;  // chunk length
  uint8_t *payload;
} takion_message_t;

// Reads the control header of a packet whose size is at least the header size.
static RovendErrorCode takion_parse_message(rovend_takion_t *takion, uint8_t *buf, size_t buf_size,
                                            takion_message_t *msg, bool commit_key_pos) {
  msg->tag = be32(buf + 1);
  // Only 32 bits are on the wire; the key state turns them into a 64-bit position. commit_key_pos
  // says whether that position is also recorded there.
  msg->key_pos = rovend_key_state_request_pos(&takion->key_state, be32(buf + 9), commit_key_pos);
  msg->chunk_type = buf[13];
  msg->chunk_flags = buf[14];
  msg->payload_size = be16(buf + 15);
  // The console has to put the tag announced in INIT into its packets, which sorts out datagrams
  // meant for another connection.
  if (msg->tag != takion->tag_local) {
    ROVEND_LOGE(takion->log, "Takion received message tag mismatch");
    return ROVEND_ERR_INVALID_DATA;
  }
  // The length field counts from byte 13 on, hence 0xd. An init ack has 52 there: 52 + 13 = 65.
  // Since callers pass at least 17 bytes, a match also means the field is 4 or more, so the
  // subtraction below cannot wrap.
  if (buf_size != static_cast<size_t>(msg->payload_size) + 0xd) {
    ROVEND_LOGE(takion->log, "Takion received message payload size mismatch");
    return ROVEND_ERR_INVALID_DATA;
  }
  msg->payload_size -= TAKION_CHUNK_LENGTH_BASE;
  msg->payload = buf + TAKION_MESSAGE_HEADER_SIZE;
  return ROVEND_ERR_SUCCESS;
}

// Receives one handshake reply and checks its frame; expected_type is the chunk type looked for.
static RovendErrorCode takion_recv_message_init_ack(rovend_takion_t *takion, uint8_t *buf, size_t expected_size,
                                                    takion_message_t *msg) {
  // The buffer has exactly the expected size, so a longer datagram is cut to it and the check
  // below only needs to look for shorter ones.
  size_t received = expected_size;
  RovendErrorCode err = takion_recv(takion, buf, &received, takion->timing.handshake_timeout_ms);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (received < expected_size) {
    ROVEND_LOGE(takion->log, "Takion received packet of size %zu while expecting init ack packet of exactly %zu",
                received, expected_size);
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if ((buf[0] & 0xf) != ROVEND_TAKION_PACKET_TYPE_CONTROL) {
    ROVEND_LOGE(takion->log, "Takion received packet of type %#x while expecting init ack message with type %#x",
                static_cast<unsigned>(buf[0] & 0xf), ROVEND_TAKION_PACKET_TYPE_CONTROL);
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  err = takion_parse_message(takion, buf, received, msg, true);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Failed to parse message while expecting init ack");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if (msg->chunk_type != TAKION_CHUNK_TYPE_INIT_ACK || msg->chunk_flags != 0x0) {
    ROVEND_LOGE(takion->log, "Takion received unexpected message with type (%#x, %#x) while expecting init ack",
                static_cast<unsigned>(msg->chunk_type), static_cast<unsigned>(msg->chunk_flags));
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  return ROVEND_ERR_SUCCESS;
}

// Waits for the reply to COOKIE. Nothing is returned but the result, as this packet carries no
// payload.
static RovendErrorCode takion_recv_message_cookie_ack(rovend_takion_t *takion) {
  uint8_t buf[TAKION_PACKET_COOKIE_ACK_SIZE];
  size_t received = sizeof(buf);
  const uint64_t timeout = takion->timing.handshake_timeout_ms;
  RovendErrorCode err = takion_recv(takion, buf, &received, timeout);
  if (err != ROVEND_ERR_SUCCESS) return err;
  // If INIT was sent more than once, the console may have answered more than once, and the spare
  // init ack is still queued. It is skipped once here; recognising it takes byte 13, hence the
  // length test.
  if (received > 13 && buf[13] == TAKION_CHUNK_TYPE_INIT_ACK) {
    ROVEND_LOGI(takion->log, "Received second init ack, looking for cookie ack in next message");
    err = takion_recv(takion, buf, &received, timeout);
    if (err != ROVEND_ERR_SUCCESS) return err;
  }
  if (received < sizeof(buf)) {
    ROVEND_LOGE(takion->log, "Takion received packet of size %zu while expecting cookie ack packet of exactly %zu",
                received, sizeof(buf));
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if ((buf[0] & 0xf) != ROVEND_TAKION_PACKET_TYPE_CONTROL) {
    ROVEND_LOGE(takion->log, "Takion received packet of type %#x while expecting cookie ack message with type %#x",
                static_cast<unsigned>(buf[0] & 0xf), ROVEND_TAKION_PACKET_TYPE_CONTROL);
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  takion_message_t msg;
  err = takion_parse_message(takion, buf, received, &msg, false);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Failed to parse message while expecting cookie ack");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  if (msg.chunk_type != TAKION_CHUNK_TYPE_COOKIE_ACK || msg.chunk_flags != 0x0) {
    ROVEND_LOGE(takion->log, "Takion received unexpected message with type (%#x, %#x) while expecting cookie ack",
                static_cast<unsigned>(msg.chunk_type), static_cast<unsigned>(msg.chunk_flags));
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  return ROVEND_ERR_SUCCESS;
}

// Frees an entry that the data queue gives up. cb_user is the rovend_takion_t registered along
// with the callback.
static void takion_data_drop(uint64_t seq_num, void *elem_user, void *cb_user) {
  rovend_takion_t *takion = static_cast<rovend_takion_t *>(cb_user);
  ROVEND_LOGE(takion->log, "Takion dropping data with seq num %#llx", static_cast<unsigned long long>(seq_num));
  takion_data_entry_t *entry = static_cast<takion_data_entry_t *>(elem_user);
  free(entry->packet_buf);
  free(entry);
}

// Counterpart for the video queue. It logs at debug level, since losing video packets is part of
// normal streaming.
static void takion_av_drop(uint64_t seq_num, void *elem_user, void *cb_user) {
  rovend_takion_t *takion = static_cast<rovend_takion_t *>(cb_user);
  ROVEND_LOGD(takion->log, "Takion dropping AV packet with index %#llx", static_cast<unsigned long long>(seq_num));
  takion_av_entry_t *entry = static_cast<takion_av_entry_t *>(elem_user);
  free(entry->packet_buf);
  free(entry);
}

// The connected state: the data queue (the console's first TSN is its tag) and the send buffer (resending from its
// thread when `resend`; without, nothing can be sent and the buffer holds one packet at most).
static RovendErrorCode takion_open_queues(rovend_takion_t *takion, bool resend) {
  // Opens both or neither: if the send buffer fails, the data queue is closed again and its flag
  // cleared, so takion_release_queues does not finish it a second time.
  RovendErrorCode err = rovend_reorder_queue_init_32(&takion->data_queue, TAKION_DATA_QUEUE_SIZE_EXP, takion->tag_remote);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_reorder_queue_set_drop_strategy(&takion->data_queue, ROVEND_REORDER_QUEUE_DROP_STRATEGY_BEGIN);
  rovend_reorder_queue_set_drop_cb(&takion->data_queue, takion_data_drop, takion);
  takion->data_queue_created = true;

  err = rovend_takion_send_buffer_init(&takion->send_buffer, resend ? takion : nullptr,
                                       resend ? ROVEND_TAKION_SEND_BUFFER_SIZE : 1);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_reorder_queue_fini(&takion->data_queue);
    takion->data_queue_created = false;
    return err;
  }
  takion->send_buffer.log = takion->log;
  rovend_mutex_lock(&takion->send_buffer_mutex);
  // Set last and under the mutex: from here on other threads may push into the buffer, so it has
  // to be complete by now.
  takion->send_buffer_active = true;
  rovend_mutex_unlock(&takion->send_buffer_mutex);
  return ROVEND_ERR_SUCCESS;
}

// Exchanges INIT, INIT_ACK, COOKIE and COOKIE_ACK on the Takion thread, then opens the queues and
// reports the connection. These packets go out through rovend_takion_send_raw, so they have a zero
// MAC and key position. A send that fails ends the handshake at once; a missing or unsuitable
// reply leads to another try.
static RovendErrorCode takion_handshake(rovend_takion_t *takion) {
  // INIT
  uint8_t init[TAKION_MESSAGE_HEADER_SIZE + TAKION_PAYLOAD_INIT_SIZE];
  takion_write_message_header(init, takion->tag_remote, 0, TAKION_CHUNK_TYPE_INIT, 0, TAKION_PAYLOAD_INIT_SIZE);
  uint8_t *p = init + TAKION_MESSAGE_HEADER_SIZE;
  put_be32(p, takion->tag_local);
  put_be32(p + 4, takion->a_rwnd);
  put_be16(p + 8, TAKION_OUTBOUND_STREAMS);
  put_be16(p + 10, TAKION_INBOUND_STREAMS);
  put_be32(p + 12, takion->seq_num_local);

  uint8_t init_ack[TAKION_PACKET_INIT_ACK_SIZE];
  takion_message_t msg;
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  for (int attempt = 1; attempt <= TAKION_HANDSHAKE_TRIES; attempt++) {
    if (attempt > 1)
      ROVEND_LOGW(takion->log, "Takion hasn't received init ack yet, retrying init [attempt %d] ...", attempt);
    if (rovend_takion_send_raw(takion, init, sizeof(init)) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(takion->log, "Takion failed to send init");
      return ROVEND_ERR_NETWORK;
    }
    ROVEND_LOGI(takion->log, "Takion sent init");
    err = takion_recv_message_init_ack(takion, init_ack, sizeof(init_ack), &msg);
    if (err == ROVEND_ERR_SUCCESS) break;
  }
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion failed to receive init ack");
    return err;
  }

  // Points into init_ack, which stays alive to the end of the function. The cookie is copied from
  // it further down.
  const uint8_t *ack = msg.payload;
  const uint32_t tag = be32(ack);
  const uint16_t outbound_streams = be16(ack + 8);
  const uint16_t inbound_streams = be16(ack + 10);
  ROVEND_LOGI(takion->log, "Takion received init ack with remote tag %#x, outbound streams: %#x, inbound streams: %#x",
              tag, outbound_streams, inbound_streams);
  takion->tag_remote = tag;
  if (tag == 0) {
    ROVEND_LOGE(takion->log, "Takion remote tag in init ack is 0");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  // The counts are compared crosswise, as one side's outbound streams are the other's inbound
  // ones. 100 and 100 pass, 101 outbound or 99 inbound are refused, and 200 inbound is fine
  // because it is more than needed.
  if (outbound_streams == 0 || outbound_streams > TAKION_INBOUND_STREAMS || inbound_streams < TAKION_OUTBOUND_STREAMS) {
    ROVEND_LOGE(takion->log, "Takion min/max check failed");
    return ROVEND_ERR_INVALID_RESPONSE;
  }
  // the console's a_rwnd and initial TSN are not used

  // COOKIE
  uint8_t cookie[TAKION_MESSAGE_HEADER_SIZE + TAKION_COOKIE_SIZE];
  takion_write_message_header(cookie, takion->tag_remote, 0, TAKION_CHUNK_TYPE_COOKIE, 0, TAKION_COOKIE_SIZE);
  // Returned byte for byte from offset 0x10 of the init ack payload; its content is not looked at.
  memcpy(cookie + TAKION_MESSAGE_HEADER_SIZE, ack + 0x10, TAKION_COOKIE_SIZE);
  for (int attempt = 1; attempt <= TAKION_HANDSHAKE_TRIES; attempt++) {
    if (attempt > 1)
      ROVEND_LOGW(takion->log, "Takion hasn't received cookie ack yet, resending cookie [attempt %d] ...", attempt);
    if (rovend_takion_send_raw(takion, cookie, sizeof(cookie)) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(takion->log, "Takion failed to send cookie");
      return ROVEND_ERR_NETWORK;
    }
    ROVEND_LOGI(takion->log, "Takion sent cookie");
    err = takion_recv_message_cookie_ack(takion);
    if (err == ROVEND_ERR_SUCCESS) break;
  }
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion failed to receive cookie ack");
    return err;
  }

  ROVEND_LOGI(takion->log, "Takion received cookie ack");
  ROVEND_LOGI(takion->log, "Takion connected");

  // Has to come before the event below: the callback may send data straight away, and
  // takion_send_message_data_common refuses that until the send buffer is active.
  err = takion_open_queues(takion, true);
  if (err != ROVEND_ERR_SUCCESS) return err;

  rovend_takion_event_t event = {};
  event.type = ROVEND_TAKION_EVENT_TYPE_CONNECTED;
  if (takion->cb) takion->cb(&event, takion->cb_user);
  return ROVEND_ERR_SUCCESS;
}

// Checks the MAC of a received packet against the console's key stream; commits its key position when it matches.
static RovendErrorCode takion_handle_packet_mac(rovend_takion_t *takion, uint8_t *buf, size_t buf_size) {
  const uint8_t type = buf[0] & 0xf;
  const int key_pos_offset = takion_packet_type_key_pos_offset(type);
  if (key_pos_offset < 0 || buf_size < static_cast<size_t>(key_pos_offset) + sizeof(uint32_t)) {
    ROVEND_LOGE(takion->log, "Takion failed to pull key_pos out of received packet");
    return ROVEND_ERR_INVALID_DATA;
  }
  // Requested without committing, so a packet that then fails the check does not move the key
  // state.
  const uint64_t key_pos = rovend_key_state_request_pos(&takion->key_state, be32(buf + key_pos_offset), false);

  uint8_t mac_computed[ROVEND_GKCRYPT_GMAC_SIZE];  // over the packet with its MAC field zeroed
  uint8_t mac_received[ROVEND_GKCRYPT_GMAC_SIZE];  // the MAC the console sent in the packet
  // The received MAC is saved before the field is zeroed. On a match the value written back equals
  // the one received, so the packet comes out unchanged and can be checked again later.
  RovendErrorCode err = rovend_takion_packet_mac(takion->gkcrypt_remote, buf, buf_size, key_pos, mac_computed,
                                                 mac_received);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(takion->log, "Takion failed to calculate mac for received packet");
    return err;
  }
  // A constant-time comparison does not reveal through its duration how many leading bytes were
  // right.
  if (!rovend_crypto_equal_ct(mac_computed, mac_received, sizeof(mac_computed))) {
    ROVEND_LOGE(takion->log, "Takion packet MAC mismatch for packet type %#x with key_pos %#llx",
                static_cast<unsigned>(type), static_cast<unsigned long long>(key_pos));
    rovend_log_hexdump(takion->log, ROVEND_LOG_ERROR, buf, buf_size);
    ROVEND_LOGV(takion->log, "GMAC:");
    rovend_log_hexdump(takion->log, ROVEND_LOG_DEBUG, mac_computed, sizeof(mac_computed));
    ROVEND_LOGV(takion->log, "GMAC expected:");
    rovend_log_hexdump(takion->log, ROVEND_LOG_DEBUG, mac_received, sizeof(mac_received));
    return ROVEND_ERR_INVALID_MAC;
  }
  rovend_key_state_commit(&takion->key_state, key_pos);
  return ROVEND_ERR_SUCCESS;
}

// Delivers the chunks that are next in TSN order and frees each one after its callback, so
// event.data.buf is valid only during the call. A chunk behind a gap stays queued until the gap
// closes.
static void takion_flush_data_queue(rovend_takion_t *takion) {
  uint64_t seq_num = 0;
  void *item = nullptr;
  bool pulled = false;
  uint32_t last_seq_num = 0;
  while (rovend_reorder_queue_pull(&takion->data_queue, &seq_num, &item)) {
    takion_data_entry_t *entry = static_cast<takion_data_entry_t *>(item);
    pulled = true;
    last_seq_num = static_cast<uint32_t>(seq_num);

    // Reading up to byte 8 is within bounds because takion_handle_packet_message_data queues no
    // payload shorter than 9 bytes. That also keeps the buf_size subtraction below from wrapping;
    // exactly 9 bytes give an event with size 0.
    const uint16_t zero_a = be16(entry->payload + 6);
    const uint8_t data_type = entry->payload[8];
    if (zero_a != 0)
      ROVEND_LOGW(takion->log, "Takion received data with unexpected nonzero %#x at buf+6", static_cast<unsigned>(zero_a));
    if (data_type != ROVEND_TAKION_MESSAGE_DATA_TYPE_PROTOBUF && data_type != ROVEND_TAKION_MESSAGE_DATA_TYPE_RUMBLE &&
        data_type != ROVEND_TAKION_MESSAGE_DATA_TYPE_PAD_INFO &&
        data_type != ROVEND_TAKION_MESSAGE_DATA_TYPE_TRIGGER_EFFECTS) {
      ROVEND_LOGW(takion->log, "Takion received data with unexpected data type %#x", static_cast<unsigned>(data_type));
      rovend_log_hexdump(takion->log, ROVEND_LOG_WARNING, entry->payload, entry->payload_size);
    } else if (takion->cb) {
      rovend_takion_event_t event = {};
      event.type = ROVEND_TAKION_EVENT_TYPE_DATA;
      event.data.data_type = data_type;
      event.data.buf = entry->payload + TAKION_DATA_HEADER_SIZE;
      event.data.buf_size = entry->payload_size - TAKION_DATA_HEADER_SIZE;
      takion->cb(&event, takion->cb_user);
    }
    free(entry->packet_buf);
    free(entry);
  }
  // One ack per run is enough, as it is cumulative: after pulling TSNs 7, 8 and 9, only 9 is
  // acknowledged. If nothing was pulled, no ack goes out.
  if (pulled) takion_send_message_data_ack(takion, last_seq_num);
}

// Takes ownership of packet_buf. It is wrapped in an entry for the data queue, and whatever has
// become deliverable is flushed right away. Unexpected flags are logged but do not stop the chunk.
static void takion_handle_packet_message_data(rovend_takion_t *takion, uint8_t *packet_buf, size_t packet_size,
                                              uint8_t chunk_flags, uint8_t *payload, size_t payload_size) {
  if (chunk_flags != 1)
    ROVEND_LOGW(takion->log, "Takion received data with type_b = %#x (was expecting %#x)",
                static_cast<unsigned>(chunk_flags), 1u);
  if (payload_size <= TAKION_DATA_HEADER_SIZE - 1) {
    ROVEND_LOGE(takion->log, "Takion received data with a size less than the header size");
    free(packet_buf);
    return;
  }
  takion_data_entry_t *entry = static_cast<takion_data_entry_t *>(malloc(sizeof(takion_data_entry_t)));
  if (!entry) {
    free(packet_buf);
    return;
  }
  entry->packet_buf = packet_buf;
  entry->packet_size = packet_size;
  entry->payload = payload;
  entry->payload_size = payload_size;
  const uint32_t tsn = be32(payload);
  // From here the queue owns the entry and its packet: the flush frees it after delivery, or
  // takion_data_drop when it is dropped.
  rovend_reorder_queue_push(&takion->data_queue, tsn, entry);
  takion_flush_data_queue(takion);
}

// Removes the packets covered by the console's cumulative ack from the send buffer and reports
// each of their TSNs in an event of its own. The payload is only read; the caller frees the
// packet.
static void takion_handle_packet_message_data_ack(rovend_takion_t *takion, const uint8_t *payload,
                                                  size_t payload_size) {
  if (payload_size != TAKION_PAYLOAD_DATA_ACK_SIZE) {
    ROVEND_LOGE(takion->log, "Takion received data ack with size %zx != %#x", payload_size,
                TAKION_PAYLOAD_DATA_ACK_SIZE);
    return;
  }
  const uint32_t cumulative_seq_num = be32(payload);
  const uint32_t a_rwnd = be32(payload + 4);
  const uint16_t gap_ack_blocks_count = be16(payload + 8);
  const uint16_t dup_tsns_count = be16(payload + 10);
  // Acks with gap blocks are ignored as a whole, so the packets they refer to stay in the send
  // buffer. Duplicate TSNs are merely logged.
  if (gap_ack_blocks_count) {
    ROVEND_LOGW(takion->log, "Takion received data ack with invalid gap_ack_blocks_count");
    return;
  }
  if (dup_tsns_count)
    ROVEND_LOGW(takion->log, "Takion received data ack with nonzero dup_tsns_count %#x",
                static_cast<unsigned>(dup_tsns_count));
  ROVEND_LOGV(takion->log,
              "Takion received data ack with cumulative_seq_num = %#x, a_rwnd = %#x, gap_ack_blocks_count = %#x, "
              "dup_tsns_count = %#x",
              cumulative_seq_num, a_rwnd, static_cast<unsigned>(gap_ack_blocks_count),
              static_cast<unsigned>(dup_tsns_count));

  // Sized like the send buffer, so one ack that releases everything still fits.
  uint32_t acked[ROVEND_TAKION_SEND_BUFFER_SIZE];
  size_t acked_count = 0;
  rovend_takion_send_buffer_ack(&takion->send_buffer, cumulative_seq_num, acked, &acked_count);
  if (!takion->cb) return;
  for (size_t i = 0; i < acked_count; i++) {
    rovend_takion_event_t event = {};
    event.type = ROVEND_TAKION_EVENT_TYPE_DATA_ACK;
    event.data_ack.seq_num = acked[i];
    takion->cb(&event, takion->cb_user);
  }
}

static void takion_handle_packet_message(rovend_takion_t *takion, uint8_t *buf, size_t buf_size) {
  // The header has to be complete before takion_parse_message reads it, up to byte 16.
  if (buf_size <= TAKION_MESSAGE_HEADER_SIZE - 1) {
    ROVEND_LOGE(takion->log, "Takion message received that is too short");
    free(buf);
    return;
  }
  takion_message_t msg;
  if (takion_parse_message(takion, buf, buf_size, &msg, true) != ROVEND_ERR_SUCCESS) {
    free(buf);
    return;
  }
  switch (msg.chunk_type) {
    case TAKION_CHUNK_TYPE_DATA:
      takion_handle_packet_message_data(takion, buf, buf_size, msg.chunk_flags, msg.payload, msg.payload_size);
      // Returns instead of breaking: the data handler now owns buf, and the free after the switch
      // would release a packet that may still be queued.
      return;
    case TAKION_CHUNK_TYPE_DATA_ACK:
      takion_handle_packet_message_data_ack(takion, msg.payload, msg.payload_size);
      break;
    default:
      ROVEND_LOGW(takion->log, "Takion received message with unknown chunk type = %#x",
                  static_cast<unsigned>(msg.chunk_type));
      break;
  }
  free(buf);
}

// Keeps a video or audio packet until the remote key stream exists, taking ownership of buf. The
// array is allocated on first use. When it is full, or cannot be allocated, the new packet is
// discarded and the older ones stay.
static void takion_postpone_packet(rovend_takion_t *takion, uint8_t *buf, size_t buf_size) {
  if (!takion->postponed_packets) {
    takion->postponed_packets = static_cast<rovend_takion_postponed_packet_t *>(
        calloc(ROVEND_TAKION_POSTPONE_PACKETS_SIZE, sizeof(rovend_takion_postponed_packet_t)));
    if (!takion->postponed_packets) {
      free(buf);
      return;
    }
    takion->postponed_packets_count = 0;
  }
  if (takion->postponed_packets_count >= ROVEND_TAKION_POSTPONE_PACKETS_SIZE) {
    ROVEND_LOGE(takion->log, "Should postpone a packet, but there is no space left");
    free(buf);
    return;
  }
  ROVEND_LOGI(takion->log, "Postpone packet of size %#llx", static_cast<unsigned long long>(buf_size));
  rovend_takion_postponed_packet_t *packet = &takion->postponed_packets[takion->postponed_packets_count++];
  packet->buf = buf;
  packet->buf_size = buf_size;
}

// The packet and the data it points to are valid only during the callback, because callers free
// the buffer right after.
static void takion_emit_av(rovend_takion_t *takion, rovend_takion_av_packet_t *packet) {
  if (!takion->cb) return;
  rovend_takion_event_t event = {};
  event.type = ROVEND_TAKION_EVENT_TYPE_AV;
  event.av = packet;
  takion->cb(&event, takion->cb_user);
}

// Takes ownership of buf. Audio and haptics go to the callback at once in arrival order, while
// video passes through the reorder queue.
static void takion_handle_packet_av(rovend_takion_t *takion, uint8_t base_type, uint8_t *buf, size_t buf_size) {
  // With encryption on, the packet can be neither checked nor used before the key stream exists.
  // Later it goes through takion_handle_packet again, MAC check included.
  if (takion->enable_crypt && !takion->gkcrypt_remote) {
    takion_postpone_packet(takion, buf, buf_size);
    return;
  }
  // Dropped before parsing, so unwanted video costs no queue space and creates no queue.
  if (base_type == ROVEND_TAKION_PACKET_TYPE_VIDEO && (takion->av_flags & ROVEND_TAKION_AV_FLAG_NO_VIDEO)) {
    free(buf);
    return;
  }

  rovend_takion_av_packet_t packet;
  RovendErrorCode err = takion->av_packet_parse(&packet, &takion->key_state, buf, buf_size);
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_BUF_TOO_SMALL) ROVEND_LOGE(takion->log, "Takion received AV packet that was too small");
    free(buf);
    return;
  }

  if (!packet.is_video) {
    // is_haptics is set by the version 12 parser alone. With versions 7 and 9 the haptics-only
    // flag therefore discards every audio packet.
    if (!(takion->av_flags & ROVEND_TAKION_AV_FLAG_HAPTICS_ONLY) || packet.is_haptics) takion_emit_av(takion, &packet);
    free(buf);
    return;
  }

  if (!takion->av_queue_created) {
    // The queue starts at the first unit of the frame the first packet belongs to, so units that
    // arrive late are still accepted. Packet index 5 with unit index 3 gives start 2; index 1 with
    // unit 3 wraps to 65534, as the 16-bit sequence needs.
    const uint16_t start = static_cast<uint16_t>(packet.packet_index - packet.unit_index);
    if (rovend_reorder_queue_init_16(&takion->av_queue, TAKION_AV_QUEUE_SIZE_EXP, start) == ROVEND_ERR_SUCCESS) {
      rovend_reorder_queue_set_drop_strategy(&takion->av_queue, ROVEND_REORDER_QUEUE_DROP_STRATEGY_END);
      rovend_reorder_queue_set_drop_cb(&takion->av_queue, takion_av_drop, takion);
      takion->av_queue_created = true;
      takion->av_missing_since_us = 0;
      takion->av_last_head = start;
    }
  }
  // Without a queue the packet is delivered unsorted, and the next video packet tries to create
  // the queue again.
  if (!takion->av_queue_created) {
    takion_emit_av(takion, &packet);
    free(buf);
    return;
  }

  takion_av_entry_t *entry = static_cast<takion_av_entry_t *>(malloc(sizeof(takion_av_entry_t)));
  if (!entry) {
    free(buf);
    return;
  }
  entry->packet_buf = buf;
  // The struct is copied, but its data pointer still refers to buf, which the entry owns from now
  // on.
  entry->packet = packet;
  rovend_reorder_queue_push(&takion->av_queue, packet.packet_index, entry);
  takion_av_queue_flush_with_timeout(takion);
}

// Delivers video packets in order and decides when to stop waiting for a missing one. It runs
// after each push and when the receive wait times out. av_missing_since_us holds when the current
// gap began to be timed, av_last_head the queue head at that moment. After skipping a gap the loop
// pulls again, so the packets behind it go out in the same call.
static void takion_av_queue_flush_with_timeout(rovend_takion_t *takion) {
  rovend_reorder_queue_t *queue = &takion->av_queue;
  const uint64_t now = rovend_time_now_monotonic_us();
  for (;;) {
    bool pulled = false;
    uint64_t seq_num;
    void *item;
    while (rovend_reorder_queue_pull(queue, &seq_num, &item)) {
      takion_av_entry_t *entry = static_cast<takion_av_entry_t *>(item);
      pulled = true;
      takion_emit_av(takion, &entry->packet);
      free(entry->packet_buf);
      free(entry);
    }
    const uint16_t head = static_cast<uint16_t>(queue->begin);
    // Progress was made, so the old gap is over. If something is still held, a new gap begins here
    // and gets the full timeout.
    if (pulled) {
      takion->av_missing_since_us = 0;
      if (rovend_reorder_queue_count(queue) > 0) {
        takion->av_missing_since_us = now;
        takion->av_last_head = head;
      }
      return;
    }
    if (rovend_reorder_queue_count(queue) == 0) return;
    // The first time this gap is seen: note the time and wait. The receive loop shortens its wait
    // from now on.
    if (takion->av_missing_since_us == 0) {
      takion->av_missing_since_us = now;
      takion->av_last_head = head;
      return;
    }
    // The head can move without a pull, for instance when the queue drops entries to make room.
    // Moving forward keeps the running timer, so a steady stream with losses cannot postpone the
    // timeout for ever; any other change restarts it.
    if (head != takion->av_last_head) {
      if (!seq_num_16_gt(head, takion->av_last_head)) {
        takion->av_missing_since_us = now;
        takion->av_last_head = head;
        return;
      }
      takion->av_last_head = head;
    }
    if (now - takion->av_missing_since_us <= TAKION_AV_REORDER_TIMEOUT_US) return;

    // give up on the missing packets before the first one held
    uint64_t i = 1;
    uint64_t held_seq_num = 0;
    while (i < rovend_reorder_queue_count(queue) && !rovend_reorder_queue_peek(queue, i, &held_seq_num, nullptr)) i++;
    // Nothing is held behind the gap, so there is nothing to skip to.
    if (i >= rovend_reorder_queue_count(queue)) return;
    ROVEND_LOGD(takion->log, "Takion AV reorder timeout: skipping %llu missing packet(s) before %#llx",
                static_cast<unsigned long long>(i), static_cast<unsigned long long>(held_seq_num));
    // Slots 0 to i - 1 are known to be empty: the pull failed on slot 0 and the peeks on the
    // others. With begin 100, count 5 and the first held packet at 103, i is 3, so begin becomes
    // 103 and count 2. Skipping a filled slot this way would leak its entry.
    queue->begin = queue->seq_num_add(queue->begin, i);
    queue->count -= i;
    takion->av_missing_since_us = 0;
  }
}

// Entry point for a received packet, also for postponed and handed-in ones. Takes ownership of
// buf, which has to come from malloc: each branch frees it or passes it to a handler that frees or
// stores it.
static void takion_handle_packet(rovend_takion_t *takion, uint8_t *buf, size_t buf_size) {
  if (buf_size < 1) {
    free(buf);
    return;
  }
  // Checked here once for each packet type, before any handler sees the content. Until the remote
  // key stream exists this step is skipped, and the handlers postpone or queue what has to be
  // checked later.
  if (takion->gkcrypt_remote && takion_handle_packet_mac(takion, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    free(buf);
    return;
  }
  const uint8_t base_type = buf[0] & 0xf;
  switch (base_type) {
    case ROVEND_TAKION_PACKET_TYPE_CONTROL:
      takion_handle_packet_message(takion, buf, buf_size);
      break;
    case ROVEND_TAKION_PACKET_TYPE_VIDEO:
    case ROVEND_TAKION_PACKET_TYPE_AUDIO:
      takion_handle_packet_av(takion, base_type, buf, buf_size);
      break;
    default:
      ROVEND_LOGW(takion->log, "Takion packet with unknown type %#x received", static_cast<unsigned>(base_type));
      rovend_log_hexdump(takion->log, ROVEND_LOG_WARNING, buf, buf_size);
      free(buf);
      break;
  }
}

// Once the console's key stream exists, data chunks still waiting for earlier ones get their MAC checked.
static void takion_recheck_data_queue_macs(rovend_takion_t *takion) {
  ROVEND_LOGI(takion->log, "Crypt has become available. Re-checking MACs of %llu packets",
              static_cast<unsigned long long>(rovend_reorder_queue_count(&takion->data_queue)));
  for (uint64_t i = 0; i < rovend_reorder_queue_count(&takion->data_queue); i++) {
    void *item;
    // The queue counts the slots of missing chunks too, and peek fails on those.
    if (!rovend_reorder_queue_peek(&takion->data_queue, i, nullptr, &item)) continue;
    takion_data_entry_t *entry = static_cast<takion_data_entry_t *>(item);
    if (takion_handle_packet_mac(takion, entry->packet_buf, entry->packet_size) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGW(takion->log, "Found an invalid MAC");
      rovend_reorder_queue_drop(&takion->data_queue, i);
    }
  }
}

static void takion_flush_postponed(rovend_takion_t *takion) {
  ROVEND_LOGI(takion->log, "Takion flushing %llu postpone packet(s)",
              static_cast<unsigned long long>(takion->postponed_packets_count));
  rovend_takion_postponed_packet_t *packets = takion->postponed_packets;
  size_t count = takion->postponed_packets_count;
  // The list is detached before the loop because handling a packet can run takion_postpone_packet,
  // which would otherwise write into the array being walked.
  takion->postponed_packets = nullptr;
  takion->postponed_packets_count = 0;
  // Each one starts from the top, so it gets the MAC check it could not have when it arrived. The
  // handler frees the buffer; only the array is left to free here.
  for (size_t i = 0; i < count; i++) takion_handle_packet(takion, packets[i].buf, packets[i].buf_size);
  free(packets);
}

// Before each receive: once the console's key stream has appeared, what waited for it is checked or handled.
static void takion_catch_up_with_key_stream(rovend_takion_t *takion) {
  if (takion->enable_crypt && !takion->gkcrypt_remote_seen && takion->gkcrypt_remote) {
    takion->gkcrypt_remote_seen = true;
    takion_recheck_data_queue_macs(takion);
  }
  // Outside the block above because postponed packets are tested for on their own, whatever
  // gkcrypt_remote_seen says.
  if (takion->postponed_packets && takion->gkcrypt_remote) takion_flush_postponed(takion);
}

// Receives until a stop, a socket error or a failed allocation. With no video gap open it waits
// without limit; the stop pipe is what ends such a wait.
static void takion_recv_loop(rovend_takion_t *takion) {
  for (;;) {
    takion_catch_up_with_key_stream(takion);

    uint64_t timeout_ms = ROVEND_WAIT_FOREVER;
    if (takion->av_queue_created && takion->av_missing_since_us) {
      uint64_t now = rovend_time_now_monotonic_us();
      uint64_t elapsed = now > takion->av_missing_since_us ? now - takion->av_missing_since_us : 0;
      // The gap has used up its time, so waiting would come to nothing. Flush first, then start
      // over with fresh values.
      if (elapsed > TAKION_AV_REORDER_TIMEOUT_US - 1) {
        takion_av_queue_flush_with_timeout(takion);
        continue;
      }
      // Rounds the rest up to whole milliseconds, so the wait does not end before the gap expires
      // and is at least 1: 500 us elapsed gives 16499 / 1000 = 16, and 15999 us gives 1000 / 1000
      // = 1.
      timeout_ms = (TAKION_AV_REORDER_TIMEOUT_US + 999 - elapsed) / 1000;
    }

    uint8_t *buf = static_cast<uint8_t *>(malloc(TAKION_RECV_BUF_SIZE));
    if (!buf) break;
    size_t received = TAKION_RECV_BUF_SIZE;
    RovendErrorCode err = takion_recv(takion, buf, &received, timeout_ms);
    if (err == ROVEND_ERR_TIMEOUT) {
      free(buf);
      if (takion->av_queue_created) takion_av_queue_flush_with_timeout(takion);
      continue;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      free(buf);
      break;
    }
    // Packets may stay queued for a while, so the unused tail is given back. If realloc fails, the
    // original block is still valid and is used as it is.
    uint8_t *shrunk = static_cast<uint8_t *>(realloc(buf, received));
    if (shrunk) buf = shrunk;
    takion_handle_packet(takion, buf, received);
  }
}

// The queues and postponed packets the receive side holds, freed with what they hold.
static void takion_release_queues(rovend_takion_t *takion) {
  // The flags tell which queues exist and are cleared here, so the function is also right after a
  // handshake that failed halfway.
  if (takion->av_queue_created) {
    rovend_reorder_queue_fini(&takion->av_queue);
    takion->av_queue_created = false;
  }
  if (takion->data_queue_created) {
    rovend_reorder_queue_fini(&takion->data_queue);
    takion->data_queue_created = false;
  }
  if (takion->postponed_packets) {
    for (size_t i = 0; i < takion->postponed_packets_count; i++) free(takion->postponed_packets[i].buf);
    free(takion->postponed_packets);
    takion->postponed_packets = nullptr;
    takion->postponed_packets_count = 0;
  }
}

// Life of a connection: handshake, receive loop, teardown, one disconnect event. That event
// follows a failed handshake as well, so the owner hears of the end in either case.
static void *takion_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_TAKION);
  rovend_takion_t *takion = static_cast<rovend_takion_t *>(user);

  if (takion_handshake(takion) == ROVEND_ERR_SUCCESS) {
    takion_recv_loop(takion);

    rovend_mutex_lock(&takion->send_buffer_mutex);
    // Cleared under the mutex before the buffer is finished. A sender that takes the lock
    // afterwards sees false and frees its packet instead of pushing into a dead buffer.
    takion->send_buffer_active = false;
    rovend_mutex_unlock(&takion->send_buffer_mutex);
    rovend_takion_send_buffer_fini(&takion->send_buffer);  // unacknowledged packets are dropped
  }
  takion_release_queues(takion);
  // Stored before the event is raised, so a send attempted from the callback already gets
  // ROVEND_ERR_DISCONNECTED. The release store pairs with the acquire load in
  // rovend_takion_send_raw.
  std::atomic_ref<bool>(takion->receive_ended).store(true, std::memory_order_release);

  rovend_takion_event_t event = {};
  event.type = ROVEND_TAKION_EVENT_TYPE_DISCONNECT;
  if (takion->cb) takion->cb(&event, takion->cb_user);
  return nullptr;
}

//
// reading handed-in datagrams
//

RovendErrorCode rovend_takion_open_reader(rovend_takion_t *takion, const rovend_takion_connect_info_t *info,
                                          uint32_t tag_local, uint32_t tag_remote) {
  // Puts the object straight into the connected state for datagrams obtained elsewhere. With no
  // handshake to exchange tags, the caller supplies both: tag_local has to match incoming control
  // packets, and tag_remote is the first TSN expected. Neither thread nor stop pipe is made, so
  // close it with rovend_takion_close_reader.
  RovendErrorCode err = takion_set_fields(takion, info);
  if (err != ROVEND_ERR_SUCCESS) return err;
  takion->tag_local = tag_local;
  takion->seq_num_local = tag_local;
  takion->tag_remote = tag_remote;
  err = takion_init_mutexes(takion);
  if (err != ROVEND_ERR_SUCCESS) return err;
  // no socket: nothing is ever held for resending
  err = takion_open_queues(takion, false);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_fini(&takion->send_buffer_mutex);
    rovend_mutex_fini(&takion->seq_num_local_mutex);
    rovend_mutex_fini(&takion->gkcrypt_local_mutex);
  }
  return err;
}

// Does for one datagram what a turn of the receive loop does, with the callback running on the
// caller's thread. Takes ownership of buf, which has to come from malloc. The queues have no lock
// of their own, so calls must not overlap. There is no timed wait here: an expired video gap is
// skipped when the next video packet is queued.
void rovend_takion_read_datagram(rovend_takion_t *takion, uint8_t *buf, size_t buf_size) {
  takion_catch_up_with_key_stream(takion);
  takion_handle_packet(takion, buf, buf_size);
}

void rovend_takion_close_reader(rovend_takion_t *takion) {
  // Same order as at the end of the thread: mark the send buffer inactive, finish it, then free
  // the queues and finally the mutexes.
  rovend_mutex_lock(&takion->send_buffer_mutex);
  takion->send_buffer_active = false;
  rovend_mutex_unlock(&takion->send_buffer_mutex);
  rovend_takion_send_buffer_fini(&takion->send_buffer);
  takion_release_queues(takion);
  rovend_mutex_fini(&takion->send_buffer_mutex);
  rovend_mutex_fini(&takion->seq_num_local_mutex);
  rovend_mutex_fini(&takion->gkcrypt_local_mutex);
}

//
// AV packets
//

static RovendErrorCode av_packet_parse_common(rovend_takion_av_packet_t *packet, uint8_t *buf, size_t buf_size,
                                              bool *is_video) {
  // Clears fields that not every version or type sets, such as is_haptics and header_word, so they
  // read as 0.
  memset(packet, 0, sizeof(*packet));
  if (buf_size < 1) return ROVEND_ERR_BUF_TOO_SMALL;
  const uint8_t base_type = buf[0] & 0xf;
  if (base_type != ROVEND_TAKION_PACKET_TYPE_VIDEO && base_type != ROVEND_TAKION_PACKET_TYPE_AUDIO)
    return ROVEND_ERR_INVALID_DATA;
  *is_video = base_type == ROVEND_TAKION_PACKET_TYPE_VIDEO;
  packet->is_video = *is_video;
  // Bit 4 of the first byte; the low four bits are the type. When set, three more header bytes
  // precede the data.
  packet->nal_info = (buf[0] & 0x10) != 0;
  return ROVEND_ERR_SUCCESS;
}

// Splits 32 bits into 11 for the unit index, 11 for the total minus one and 10 for the FEC units.
// 0x602402 gives unit 3, total 9 + 1 = 10 and 2 FEC units.
static void av_packet_read_units_video_layout(rovend_takion_av_packet_t *packet, uint32_t dword) {
  packet->unit_index = static_cast<uint16_t>((dword >> 0x15) & 0x7ff);
  packet->units_in_frame_total = static_cast<uint16_t>(((dword >> 0xa) & 0x7ff) + 1);
  packet->units_in_frame_fec = static_cast<uint16_t>(dword & 0x3ff);
}

RovendErrorCode rovend_takion_v7_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                 uint8_t *buf, size_t buf_size) {
  (void)key_state;
  bool is_video;
  RovendErrorCode err = av_packet_parse_common(packet, buf, buf_size, &is_video);
  if (err != ROVEND_ERR_SUCCESS) return err;

  // The header size depends on type and flag, so it is worked out first. The one comparison below
  // then covers each read that follows.
  size_t av_size = ROVEND_TAKION_V7_AV_HEADER_SIZE_BASE;
  if (is_video) av_size += ROVEND_TAKION_V7_AV_HEADER_SIZE_VIDEO_ADD;
  if (packet->nal_info) av_size += ROVEND_TAKION_V7_AV_HEADER_SIZE_NALU_INFO_STRUCTS_ADD;
  if (buf_size < av_size) return ROVEND_ERR_BUF_TOO_SMALL;

  packet->packet_index = be16(buf + 1);
  packet->frame_index = be16(buf + 3);
  av_packet_read_units_video_layout(packet, be32(buf + 5));
  packet->codec = buf[9];
  // Stays the plain 32-bit value: this version does not use the key state, unlike versions 9 and
  // 12.
  packet->key_pos = be32(buf + 0xe);
  if (is_video) {
    packet->header_word = be16(buf + 0x12);
    packet->adaptive_stream_index = buf[0x14] >> 5;
  }
  // Points into buf, so the packet is valid only as long as the buffer. data_size may be 0.
  packet->data = buf + av_size;
  packet->data_size = buf_size - av_size;
  return ROVEND_ERR_SUCCESS;
}

// The two versions differ in audio packets only: version 12 has one more byte in front of the data
// that marks haptics. Video is parsed alike.
static RovendErrorCode av_packet_parse_v9_v12(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                              uint8_t *buf, size_t buf_size, bool v12) {
  bool is_video;
  RovendErrorCode err = av_packet_parse_common(packet, buf, buf_size, &is_video);
  if (err != ROVEND_ERR_SUCCESS) return err;

  // For video, 25 covers the longest header, 0x15 + 3 = 24 bytes, plus one byte of data. For audio
  // the minimum does not include the three extra bytes, so the size is tested again further down.
  const size_t min_size = is_video ? 25 : (v12 ? 21 : 20);
  if (buf_size < min_size) return ROVEND_ERR_BUF_TOO_SMALL;

  packet->packet_index = be16(buf + 1);
  packet->frame_index = be16(buf + 3);
  const uint32_t dword = be32(buf + 5);
  if (is_video) {
    av_packet_read_units_video_layout(packet, dword);
  } else {
    // Audio packs the same fields differently: 8 bits for the index, 8 for the total minus one, 16
    // for FEC. 0x02050001 gives unit 2, total 6 and FEC 1.
    packet->unit_index = static_cast<uint16_t>((dword >> 0x18) & 0xff);
    packet->units_in_frame_total = static_cast<uint16_t>(((dword >> 0x10) & 0xff) + 1);
    packet->units_in_frame_fec = static_cast<uint16_t>(dword & 0xffff);
  }
  packet->codec = buf[9];
  const uint32_t key_pos_low = be32(buf + 0xe);
  // With a key state the position is widened to 64 bits and recorded; without one the low 32 bits
  // are used as they are.
  packet->key_pos = key_state ? rovend_key_state_request_pos(key_state, key_pos_low, true) : key_pos_low;

  size_t offset;
  if (is_video) {
    packet->header_word = be16(buf + 0x12);
    packet->adaptive_stream_index = buf[0x14] >> 5;
    packet->header_byte = buf[0x15];
    offset = 0x15;
  } else {
    offset = 0x13;  // byte 18 skipped
  }
  if (packet->nal_info) offset += 3;
  if (!is_video && v12) {
    // With the extra bytes the offset is 19 + 3 = 22, so 23 bytes are needed here although 21
    // passed the first check.
    if (buf_size < offset + 1) return ROVEND_ERR_BUF_TOO_SMALL;
    packet->is_haptics = buf[offset] == 0x02;
    offset++;
  }
  if (buf_size < offset) return ROVEND_ERR_BUF_TOO_SMALL;
  packet->data = buf + offset;
  packet->data_size = buf_size - offset;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_takion_v9_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                 uint8_t *buf, size_t buf_size) {
  return av_packet_parse_v9_v12(packet, key_state, buf, buf_size, false);
}

RovendErrorCode rovend_takion_v12_av_packet_parse(rovend_takion_av_packet_t *packet, rovend_key_state_t *key_state,
                                                  uint8_t *buf, size_t buf_size) {
  return av_packet_parse_v9_v12(packet, key_state, buf, buf_size, true);
}

// Writes the header that rovend_takion_v7_av_packet_parse reads; the caller appends the data after
// *header_size bytes. The size is set even when buf is too small, so a caller can learn from the
// failure how much room is needed.
RovendErrorCode rovend_takion_v7_av_packet_format_header(uint8_t *buf, size_t buf_size, size_t *header_size,
                                                         const rovend_takion_av_packet_t *packet) {
  size_t size = ROVEND_TAKION_V7_AV_HEADER_SIZE_BASE;
  if (packet->is_video) size += ROVEND_TAKION_V7_AV_HEADER_SIZE_VIDEO_ADD;
  if (packet->nal_info) size += ROVEND_TAKION_V7_AV_HEADER_SIZE_NALU_INFO_STRUCTS_ADD;
  *header_size = size;
  if (buf_size < size) return ROVEND_ERR_BUF_TOO_SMALL;

  buf[0] = static_cast<uint8_t>((packet->is_video ? ROVEND_TAKION_PACKET_TYPE_VIDEO : ROVEND_TAKION_PACKET_TYPE_AUDIO) |
                                (packet->nal_info ? 0x10 : 0));
  put_be16(buf + 1, packet->packet_index);
  put_be16(buf + 3, packet->frame_index);
  // The inverse of av_packet_read_units_video_layout. The total has to be at least 1: 0 would
  // become 0x7ff after the mask and read back as 2048. Index bits above the 11th are shifted out,
  // and FEC is cut to 10 bits.
  const uint32_t dword = (static_cast<uint32_t>(packet->unit_index) << 0x15) |
                         ((static_cast<uint32_t>(packet->units_in_frame_total - 1) << 0xa) & 0x1ffc00) |
                         (packet->units_in_frame_fec & 0x3ffu);
  put_be32(buf + 5, dword);
  buf[9] = packet->codec;
  memset(buf + 0xa, 0, ROVEND_GKCRYPT_GMAC_SIZE);
  put_be32(buf + 0xe, static_cast<uint32_t>(packet->key_pos));
  size_t offset = 0x12;
  if (packet->is_video) {
    put_be16(buf + 0x12, packet->header_word);
    // The index takes the top three bits of the byte, so values from 0 to 7 survive the round
    // trip.
    buf[0x14] = static_cast<uint8_t>(packet->adaptive_stream_index << 5);
    offset = 0x15;
  }
  if (packet->nal_info) memset(buf + offset, 0, 3);
  return ROVEND_ERR_SUCCESS;
}

//
// client packets
//

void rovend_takion_format_congestion(uint8_t *buf, const rovend_takion_congestion_packet_t *packet, uint64_t key_pos) {
  // Lays out the packet with a zero MAC, to be filled in afterwards. The offsets 7 and 0xb have to
  // agree with the tables at the top, which rovend_takion_packet_mac uses to find both fields.
  buf[0] = ROVEND_TAKION_PACKET_TYPE_CONGESTION;
  put_be16(buf + 1, packet->word_0);
  put_be16(buf + 3, packet->received);
  put_be16(buf + 5, packet->lost);
  memset(buf + 7, 0, ROVEND_GKCRYPT_GMAC_SIZE);
  put_be32(buf + 0xb, static_cast<uint32_t>(key_pos));
}

RovendErrorCode rovend_takion_send_congestion(rovend_takion_t *takion, const rovend_takion_congestion_packet_t *packet) {
  uint8_t buf[ROVEND_TAKION_CONGESTION_PACKET_SIZE];
  uint64_t key_pos;
  RovendErrorCode err = rovend_takion_crypt_advance_key_pos(takion, sizeof(buf), &key_pos);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_takion_format_congestion(buf, packet, key_pos);
  rovend_mutex_lock(&takion->gkcrypt_local_mutex);
  // Works with a null key stream too: the packet then goes out with position 0 and a zero MAC.
  // Feedback packets differ, as takion_send_encrypted refuses to send them without a key.
  err = rovend_takion_packet_mac(takion->gkcrypt_local, buf, sizeof(buf), key_pos, nullptr, nullptr);
  rovend_mutex_unlock(&takion->gkcrypt_local_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  return rovend_takion_send_raw(takion, buf, sizeof(buf));
}

// Encrypts the payload at payload_offset, writes key position and MAC and sends; the whole step holds the local
// key stream's mutex. A socket failure is only logged.
static RovendErrorCode takion_send_encrypted(rovend_takion_t *takion, uint8_t *buf, size_t buf_size,
                                             size_t payload_offset, size_t key_pos_offset, size_t mac_offset) {
  // Held from reserving the key position to the end of the send, so these packets leave in the
  // order of their positions and the key stream cannot be swapped in between.
  rovend_mutex_lock(&takion->gkcrypt_local_mutex);
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  uint64_t key_pos = 0;
  if (!takion->gkcrypt_local) {
    err = ROVEND_ERR_UNINITIALIZED;
    goto done;
  }
  // One block more than the payload is reserved: the MAC uses the stream at key_pos and the
  // payload starts one block later, so the two do not share key stream bytes.
  err = rovend_takion_crypt_advance_key_pos(takion, buf_size - payload_offset + ROVEND_GKCRYPT_BLOCK_SIZE, &key_pos);
  if (err != ROVEND_ERR_SUCCESS) goto done;
  err = rovend_gkcrypt_encrypt(takion->gkcrypt_local, key_pos + ROVEND_GKCRYPT_BLOCK_SIZE, buf + payload_offset,
                               buf_size - payload_offset);
  if (err != ROVEND_ERR_SUCCESS) goto done;
  // Written after encrypting and before the MAC, so the MAC covers the encrypted payload and the
  // real key position. This differs from control and congestion packets, where the position counts
  // as zero.
  put_be32(buf + key_pos_offset, static_cast<uint32_t>(key_pos));
  memset(buf + mac_offset, 0, ROVEND_GKCRYPT_GMAC_SIZE);
  {
    uint8_t mac[ROVEND_GKCRYPT_GMAC_SIZE];
    err = rovend_gkcrypt_gmac(takion->gkcrypt_local, key_pos, buf, buf_size, mac);
    if (err != ROVEND_ERR_SUCCESS) goto done;
    memcpy(buf + mac_offset, mac, sizeof(mac));
  }
  rovend_takion_send_raw(takion, buf, buf_size);
done:
  rovend_mutex_unlock(&takion->gkcrypt_local_mutex);
  return err;
}

RovendErrorCode rovend_takion_send_feedback_state(rovend_takion_t *takion, uint16_t seq_num, const uint8_t *state,
                                                  size_t state_size) {
  // Versions 7 and 9 share one state size, version 12 has the other. A state of the wrong size is
  // refused before anything is copied.
  const size_t expected = takion->version <= 9 ? ROVEND_FEEDBACK_STATE_BUF_SIZE_V9 : ROVEND_FEEDBACK_STATE_BUF_SIZE_V12;
  if (state_size != expected) return ROVEND_ERR_INVALID_DATA;
  // Sized for the version 12 state and used for both, so the version 9 size must not grow beyond
  // it.
  uint8_t buf[TAKION_CLIENT_PACKET_HEADER_SIZE + ROVEND_FEEDBACK_STATE_BUF_SIZE_V12];
  const size_t buf_size = TAKION_CLIENT_PACKET_HEADER_SIZE + state_size;
  buf[0] = ROVEND_TAKION_PACKET_TYPE_FEEDBACK_STATE;
  put_be16(buf + 1, seq_num);
  buf[3] = 0;
  memset(buf + 4, 0, 8);  // key position, MAC
  memcpy(buf + TAKION_CLIENT_PACKET_HEADER_SIZE, state, state_size);
  return takion_send_encrypted(takion, buf, buf_size, TAKION_CLIENT_PACKET_HEADER_SIZE, 4, 8);
}

RovendErrorCode rovend_takion_send_feedback_history(rovend_takion_t *takion, uint16_t seq_num, uint8_t event_count,
                                                    const uint8_t *payload, size_t payload_size) {
  // The length varies with the events, hence a heap buffer, freed here whatever the result, as
  // takion_send_encrypted does not keep it.
  const size_t buf_size = TAKION_CLIENT_PACKET_HEADER_SIZE + payload_size;
  uint8_t *buf = static_cast<uint8_t *>(malloc(buf_size));
  if (!buf) return ROVEND_ERR_MEMORY;
  buf[0] = ROVEND_TAKION_PACKET_TYPE_FEEDBACK_HISTORY;
  put_be16(buf + 1, seq_num);
  // The byte holds the count minus one: 3 events give 2. A count of 0 is kept at 0 instead of
  // wrapping to 255.
  buf[3] = event_count ? static_cast<uint8_t>(event_count - 1) : 0;
  memset(buf + 4, 0, 8);  // key position, MAC
  if (payload_size) memcpy(buf + TAKION_CLIENT_PACKET_HEADER_SIZE, payload, payload_size);
  RovendErrorCode err = takion_send_encrypted(takion, buf, buf_size, TAKION_CLIENT_PACKET_HEADER_SIZE, 4, 8);
  free(buf);
  return err;
}

#if defined(ROVEND_WITH_MICROPHONE)
// The caller has already written the header; the payload is encrypted in place, so buf cannot be
// sent a second time as it is. The header is one byte longer when ps5 is set.
RovendErrorCode rovend_takion_send_mic_packet(rovend_takion_t *takion, uint8_t *buf, size_t buf_size, bool ps5) {
  const size_t payload_offset = ps5 ? 20 : 19;
  if (buf_size < payload_offset) return ROVEND_ERR_BUF_TOO_SMALL;
  // Key position at 0xe and MAC at 0xa, the same places the tables at the top give for audio
  // packets.
  return takion_send_encrypted(takion, buf, buf_size, payload_offset, 0xe, 0xa);
}
#endif
