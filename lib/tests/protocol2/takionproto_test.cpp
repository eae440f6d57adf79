// The stream's protocol buffers messages: our bytes checked with Debian's protoc as the independent decoder and
// encoder, the fixed encode buffers and the caller buffers of decoded fields.
#include "p2_util.h"
#include "run_util.h"
#include "rovend/takionproto.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string protoc_decode(const std::vector<uint8_t> &bytes) {
  auto r = p2::run({P2_PROTOC, "--proto_path=" P2_PROTO_DIR, "--decode=tkproto.TakionMessage", "takion.proto"},
                   std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(r.status, 0) << "protoc --decode failed";
  return r.out;
}

std::vector<uint8_t> protoc_encode(const std::string &text) {
  auto r = p2::run({P2_PROTOC, "--proto_path=" P2_PROTO_DIR, "--encode=tkproto.TakionMessage", "takion.proto"}, text);
  EXPECT_EQ(r.status, 0) << "protoc --encode failed for:\n" << text;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::vector<uint8_t> encode(const tkproto_TakionMessage &msg, size_t buf_size) {
  std::vector<uint8_t> buf(buf_size);
  size_t written = 0;
  RovendErrorCode err = rovend_takion_message_encode(&msg, buf.data(), buf.size(), &written);
  EXPECT_EQ(err, ROVEND_ERR_SUCCESS);
  buf.resize(err == ROVEND_ERR_SUCCESS ? written : 0);
  return buf;
}

TEST(TakionProto, HeartbeatIsTwoBytes) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_HEARTBEAT;
  auto bytes = encode(msg, ROVEND_TAKION_PB_BUF_HEARTBEAT);
  EXPECT_EQ(p2::to_hex(bytes), "0803");
  EXPECT_EQ(protoc_decode(bytes), "type: 3\n");
}

TEST(TakionProto, BigMessageDecodesWithProtoc) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_BIG;
  msg.has_big_payload = true;
  msg.big_payload.client_version = 12;
  rovend_pb_set_encode_string(&msg.big_payload.session_key, "4AB2C1D9E0");
  rovend_pb_set_encode_string(&msg.big_payload.launch_spec, "eyJzZXNzaW9uSWQiOiJ4In0=");
  const uint8_t zeros[4] = {0, 0, 0, 0};
  rovend_pb_buf_t encrypted_key = {sizeof(zeros), zeros};
  rovend_pb_set_encode_buf(&msg.big_payload.encrypted_key, &encrypted_key);
  const uint8_t pub[3] = {0x04, 0xff, 0x10};
  rovend_pb_buf_t pub_buf = {sizeof(pub), pub};
  rovend_pb_set_encode_buf(&msg.big_payload.ecdh_pub_key, &pub_buf);
  auto bytes = encode(msg, ROVEND_TAKION_PB_BUF_LARGE);
  EXPECT_EQ(protoc_decode(bytes),
            "type: 0\n"
            "big_payload {\n"
            "  client_version: 12\n"
            "  session_key: \"4AB2C1D9E0\"\n"
            "  launch_spec: \"eyJzZXNzaW9uSWQiOiJ4In0=\"\n"
            "  encrypted_key: \"\\000\\000\\000\\000\"\n"
            "  ecdh_pub_key: \"\\004\\377\\020\"\n"
            "}\n");
}

// The fixed buffers fit the messages written into them.
TEST(TakionProto, FixedBuffersFit) {
  {  // network test big message: empty texts and key
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_BIG;
    msg.has_big_payload = true;
    msg.big_payload.client_version = 9;
    rovend_pb_set_encode_string(&msg.big_payload.session_key, "");
    rovend_pb_set_encode_string(&msg.big_payload.launch_spec, "");
    rovend_pb_buf_t empty = {0, nullptr};
    rovend_pb_set_encode_buf(&msg.big_payload.encrypted_key, &empty);
    EXPECT_EQ(encode(msg, ROVEND_TAKION_PB_BUF_SENKUSHA_SMALL).size(), 12u);
  }
  {  // protocol request: each version with its own tag
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST;
    msg.has_takion_protocol_request = true;
    const uint32_t versions[] = {9};
    rovend_pb_uint32_list_t list = {1, versions};
    rovend_pb_set_encode_uint32_list(&msg.takion_protocol_request.supported_takion_versions, &list);
    auto bytes = encode(msg, ROVEND_TAKION_PB_BUF_SENKUSHA_SMALL);
    EXPECT_EQ(p2::to_hex(bytes), "081ffa01020809");
    EXPECT_EQ(protoc_decode(bytes), "type: 31\ntakion_protocol_request {\n  supported_takion_versions: 9\n}\n");

    const uint32_t two[] = {9, 12};
    rovend_pb_uint32_list_t list2 = {2, two};
    rovend_pb_set_encode_uint32_list(&msg.takion_protocol_request.supported_takion_versions, &list2);
    EXPECT_EQ(p2::to_hex(encode(msg, 32)), "081ffa01040809080c");  // not packed
  }
  {  // disconnect
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_DISCONNECT;
    msg.has_disconnect_payload = true;
    rovend_pb_set_encode_string(&msg.disconnect_payload.reason, "Client Disconnecting");
    auto bytes = encode(msg, ROVEND_TAKION_PB_BUF_DISCONNECT);
    EXPECT_EQ(bytes.size(), 26u);
    EXPECT_EQ(protoc_decode(bytes), "type: 8\ndisconnect_payload {\n  reason: \"Client Disconnecting\"\n}\n");
  }
  {  // corrupt frame with the largest 16-bit indices, key frame request
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_CORRUPT_FRAME;
    msg.has_corrupt_frame_payload = true;
    msg.corrupt_frame_payload.start = 65535;
    msg.corrupt_frame_payload.end = 65535;
    EXPECT_LE(encode(msg, ROVEND_TAKION_PB_BUF_REQUEST).size(), 16u);
    tkproto_TakionMessage idr = tkproto_TakionMessage_init_zero;
    idr.type = ROVEND_TAKION_MSG_IDR_REQUEST;
    EXPECT_EQ(p2::to_hex(encode(idr, ROVEND_TAKION_PB_BUF_REQUEST)), "0819");
  }
  {  // network test commands
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_SENKUSHA;
    msg.has_senkusha_payload = true;
    msg.senkusha_payload.command = 0;
    msg.senkusha_payload.has_echo_command = true;
    msg.senkusha_payload.echo_command.state = true;
    EXPECT_LE(encode(msg, ROVEND_TAKION_PB_BUF_SENKUSHA_ECHO).size(), 16u);
    msg.senkusha_payload.has_echo_command = false;
    msg.senkusha_payload.command = 4;
    msg.senkusha_payload.has_client_mtu_command = true;
    msg.senkusha_payload.client_mtu_command = {0xffffffffu, 0xffffffffu, true, true, 0xffffffffu};
    EXPECT_LE(encode(msg, ROVEND_TAKION_PB_BUF_SENKUSHA_MTU).size(), 32u);
  }
  {  // a message that does not fit is refused, not truncated
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    msg.type = ROVEND_TAKION_MSG_DISCONNECT;
    msg.has_disconnect_payload = true;
    rovend_pb_set_encode_string(&msg.disconnect_payload.reason, "Client Disconnecting!");
    uint8_t buf[26];
    size_t written = 0;
    EXPECT_EQ(rovend_takion_message_encode(&msg, buf, sizeof(buf), &written), ROVEND_ERR_BUF_TOO_SMALL);
  }
}

// A bang as the console sends it, encoded by protoc, decoded by us into fixed caller buffers.
struct BangBuffers {
  uint8_t pub[ROVEND_TAKION_PB_ECDH_PUB_KEY_MAX];
  uint8_t sig[ROVEND_TAKION_PB_ECDH_SIG_MAX];
  rovend_pb_decode_buf_t pub_buf = {sizeof(pub), 0, pub};
  rovend_pb_decode_buf_t sig_buf = {sizeof(sig), 0, sig};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  BangBuffers() {
    rovend_pb_set_decode_buf(&msg.bang_payload.ecdh_pub_key, &pub_buf);
    rovend_pb_set_decode_buf(&msg.bang_payload.ecdh_sig, &sig_buf);
  }
};

std::string octal_bytes(size_t n, uint8_t v) {
  std::string s;
  char b[8];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof(b), "\\%03o", v);
    s += b;
  }
  return s;
}

std::string bang_text(size_t pub_size, size_t sig_size) {
  return "type: 1\nbang_payload {\n server_version: 1\n token: 2\n encrypted_key_accepted: true\n"
         " version_accepted: true\n server_text: \"x\"\n ecdh_pub_key: \"" +
         octal_bytes(pub_size, 0x04) + "\"\n ecdh_sig: \"" + octal_bytes(sig_size, 0xab) + "\"\n}\n";
}

TEST(TakionProto, BangFromProtocDecodes) {
  BangBuffers b;
  auto bytes = protoc_encode(bang_text(ROVEND_TAKION_PB_ECDH_PUB_KEY_MAX, ROVEND_TAKION_PB_ECDH_SIG_MAX));
  ASSERT_EQ(rovend_takion_message_decode(&b.msg, bytes.data(), bytes.size()), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(b.msg.type, ROVEND_TAKION_MSG_BANG);
  ASSERT_TRUE(b.msg.has_bang_payload);
  EXPECT_TRUE(b.msg.bang_payload.encrypted_key_accepted);
  EXPECT_TRUE(b.msg.bang_payload.version_accepted);
  EXPECT_EQ(b.pub_buf.size, 128u);
  EXPECT_EQ(b.sig_buf.size, 32u);
  EXPECT_EQ(b.pub[127], 0x04);
  EXPECT_EQ(b.sig[0], 0xab);
}

TEST(TakionProto, OverLongFieldsFailTheDecode) {
  struct Case {
    size_t pub, sig;
    bool ok;
  } cases[] = {{129, 32, false}, {128, 33, false}, {65, 32, true}};
  for (const auto &c : cases) {
    BangBuffers b;
    auto bytes = protoc_encode(bang_text(c.pub, c.sig));
    EXPECT_EQ(rovend_takion_message_decode(&b.msg, bytes.data(), bytes.size()) == ROVEND_ERR_SUCCESS, c.ok)
        << c.pub << "/" << c.sig;
  }

  for (size_t len : {255u, 256u, 300u}) {
    char reason[ROVEND_TAKION_PB_DISCONNECT_REASON_MAX + 1];
    rovend_pb_decode_buf_t reason_buf = {sizeof(reason), 0, reinterpret_cast<uint8_t *>(reason)};
    tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
    rovend_pb_set_decode_string(&msg.disconnect_payload.reason, &reason_buf);
    auto bytes = protoc_encode("type: 8\ndisconnect_payload { reason: \"" + std::string(len, 'r') + "\" }\n");
    RovendErrorCode err = rovend_takion_message_decode(&msg, bytes.data(), bytes.size());
    if (len <= ROVEND_TAKION_PB_DISCONNECT_REASON_MAX) {
      ASSERT_EQ(err, ROVEND_ERR_SUCCESS);
      EXPECT_EQ(strlen(reason), len);
    } else {
      EXPECT_EQ(err, ROVEND_ERR_INVALID_DATA) << len;
    }
  }
}

TEST(TakionProto, RequiredFieldsAndUnknownPayloads) {
  // a payload without its required field is refused
  auto bytes = protoc_encode("type: 5\n");
  bytes.insert(bytes.end(), {0x32, 0x02, 0x08, 0x01});  // corrupt_frame_payload { start: 1 } without end
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  EXPECT_EQ(rovend_takion_message_decode(&msg, bytes.data(), bytes.size()), ROVEND_ERR_INVALID_DATA);

  // payloads the client ignores are decoded past; unknown fields are skipped
  tkproto_TakionMessage cq = tkproto_TakionMessage_init_zero;
  bytes = protoc_encode(
      "type: 16\nconnection_quality_payload { target_bitrate: 15000 upstream_bitrate: 300 upstream_loss: 0.25 "
      "disable_upstream_audio: false rtt: 12.5 loss: 7 }\n"
      "log_payload { message { value_1: -1 value_2: 2 text_3: \"a\" text_4: \"b\" } }\n"
      "stream_info_payload { resolution { width: 1920 height: 1080 video_header: \"\\000\\000\\000\\001g\" } "
      "audio_header: \"\\001\\002\" }\n");
  bytes.insert(bytes.end(), {0xb8, 0x02, 0x05});  // field 39 (unknown), varint 5
  ASSERT_EQ(rovend_takion_message_decode(&cq, bytes.data(), bytes.size()), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(cq.has_connection_quality_payload);
  EXPECT_EQ(cq.connection_quality_payload.target_bitrate, 15000u);
  EXPECT_FLOAT_EQ(cq.connection_quality_payload.upstream_loss, 0.25f);
  EXPECT_DOUBLE_EQ(cq.connection_quality_payload.rtt, 12.5);
  EXPECT_EQ(cq.connection_quality_payload.loss, 7u);
  EXPECT_TRUE(cq.has_stream_info_payload);
}

// Resolutions of a stream info arrive as a repeated message; a decode callback reads each into caller buffers.
TEST(TakionProto, StreamInfoResolutions) {
  struct Resolutions {
    struct Item {
      uint32_t w, h;
      std::vector<uint8_t> header;
    };
    std::vector<Item> items;
  } res;
  auto decode_resolution = [](pb_istream_t *stream, const pb_field_t *, void **arg) -> bool {
    auto *r = static_cast<Resolutions *>(*arg);
    uint8_t header[64];
    rovend_pb_decode_buf_t header_buf = {sizeof(header), 0, header};
    tkproto_ResolutionPayload p = tkproto_ResolutionPayload_init_zero;
    rovend_pb_set_decode_buf(&p.video_header, &header_buf);
    if (!pb_decode(stream, tkproto_ResolutionPayload_fields, &p)) return false;
    r->items.push_back({p.width, p.height, std::vector<uint8_t>(header, header + header_buf.size)});
    return true;
  };
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.stream_info_payload.resolution.funcs.decode = decode_resolution;
  msg.stream_info_payload.resolution.arg = &res;
  uint8_t audio[14];
  rovend_pb_decode_buf_t audio_buf = {sizeof(audio), 0, audio};
  rovend_pb_set_decode_buf(&msg.stream_info_payload.audio_header, &audio_buf);
  auto bytes = protoc_encode(
      "type: 13\nstream_info_payload {\n"
      " resolution { width: 1280 height: 720 video_header: \"\\000\\000\\000\\001A\" }\n"
      " resolution { width: 1920 height: 1080 video_header: \"\\000\\000\\000\\001B\" }\n"
      " audio_header: \"\\002\\020\\000\\000\\273\\200\\000\\000\\001\\340\\000\\000\\000\\000\"\n}\n");
  ASSERT_EQ(rovend_takion_message_decode(&msg, bytes.data(), bytes.size()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(res.items.size(), 2u);
  EXPECT_EQ(res.items[1].w, 1920u);
  EXPECT_EQ(p2::to_hex(res.items[0].header), "0000000141");
  EXPECT_EQ(audio_buf.size, 14u);
}

}  // namespace
