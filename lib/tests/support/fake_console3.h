// A fake console for the stream phase, on one address: the network-test responder (echo and MTU probes), the
// stream responder (its own ECDH exchange, bang, stream info, audio and video, pad info, disconnect) and the TCP
// side (session request and ctrl channel with an optional login PIN). Used by the tests and by the probe program.
#pragma once

#include "support/fake_takion.h"
#include "rovend/base64.h"
#include "rovend/ecdh.h"
#include "rovend/netconfig.h"
#include "rovend/rpcrypt.h"
#include "rovend/takionproto.h"
#include "support/tcp_listener.h"

#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <map>
#include <optional>

namespace p3 {

// Encodes a TakionMessage for the console's side.
inline Bytes encode_msg(const tkproto_TakionMessage &msg) {
  // The encoded message has to fit in 4096 bytes, which also bounds a stream info with long video
  // headers. On failure the caller gets empty Bytes and the reason goes to stderr.
  uint8_t buf[4096];
  size_t n = 0;
  if (rovend_takion_message_encode(&msg, buf, sizeof(buf), &n) != ROVEND_ERR_SUCCESS) {
    fprintf(stderr, "fake console: message of type %u could not be encoded\n", static_cast<unsigned>(msg.type));
    return {};
  }
  return Bytes(buf, buf + n);
}

// Decodes with no callbacks set, so nanopb skips the strings and byte fields and only plain fields
// are filled in. Input that does not decode gives UINT32_MAX, which StreamResponder then records
// and counts like a type of its own.
inline uint32_t msg_type(const Bytes &data) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  if (rovend_takion_message_decode(&msg, data.data(), data.size()) != ROVEND_ERR_SUCCESS) return UINT32_MAX;
  return msg.type;
}

//
// network test
//

class SenkushaResponder {
 public:
  SenkushaResponder(const std::string &ip, uint16_t port, bool dontfrag = false) : peer(ip, port, dontfrag, false) {
    start();
  }
  explicit SenkushaResponder(TakionPeer::OnSocket on) : peer(on, false) { start(); }
  ~SenkushaResponder() { peer.stop(); }  // its hooks use the members below
  // Declared first and so destroyed last. Without the stop in the destructor body, its hooks could
  // still run while the atomics below are already gone.
  TakionPeer peer;

  // These switches are atomics because a test may flip them while the hooks read them. Turning off
  // an answer_ switch only withholds the reply; the counters and phase flags still move.
  std::atomic<bool> answer_protocol_request{true};
  std::atomic<bool> answer_big{true};
  std::atomic<bool> answer_pings{true};
  // Inverts byte 25 of the echoed ping and leaves the rest as it came, so the client gets an
  // answer whose content does not match.
  std::atomic<bool> wrong_tags{false};
  std::atomic<bool> answer_client_mtu{true};
  // A round trip of some milliseconds, so that the MTU probes (which wait five round trips) do not depend on how
  // busy the machine is.
  std::atomic<int> pong_delay_ms{10};
  // A request above this limit gets no answer, though mtu_requests still counts it. The constant
  // is declared further down; a default member initialiser may use it because the class is
  // complete at that point.
  std::atomic<uint32_t> mtu_in_limit{ROVEND_SENKUSHA_MTU_MAX_TEST};  // largest MTU response it sends

  std::atomic<int> mtu_requests{0};
  // Rises only when send_av reports success, so it can lag behind mtu_requests.
  std::atomic<int> mtu_responses{0};
  std::atomic<int> pings{0};
  std::atomic<int> disconnects{0};
  // Stays 0 until a client MTU command with an id other than 1 arrives.
  std::atomic<uint32_t> final_client_mtu{0};
  std::atomic<bool> echo_on{false};

 private:
  static constexpr uint32_t ROVEND_SENKUSHA_MTU_MAX_TEST = 1454;

  // The hooks are set before the peer starts, so the first packet already finds them. It is called
  // from the constructor bodies, when the members have their initial values.
  void start() {
    peer.on_message = [this](const ClientMessage &m) { handle(m); };
    peer.on_av = [this](const Bytes &raw) { handle_av(raw); };
    peer.start();
  }

  void handle(const ClientMessage &m) {
    // Only data type 0 is decoded as a TakionMessage here; the rest is dropped uncounted.
    if (m.data_type != 0) return;
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    if (rovend_takion_message_decode(&msg, m.data.data(), m.data.size()) != ROVEND_ERR_SUCCESS) return;
    switch (msg.type) {
      case ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST:
        if (answer_protocol_request) {
          tkproto_TakionMessage ack = tkproto_TakionMessage_init_zero;
          ack.type = ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST_ACK;
          ack.has_takion_protocol_request_ack = true;
          ack.takion_protocol_request_ack.has_value_1 = true;
          ack.takion_protocol_request_ack.value_1 = 9;
          peer.send_message(encode_msg(ack));
        }
        break;
      case ROVEND_TAKION_MSG_BIG:
        if (answer_big) {
          tkproto_TakionMessage bang = tkproto_TakionMessage_init_zero;
          bang.type = ROVEND_TAKION_MSG_BANG;
          bang.has_bang_payload = true;
          bang.bang_payload.server_version = 9;
          bang.bang_payload.encrypted_key_accepted = true;
          bang.bang_payload.version_accepted = true;
          rovend_pb_set_encode_string(&bang.bang_payload.server_text, "");
          peer.send_message(encode_msg(bang));
        }
        break;
      case ROVEND_TAKION_MSG_SENKUSHA:
        handle_command(msg.senkusha_payload);
        break;
      case ROVEND_TAKION_MSG_DISCONNECT:
        disconnects++;
        break;
      default:
        break;
    }
  }

  // The command number and the matching has_ flag must agree; a command without its payload falls
  // through and changes nothing.
  void handle_command(const tkproto_SenkushaPayload &cmd) {
    if (cmd.command == 0 && cmd.has_echo_command) {
      echo_on = cmd.echo_command.state;
    } else if (cmd.command == 1 && cmd.has_mtu_command) {
      mtu_requests++;
      const uint32_t mtu = cmd.mtu_command.mtu_req;
      // This check must stay ahead of the filler: mtu is unsigned, so 48 - 28 - 21 would wrap to
      // 4294967295 instead of -1. A request for 49 gives an empty filler, one for 1454 a filler of
      // 1405 bytes.
      if (mtu > mtu_in_limit || mtu < 28 + 21) return;
      AvSpec s;
      s.version = 7;
      s.video = true;
      s.packet_index = packet_index_;
      // The id of the request travels back in the frame index, cut to its low 16 bits.
      s.frame_index = static_cast<uint16_t>(cmd.mtu_command.id);
      const Bytes filler(mtu - 28 - 21, 0x5a);
      if (peer.send_av(s, filler)) {  // refused by the path when it is too big for it
        // Advanced only after a send that succeeded, so a refused size leaves no gap in the packet
        // numbers.
        packet_index_++;
        mtu_responses++;
      }
    } else if (cmd.command == 4 && cmd.has_client_mtu_command) {
      // Id 1 opens the client's own MTU probing and is answered with the same mtu_req; another id
      // reports the value the client settled on and gets no reply.
      if (cmd.client_mtu_command.id == 1) {
        // Set before the answer switch is looked at, so pings are echoed from here on even when
        // the reply is withheld.
        mtu_out_phase_ = true;
        if (!answer_client_mtu) return;
        tkproto_TakionMessage reply = tkproto_TakionMessage_init_zero;
        reply.type = ROVEND_TAKION_MSG_SENKUSHA;
        reply.has_senkusha_payload = true;
        reply.senkusha_payload.command = 4;
        reply.senkusha_payload.has_client_mtu_command = true;
        reply.senkusha_payload.client_mtu_command.id = 1;
        reply.senkusha_payload.client_mtu_command.mtu_req = cmd.client_mtu_command.mtu_req;
        reply.senkusha_payload.client_mtu_command.state = true;
        peer.send_message(encode_msg(reply), 8);
      } else {
        final_client_mtu = cmd.client_mtu_command.mtu_req;
      }
    }
  }

  void handle_av(const Bytes &raw) {
    if ((raw[0] & 0xf) != 3 || raw.size() < 26) return;
    pings++;
    // Pings are echoed while the echo command is on, or once the client MTU phase has begun. That
    // phase flag is never cleared, so switching echo off afterwards does not silence the
    // responder. The ping was counted above either way.
    if (!answer_pings || !(echo_on || mtu_out_phase_)) return;
    Bytes pong = raw;
    // Byte 25 exists, because packets shorter than 26 bytes have returned above.
    if (wrong_tags) pong[25] ^= 0xff;
    // The sleep runs inside the peer's hook, so it holds up that thread as well as this one echo.
    if (pong_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pong_delay_ms.load()));
    peer.send_raw(pong);
  }

  uint16_t packet_index_ = 0;  // peer thread only
  std::atomic<bool> mtu_out_phase_{false};
};

//
// stream
//

struct Resolution {
  // One entry of the stream info message; the header bytes go out unchanged as its video_header.
  uint32_t width, height;
  Bytes header;
};

// Plays the console's half of the stream handshake: the client's big message is decoded and
// recorded, answered with a bang, the peer gets its keys, and the stream info follows. The cipher
// and the resolutions have to be set before the big message arrives, since they are used while it
// is handled. Tests read the plain record fields under m; the send_ methods are for after the
// handshake, when the client's version is known.
class StreamResponder {
 public:
  StreamResponder(const std::string &ip, uint16_t port) : peer(ip, port, false, false) { start(); }
  explicit StreamResponder(TakionPeer::OnSocket on) : peer(on, false) { start(); }
  ~StreamResponder() {
    // The peer stops first because handle_big uses the ECDH state that is freed next.
    peer.stop();
    rovend_ecdh_fini(&ecdh_);
  }
  TakionPeer peer;

  // The handshake cipher of the session, for the launch spec.
  void set_crypt(RovendTarget target, const uint8_t *nonce, const uint8_t *morning) {
    // handle_big decrypts with this cipher under the same mutex, so it cannot see one that is half
    // initialised.
    std::lock_guard<std::mutex> lock(m);
    rovend_rpcrypt_init_auth(&crypt_, target, nonce, morning);
  }
  void set_resolutions(std::vector<Resolution> r) {
    std::lock_guard<std::mutex> lock(m);
    resolutions_ = std::move(r);
  }

  // behaviour
  std::atomic<bool> version_accepted{true};
  // Flips one bit of the console's signature after signing; the public key in the bang stays
  // right.
  std::atomic<bool> bad_signature{false};
  // Sends the stream info before the bang, and so before the peer has its keys. It is then not
  // sent again, and send_streaminfo is not consulted.
  std::atomic<bool> streaminfo_early{false};
  std::atomic<bool> send_streaminfo{true};
  const Bytes audio_header = hex("02 10 0000bb80 000001e0 00000001");

  // records
  std::mutex m;
  // Stays 0 until a big message has been handled; the audio and video senders take their packet
  // version from it.
  uint32_t client_version = 0;
  std::string session_key;
  std::string launchspec;  // decrypted JSON text, without its NUL
  size_t launchspec_size_with_nul = 0;
  Bytes encrypted_key;
  Bytes handshake_key;
  bool client_sig_ok = false;
  std::map<uint32_t, int> types;  // client messages by type
  // Channel and type in order of arrival, entered before the message is handled, so an entry can
  // appear here before its count in types has risen.
  std::vector<std::pair<uint16_t, uint32_t>> channel_types;
  Bytes mic_audio_header;
  uint32_t controller_type = 0;
  bool controller_connected = false;
  std::vector<std::pair<uint32_t, uint32_t>> corrupt;
  std::string client_disconnect_reason;
  // Raised after the peer has its keys, so a test that waits for it can go on to send audio and
  // video.
  std::atomic<bool> bang_sent{false};

  int count(uint32_t type) {
    std::lock_guard<std::mutex> lock(m);
    // Looks the type up first, since operator[] alone would add an entry of 0 for a type that
    // never came.
    return types.count(type) ? types[type] : 0;
  }
  int version() {
    // The mutex is not recursive, so neither version() nor a sender that calls it may be used with
    // m held.
    std::lock_guard<std::mutex> lock(m);
    return static_cast<int>(client_version);
  }

  void send_disconnect(const std::string &reason) {
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_DISCONNECT;
    msg.has_disconnect_payload = true;
    rovend_pb_set_encode_string(&msg.disconnect_payload.reason, reason.c_str());
    peer.send_message(encode_msg(msg));
  }
  void send_connection_quality() {
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_CONNECTION_QUALITY;
    msg.has_connection_quality_payload = true;
    msg.connection_quality_payload.has_target_bitrate = true;
    msg.connection_quality_payload.target_bitrate = 10000;
    peer.send_message(encode_msg(msg));
  }
  // For payloads that are raw bytes and not a TakionMessage; the data type tells the client how to
  // read them.
  void send_data(uint8_t data_type, const Bytes &bytes) { peer.send_message(bytes, 1, data_type); }
  // Feedback for the client's controllers: rumble, pad info (player index, LED colour, motion reset and the
  // haptic and trigger intensities, 0 off to 3 weak) and trigger effects.
  void send_rumble(uint8_t left, uint8_t right) { send_data(ROVEND_TAKION_MESSAGE_DATA_TYPE_RUMBLE, {0, left, right}); }
  void send_pad_info(uint8_t player_index, uint8_t r, uint8_t g, uint8_t b, bool motion_reset, uint8_t haptic,
                     uint8_t trigger) {
    // The message is 17 bytes long; the positions not set below stay 0.
    Bytes info(0x11, 0);
    info[0] = player_index;
    info[1] = r;
    info[2] = g;
    info[3] = b;
    info[4] = motion_reset ? 1 : 0;
    info[12] = haptic;
    info[13] = trigger;
    send_data(ROVEND_TAKION_MESSAGE_DATA_TYPE_PAD_INFO, info);
  }
  void send_trigger_effects(uint8_t type_left, uint8_t type_right, const Bytes &left, const Bytes &right) {
    // A layout of 25 bytes: the two types at 1 and 2, the left parameters at 5 to 14, the right
    // ones at 15 to 24. Longer input is cut to 10 bytes and shorter input leaves zeros: 3 left
    // bytes fill 5 to 7.
    Bytes e(25, 0);
    e[1] = type_left;
    e[2] = type_right;
    std::copy_n(left.begin(), std::min<size_t>(10, left.size()), e.begin() + 5);
    std::copy_n(right.begin(), std::min<size_t>(10, right.size()), e.begin() + 15);
    send_data(ROVEND_TAKION_MESSAGE_DATA_TYPE_TRIGGER_EFFECTS, e);
  }
  // The newest Opus frame of every microphone packet the client sent, in order (the packet's header is 20 bytes
  // from a PS5 client, 19 from a PS4 one).
  std::vector<Bytes> mic_frames(bool ps5 = true) {
    std::vector<Bytes> frames;
    for (auto &p : peer.packets(3)) {
      Bytes payload = peer.decrypt_client(p.raw, ps5 ? 20 : 19, 14);
      // The newest frame is the first 40 bytes of the payload. A shorter payload is skipped, so
      // the result can hold fewer entries than there were packets.
      if (payload.size() >= 40) frames.emplace_back(payload.begin(), payload.begin() + 40);
    }
    return frames;
  }

  // A whole frame as units with FEC, units in drop left out.
  void send_video_frame(uint16_t frame_index, const std::vector<Bytes> &units, unsigned fec,
                        const std::vector<size_t> &drop = {}) {
    // The caller supplies the FEC units as part of units; nothing is computed here. Four data
    // units and one FEC unit mean five entries and fec = 1, sent as units_total 5 and units_fec 1.
    for (size_t i = 0; i < units.size(); i++) {
      AvSpec s;
      s.version = version();
      s.video = true;
      // A dropped unit uses up its packet index too, so the client sees a gap as after real loss.
      // With four units starting at index 10 and drop = {2}, packets 10, 11 and 13 go out.
      s.packet_index = video_packet_index_++;
      s.frame_index = frame_index;
      s.unit_index = static_cast<uint16_t>(i);
      s.units_total = static_cast<uint16_t>(units.size());
      s.units_fec = static_cast<uint16_t>(fec);
      if (std::find(drop.begin(), drop.end(), i) == drop.end()) peer.send_av(s, units[i]);
    }
  }
  // One audio packet: new frames first.., then the redundant copies (haptics with version 12 when asked).
  void send_audio(uint16_t first, unsigned n, unsigned r, const std::vector<Bytes> &units, bool haptics = false) {
    // The units are joined without separators and only the size of the first is sent, so they must
    // all have the same size. Their number should be n + r, which is not checked.
    Bytes data;
    for (auto &u : units) data.insert(data.end(), u.begin(), u.end());
    AvSpec s;
    s.version = version();
    s.video = false;
    s.packet_index = audio_packet_index_++;
    s.frame_index = first;
    s.units_total = static_cast<uint16_t>(n + r);
    // Three values packed in 16 bits: n in the low four, r in the next four, the unit size in the
    // high byte. One new frame and two copies of 40 bytes give 0x01 | 0x20 | 0x2800 = 0x2821. So n
    // and r must stay below 16 and the size below 256.
    s.units_fec = static_cast<uint16_t>(n | r << 4 | (units.empty() ? 0 : units[0].size()) << 8);
    s.codec = 5;
    s.haptics = haptics;
    peer.send_av(s, data);
  }

 private:
  void start() {
    peer.on_message = [this](const ClientMessage &m) { handle(m); };
    // Must be ready before the peer starts, because the first big message already signs and
    // derives with it.
    rovend_ecdh_init(&ecdh_);
    peer.start();
  }
  void handle(const ClientMessage &cm) {
    if (cm.data_type != 0) return;
    {
      std::lock_guard<std::mutex> lock(m);
      channel_types.emplace_back(cm.channel, msg_type(cm.data));
    }
    const uint32_t type = msg_type(cm.data);
    if (type == ROVEND_TAKION_MSG_BIG) {
      handle_big(cm.data);
    } else if (type == ROVEND_TAKION_MSG_STREAM_INFO) {
      uint8_t header[64];
      rovend_pb_decode_buf_t buf = {sizeof(header), 0, header};
      tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
      // The target buffer has to be attached before decoding; the decoder then leaves the real
      // length in buf.size, at most 64 here. If decoding fails, the header recorded earlier is
      // kept.
      rovend_pb_set_decode_buf(&msg.stream_info_payload.audio_header, &buf);
      if (rovend_takion_message_decode(&msg, cm.data.data(), cm.data.size()) == ROVEND_ERR_SUCCESS) {
        std::lock_guard<std::mutex> lock(m);
        mic_audio_header.assign(header, header + buf.size);
      }
    } else if (type == ROVEND_TAKION_MSG_CONTROLLER_CONNECTION) {
      tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
      rovend_takion_message_decode(&msg, cm.data.data(), cm.data.size());
      // This lock ends with its branch. It has to, because the count at the bottom of the function
      // takes m again and would deadlock if it were still held.
      std::lock_guard<std::mutex> lock(m);
      controller_type = msg.controller_connection_payload.controller_type;
      controller_connected = msg.controller_connection_payload.connected;
    } else if (type == ROVEND_TAKION_MSG_CORRUPT_FRAME) {
      tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
      rovend_takion_message_decode(&msg, cm.data.data(), cm.data.size());
      std::lock_guard<std::mutex> lock(m);
      corrupt.emplace_back(msg.corrupt_frame_payload.start, msg.corrupt_frame_payload.end);
    } else if (type == ROVEND_TAKION_MSG_DISCONNECT) {
      char reason[300] = {};
      rovend_pb_decode_buf_t buf = {sizeof(reason), 0, reinterpret_cast<uint8_t *>(reason)};
      tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
      rovend_pb_set_decode_string(&msg.disconnect_payload.reason, &buf);
      rovend_takion_message_decode(&msg, cm.data.data(), cm.data.size());
      std::lock_guard<std::mutex> lock(m);
      client_disconnect_reason = reason;
    }
    // Counted once handled, so a test that waits for a message's count finds what the message carried.
    std::lock_guard<std::mutex> lock(m);
    types[type]++;
  }

  // Works in a fixed order: the launch spec yields the handshake key, that key signs the console's
  // public key and checks the client's, and only then can the bang be built. A message or launch
  // spec that does not decode ends it early, with no bang and nothing recorded, though handle
  // still counts the message.
  void handle_big(const Bytes &data) {
    char session_key_buf[128] = {}, launchspec_buf[4096] = {};
    uint8_t encrypted_key_buf[16], pub[256], sig[64];
    rovend_pb_decode_buf_t session_key_d = {sizeof(session_key_buf), 0, reinterpret_cast<uint8_t *>(session_key_buf)};
    rovend_pb_decode_buf_t launchspec_d = {sizeof(launchspec_buf), 0, reinterpret_cast<uint8_t *>(launchspec_buf)};
    rovend_pb_decode_buf_t encrypted_key_d = {sizeof(encrypted_key_buf), 0, encrypted_key_buf};
    rovend_pb_decode_buf_t pub_d = {sizeof(pub), 0, pub};
    rovend_pb_decode_buf_t sig_d = {sizeof(sig), 0, sig};
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    rovend_pb_set_decode_string(&msg.big_payload.session_key, &session_key_d);
    rovend_pb_set_decode_string(&msg.big_payload.launch_spec, &launchspec_d);
    rovend_pb_set_decode_buf(&msg.big_payload.encrypted_key, &encrypted_key_d);
    rovend_pb_set_decode_buf(&msg.big_payload.ecdh_pub_key, &pub_d);
    rovend_pb_set_decode_buf(&msg.big_payload.ecdh_sig, &sig_d);
    if (rovend_takion_message_decode(&msg, data.data(), data.size()) != ROVEND_ERR_SUCCESS) return;

    // the launch spec: Base64 of the JSON text with its NUL, encrypted at counter 0
    uint8_t enc[2048];
    // Goes in as the capacity and comes back as the decoded length. These 2048 bytes are the
    // tighter limit on the launch spec, as 4096 Base64 characters could stand for 3072 bytes.
    size_t enc_size = sizeof(enc);
    if (rovend_base64_decode(launchspec_buf, launchspec_d.size, enc, &enc_size) != ROVEND_ERR_SUCCESS) return;
    Bytes plain(enc_size);
    {
      std::lock_guard<std::mutex> lock(m);
      rovend_rpcrypt_decrypt(&crypt_, 0, enc, plain.data(), enc_size);
    }
    std::string json(plain.begin(), plain.end());
    // The JSON is searched as text and not parsed, so the key is found only when written exactly
    // like this, without a space after the colon.
    const std::string key_tag = "\"handshakeKey\":\"";
    const size_t key_at = json.find(key_tag);
    Bytes hk(16);
    size_t hk_size = hk.size();
    // 16 bytes make 24 Base64 characters: six groups of four, the last one padded with ==.
    if (key_at != std::string::npos)
      rovend_base64_decode(json.c_str() + key_at + key_tag.size(), 24, hk.data(), &hk_size);

    // the console's own ECDH exchange
    uint8_t console_pub[128], console_sig[32];
    size_t console_pub_size = sizeof(console_pub), console_sig_size = sizeof(console_sig);
    rovend_ecdh_get_local_pub_key(&ecdh_, console_pub, &console_pub_size, hk.data(), console_sig, &console_sig_size);
    // The verdict is only recorded for the test; the bang goes out whether or not the client's
    // signature holds.
    const bool sig_ok = rovend_ecdh_verify_remote_key(pub, pub_d.size, hk.data(), sig, sig_d.size) == ROVEND_ERR_SUCCESS;
    uint8_t secret[32];
    rovend_ecdh_derive_secret(&ecdh_, secret, pub, pub_d.size);
    {
      std::lock_guard<std::mutex> lock(m);
      client_version = msg.big_payload.client_version;
      session_key = session_key_buf;
      // The decrypted size includes the NUL while the text stops before it: 900 characters of JSON
      // are recorded as 901 here and as 900 characters below.
      launchspec_size_with_nul = json.size();
      launchspec = json.substr(0, json.find('\0'));
      encrypted_key.assign(encrypted_key_buf, encrypted_key_buf + encrypted_key_d.size);
      handshake_key = hk;
      client_sig_ok = sig_ok;
    }

    if (streaminfo_early) send_stream_info();
    if (bad_signature) console_sig[0] ^= 0x01;
    rovend_pb_buf_t pub_b = {console_pub_size, console_pub};
    rovend_pb_buf_t sig_b = {console_sig_size, console_sig};
    tkproto_TakionMessage bang = tkproto_TakionMessage_init_zero;
    bang.type = ROVEND_TAKION_MSG_BANG;
    bang.has_bang_payload = true;
    bang.bang_payload.server_version = msg.big_payload.client_version;
    bang.bang_payload.encrypted_key_accepted = true;
    // A refused version changes only this flag; the key exchange and the stream info go on as
    // usual.
    bang.bang_payload.version_accepted = version_accepted;
    rovend_pb_set_encode_string(&bang.bang_payload.server_text, "");
    rovend_pb_set_encode_buf(&bang.bang_payload.ecdh_pub_key, &pub_b);
    rovend_pb_set_encode_buf(&bang.bang_payload.ecdh_sig, &sig_b);
    // The bang goes out before the peer gets its keys: it carries the public key the client needs
    // to reach the same secret, so the client could not handle a protected one yet.
    peer.send_message(encode_msg(bang));
    peer.set_keys(hk.data(), secret);
    bang_sent = true;
    if (!streaminfo_early && send_streaminfo) send_stream_info();
  }

  void send_stream_info() {
    std::vector<Resolution> resolutions;
    {
      std::lock_guard<std::mutex> lock(m);
      // Works on a copy, so the lock is not held while sending, and the header pointers taken
      // below stay valid even if set_resolutions runs meanwhile.
      resolutions = resolutions_;
    }
    std::vector<rovend_pb_buf_t> header_bufs;
    header_bufs.reserve(resolutions.size());
    for (auto &r : resolutions) header_bufs.push_back({r.header.size(), r.header.data()});
    // A nanopb callback has a single pointer for its data and must be a plain function, so the
    // lambda captures nothing and gets both lists through this struct.
    struct Ctx {
      std::vector<Resolution> *res;
      std::vector<rovend_pb_buf_t> *headers;
    } ctx = {&resolutions, &header_bufs};
    rovend_pb_buf_t audio = {audio_header.size(), audio_header.data()};
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_STREAM_INFO;
    msg.has_stream_info_payload = true;
    rovend_pb_set_encode_buf(&msg.stream_info_payload.audio_header, &audio);
    msg.stream_info_payload.resolution.arg = &ctx;
    // Called for the repeated field as a whole, so it writes a tag and a submessage for each
    // resolution itself. nanopb first runs it to measure the enclosing message and then again to
    // write it, so it must give the same output both times and change nothing in the context. With
    // no resolutions it writes nothing and still succeeds.
    msg.stream_info_payload.resolution.funcs.encode = [](pb_ostream_t *stream, const pb_field_t *field,
                                                         void *const *arg) {
      auto *c = static_cast<Ctx *>(*arg);
      for (size_t i = 0; i < c->res->size(); i++) {
        tkproto_ResolutionPayload r = tkproto_ResolutionPayload_init_zero;
        r.width = (*c->res)[i].width;
        r.height = (*c->res)[i].height;
        rovend_pb_set_encode_buf(&r.video_header, &(*c->headers)[i]);
        if (!pb_encode_tag_for_field(stream, field)) return false;
        if (!pb_encode_submessage(stream, tkproto_ResolutionPayload_fields, &r)) return false;
      }
      return true;
    };
    peer.send_message(encode_msg(msg));
  }

  rovend_rpcrypt_t crypt_ = {};  // m
  std::vector<Resolution> resolutions_;  // m
  rovend_ecdh_t ecdh_ = {};
  // Video and audio packets are numbered apart. Both counters are 16 bits wide and go from 65535
  // back to 0.
  std::atomic<uint16_t> video_packet_index_{0};
  std::atomic<uint16_t> audio_packet_index_{0};
};

//
// session request and ctrl (TCP)
//

inline bool tcp_write_all(int fd, const std::string &data) {
  size_t off = 0;
  while (off < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the client into an error return; otherwise SIGPIPE would end the test process.
    ssize_t r = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return false;
    off += static_cast<size_t>(r);
  }
  return true;
}

// Returns what has arrived when time runs out, the connection closes or a read fails, so callers
// must compare the length with n. The time limit covers the whole read: it is worked out again on
// each round, and bytes that trickle in do not extend it.
inline std::string tcp_read_exact(int fd, size_t n, int timeout_ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < n) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buf[1024];
    // Never asks for more than is still missing, so bytes of the next message stay in the socket.
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Reads byte by byte so that nothing behind the marker is taken: ctrl messages sent right after
// the request headers are still there for recv_msg. The timeout applies to each byte anew, and on
// a timeout the text comes back without the marker.
inline std::string tcp_read_until(int fd, const std::string &marker, int timeout_ms) {
  std::string got;
  while (got.find(marker) == std::string::npos) {
    std::string c = tcp_read_exact(fd, 1, timeout_ms);
    if (c.empty()) break;
    got += c;
  }
  return got;
}

// Serves each TCP connection in handle, which tells a session request from a ctrl connection by
// the request path. The session answer hands out the nonce that later keys the ctrl cipher. Two
// mutexes split the state: m guards the records and the expected PIN, send_m_ what is needed to
// send.
class CtrlConsole {
 public:
  CtrlConsole(const std::string &ip, uint16_t port, RovendTarget target, const uint8_t *morning)
      : target_(target) {
    memcpy(morning_, morning, 16);
    // A fixed pattern from 0x60 in steps of 7 up to 0xc9, so runs are repeatable.
    for (int i = 0; i < 16; i++) nonce[i] = static_cast<uint8_t>(0x60 + 7 * i);
    listener_.emplace(ip, port, [this](int fd, int) { handle(fd); });
  }
  ~CtrlConsole() {
    // Raised before the listener goes, so that handlers leave their loops: the wait for a PIN
    // looks at it about every 200 ms, the message loop after a read that brought nothing.
    stop_ = true;
    listener_.reset();
  }
  bool ok() const { return listener_->ok(); }

  // Public because FakeConsole gives the same nonce to the stream's cipher; the two must match for
  // the launch spec to decrypt.
  uint8_t nonce[16];
  // Even a correct PIN is refused until one has been rejected on the same connection.
  std::atomic<bool> reject_first_pin{false};
  // The first session requests are refused (the console is in use), each answer given after the delay.
  std::atomic<int> refuse_session_requests{0};
  std::atomic<int> session_request_delay_ms{0};
  // A ctrl message to the connected client; false without a ctrl connection.
  bool send_ctrl(uint16_t type, const std::string &payload) {
    std::lock_guard<std::mutex> lock(send_m_);
    if (ctrl_fd_ < 0) return false;
    // Uses the variant without a lock, as send_m_ is already held here. The result says that a
    // connection was there, not that the write went through.
    send_msg_locked(ctrl_fd_, type, payload);
    return true;
  }
  // The console announces a picture, then says that what it shows cannot be streamed.
  bool send_cant_display() { return send_ctrl(0x01, std::string(1, '\1')) && send_ctrl(0x16, std::string(2, '\0')); }
  // The PIN the console asks for; empty: none is asked.
  void set_expected_pin(const std::string &pin) {
    // Copied once when a ctrl connection starts; a later change takes effect from the next
    // connection.
    std::lock_guard<std::mutex> lock(m);
    expected_pin_ = pin;
  }

  std::mutex m;
  int session_requests = 0;
  // The decrypted PIN entries in order, the rejected ones included.
  std::vector<std::string> pins;
  std::vector<uint16_t> ctrl_types;
  // Set once ctrl_fd_ is in place, so send_ctrl works as soon as a test sees it. It stays true
  // after the client has gone.
  std::atomic<bool> ctrl_connected{false};

 private:
  // Works in place on its own copy, and the result has the same length as the input. Both sides
  // must use the same counter for a message or the text comes out garbled.
  std::string crypt(std::string data, uint64_t counter, bool encrypt) {
    auto *p = reinterpret_cast<uint8_t *>(data.data());
    if (encrypt)
      rovend_rpcrypt_encrypt(&crypt_, counter, p, p, data.size());
    else
      rovend_rpcrypt_decrypt(&crypt_, counter, p, p, data.size());
    return data;
  }
  static std::string be32s(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  }
  void send_msg(int fd, uint16_t type, const std::string &payload) {
    std::lock_guard<std::mutex> lock(send_m_);
    send_msg_locked(fd, type, payload);
  }
  void send_msg_locked(int fd, uint16_t type, const std::string &payload) {
    // The header is eight bytes in the clear: size, type and two zeros. A type 0x33 message with
    // 28 bytes of payload starts 00 00 00 1c 00 33 00 00.
    std::string f = be32s(static_cast<uint32_t>(payload.size())) +
                    std::string{static_cast<char>(type >> 8), static_cast<char>(type), 0, 0};
    // An empty payload uses up no counter value, the same rule as in recv_msg. Counting it on one
    // side only would garble all later payloads.
    tcp_write_all(fd, f + (payload.empty() ? payload : crypt(payload, console_counter_++, true)));
  }
  // Whether the client sends within `timeout_ms`; false at once when the console stops.
  bool wait_readable(int fd, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      // Polls in slices of 200 ms so that stop_ is noticed. A closed connection counts as readable
      // too; the read that follows then finds the end.
      if (poll(&p, 1, 200) > 0) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
    return false;
  }

  // False means a timeout, a closed connection or a message cut short. Only a complete payload
  // that is not empty is decrypted and moves the client's counter.
  bool recv_msg(int fd, uint16_t *type, std::string *payload, int timeout_ms) {
    std::string h = tcp_read_exact(fd, 8, timeout_ms);
    if (h.size() != 8) return false;
    // The bytes pass through uint8_t because char may be signed: 0x80 would otherwise become
    // negative and set all the higher bits.
    const uint32_t size = static_cast<uint32_t>(static_cast<uint8_t>(h[0]) << 24 | static_cast<uint8_t>(h[1]) << 16 |
                                                static_cast<uint8_t>(h[2]) << 8 | static_cast<uint8_t>(h[3]));
    *type = static_cast<uint16_t>(static_cast<uint8_t>(h[4]) << 8 | static_cast<uint8_t>(h[5]));
    std::string p = size ? tcp_read_exact(fd, size, timeout_ms) : "";
    if (p.size() != size) return false;
    *payload = size ? crypt(p, client_counter_++, false) : "";
    return true;
  }

  void handle(int fd) {
    const std::string request = tcp_read_until(fd, "\r\n\r\n", 3000);
    // The space after /rp/session keeps a request for /rp/session/ctrl out of this branch.
    if (request.find("/sess/init") != std::string::npos || request.find("/rp/session ") != std::string::npos) {
      int request_number;
      {
        std::lock_guard<std::mutex> lock(m);
        request_number = ++session_requests;
      }
      if (session_request_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(session_request_delay_ms.load()));
      // Requests are numbered from 1, so a value of 2 refuses the first two and answers the third.
      // The limit is read after the delay.
      if (request_number <= refuse_session_requests) {
        tcp_write_all(fd, "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b10\r\n\r\n");
        return;
      }
      char b64[64];
      rovend_base64_encode(nonce, 16, b64, sizeof(b64));
      tcp_write_all(fd, std::string("HTTP/1.1 200 OK\r\nRP-Nonce: ") + b64 + "\r\n\r\n");
      return;
    }
    if (request.find("/sess/ctrl") == std::string::npos && request.find("/session/ctrl") == std::string::npos) return;

    // Held until the HTTP answer is out and ctrl_fd_ is set, so a send_ctrl from a test can
    // neither slip a message in ahead of the answer nor use the cipher while it is being set up.
    std::unique_lock<std::mutex> send_lock(send_m_);
    rovend_rpcrypt_init_auth(&crypt_, target_, nonce, morning_);
    console_counter_ = 0;
    client_counter_ = 0;
    // Each of these headers present in the request takes one counter value of the client, so its
    // ctrl messages go on from there. With all five the first payload is decrypted at counter 5,
    // with four at 4. On the console's side the server type below takes 0, so its first ctrl
    // payload uses 1.
    for (const char *h : {"\r\nRP-Auth: ", "\r\nRP-Did: ", "\r\nRP-OSType: ", "\r\nRP-StartBitrate: ",
                          "\r\nRP-StreamingType: "})
      if (request.find(h) != std::string::npos) client_counter_++;
    std::string server_type(16, '\0');
    server_type[0] = 2;
    char b64[64];
    const std::string enc = crypt(server_type, console_counter_++, true);
    rovend_base64_encode(reinterpret_cast<const uint8_t *>(enc.data()), enc.size(), b64, sizeof(b64));
    tcp_write_all(fd, std::string("HTTP/1.1 200 OK\r\nRP-Server-Type: ") + b64 + "\r\n\r\n");
    ctrl_fd_ = fd;
    send_lock.unlock();
    ctrl_connected = true;
    // Clears ctrl_fd_ on all the ways out of this function. Taking send_m_ lets a send_ctrl in
    // progress finish with the descriptor first; send_lock had to be released above, or this would
    // deadlock.
    struct Forget {
      CtrlConsole *self;
      ~Forget() {
        std::lock_guard<std::mutex> lock(self->send_m_);
        self->ctrl_fd_ = -1;
      }
    } forget{this};

    std::string expected_pin;
    {
      std::lock_guard<std::mutex> lock(m);
      expected_pin = expected_pin_;
    }
    if (!expected_pin.empty()) {
      send_msg(fd, 0x04, "");
      bool rejected = false;
      for (;;) {
        uint16_t type;
        std::string payload;
        // a person types the PIN: the console waits for it as long as a test may take to show its prompt
        if (!wait_readable(fd, kPinWaitMs) || !recv_msg(fd, &type, &payload, 10000)) return;
        {
          std::lock_guard<std::mutex> lock(m);
          ctrl_types.push_back(type);
        }
        // Other messages are recorded and passed over while the PIN is awaited. They have been
        // decrypted by then, which keeps the client's counter in step.
        if (type != 0x8004) continue;
        {
          std::lock_guard<std::mutex> lock(m);
          pins.push_back(payload);
        }
        if (payload == expected_pin && (!reject_first_pin || rejected)) {
          send_msg(fd, 0x05, std::string(1, '\0'));
          break;
        }
        // The loop goes on after a refusal, with no limit on the number of tries; the client gets
        // a 1 for a wrong PIN and a 0 for the right one.
        rejected = true;
        send_msg(fd, 0x05, std::string(1, '\1'));
      }
    }
    send_msg(fd, 0x33, "J" + std::string("Sess10nIdFromTheFakeConsole"));
    for (;;) {
      uint16_t type;
      std::string payload;
      // A false result may just mean that nothing came within 200 ms, so the checks below tell a
      // quiet client from one that has closed.
      if (!recv_msg(fd, &type, &payload, 200)) {
        if (stop_) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
          // A readable socket that yields no byte has been closed. MSG_PEEK leaves a byte that is
          // there in place, so the next recv_msg still sees its whole header.
          char c;
          if (recv(fd, &c, 1, MSG_PEEK) <= 0) return;  // closed by the client
        }
        continue;
      }
      std::lock_guard<std::mutex> lock(m);
      ctrl_types.push_back(type);
    }
  }

  // Two minutes, counted anew for each message during the PIN phase.
  static constexpr int kPinWaitMs = 120000;
  std::string expected_pin_;  // m
  std::mutex send_m_;  // the cipher and counters of the console's messages, and ctrl_fd_
  // -1 while no ctrl client is connected.
  int ctrl_fd_ = -1;
  RovendTarget target_;
  uint8_t morning_[16];
  rovend_rpcrypt_t crypt_ = {};
  uint64_t console_counter_ = 0, client_counter_ = 0;
  std::atomic<bool> stop_{false};
  // started last in the constructor, stopped first in the destructor: the handlers see every other member whole
  std::optional<test_support::TcpListener> listener_;
};

// All three on one address, at the ports of the net configuration.
struct FakeConsole {
  FakeConsole(const std::string &ip, RovendTarget target, const uint8_t *morning)
      : ctrl(ip, rovend_net_config()->session_port, target, morning),
        senkusha(ip, rovend_net_config()->senkusha_port),
        stream(ip, rovend_net_config()->stream_port) {
    // ctrl is declared first and so is complete here, with its nonce filled in. This must happen
    // before a client sends its big message, whose launch spec is decrypted with this cipher.
    stream.set_crypt(target, ctrl.nonce, morning);
  }
  bool ok() const { return ctrl.ok() && senkusha.peer.ok() && stream.peer.ok(); }
  CtrlConsole ctrl;
  SenkushaResponder senkusha;
  StreamResponder stream;
};

}  // namespace p3
