/*
 * Runs a console's stream over one Takion connection, from connecting to the final disconnect. The
 * thread in rovend_stream_connection_run moves through the states and waits on state_cond, while
 * Takion's receive thread passes incoming messages to the handler for the current state, which
 * sets state_finished. The state mutex guards the state and its flags; where the feedback sender's
 * mutex is needed too, it is taken second. The bang brings the keys and the stream info the
 * formats, after which audio and video flow to the receivers. A reader mode sends handed-in
 * datagrams through the same handlers.
 */
#include "rovend/streamconnection.h"

#include "rovend/base64.h"
#include "rovend/launchspec.h"
#include "rovend/netconfig.h"
#include "rovend/session.h"
#include "rovend/takionproto.h"
#include "rovend/time.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STREAM_CONNECTION_KEY_STREAM_CHUNKS ROVEND_GKCRYPT_KEY_BUF_BLOCKS_DEFAULT
#define STREAM_CONNECTION_KEY_INDEX_LOCAL 2
#define STREAM_CONNECTION_KEY_INDEX_REMOTE 3
#define STREAM_CONNECTION_ECDH_SECRET_SIZE 32
#define STREAM_CONNECTION_LAUNCHSPEC_SIZE 1024
// Base64 turns 3 bytes into 4 characters: a full LaunchSpec buffer of 1024 bytes makes 1368
// characters and a NUL, which fits.
#define STREAM_CONNECTION_LAUNCHSPEC_B64_SIZE 2048
#define STREAM_CONNECTION_CHANNEL_DEFAULT 1
#define STREAM_CONNECTION_CHANNEL_REQUESTS 2
#define STREAM_CONNECTION_CHANNEL_STREAMINFO_ACK 9
// The two layouts are 25 and 17 bytes long. The long one has 8 more bytes in front, so its shared
// fields sit 8 further on.
#define STREAM_CONNECTION_PAD_INFO_SIZE_LONG 0x19
#define STREAM_CONNECTION_PAD_INFO_SIZE_SHORT 0x11
#define STREAM_CONNECTION_CONTROLLER_TYPE_DUALSENSE 6
#define STREAM_CONNECTION_CONTROLLER_TYPE_DUALSHOCK4 2

static void stream_connection_takion_cb(rovend_takion_event_t *event, void *user);

// Sets the plain fields first and then creates the locks and the statistics, undoing them in
// reverse order when one fails. After an error nothing is left to release, so
// rovend_stream_connection_fini belongs to a successful init only. The session must already have
// its log and has to outlive this object, which keeps a pointer to it.
RovendErrorCode rovend_stream_connection_init(rovend_stream_connection_t *stream_connection,
                                              struct rovend_session_t *session, double packet_loss_max) {
  rovend_stream_connection_t *sc = stream_connection;
  sc->session = session;
  sc->log = session->log;
  sc->ecdh_secret = nullptr;
  sc->gkcrypt_local = nullptr;
  sc->gkcrypt_remote = nullptr;
  sc->streaminfo_early_buf = nullptr;
  sc->streaminfo_early_buf_size = 0;
  sc->receivers_active = false;
  sc->packet_loss_max = packet_loss_max;
  sc->led_state[0] = sc->led_state[1] = sc->led_state[2] = 0;
  sc->player_index = 0;
  // The pad info handler reports changes against these values. A first packet with intensity 1,
  // "Strong", or with the LED at 0, 0, 0 therefore raises no event for that field.
  sc->haptic_intensity = 1;
  sc->trigger_intensity = 1;
  sc->feedback_sender_active = false;
  sc->congestion_control_running = false;
  sc->state = ROVEND_STREAM_CONNECTION_STATE_RUNNING;
  sc->state_finished = false;
  sc->should_stop = false;
  sc->remote_disconnected = false;
  sc->connection_lost = false;
  sc->takion_connected = false;
  sc->takion_closing = false;
  sc->remote_disconnect_reason = nullptr;
  sc->measured_bitrate = 0.0;

  RovendErrorCode err = rovend_mutex_init(&sc->feedback_sender_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_cond_init(&sc->state_cond);
  if (err != ROVEND_ERR_SUCCESS) goto error_feedback_mutex;
  err = rovend_mutex_init(&sc->state_mutex, true);
  if (err != ROVEND_ERR_SUCCESS) goto error_state_cond;
  err = rovend_packet_stats_init(&sc->packet_stats);
  if (err != ROVEND_ERR_SUCCESS) goto error_state_mutex;
  return ROVEND_ERR_SUCCESS;

error_state_mutex:
  rovend_mutex_fini(&sc->state_mutex);
error_state_cond:
  rovend_cond_fini(&sc->state_cond);
error_feedback_mutex:
  rovend_mutex_fini(&sc->feedback_sender_mutex);
  return err;
}

// Takes the address of the pointer so that it can be set to null, which makes a second call, or
// one for a key stream that was never created, do nothing.
static void free_gkcrypt(rovend_gkcrypt_t **gkcrypt) {
  if (!*gkcrypt) return;
  rovend_gkcrypt_fini(*gkcrypt);
  free(*gkcrypt);
  *gkcrypt = nullptr;
}

// Must run after rovend_stream_connection_run has returned, or after the reader was closed,
// because it destroys the mutexes their callbacks lock. Keys outlive the run and are released
// here; the shared secret is overwritten before its memory goes back.
void rovend_stream_connection_fini(rovend_stream_connection_t *stream_connection) {
  rovend_stream_connection_t *sc = stream_connection;
  free(sc->remote_disconnect_reason);
  sc->remote_disconnect_reason = nullptr;
  free_gkcrypt(&sc->gkcrypt_local);
  free_gkcrypt(&sc->gkcrypt_remote);
  if (sc->ecdh_secret) {
    memset(sc->ecdh_secret, 0, STREAM_CONNECTION_ECDH_SECRET_SIZE);
    free(sc->ecdh_secret);
    sc->ecdh_secret = nullptr;
  }
  free(sc->streaminfo_early_buf);
  sc->streaminfo_early_buf = nullptr;
  // stream_connection_close clears this flag after its own stop, so the congestion control is not
  // stopped a second time here.
  if (sc->congestion_control_running) {
    rovend_congestion_control_stop(&sc->congestion_control);
    sc->congestion_control_running = false;
  }
  rovend_packet_stats_fini(&sc->packet_stats);
  rovend_mutex_fini(&sc->state_mutex);
  rovend_cond_fini(&sc->state_cond);
  rovend_mutex_fini(&sc->feedback_sender_mutex);
}

double rovend_stream_connection_bitrate(rovend_stream_connection_t *stream_connection) {
  // The receive thread stores this value while other threads read it without the state mutex.
  // Relaxed order is enough, as no other data is published along with the number.
  return std::atomic_ref<double>(stream_connection->measured_bitrate).load(std::memory_order_relaxed);
}

// Sets a flag and wakes the waiting thread; the closing itself happens later on the thread inside
// rovend_stream_connection_run. The flag is set under the mutex, so it cannot slip in between a
// waiter's test and its sleep. A run does not clear it, so a stop that comes before the run ends
// that run as well.
RovendErrorCode rovend_stream_connection_stop(rovend_stream_connection_t *stream_connection) {
  RovendErrorCode err = rovend_mutex_lock(&stream_connection->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  stream_connection->should_stop = true;
  rovend_cond_signal(&stream_connection->state_cond);
  return rovend_mutex_unlock(&stream_connection->state_mutex);
}

//
// messages
//

// Encodes msg into a buffer of buf_size bytes and sends it as one data message.
static RovendErrorCode stream_connection_send_message(rovend_stream_connection_t *sc, const tkproto_TakionMessage *msg,
                                                      size_t buf_size, uint16_t channel, const char *encode_error) {
  uint8_t buf[ROVEND_TAKION_PB_BUF_LARGE];
  // Callers name the size their message needs, and it is capped at the stack buffer. An encoding
  // failure is logged here when a text was given and comes back as ROVEND_ERR_UNKNOWN; otherwise
  // the result is that of Takion's send.
  if (buf_size > sizeof(buf)) buf_size = sizeof(buf);
  size_t written = 0;
  RovendErrorCode err = rovend_takion_message_encode(msg, buf, buf_size, &written);
  if (err != ROVEND_ERR_SUCCESS) {
    if (encode_error) ROVEND_LOGE(sc->log, "%s", encode_error);
    return ROVEND_ERR_UNKNOWN;
  }
  return rovend_takion_send_message_data(&sc->takion, 1, channel, buf, written, nullptr);
}

RovendErrorCode stream_connection_send_idr_request(rovend_stream_connection_t *stream_connection) {
  // The type alone makes the request, so no payload is marked as present.
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_IDR_REQUEST;
  ROVEND_LOGI(stream_connection->log, "StreamConnection requesting IDR frame");
  return stream_connection_send_message(stream_connection, &msg, ROVEND_TAKION_PB_BUF_REQUEST,
                                        STREAM_CONNECTION_CHANNEL_REQUESTS,
                                        "StreamConnection IDR request protobuf encoding failed");
}

RovendErrorCode stream_connection_send_corrupt_frame(rovend_stream_connection_t *stream_connection, uint16_t start,
                                                     uint16_t end) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_CORRUPT_FRAME;
  // nanopb encodes an optional submessage only when its has_ flag is set; without this line the
  // two frame numbers would be left out silently.
  msg.has_corrupt_frame_payload = true;
  msg.corrupt_frame_payload.start = start;
  msg.corrupt_frame_payload.end = end;
  ROVEND_LOGW(stream_connection->log, "StreamConnection reporting corrupt frame(s) from %u to %u",
              static_cast<unsigned>(start), static_cast<unsigned>(end));
  return stream_connection_send_message(stream_connection, &msg, ROVEND_TAKION_PB_BUF_REQUEST,
                                        STREAM_CONNECTION_CHANNEL_REQUESTS,
                                        "StreamConnection corrupt frame protobuf encoding failed");
}

static RovendErrorCode stream_connection_send_heartbeat(rovend_stream_connection_t *sc) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_HEARTBEAT;
  uint8_t buf[ROVEND_TAKION_PB_BUF_HEARTBEAT];
  size_t written = 0;
  if (rovend_takion_message_encode(&msg, buf, sizeof(buf), &written) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection heartbeat protobuf encoding failed");
    return ROVEND_ERR_UNKNOWN;
  }
  return rovend_takion_send_message_data(&sc->takion, 1, STREAM_CONNECTION_CHANNEL_DEFAULT, buf, written, nullptr);
}

// Tells the console that this side is leaving. stream_connection_close calls it before it closes
// Takion, while the message can still go out.
static RovendErrorCode stream_connection_send_disconnect(rovend_stream_connection_t *sc) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_DISCONNECT;
  msg.has_disconnect_payload = true;
  rovend_pb_set_encode_string(&msg.disconnect_payload.reason, "Client Disconnecting");
  uint8_t buf[ROVEND_TAKION_PB_BUF_DISCONNECT];
  size_t written = 0;
  if (rovend_takion_message_encode(&msg, buf, sizeof(buf), &written) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection disconnect protobuf encoding failed");
    return ROVEND_ERR_UNKNOWN;
  }
  ROVEND_LOGI(sc->log, "StreamConnection sending Disconnect");
  return rovend_takion_send_message_data(&sc->takion, 1, STREAM_CONNECTION_CHANNEL_DEFAULT, buf, written, nullptr);
}

// The big message, cut into pieces that fit the smaller of the two measured MTUs.
static RovendErrorCode stream_connection_send_big(rovend_stream_connection_t *sc) {
  // The LaunchSpec passes through four forms: JSON text, encrypted bytes, base64 text, and a
  // string field of the protobuf message. The local ECDH public key and its signature travel
  // beside it, and the console answers them with its own in the bang.
  rovend_session_t *session = sc->session;
  RovendErrorCode err;

  rovend_launchspec_t launchspec = {};
  launchspec.target = session->target;
  launchspec.mtu = session->mtu_in;
  // Microseconds to whole milliseconds, rounded down: 12345 becomes 12.
  launchspec.rtt = static_cast<unsigned int>(session->rtt_us / 1000);
  launchspec.handshake_key = session->handshake_key;
  launchspec.width = session->video_profile.width;
  launchspec.height = session->video_profile.height;
  launchspec.max_fps = session->video_profile.max_fps;
  launchspec.codec = session->video_profile.codec;
  launchspec.bw_kbps_sent = session->video_profile.bitrate;

  // the text carries the handshake key: it is never logged and wiped after use
  char json[STREAM_CONNECTION_LAUNCHSPEC_SIZE];
  int json_len = rovend_launchspec_format(json, sizeof(json), &launchspec);
  if (json_len < 0) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to format LaunchSpec json");
    return ROVEND_ERR_UNKNOWN;
  }
  const size_t json_size = static_cast<size_t>(json_len) + 1;  // with its NUL
  uint8_t json_enc[STREAM_CONNECTION_LAUNCHSPEC_SIZE];
  err = rovend_rpcrypt_encrypt(&session->rpcrypt, 0, reinterpret_cast<const uint8_t *>(json), json_enc, json_size);
  // Overwritten before err is tested, so the plain text is gone on the failure path too.
  memset(json, 0, sizeof(json));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to encrypt LaunchSpec");
    return err;
  }
  char launchspec_b64[STREAM_CONNECTION_LAUNCHSPEC_B64_SIZE];
  err = rovend_base64_encode(json_enc, json_size, launchspec_b64, sizeof(launchspec_b64));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to encode LaunchSpec as base64");
    return err;
  }

  uint8_t ecdh_pub_key[ROVEND_TAKION_PB_ECDH_PUB_KEY_MAX];
  // Both sizes go in as the room available and come back as the lengths used, which are the ones
  // that belong in the message.
  size_t ecdh_pub_key_size = sizeof(ecdh_pub_key);
  uint8_t ecdh_sig[ROVEND_TAKION_PB_ECDH_SIG_MAX];
  size_t ecdh_sig_size = sizeof(ecdh_sig);
  err = rovend_ecdh_get_local_pub_key(&session->ecdh, ecdh_pub_key, &ecdh_pub_key_size, session->handshake_key,
                                      ecdh_sig, &ecdh_sig_size);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to get ECDH key and sig");
    return err;
  }

  static const uint8_t encrypted_key[4] = {0, 0, 0, 0};
  rovend_pb_buf_t encrypted_key_buf = {sizeof(encrypted_key), encrypted_key};
  // The message fields refer to these descriptors and the arrays behind them through callbacks
  // that run during the encoding, so they all have to stay in scope until
  // rovend_takion_message_encode returns.
  rovend_pb_buf_t ecdh_pub_key_buf = {ecdh_pub_key_size, ecdh_pub_key};
  rovend_pb_buf_t ecdh_sig_buf = {ecdh_sig_size, ecdh_sig};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_BIG;
  msg.has_big_payload = true;
  msg.big_payload.client_version = sc->takion.version;
  rovend_pb_set_encode_string(&msg.big_payload.session_key, session->session_id);
  rovend_pb_set_encode_string(&msg.big_payload.launch_spec, launchspec_b64);
  rovend_pb_set_encode_buf(&msg.big_payload.encrypted_key, &encrypted_key_buf);
  rovend_pb_set_encode_buf(&msg.big_payload.ecdh_pub_key, &ecdh_pub_key_buf);
  rovend_pb_set_encode_buf(&msg.big_payload.ecdh_sig, &ecdh_sig_buf);
  uint8_t buf[ROVEND_TAKION_PB_BUF_LARGE];
  size_t len = 0;
  if (rovend_takion_message_encode(&msg, buf, sizeof(buf), &len) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection big protobuf encoding failed");
    return ROVEND_ERR_UNKNOWN;
  }

  // The console has to receive the pieces and this side has to get them out, so the tighter
  // direction sets the size.
  size_t mtu = session->mtu_in < session->mtu_out ? session->mtu_in : session->mtu_out;
  if (mtu < 576) mtu = 576;  // the smallest MTU the network test reports
  // The same bound as len <= mtu - 76. With an MTU of 1454, up to 1378 bytes go as a single
  // message, marked as complete by the flag 1.
  if (26 + len <= mtu - 50)
    return rovend_takion_send_message_data(&sc->takion, 1, STREAM_CONNECTION_CHANNEL_DEFAULT, buf, len, nullptr);

  // With an MTU of 1454 and 3000 bytes, the first piece takes 1378, which leaves 1622. That is
  // above 1378, so a middle piece of 1379 follows, and the last one carries the remaining 243. The
  // flag stays 0 until that last piece.
  size_t pos = mtu - 76;
  err = rovend_takion_send_message_data(&sc->takion, 0, STREAM_CONNECTION_CHANNEL_DEFAULT, buf, pos, nullptr);
  if (err != ROVEND_ERR_SUCCESS) return err;
  while (len - pos > mtu - 76) {
    size_t piece = mtu - 75;
    // With an MTU of 576 and 501 bytes left, a full piece of 501 would use up everything. It is
    // cut to 500, and one byte remains for the flagged send after the loop.
    if (piece > len - pos - 1) piece = len - pos - 1;  // the flagged last piece is never empty
    err = rovend_takion_send_message_data_cont(&sc->takion, 0, STREAM_CONNECTION_CHANNEL_DEFAULT, buf + pos, piece,
                                               nullptr);
    if (err != ROVEND_ERR_SUCCESS) return err;
    pos += piece;
  }
  return rovend_takion_send_message_data_cont(&sc->takion, 1, STREAM_CONNECTION_CHANNEL_DEFAULT, buf + pos, len - pos,
                                              nullptr);
}

//
// handlers on the Takion receive thread
//

static void stream_connection_send_event(rovend_stream_connection_t *sc, rovend_event_t *event) {
  rovend_session_send_event(sc->session, event);
}

// A disconnect message (state mutex held).
static void stream_connection_takion_data_handle_disconnect(rovend_stream_connection_t *sc, const uint8_t *buf,
                                                             size_t buf_size) {
  // The message is decoded again because the callers' first pass had no place to put the reason
  // text. Starting with an empty string covers a disconnect that carries no reason.
  char reason[ROVEND_TAKION_PB_DISCONNECT_REASON_MAX + 1];
  reason[0] = '\0';
  rovend_pb_decode_buf_t reason_buf = {sizeof(reason), 0, reinterpret_cast<uint8_t *>(reason)};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  rovend_pb_set_decode_string(&msg.disconnect_payload.reason, &reason_buf);
  if (rovend_takion_message_decode(&msg, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to decode data protobuf");
    rovend_log_hexdump(sc->log, ROVEND_LOG_ERROR, buf, buf_size);
    return;
  }
  ROVEND_LOGI(sc->log, "Remote disconnected from StreamConnection with reason \"%s\"", reason);
  sc->remote_disconnected = true;
  // The text may be set more than once, so the earlier copy is freed first. The stored one is a
  // heap copy that lives until the next replacement or rovend_stream_connection_fini.
  free(sc->remote_disconnect_reason);
  sc->remote_disconnect_reason = strdup(reason);
  rovend_cond_signal(&sc->state_cond);
}

// The connection is gone while the stream was set up or ran (state mutex held): it ends as a console's disconnect
// does, with `reason` as its text.
static void stream_connection_lost(rovend_stream_connection_t *sc, const char *reason) {
  // The first cause stands: a disconnect the console already sent, a requested stop, or a closing
  // in progress is not overwritten by the broken connection that tends to follow it.
  // connection_lost is what separates this case from a real disconnect message, since
  // remote_disconnected is set in both.
  if (sc->remote_disconnected || sc->should_stop || sc->takion_closing) return;
  ROVEND_LOGE(sc->log, "StreamConnection lost the console: %s", reason);
  sc->remote_disconnected = true;
  sc->connection_lost = true;
  free(sc->remote_disconnect_reason);
  sc->remote_disconnect_reason = strdup(reason);
  rovend_cond_signal(&sc->state_cond);
}

// Allocates and sets up one direction's key stream from the handshake key and the shared secret,
// so ecdh_secret must be filled before the call. *out is written on success alone; after a failure
// it keeps its old value and nothing remains allocated.
static bool stream_connection_init_crypt(rovend_stream_connection_t *sc, rovend_gkcrypt_t **out, uint8_t index,
                                         const char *error, size_t key_buf_chunks = STREAM_CONNECTION_KEY_STREAM_CHUNKS) {
  rovend_session_t *session = sc->session;
  rovend_gkcrypt_t *gkcrypt = static_cast<rovend_gkcrypt_t *>(calloc(1, sizeof(rovend_gkcrypt_t)));
  if (!gkcrypt) {
    ROVEND_LOGE(sc->log, "%s", error);
    return false;
  }
  if (rovend_gkcrypt_init(gkcrypt, sc->log, key_buf_chunks, index, session->handshake_key,
                          sc->ecdh_secret) != ROVEND_ERR_SUCCESS) {
    free(gkcrypt);
    ROVEND_LOGE(sc->log, "%s", error);
    return false;
  }
  *out = gkcrypt;
  return true;
}

// State 2 (state mutex held).
static void stream_connection_takion_data_expect_bang(rovend_stream_connection_t *sc, const uint8_t *buf,
                                                      size_t buf_size) {
  rovend_session_t *session = sc->session;
  uint8_t ecdh_pub_key[ROVEND_TAKION_PB_ECDH_PUB_KEY_MAX];
  uint8_t ecdh_sig[ROVEND_TAKION_PB_ECDH_SIG_MAX];
  // The capacity goes in first and the size starts at 0. The decoder raises the size, so a 0 after
  // decoding means that the field was missing.
  rovend_pb_decode_buf_t ecdh_pub_key_buf = {sizeof(ecdh_pub_key), 0, ecdh_pub_key};
  rovend_pb_decode_buf_t ecdh_sig_buf = {sizeof(ecdh_sig), 0, ecdh_sig};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  rovend_pb_set_decode_buf(&msg.bang_payload.ecdh_pub_key, &ecdh_pub_key_buf);
  rovend_pb_set_decode_buf(&msg.bang_payload.ecdh_sig, &ecdh_sig_buf);
  if (rovend_takion_message_decode(&msg, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to decode data protobuf");
    rovend_log_hexdump(sc->log, ROVEND_LOG_ERROR, buf, buf_size);
    return;
  }

  if (msg.type == ROVEND_TAKION_MSG_DISCONNECT) {
    stream_connection_takion_data_handle_disconnect(sc, buf, buf_size);
    return;
  }
  // The stream info can overtake the bang, or arrive after it but before the run thread has
  // changed the state. One copy is kept for stream_connection_await_streaminfo, as buf belongs to
  // the caller. A size of 0 still allocates a byte, so a null pointer can only mean a failed
  // allocation.
  if (msg.type == ROVEND_TAKION_MSG_STREAM_INFO && !sc->streaminfo_early_buf) {
    sc->streaminfo_early_buf = static_cast<uint8_t *>(malloc(buf_size ? buf_size : 1));
    if (sc->streaminfo_early_buf) {
      memcpy(sc->streaminfo_early_buf, buf, buf_size);
      sc->streaminfo_early_buf_size = buf_size;
      ROVEND_LOGI(sc->log, "StreamConnection received streaminfo early, saving ...");
    }
    return;
  }
  if (msg.type != ROVEND_TAKION_MSG_BANG || !msg.has_bang_payload) {
    ROVEND_LOGW(sc->log, "StreamConnection expected bang payload but received something else: %d",
                static_cast<int>(msg.type));
    rovend_log_hexdump(sc->log, ROVEND_LOG_WARNING, buf, buf_size);
    return;
  }

  ROVEND_LOGI(sc->log, "BANG received");
  // A refused or incomplete bang is logged and dropped without setting state_finished. The run
  // thread keeps waiting and gives up at its timeout, unless a usable bang arrives before that.
  if (!msg.bang_payload.version_accepted) {
    ROVEND_LOGE(sc->log, "StreamConnection bang remote didn't accept version");
    return;
  }
  if (!msg.bang_payload.encrypted_key_accepted) {
    ROVEND_LOGE(sc->log, "StreamConnection bang remote didn't accept encrypted key");
    return;
  }
  if (!ecdh_pub_key_buf.size) {
    ROVEND_LOGE(sc->log, "StreamConnection didn't get remote ECDH pub key from bang");
    return;
  }
  if (!ecdh_sig_buf.size) {
    ROVEND_LOGE(sc->log, "StreamConnection didn't get remote ECDH sig from bang");
    return;
  }

  if (sc->ecdh_secret || sc->gkcrypt_local || sc->gkcrypt_remote) {
    // a second bang before the run moved on: the keys of the first one stay
    ROVEND_LOGW(sc->log, "StreamConnection received another bang, ignoring it");
    return;
  }
  sc->ecdh_secret = static_cast<uint8_t *>(malloc(STREAM_CONNECTION_ECDH_SECRET_SIZE));
  if (!sc->ecdh_secret) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to alloc ECDH secret memory");
    return;
  }
  // the console's key must carry its signature made with this session's handshake key
  RovendErrorCode err = rovend_ecdh_verify_remote_key(ecdh_pub_key, ecdh_pub_key_buf.size, session->handshake_key,
                                                      ecdh_sig, ecdh_sig_buf.size);
  if (err == ROVEND_ERR_SUCCESS)
    err = rovend_ecdh_derive_secret(&session->ecdh, sc->ecdh_secret, ecdh_pub_key, ecdh_pub_key_buf.size);
  // A key that fails the signature check never reaches the derivation, since err is already set.
  // Resetting the pointer to null matters as well: the test for a second bang would otherwise
  // refuse a later valid one.
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to derive secret from bang");
    free(sc->ecdh_secret);
    sc->ecdh_secret = nullptr;
    return;
  }

  if (!stream_connection_init_crypt(sc, &sc->gkcrypt_local, STREAM_CONNECTION_KEY_INDEX_LOCAL,
                                    "StreamConnection failed to initialize local GKCrypt with index 2") ||
      !stream_connection_init_crypt(sc, &sc->gkcrypt_remote, STREAM_CONNECTION_KEY_INDEX_REMOTE,
                                    "StreamConnection failed to initialize remote GKCrypt with index 3")) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to init crypt after receiving bang");
    // The remote key stream needs no release here: it is created last, so a failure of either call
    // leaves it null. With all three pointers back at null, another bang can be tried.
    free_gkcrypt(&sc->gkcrypt_local);
    memset(sc->ecdh_secret, 0, STREAM_CONNECTION_ECDH_SECRET_SIZE);
    free(sc->ecdh_secret);
    sc->ecdh_secret = nullptr;
    return;
  }

  // this callback runs on the receive thread, the only user of the remote key stream
  sc->takion.gkcrypt_remote = sc->gkcrypt_remote;
  // Sending happens on other threads too, so the local key stream is handed to Takion under the
  // mutex that guards it.
  rovend_mutex_lock(&sc->takion.gkcrypt_local_mutex);
  sc->takion.gkcrypt_local = sc->gkcrypt_local;
  rovend_mutex_unlock(&sc->takion.gkcrypt_local_mutex);

  // Set after both key streams are in place, because the run thread moves on to the next state as
  // soon as it sees this flag.
  sc->state_finished = true;
  rovend_cond_signal(&sc->state_cond);
}

// Collects the resolutions while nanopb decodes a stream info message. The first count profiles
// are complete and own a malloc'd header each, until rovend_video_receiver_stream_info takes them
// or streaminfo_free_profiles releases them.
typedef struct streaminfo_decode_t {
  rovend_log_t *log;
  rovend_video_profile_t profiles[ROVEND_VIDEO_PROFILES_MAX];
  size_t count;
} streaminfo_decode_t;

// nanopb calls this with a stream limited to the field, so bytes_left is the header's length. The
// header reaches the profile only after it was read completely; before that, a failure frees it
// here. Returning false aborts the decoding of the whole message.
static bool streaminfo_decode_video_header(pb_istream_t *stream, const pb_field_t *field, void **arg) {
  (void)field;
  rovend_video_profile_t *profile = static_cast<rovend_video_profile_t *>(*arg);
  const size_t size = stream->bytes_left;
  if (profile->header) return false;  // the field twice
  uint8_t *header = static_cast<uint8_t *>(malloc(size + ROVEND_FRAME_PROCESSOR_BUF_PADDING));
  if (!header) return false;
  if (!pb_read(stream, header, size)) {
    free(header);
    return false;
  }
  // The zeroed padding lets a parser read a little past the end without leaving the buffer.
  // header_size leaves it out.
  memset(header + size, 0, ROVEND_FRAME_PROCESSOR_BUF_PADDING);
  profile->header = header;
  profile->header_size = size;
  return true;
}

// Runs once for each resolution in the message and fills the next free profile. A profile without
// a video header makes the decoding fail, because the stream could not be decoded without it.
static bool streaminfo_decode_resolution(pb_istream_t *stream, const pb_field_t *field, void **arg) {
  (void)field;
  streaminfo_decode_t *ctx = static_cast<streaminfo_decode_t *>(*arg);
  if (ctx->count >= ROVEND_VIDEO_PROFILES_MAX) {
    ROVEND_LOGE(ctx->log, "Received more resolutions than the maximum");
    // Reading into null skips the bytes. Surplus resolutions are thus dropped, while the rest of
    // the message still decodes.
    return pb_read(stream, nullptr, stream->bytes_left);
  }
  rovend_video_profile_t *profile = &ctx->profiles[ctx->count];
  memset(profile, 0, sizeof(*profile));
  tkproto_ResolutionPayload resolution = tkproto_ResolutionPayload_init_zero;
  resolution.video_header.funcs.decode = streaminfo_decode_video_header;
  resolution.video_header.arg = profile;
  const bool ok = pb_decode(stream, tkproto_ResolutionPayload_fields, &resolution);
  if (!ok || !profile->header) {
    if (!profile->header) ROVEND_LOGE(ctx->log, "Failed to decode video header");
    // This profile is not counted yet, so streaminfo_free_profiles would miss its header; it has
    // to be freed here.
    free(profile->header);
    profile->header = nullptr;
    return false;
  }
  profile->width = resolution.width;
  profile->height = resolution.height;
  // Counted last, so the count covers finished profiles only.
  ctx->count++;
  return true;
}

// Frees the headers of the counted profiles. Setting the count to 0 makes another call harmless.
static void streaminfo_free_profiles(streaminfo_decode_t *ctx) {
  for (size_t i = 0; i < ctx->count; i++) free(ctx->profiles[i].header);
  ctx->count = 0;
}

// State 3 (state mutex held).
static void stream_connection_takion_data_expect_streaminfo(rovend_stream_connection_t *sc, const uint8_t *buf,
                                                            size_t buf_size) {
  // Reads the formats, passes them to the receivers, and then sends three messages: the
  // acknowledgement, the controller connection and the microphone's format. It usually runs on the
  // receive thread, but for an early stream info stream_connection_await_streaminfo calls it on
  // the run thread.
  rovend_session_t *session = sc->session;
  streaminfo_decode_t ctx = {};
  ctx.log = sc->log;
  uint8_t audio_header[ROVEND_AUDIO_HEADER_SIZE];
  rovend_pb_decode_buf_t audio_header_buf = {sizeof(audio_header), 0, audio_header};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.stream_info_payload.resolution.funcs.decode = streaminfo_decode_resolution;
  msg.stream_info_payload.resolution.arg = &ctx;
  rovend_pb_set_decode_buf(&msg.stream_info_payload.audio_header, &audio_header_buf);
  if (rovend_takion_message_decode(&msg, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    // Decoding can fail after some resolutions were already stored, so their headers are released
    // on this path and on the other early returns.
    streaminfo_free_profiles(&ctx);
    ROVEND_LOGE(sc->log, "StreamConnection failed to decode data protobuf");
    rovend_log_hexdump(sc->log, ROVEND_LOG_ERROR, buf, buf_size);
    return;
  }

  if (msg.type == ROVEND_TAKION_MSG_DISCONNECT) {
    streaminfo_free_profiles(&ctx);
    stream_connection_takion_data_handle_disconnect(sc, buf, buf_size);
    return;
  }
  if (msg.type != ROVEND_TAKION_MSG_STREAM_INFO || !msg.has_stream_info_payload) {
    streaminfo_free_profiles(&ctx);
    ROVEND_LOGW(sc->log, "StreamConnection expected streaminfo payload but received something else");
    rovend_log_hexdump(sc->log, ROVEND_LOG_WARNING, buf, buf_size);
    return;
  }

  ROVEND_LOGI(sc->log, "StreamConnection received audio header:");
  rovend_log_hexdump(sc->log, ROVEND_LOG_DEBUG, audio_header, audio_header_buf.size);
  // rovend_audio_header_load gets the bare array without a length, so a shorter header has to be
  // turned away before it.
  if (audio_header_buf.size != ROVEND_AUDIO_HEADER_SIZE) {
    streaminfo_free_profiles(&ctx);
    ROVEND_LOGE(sc->log, "StreamConnection received invalid audio header in streaminfo");
    return;
  }
  rovend_audio_header_t header;
  rovend_audio_header_load(&header, audio_header);
  rovend_audio_receiver_stream_info(&sc->audio_receiver, &header);
  rovend_video_receiver_stream_info(&sc->video_receiver, ctx.profiles, ctx.count);  // takes the headers
  // The video receiver owns the headers now. A count of 0 keeps a later streaminfo_free_profiles
  // from freeing them a second time.
  ctx.count = 0;

  tkproto_TakionMessage ack = tkproto_TakionMessage_init_zero;
  ack.type = ROVEND_TAKION_MSG_STREAM_INFO_ACK;
  stream_connection_send_message(sc, &ack, ROVEND_TAKION_PB_BUF_LARGE, STREAM_CONNECTION_CHANNEL_STREAMINFO_ACK,
                                 "StreamConnection streaminfo ack protobuf encoding failed");

  tkproto_TakionMessage controller = tkproto_TakionMessage_init_zero;
  controller.type = ROVEND_TAKION_MSG_CONTROLLER_CONNECTION;
  controller.has_controller_connection_payload = true;
  controller.controller_connection_payload.has_connected = true;
  controller.controller_connection_payload.connected = true;
  controller.controller_connection_payload.has_controller_type = true;
  // The controller type follows the session's setting and is fixed for the stream at this point.
  controller.controller_connection_payload.controller_type =
      session->enable_dualsense ? STREAM_CONNECTION_CONTROLLER_TYPE_DUALSENSE : STREAM_CONNECTION_CONTROLLER_TYPE_DUALSHOCK4;
  RovendErrorCode err = stream_connection_send_message(sc, &controller, ROVEND_TAKION_PB_BUF_LARGE,
                                                       STREAM_CONNECTION_CHANNEL_DEFAULT,
                                                       "StreamConnection controller connection protobuf encoding failed");
  // ROVEND_ERR_UNKNOWN is what stream_connection_send_message returns after logging an encoding
  // failure itself, so that case is not logged twice.
  if (err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_UNKNOWN)
    ROVEND_LOGE(sc->log, "StreamConnection failed to send controller connection");

  // announce the microphone: 1 channel, 16 bits, 48000 Hz, 480 samples a frame
  rovend_audio_header_t mic;
  rovend_audio_header_set(&mic, 1, 16, 48000, 480);
  uint8_t mic_bytes[ROVEND_AUDIO_HEADER_SIZE];
  rovend_audio_header_save(&mic, mic_bytes);
  rovend_pb_buf_t mic_buf = {sizeof(mic_bytes), mic_bytes};
  tkproto_TakionMessage mic_msg = tkproto_TakionMessage_init_zero;
  // The same message type the console uses for its own formats; here it carries an audio header
  // and no resolution.
  mic_msg.type = ROVEND_TAKION_MSG_STREAM_INFO;
  mic_msg.has_stream_info_payload = true;
  rovend_pb_set_encode_buf(&mic_msg.stream_info_payload.audio_header, &mic_buf);
  if (stream_connection_send_message(sc, &mic_msg, ROVEND_TAKION_PB_BUF_LARGE, STREAM_CONNECTION_CHANNEL_DEFAULT,
                                     nullptr) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(sc->log, "StreamConnection failed to enable microphone input");

  // The step is complete once the receivers know the formats; a failed send of the messages above
  // does not hold it back.
  sc->state_finished = true;
  rovend_cond_signal(&sc->state_cond);
}

// State 0 (state mutex held).
static void stream_connection_takion_data_running(rovend_stream_connection_t *sc, const uint8_t *buf,
                                                  size_t buf_size) {
  // Takes the protobuf messages of the running stream, and those that arrive while Takion is still
  // connecting. Types without a case are ignored after the verbose log.
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  if (rovend_takion_message_decode(&msg, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to decode data protobuf");
    rovend_log_hexdump(sc->log, ROVEND_LOG_ERROR, buf, buf_size);
    return;
  }
  ROVEND_LOGV(sc->log, "StreamConnection received data with msg.type == %d", static_cast<int>(msg.type));
  rovend_log_hexdump(sc->log, ROVEND_LOG_VERBOSE, buf, buf_size);
  switch (msg.type) {
    case ROVEND_TAKION_MSG_CORRUPT_FRAME:
      ROVEND_LOGE(sc->log, "StreamConnection received corrupt frame from %d to %d",
                  static_cast<int>(msg.corrupt_frame_payload.start), static_cast<int>(msg.corrupt_frame_payload.end));
      break;
    case ROVEND_TAKION_MSG_DISCONNECT:
      stream_connection_takion_data_handle_disconnect(sc, buf, buf_size);
      break;
    case ROVEND_TAKION_MSG_STREAM_INFO_ACK:
      ROVEND_LOGV(sc->log, "StreamConnection received streaminfo ack");
      break;
    case ROVEND_TAKION_MSG_CONNECTION_QUALITY: {
      const tkproto_ConnectionQualityPayload *q = &msg.connection_quality_payload;
      ROVEND_LOGV(sc->log,
                  "StreamConnection received connection quality: target_bitrate=%d, upstream_bitrate=%d, "
                  "upstream_loss=%.4f, disable_upstream_audio=%d, rtt=%.4f, loss=%lld",
                  static_cast<int>(q->target_bitrate), static_cast<int>(q->upstream_bitrate),
                  static_cast<double>(q->upstream_loss), q->disable_upstream_audio ? 1 : 0, q->rtt,
                  static_cast<long long>(q->loss));
      // The bitrate is computed from what the video receiver counted since the previous quality
      // message, as the counters are reset below. The division gives megabits: 15000000 is stored
      // as 15.0. The figures in the message itself are only logged.
      rovend_stream_stats_t *stats = &sc->video_receiver.frame_processor.stream_stats;
      const double bitrate =
          static_cast<double>(rovend_stream_stats_bitrate(stats, sc->session->video_profile.max_fps)) / 1000000.0;
      std::atomic_ref<double>(sc->measured_bitrate).store(bitrate, std::memory_order_relaxed);
      ROVEND_LOGV(sc->log, "StreamConnection measured bitrate: %.4f MBit/s", bitrate);
      rovend_stream_stats_reset(stats);
      break;
    }
    default:
      break;
  }
}

// The scale runs downwards: 1 is the strongest and 3 the weakest, so the number must not be used
// as a strength. The text serves the log; the event carries the raw value.
static const char *intensity_text(uint32_t value) {
  switch (value) {
    case 0: return "Off";
    case 1: return "Strong";
    case 2: return "Medium";
    case 3: return "Weak";
    default: return "Invalid";
  }
}

// Reads the pad state from either layout and sends one event for each value that changed. The size
// alone selects the layout, and since it must match exactly, the fixed offsets below stay inside
// the buffer.
static void stream_connection_takion_pad_info(rovend_stream_connection_t *sc, const uint8_t *buf, size_t buf_size) {
  ROVEND_LOGV(sc->log, "Pad info packet: ");
  rovend_log_hexdump(sc->log, ROVEND_LOG_VERBOSE, buf, buf_size);
  uint8_t player_index, red, green, blue, motion_reset, haptic, trigger;
  uint16_t seq_num = 0, seconds = 0;
  bool long_layout;
  if (buf_size == STREAM_CONNECTION_PAD_INFO_SIZE_LONG) {
    long_layout = true;
    // Big-endian pairs: the bytes 0x01 and 0x2c give 300. The short layout has neither number,
    // which is why the motion reset logs them for the long one only.
    seq_num = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
    seconds = static_cast<uint16_t>(buf[4] << 8 | buf[5]);
    player_index = buf[8];
    red = buf[9];
    green = buf[10];
    blue = buf[11];
    motion_reset = buf[12];
    haptic = buf[20];
    trigger = buf[21];
  } else if (buf_size == STREAM_CONNECTION_PAD_INFO_SIZE_SHORT) {
    long_layout = false;
    player_index = buf[0];
    red = buf[1];
    green = buf[2];
    blue = buf[3];
    motion_reset = buf[4];
    haptic = buf[12];
    trigger = buf[13];
  } else {
    ROVEND_LOGE(sc->log, "StreamConnection got pad info with size %#llx not equal to 0x19 or 0x11",
                static_cast<unsigned long long>(buf_size));
    return;
  }

  // The comparisons are all made before the new values are stored; the other way round nothing
  // would ever count as changed. Storing comes before the events, so the fields are current when a
  // listener runs.
  const bool led_changed = red != sc->led_state[0] || green != sc->led_state[1] || blue != sc->led_state[2];
  const bool player_changed = player_index != sc->player_index;
  const bool haptic_changed = haptic != sc->haptic_intensity;
  const bool trigger_changed = trigger != sc->trigger_intensity;
  sc->led_state[0] = red;
  sc->led_state[1] = green;
  sc->led_state[2] = blue;
  sc->player_index = player_index;
  sc->haptic_intensity = haptic;
  sc->trigger_intensity = trigger;

  rovend_event_t event;
  // Not compared with an earlier value: this is a request rather than a state, so each packet that
  // has it set raises an event.
  if (motion_reset) {
    if (long_layout)
      ROVEND_LOGV(sc->log,
                  "StreamConnection received motion reset request in response to feedback packet with seqnum %ux , %u "
                  "seconds after stream began",
                  static_cast<unsigned>(seq_num), static_cast<unsigned>(seconds));
    ROVEND_LOGI(sc->log, "Setting motion control origin to current position");
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_MOTION_RESET;
    stream_connection_send_event(sc, &event);
  }
  if (haptic_changed) {
    ROVEND_LOGI(sc->log, "Set haptic intensity to: %s", intensity_text(haptic));
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_HAPTIC_INTENSITY;
    event.intensity = haptic;
    stream_connection_send_event(sc, &event);
  }
  if (trigger_changed) {
    ROVEND_LOGI(sc->log, "Set adaptive trigger intensity to: %s", intensity_text(trigger));
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_TRIGGER_INTENSITY;
    event.intensity = trigger;
    stream_connection_send_event(sc, &event);
  }
  if (led_changed) {
    ROVEND_LOGV(sc->log, "Set LED state to - red: %x, green: %x, blue: %x", red, green, blue);
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_LED_COLOR;
    event.led_state.r = red;
    event.led_state.g = green;
    event.led_state.b = blue;
    stream_connection_send_event(sc, &event);
  }
  if (player_changed) {
    ROVEND_LOGV(sc->log, "Set player index to - %d", player_index);
    memset(&event, 0, sizeof(event));
    event.type = ROVEND_EVENT_PLAYER_INDEX;
    event.player_index = player_index;
    stream_connection_send_event(sc, &event);
  }
}

// Sorts Takion's data messages by type. Protobuf messages change the connection's state, so they
// are handled under the state mutex by the handler for the current state. Rumble, pad info and
// trigger effects become session events directly, without that mutex. Unknown types are ignored.
static void stream_connection_takion_data(rovend_stream_connection_t *sc, uint32_t data_type, const uint8_t *buf,
                                          size_t buf_size) {
  rovend_event_t event;
  switch (data_type) {
    case ROVEND_TAKION_MESSAGE_DATA_TYPE_PROTOBUF:
      rovend_mutex_lock(&sc->state_mutex);
      switch (sc->state) {
        case ROVEND_STREAM_CONNECTION_STATE_EXPECT_BANG:
          stream_connection_takion_data_expect_bang(sc, buf, buf_size);
          break;
        case ROVEND_STREAM_CONNECTION_STATE_EXPECT_STREAMINFO:
          stream_connection_takion_data_expect_streaminfo(sc, buf, buf_size);
          break;
        default:
          stream_connection_takion_data_running(sc, buf, buf_size);
          break;
      }
      rovend_mutex_unlock(&sc->state_mutex);
      break;
    case ROVEND_TAKION_MESSAGE_DATA_TYPE_RUMBLE:
      if (buf_size < 3) {
        ROVEND_LOGE(sc->log, "StreamConnection got rumble packet with size %#llx < 3",
                    static_cast<unsigned long long>(buf_size));
        break;
      }
      // The event is zeroed before it is filled, so fields that do not belong to this type carry
      // no leftovers from the stack.
      memset(&event, 0, sizeof(event));
      event.type = ROVEND_EVENT_RUMBLE;
      event.rumble.unknown = buf[0];
      event.rumble.left = buf[1];
      event.rumble.right = buf[2];
      stream_connection_send_event(sc, &event);
      break;
    case ROVEND_TAKION_MESSAGE_DATA_TYPE_PAD_INFO:
      stream_connection_takion_pad_info(sc, buf, buf_size);
      break;
    case ROVEND_TAKION_MESSAGE_DATA_TYPE_TRIGGER_EFFECTS:
      // The last byte read is at index 24: the left effect occupies bytes 5 to 14 and the right
      // one 15 to 24, ten each. Longer packets are accepted and their tail is ignored.
      if (buf_size < 25) {
        ROVEND_LOGE(sc->log, "StreamConnection got trigger effects packet with size %#llx < 25",
                    static_cast<unsigned long long>(buf_size));
        break;
      }
      memset(&event, 0, sizeof(event));
      event.type = ROVEND_EVENT_TRIGGER_EFFECTS;
      event.trigger_effects.type_left = buf[1];
      event.trigger_effects.type_right = buf[2];
      memcpy(event.trigger_effects.left, buf + 5, 10);
      memcpy(event.trigger_effects.right, buf + 15, 10);
      stream_connection_send_event(sc, &event);
      break;
    default:
      break;
  }
}

// Decrypts an audio, video or haptics packet in place and passes it to its receiver. It does so
// without the state mutex, so packets need not wait for the run thread. The receivers must
// therefore stay alive until Takion is closed, which is the order stream_connection_close keeps.
static void stream_connection_takion_av(rovend_stream_connection_t *sc, rovend_takion_av_packet_t *packet) {
  if (sc->gkcrypt_remote && packet->data_size) {
    // The payload's part of the key stream starts one block after the packet's key position. A
    // wrong offset would not be reported as an error; it would just yield garbage.
    if (rovend_gkcrypt_decrypt(sc->gkcrypt_remote, packet->key_pos + ROVEND_GKCRYPT_BLOCK_SIZE, packet->data,
                               packet->data_size) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(sc->log, "StreamConnection failed to decrypt AV packet");
      return;
    }
  }
  if (packet->is_video)
    rovend_video_receiver_av_packet(&sc->video_receiver, packet);
  else if (packet->is_haptics)
    rovend_audio_receiver_av_packet(&sc->haptics_receiver, packet);
  else
    rovend_audio_receiver_av_packet(&sc->audio_receiver, packet);
}

// The single entry point for what Takion reports; user is the stream connection given in the
// connect info. Connection events change the state and take the mutex here, data messages take it
// further down, and AV packets go without it.
static void stream_connection_takion_cb(rovend_takion_event_t *event, void *user) {
  rovend_stream_connection_t *sc = static_cast<rovend_stream_connection_t *>(user);
  switch (event->type) {
    case ROVEND_TAKION_EVENT_TYPE_CONNECTED:
    case ROVEND_TAKION_EVENT_TYPE_DISCONNECT:
      rovend_mutex_lock(&sc->state_mutex);
      // A connected event counts in the connect state only; elsewhere it must not complete a step
      // that waits for the bang or the stream info.
      if (sc->state == ROVEND_STREAM_CONNECTION_STATE_TAKION_CONNECT) {
        if (event->type == ROVEND_TAKION_EVENT_TYPE_CONNECTED) {
          sc->takion_connected = true;
          sc->state_finished = true;
        }
      } else if (event->type == ROVEND_TAKION_EVENT_TYPE_DISCONNECT) {
        // Takion's receive loop ended on a network error (the console's port closed, the network gone)
        stream_connection_lost(sc, "The connection to the console was lost");
      }
      rovend_cond_signal(&sc->state_cond);
      rovend_mutex_unlock(&sc->state_mutex);
      break;
    case ROVEND_TAKION_EVENT_TYPE_DATA:
      stream_connection_takion_data(sc, event->data.data_type, event->data.buf, event->data.buf_size);
      break;
    case ROVEND_TAKION_EVENT_TYPE_AV:
      stream_connection_takion_av(sc, event->av);
      break;
    default:
      break;
  }
}

//
// run
//

static bool stream_connection_wait_pred(void *user) {
  rovend_stream_connection_t *sc = static_cast<rovend_stream_connection_t *>(user);
  // The three things that can end a wait early. Since a wait can also end by timeout, callers look
  // at these flags afterwards instead of relying on the returned code.
  return sc->state_finished || sc->should_stop || sc->remote_disconnected;
}

// State mutex held; released inside the wait.
static RovendErrorCode stream_connection_wait(rovend_stream_connection_t *sc, uint64_t ms) {
  return rovend_cond_timedwait_pred(&sc->state_cond, &sc->state_mutex, ms, stream_connection_wait_pred, sc);
}

// Needs the state mutex. Clearing state_finished belongs to the change: with the flag left over
// from the previous step, the next wait would end at once.
static void stream_connection_set_state(rovend_stream_connection_t *sc, RovendStreamConnectionState state) {
  sc->state = state;
  sc->state_finished = false;
}

// Creates the audio, haptics and video receivers, releasing the earlier ones when a later one
// fails. receivers_active is set at the very end, so stream_connection_free_receivers acts only on
// a complete set. The haptics receiver gets no packet statistics, so its packets stay out of those
// shared by audio and video.
static RovendErrorCode stream_connection_init_receivers(rovend_stream_connection_t *sc) {
  rovend_session_t *session = sc->session;
  RovendErrorCode err = rovend_audio_receiver_init(&sc->audio_receiver, session, &sc->packet_stats);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to initialize Audio Receiver");
    return ROVEND_ERR_UNKNOWN;
  }
  err = rovend_audio_receiver_init(&sc->haptics_receiver, session, nullptr);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to initialize Haptics Receiver");
    rovend_audio_receiver_fini(&sc->audio_receiver);
    return ROVEND_ERR_UNKNOWN;
  }
  err = rovend_video_receiver_init(&sc->video_receiver, session, &sc->packet_stats);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to initialize Video Receiver");
    rovend_audio_receiver_fini(&sc->haptics_receiver);
    rovend_audio_receiver_fini(&sc->audio_receiver);
    return ROVEND_ERR_UNKNOWN;
  }
  sc->receivers_active = true;
  return ROVEND_ERR_SUCCESS;
}

// Takes the state mutex itself, so callers release theirs first. The flag makes a second call do
// nothing.
static void stream_connection_free_receivers(rovend_stream_connection_t *sc) {
  rovend_mutex_lock(&sc->state_mutex);
  if (sc->receivers_active) {
    rovend_video_receiver_fini(&sc->video_receiver);
    rovend_audio_receiver_fini(&sc->haptics_receiver);
    rovend_audio_receiver_fini(&sc->audio_receiver);
    sc->receivers_active = false;
  }
  rovend_mutex_unlock(&sc->state_mutex);
}

// Where the stream's Takion connects: the session's chosen address on the stream port, or a socket handed in;
// ROVEND_ERR_UNINITIALIZED without a usable address.
static RovendErrorCode stream_connection_connect_info(rovend_stream_connection_t *sc, rovend_socket_t socket,
                                                      rovend_takion_connect_info_t *info,
                                                      struct sockaddr_storage *addr) {
  rovend_session_t *session = sc->session;
  const rovend_net_config_t *net = rovend_net_config();
  info->log = sc->log;
  if (socket == ROVEND_INVALID_SOCKET) {
    if (!session_selected_address(session, net->stream_port, addr, &info->sa_len)) {
      ROVEND_LOGE(sc->log, "StreamConnection connect failed");
      return ROVEND_ERR_UNINITIALIZED;
    }
    // info points into the caller's addr, which must therefore live as long as info is used;
    // rovend_stream_connection_run keeps both on its stack. With a socket handed in, sa stays
    // null.
    info->sa = reinterpret_cast<struct sockaddr *>(addr);
  }
  info->close_socket = true;
  info->av_flags = session->audio_video_disabled;
  info->enable_crypt = true;
  info->ip_dontfrag = session->dontfrag;
  info->protocol_version = rovend_target_is_ps5(session->target) ? 12 : 9;
  info->cb = stream_connection_takion_cb;
  info->cb_user = sc;
  return ROVEND_ERR_SUCCESS;
}

// The receivers, the Takion connection and the congestion control started. Returns with the state mutex held on
// success; on failure with it released and what had started undone.
static RovendErrorCode stream_connection_open(rovend_stream_connection_t *sc, const rovend_takion_connect_info_t *info,
                                              rovend_socket_t socket) {
  // The mutex is held from here until the first wait, so a connected event from the receive thread
  // cannot be handled before the run thread is ready for it.
  rovend_mutex_lock(&sc->state_mutex);
  RovendErrorCode err = stream_connection_init_receivers(sc);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_unlock(&sc->state_mutex);
    // A handed-in socket is this function's to close as long as Takion has not been given it.
    if (socket != ROVEND_INVALID_SOCKET) rovend_socket_close(socket);
    return err;
  }
  // Set before rovend_takion_connect, because the callback ignores a connected event in any other
  // state.
  stream_connection_set_state(sc, ROVEND_STREAM_CONNECTION_STATE_TAKION_CONNECT);
  sc->takion_closing = false;
  rovend_key_state_init(&sc->takion.key_state);
  err = rovend_takion_connect(&sc->takion, info, socket);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection connect failed");
    rovend_mutex_unlock(&sc->state_mutex);
    stream_connection_free_receivers(sc);
    return err;
  }
  err = rovend_congestion_control_start(&sc->congestion_control, &sc->takion, &sc->packet_stats, sc->packet_loss_max);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to start Congestion Control");
    // Released before Takion is closed, as its callback takes this mutex and may still be running.
    // The receivers go after that, when no more packets can come in.
    rovend_mutex_unlock(&sc->state_mutex);
    rovend_takion_close(&sc->takion);
    stream_connection_free_receivers(sc);
    return err;
  }
  sc->congestion_control_running = true;
  return ROVEND_ERR_SUCCESS;
}

// The handshake steps under the state mutex: each sets `*err` and answers whether the connection goes on (else it
// disconnects with that error).

// The Takion connection established.
static bool stream_connection_await_connect(rovend_stream_connection_t *sc, const rovend_net_config_t *net,
                                            RovendErrorCode *err) {
  *err = stream_connection_wait(sc, net->stream_timeout_ms);
  // The flag decides, not the code: a connection established just as the time ran out still
  // counts. A requested stop is no failure and is not logged as one.
  if (sc->state_finished) return true;
  if (!sc->should_stop) ROVEND_LOGE(sc->log, "StreamConnection Takion connect failed");
  return false;
}

// The big message, and the console's bang.
static bool stream_connection_big_bang(rovend_stream_connection_t *sc, const rovend_net_config_t *net,
                                       RovendErrorCode *err) {
  ROVEND_LOGI(sc->log, "StreamConnection sending big");
  // The state changes before the message goes out, so that even the quickest bang finds its
  // handler.
  stream_connection_set_state(sc, ROVEND_STREAM_CONNECTION_STATE_EXPECT_BANG);
  *err = stream_connection_send_big(sc);
  if (*err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(sc->log, "StreamConnection failed to send big");
    return false;
  }
  *err = stream_connection_wait(sc, net->stream_timeout_ms);
  // Reached for a timeout, a stop, a disconnect and a bang that could not be used. They share one
  // code here; stream_connection_close replaces it when a stop or a disconnect was the cause.
  if (!sc->state_finished) {
    if (*err == ROVEND_ERR_TIMEOUT) ROVEND_LOGE(sc->log, "StreamConnection bang receive timeout");
    ROVEND_LOGE(sc->log, "StreamConnection didn't receive bang or failed to handle it");
    *err = ROVEND_ERR_UNKNOWN;
    return false;
  }
  ROVEND_LOGI(sc->log, "StreamConnection successfully received bang");
  return true;
}

// The stream info: one that came before the bang was handled is read first, else it is waited for.
static bool stream_connection_await_streaminfo(rovend_stream_connection_t *sc, const rovend_net_config_t *net,
                                               RovendErrorCode *err) {
  // From this change on, the receive thread passes stream info to its own handler instead of
  // saving it. As the mutex is held throughout, a message either was saved before or gets handled
  // after, and none falls between.
  stream_connection_set_state(sc, ROVEND_STREAM_CONNECTION_STATE_EXPECT_STREAMINFO);
  if (sc->streaminfo_early_buf) {
    uint8_t *early = sc->streaminfo_early_buf;
    const size_t early_size = sc->streaminfo_early_buf_size;
    // The saved copy is detached first, so this function alone owns it and the free below has no
    // second owner.
    sc->streaminfo_early_buf = nullptr;
    sc->streaminfo_early_buf_size = 0;
    stream_connection_takion_data_expect_streaminfo(sc, early, early_size);
    free(early);
  }
  // Also true after an early message that could not be used; a new one is then waited for.
  if (!sc->state_finished) {
    *err = stream_connection_wait(sc, net->stream_timeout_ms);
    if (!sc->state_finished) {
      if (*err == ROVEND_ERR_TIMEOUT) ROVEND_LOGE(sc->log, "StreamConnection streaminfo receive timeout");
      ROVEND_LOGE(sc->log, "StreamConnection didn't receive streaminfo");
      *err = ROVEND_ERR_UNKNOWN;
      return false;
    }
  }
  ROVEND_LOGI(sc->log, "StreamConnection successfully received streaminfo");
  return true;
}

// The feedback sender, reading the session's controller state.
static bool stream_connection_start_feedback(rovend_stream_connection_t *sc, RovendErrorCode *err) {
  // Taken while the state mutex is held, here and at the end of the run. Taking the two in the
  // opposite order elsewhere could deadlock.
  rovend_mutex_lock(&sc->feedback_sender_mutex);
  *err = rovend_feedback_sender_init(&sc->feedback_sender, &sc->takion);
  if (*err != ROVEND_ERR_SUCCESS) {
    rovend_mutex_unlock(&sc->feedback_sender_mutex);
    ROVEND_LOGE(sc->log, "StreamConnection failed to start Feedback Sender");
    return false;
  }
  // Tells users of feedback_sender that it exists; set and cleared under its mutex. The controller
  // state is passed on right away, so input made before this point is not lost.
  sc->feedback_sender_active = true;
  rovend_feedback_sender_set_controller_state(&sc->feedback_sender, &sc->session->controller_state);
  rovend_mutex_unlock(&sc->feedback_sender_mutex);
  return true;
}

// The running stream: the connected event, heartbeats until a stop, a remote disconnect or a failed wait, then the
// feedback sender stopped. Answers the wait that ended it.
static RovendErrorCode stream_connection_keep_running(rovend_stream_connection_t *sc, const rovend_net_config_t *net) {
  stream_connection_set_state(sc, ROVEND_STREAM_CONNECTION_STATE_RUNNING);
  // The event goes out with the mutex free, so a listener can take its time without blocking the
  // receive thread or a stop. A stop or disconnect in this gap is not missed, because its flag
  // stays set and is tested after the next wait.
  rovend_mutex_unlock(&sc->state_mutex);
  rovend_event_t event;
  memset(&event, 0, sizeof(event));
  event.type = ROVEND_EVENT_CONNECTED;
  rovend_session_send_event(sc->session, &event);
  rovend_mutex_lock(&sc->state_mutex);

  RovendErrorCode err;
  for (;;) {
    err = stream_connection_wait(sc, net->stream_heartbeat_ms);
    // The wait doubles as the heartbeat's clock: a timeout means that the interval passed quietly.
    // The flags are tested as well, since a stop may coincide with the timeout.
    if (err != ROVEND_ERR_TIMEOUT || sc->should_stop || sc->remote_disconnected) break;
    // A console sends pictures, sound and acknowledgements many times a second: one silent this long is gone
    // (the receive thread may store a later time than the clock read here: that is no silence)
    const uint64_t last_ms = rovend_takion_last_receive_ms(&sc->takion);
    const uint64_t now_ms = rovend_time_now_monotonic_ms();
    // These are unsigned: with last_ms at 1005 and now_ms at 1000 a plain subtraction would wrap
    // to an enormous silence and end a healthy stream.
    const uint64_t silent_ms = now_ms > last_ms ? now_ms - last_ms : 0;
    if (silent_ms >= net->stream_silence_ms) {
      char reason[96];
      // Long silences are given in whole seconds, rounded down, and short ones in milliseconds:
      // 2500 becomes "2 seconds", 1500 stays "1500 ms".
      const bool whole_seconds = silent_ms >= 2000;
      snprintf(reason, sizeof(reason), "Nothing arrived from the console for %llu %s",
               static_cast<unsigned long long>(whole_seconds ? silent_ms / 1000 : silent_ms),
               whole_seconds ? "seconds" : "ms");
      stream_connection_lost(sc, reason);
      break;
    }
    if (stream_connection_send_heartbeat(sc) == ROVEND_ERR_SUCCESS)
      ROVEND_LOGV(sc->log, "StreamConnection sent heartbeat");
    else
      ROVEND_LOGE(sc->log, "StreamConnection failed to send heartbeat");
  }
  rovend_mutex_lock(&sc->feedback_sender_mutex);
  // The flag falls before the sender is torn down, both under its mutex, so whoever locks that
  // mutex sees either a working sender or a cleared flag. This must happen before Takion closes,
  // because the sender sends through it.
  sc->feedback_sender_active = false;
  rovend_feedback_sender_fini(&sc->feedback_sender);
  rovend_mutex_unlock(&sc->feedback_sender_mutex);
  return err;
}

// The end (entered with the state mutex held): the disconnect sent while Takion is connected, the stop or the remote's
// disconnect as the result, everything closed and freed.
static RovendErrorCode stream_connection_close(rovend_stream_connection_t *sc, RovendErrorCode err) {
  ROVEND_LOGI(sc->log, "StreamConnection is disconnecting");
  // A stream info saved early is still here when the run ended before the step that reads it.
  free(sc->streaminfo_early_buf);
  sc->streaminfo_early_buf = nullptr;
  sc->streaminfo_early_buf_size = 0;
  if (sc->takion_connected) stream_connection_send_disconnect(sc);
  // A stop outranks a disconnect when both happened. With neither flag set, the error of the
  // failed step is returned as it came.
  if (sc->should_stop) {
    ROVEND_LOGI(sc->log, "StreamConnection was requested to stop");
    err = ROVEND_ERR_CANCELED;
  } else if (sc->remote_disconnected) {
    ROVEND_LOGI(sc->log, "StreamConnection closing after Remote disconnected");
    err = ROVEND_ERR_DISCONNECTED;
  }
  rovend_congestion_control_stop(&sc->congestion_control);
  sc->congestion_control_running = false;
  // Raised before the mutex is released, so that a disconnect event caused by this very closing is
  // not taken for a lost console. The mutex has to be free during rovend_takion_close, because
  // callbacks that need it may still be running.
  sc->takion_closing = true;
  rovend_mutex_unlock(&sc->state_mutex);
  rovend_takion_close(&sc->takion);
  ROVEND_LOGI(sc->log, "StreamConnection closed takion");
  stream_connection_free_receivers(sc);
  return err;
}

// Blocks for the whole life of the stream and returns the reason for its end: ROVEND_ERR_CANCELED
// after a stop, ROVEND_ERR_DISCONNECTED after the console left or was lost, or else the failed
// step's error. It needs an initialised object and must be called without the state mutex. A valid
// socket is used as the connection; otherwise the session's chosen address is.
RovendErrorCode rovend_stream_connection_run(rovend_stream_connection_t *stream_connection, rovend_socket_t socket) {
  rovend_stream_connection_t *sc = stream_connection;
  const rovend_net_config_t *net = rovend_net_config();
  rovend_takion_connect_info_t info = {};
  struct sockaddr_storage addr = {};
  RovendErrorCode err = stream_connection_connect_info(sc, socket, &info, &addr);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = stream_connection_open(sc, &info, socket);
  if (err != ROVEND_ERR_SUCCESS) return err;
  // The first step that fails skips the rest and leaves its error in err. The state mutex, locked
  // by stream_connection_open, is held across the chain and released in stream_connection_close,
  // which therefore has to run on both outcomes.
  if (stream_connection_await_connect(sc, net, &err) && stream_connection_big_bang(sc, net, &err) &&
      stream_connection_await_streaminfo(sc, net, &err) && stream_connection_start_feedback(sc, &err))
    err = stream_connection_keep_running(sc, net);
  return stream_connection_close(sc, err);
}

//
// reading handed-in datagrams
//

RovendErrorCode rovend_stream_connection_open_reader(rovend_stream_connection_t *stream_connection,
                                                     RovendStreamConnectionState state, uint8_t protocol_version,
                                                     const uint8_t *ecdh_secret) {
  // Builds the same receivers, keys and callback as a live connection, but without a network
  // address, a congestion control or a handshake. The caller states what the handshake would have
  // settled: the protocol version, the state whose handler reads the messages, and optionally the
  // shared secret.
  rovend_stream_connection_t *sc = stream_connection;
  rovend_session_t *session = sc->session;
  rovend_takion_connect_info_t info = {};
  info.log = sc->log;
  info.av_flags = session->audio_video_disabled;
  info.enable_crypt = true;
  info.protocol_version = protocol_version;
  info.cb = stream_connection_takion_cb;
  info.cb_user = sc;

  rovend_mutex_lock(&sc->state_mutex);
  RovendErrorCode err = stream_connection_init_receivers(sc);
  rovend_mutex_unlock(&sc->state_mutex);
  if (err != ROVEND_ERR_SUCCESS) return err;
  // The secret must be 32 bytes long and is copied, so the caller keeps its own. Without one there
  // are no key streams, and AV packets go to the receivers as they arrive.
  if (ecdh_secret) {
    sc->ecdh_secret = static_cast<uint8_t *>(malloc(STREAM_CONNECTION_ECDH_SECRET_SIZE));
    if (!sc->ecdh_secret) {
      stream_connection_free_receivers(sc);
      return ROVEND_ERR_MEMORY;
    }
    memcpy(sc->ecdh_secret, ecdh_secret, STREAM_CONNECTION_ECDH_SECRET_SIZE);
    // generated on demand: no key stream thread
    if (!stream_connection_init_crypt(sc, &sc->gkcrypt_local, STREAM_CONNECTION_KEY_INDEX_LOCAL,
                                      "StreamConnection failed to initialize local GKCrypt", 0) ||
        !stream_connection_init_crypt(sc, &sc->gkcrypt_remote, STREAM_CONNECTION_KEY_INDEX_REMOTE,
                                      "StreamConnection failed to initialize remote GKCrypt", 0)) {
      // The secret and a key stream already created stay in the object;
      // rovend_stream_connection_fini releases them.
      stream_connection_free_receivers(sc);
      return ROVEND_ERR_UNKNOWN;
    }
  }
  rovend_key_state_init(&sc->takion.key_state);
  err = rovend_takion_open_reader(&sc->takion, &info, 1, 1);
  if (err != ROVEND_ERR_SUCCESS) {
    stream_connection_free_receivers(sc);
    return err;
  }
  // Handed over directly, where a live connection does this in the bang handler. Both are null
  // when no secret was given.
  sc->takion.gkcrypt_remote = sc->gkcrypt_remote;
  sc->takion.gkcrypt_local = sc->gkcrypt_local;
  sc->takion_connected = true;
  stream_connection_set_state(sc, state);
  return ROVEND_ERR_SUCCESS;
}

// Takion's reader is closed first, because its callback feeds the receivers freed next. The keys
// remain until rovend_stream_connection_fini.
void rovend_stream_connection_close_reader(rovend_stream_connection_t *stream_connection) {
  rovend_takion_close_reader(&stream_connection->takion);
  stream_connection_free_receivers(stream_connection);
}
