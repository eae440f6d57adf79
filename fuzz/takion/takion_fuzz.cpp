// The stream's receive path from the datagram on: Takion's MAC check and message reader, the data queue, the stream
// connection's messages (bang, stream info, the running messages, rumble, pad info, trigger effects) and the AV
// packets decrypted and handed to the video, audio and haptics receivers, down to the frames the client gets.
//
// Input: one byte of set-up, then datagrams, each as a 16-bit big-endian length, one byte of flags and its bytes.
// The set-up byte picks the protocol version (7, 9, 12), whether the key streams are set (a fixed test key: the
// session's handshake key below and a fixed ECDH secret), the connection's state and the video codec. With key
// streams, every datagram is sealed as the console seals it (AV payload encrypted, then the MAC written) unless its
// flags say to leave it as it is, so the readers behind the MAC check see the fuzzed bytes. In the running state the
// first datagram is not sent: its bytes are the video profile's header (the stream info the console sent before).
// No crash, no sanitizer report, and every frame handed to the client has its 64 zero bytes behind it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rovend/audio.h"
#include "rovend/gkcrypt.h"
#include "rovend/log.h"
#include "rovend/session.h"
#include "rovend/streamconnection.h"
#include "rovend/takion.h"

namespace {

constexpr std::uint8_t kHandshakeKey[16] = {0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xa8,
                                            0xb9, 0xca, 0xdb, 0xec, 0xfd, 0x0e, 0x1f, 0x20};
constexpr std::uint8_t kEcdhSecret[32] = {9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::uint8_t kKeyIndexRemote = 3;  // the console's key stream
constexpr std::size_t kMaxDatagram = 1500;   // the receive buffer's size

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool video_sample(std::uint8_t* buf, std::size_t size, std::int32_t, bool, void*) {
  for (std::size_t i = 0; i < 64; ++i)
    if (buf[size + i] != 0) std::abort();
  return true;
}

// The console's side of the seal: the same key stream, key positions widened as the reader widens them.
struct Sealer {
  rovend_gkcrypt_t gkcrypt{};
  rovend_key_state_t key_state{};
  rovend_takion_av_packet_parse_t parse = nullptr;

  void seal(std::uint8_t* buf, std::size_t size) {
    if (size < 1) return;
    const std::uint8_t type = buf[0] & 0xf;
    const int key_pos_offset = takion_packet_type_key_pos_offset(type);
    if (key_pos_offset < 0 || size < static_cast<std::size_t>(key_pos_offset) + 4) return;
    const std::uint64_t mac_key_pos = rovend_key_state_request_pos(&key_state, be32(buf + key_pos_offset), false);
    rovend_key_state_t after = key_state;
    rovend_key_state_commit(&after, mac_key_pos);
    if (type == 2 || type == 3) {
      // Where the reader will find the payload and at which key position it decrypts it.
      std::vector<std::uint8_t> copy(buf, buf + size);
      rovend_takion_av_packet_t packet;
      if (parse(&packet, &after, copy.data(), copy.size()) == ROVEND_ERR_SUCCESS && packet.data_size > 0) {
        const std::size_t offset = static_cast<std::size_t>(packet.data - copy.data());
        rovend_gkcrypt_encrypt(&gkcrypt, packet.key_pos + ROVEND_GKCRYPT_BLOCK_SIZE, buf + offset, packet.data_size);
      }
    }
    if (rovend_takion_packet_mac(&gkcrypt, buf, size, mac_key_pos, nullptr, nullptr) == ROVEND_ERR_SUCCESS)
      key_state = after;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t setup = data[0];
  static const std::uint8_t kVersions[] = {7, 9, 12, 12};
  static const rovend_takion_av_packet_parse_t kParsers[] = {
      rovend_takion_v7_av_packet_parse, rovend_takion_v9_av_packet_parse, rovend_takion_v12_av_packet_parse,
      rovend_takion_v12_av_packet_parse};
  const std::uint8_t version = kVersions[setup & 3];
  const bool keys = (setup & 4) != 0;
  static const RovendStreamConnectionState kStates[] = {
      ROVEND_STREAM_CONNECTION_STATE_RUNNING, ROVEND_STREAM_CONNECTION_STATE_EXPECT_BANG,
      ROVEND_STREAM_CONNECTION_STATE_EXPECT_STREAMINFO, ROVEND_STREAM_CONNECTION_STATE_RUNNING};
  const RovendStreamConnectionState state = kStates[(setup >> 3) & 3];
  const RovendCodec codec = (setup & 0x20) ? ROVEND_CODEC_H265 : ROVEND_CODEC_H264;

  rovend_log_t log;
  rovend_log_init(&log, 0, nullptr, nullptr);
  auto session = std::make_unique<rovend_session_t>();
  session->log = &log;
  std::memcpy(session->handshake_key, kHandshakeKey, sizeof kHandshakeKey);
  session->video_profile.codec = codec;
  session->video_profile.max_fps = 60;
  session->video_sample_cb = video_sample;
  rovend_stream_connection_t* sc = &session->stream_connection;
  if (rovend_stream_connection_init(sc, session.get(), 0.05) != ROVEND_ERR_SUCCESS) return 0;
  if (rovend_stream_connection_open_reader(sc, state, version, keys ? kEcdhSecret : nullptr) != ROVEND_ERR_SUCCESS) {
    rovend_stream_connection_fini(sc);
    return 0;
  }

  Sealer sealer;
  sealer.parse = kParsers[setup & 3];
  rovend_key_state_init(&sealer.key_state);
  if (keys) rovend_gkcrypt_init(&sealer.gkcrypt, &log, 0, kKeyIndexRemote, kHandshakeKey, kEcdhSecret);

  bool first = true;
  for (std::size_t at = 1; at + 3 <= size;) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(data[at]) << 8 | data[at + 1], kMaxDatagram);
    const std::uint8_t flags = data[at + 2];
    at += 3;
    const std::size_t n = std::min(length, size - at);
    const std::uint8_t* bytes = data + at;
    at += n;
    if (first && state == ROVEND_STREAM_CONNECTION_STATE_RUNNING) {
      // The stream info the console sent before: one profile with these bytes as its header, and an audio header.
      first = false;
      rovend_video_profile_t profile{};
      profile.width = 1280;
      profile.height = 720;
      profile.header_size = n;
      profile.header = static_cast<std::uint8_t*>(calloc(n + 64, 1));
      if (profile.header == nullptr) break;
      if (n > 0) std::memcpy(profile.header, bytes, n);
      rovend_video_receiver_stream_info(&sc->video_receiver, &profile, 1);
      rovend_audio_header_t audio;
      rovend_audio_header_set(&audio, 2, 16, 48000, 480);
      rovend_audio_receiver_stream_info(&sc->audio_receiver, &audio);
      continue;
    }
    first = false;
    auto* buf = static_cast<std::uint8_t*>(malloc(n > 0 ? n : 1));
    if (buf == nullptr) break;
    if (n > 0) std::memcpy(buf, bytes, n);
    if (keys && !(flags & 1)) sealer.seal(buf, n);
    rovend_takion_read_datagram(&sc->takion, buf, n);
  }

  if (keys) rovend_gkcrypt_fini(&sealer.gkcrypt);
  rovend_stream_connection_close_reader(sc);
  rovend_stream_connection_fini(sc);
  return 0;
}
