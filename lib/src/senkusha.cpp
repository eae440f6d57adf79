#include "rovend/senkusha.h"

#include "rovend/netconfig.h"
#include "rovend/random.h"
#include "rovend/session.h"
#include "rovend/takionproto.h"
#include "rovend/time.h"

#include <netinet/in.h>

#include <cstring>

#define SENKUSHA_CHANNEL_DEFAULT 1
#define SENKUSHA_CHANNEL_COMMANDS 8
#define SENKUSHA_TAKION_VERSION 9
#define SENKUSHA_PING_SIZE 548
#define SENKUSHA_MTU_OUT_PACKET_SIZE 1426
#define SENKUSHA_IP_UDP_HEADERS 28
#define SENKUSHA_TEST_PACKET_UNITS 2048
#define SENKUSHA_TEST_PACKET_CODEC 255
#define SENKUSHA_TEST_PACKET_TAG_OFFSET 22
#define SENKUSHA_TEST_PACKET_HEADER_END 26

#define SENKUSHA_COMMAND_ECHO 0
#define SENKUSHA_COMMAND_MTU 1
#define SENKUSHA_COMMAND_CLIENT_MTU 4

static void senkusha_takion_cb(rovend_takion_event_t *event, void *user);

RovendErrorCode rovend_senkusha_init(rovend_senkusha_t *senkusha, struct rovend_session_t *session) {
  senkusha->session = session;
  senkusha->log = session->log;
  senkusha->state = ROVEND_SENKUSHA_STATE_IDLE;
  senkusha->state_finished = false;
  senkusha->state_failed = false;
  senkusha->data_ack_seq_num_expected = 0;
  senkusha->pong_frame_index_expected = 0;
  senkusha->pong_unit_index_expected = 0;
  senkusha->pong_tag_expected = 0;
  senkusha->pong_time_us = 0;
  senkusha->mtu_id_expected = 0;
  rovend_key_state_init(&senkusha->takion.key_state);
  RovendErrorCode err = rovend_mutex_init(&senkusha->state_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_cond_init(&senkusha->state_cond);
  if (err != ROVEND_ERR_SUCCESS) rovend_mutex_fini(&senkusha->state_mutex);
  return err;
}

void rovend_senkusha_fini(rovend_senkusha_t *senkusha) {
  rovend_cond_fini(&senkusha->state_cond);
  rovend_mutex_fini(&senkusha->state_mutex);
}

static void senkusha_set_state(rovend_senkusha_t *senkusha, RovendSenkushaState state) {
  senkusha->state = state;
  senkusha->state_finished = false;
  senkusha->state_failed = false;
}

static bool senkusha_finished_pred(void *user) { return static_cast<rovend_senkusha_t *>(user)->state_finished; }

// State mutex held; released inside the wait.
static RovendErrorCode senkusha_wait(rovend_senkusha_t *senkusha, uint64_t ms) {
  return rovend_cond_timedwait_pred(&senkusha->state_cond, &senkusha->state_mutex, ms, senkusha_finished_pred,
                                    senkusha);
}

static RovendErrorCode senkusha_send_message(rovend_senkusha_t *senkusha, const tkproto_TakionMessage *msg,
                                             size_t buf_size, uint16_t channel, uint32_t *seq_num,
                                             const char *encode_error, bool *encode_failed) {
  uint8_t buf[ROVEND_TAKION_PB_BUF_SENKUSHA_MTU];
  if (buf_size > sizeof(buf)) buf_size = sizeof(buf);
  size_t written = 0;
  if (encode_failed) *encode_failed = false;
  if (rovend_takion_message_encode(msg, buf, buf_size, &written) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "%s", encode_error);
    if (encode_failed) *encode_failed = true;
    return ROVEND_ERR_UNKNOWN;
  }
  return rovend_takion_send_message_data(&senkusha->takion, 1, channel, buf, written, seq_num);
}

// Sends a command on the command channel and waits for its data ack.
static RovendErrorCode senkusha_send_with_ack(rovend_senkusha_t *senkusha, const tkproto_TakionMessage *msg,
                                              size_t buf_size, const char *encode_error) {
  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_DATA_ACK);
  uint32_t seq_num = 0;
  RovendErrorCode err =
      senkusha_send_message(senkusha, msg, buf_size, SENKUSHA_CHANNEL_COMMANDS, &seq_num, encode_error, nullptr);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha failed to send echo command");
    return err;
  }
  senkusha->data_ack_seq_num_expected = seq_num;
  err = senkusha_wait(senkusha, rovend_net_config()->senkusha_timeout_ms);
  if (!senkusha->state_finished) {
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(senkusha->log, "Senkusha data ack for echo command receive timeout");
      return ROVEND_ERR_TIMEOUT;
    }
    ROVEND_LOGE(senkusha->log, "Senkusha failed to receive data ack for echo command");
    return err == ROVEND_ERR_SUCCESS ? ROVEND_ERR_UNKNOWN : err;
  }
  return ROVEND_ERR_SUCCESS;
}

static RovendErrorCode senkusha_send_echo_command(rovend_senkusha_t *senkusha, bool enable) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_SENKUSHA;
  msg.has_senkusha_payload = true;
  msg.senkusha_payload.command = SENKUSHA_COMMAND_ECHO;
  msg.senkusha_payload.has_echo_command = true;
  msg.senkusha_payload.echo_command.state = enable;
  return senkusha_send_with_ack(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_ECHO,
                                "Senkusha echo command protobuf encoding failed");
}

// The first 26 bytes of a test packet: a version 7 audio header (unit index = the ping or attempt number), 4 zero
// bytes and the tag.
static RovendErrorCode senkusha_format_test_packet(uint8_t *buf, size_t buf_size, uint16_t unit_index, uint32_t tag) {
  rovend_takion_av_packet_t header = {};
  header.packet_index = 0;
  header.frame_index = 0;
  header.is_video = false;
  header.unit_index = unit_index;
  header.units_in_frame_total = SENKUSHA_TEST_PACKET_UNITS;
  header.units_in_frame_fec = 0;
  header.codec = SENKUSHA_TEST_PACKET_CODEC;
  header.key_pos = 0;
  size_t header_size = 0;
  RovendErrorCode err = rovend_takion_v7_av_packet_format_header(buf, buf_size, &header_size, &header);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (buf_size < SENKUSHA_TEST_PACKET_HEADER_END) return ROVEND_ERR_BUF_TOO_SMALL;
  memset(buf + header_size, 0, SENKUSHA_TEST_PACKET_TAG_OFFSET - header_size);
  buf[SENKUSHA_TEST_PACKET_TAG_OFFSET] = static_cast<uint8_t>(tag >> 24);
  buf[SENKUSHA_TEST_PACKET_TAG_OFFSET + 1] = static_cast<uint8_t>(tag >> 16);
  buf[SENKUSHA_TEST_PACKET_TAG_OFFSET + 2] = static_cast<uint8_t>(tag >> 8);
  buf[SENKUSHA_TEST_PACKET_TAG_OFFSET + 3] = static_cast<uint8_t>(tag);
  return ROVEND_ERR_SUCCESS;
}

static void senkusha_expect_pong(rovend_senkusha_t *senkusha, uint16_t unit_index, uint32_t tag) {
  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_PONG);
  senkusha->pong_frame_index_expected = 0;
  senkusha->pong_unit_index_expected = unit_index;
  senkusha->pong_tag_expected = tag;
}

static RovendErrorCode senkusha_run_ping_test(rovend_senkusha_t *senkusha, uint64_t *rtt_us) {
  ROVEND_LOGI(senkusha->log, "Senkusha Ping Test with count %u starting", ROVEND_SENKUSHA_PING_COUNT);
  RovendErrorCode err = senkusha_send_echo_command(senkusha, true);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha Ping Test failed because sending echo command (true) failed");
    return err;
  }
  ROVEND_LOGI(senkusha->log, "Senkusha enabled echo");

  uint64_t rtt_sum = 0;
  unsigned pongs = 0;
  for (unsigned i = 0; i < ROVEND_SENKUSHA_PING_COUNT; i++) {
    ROVEND_LOGI(senkusha->log, "Senkusha sending Ping %u of test index %u", i, 0u);
    uint8_t buf[SENKUSHA_PING_SIZE] = {};
    const uint32_t tag = rovend_random_32();
    err = senkusha_format_test_packet(buf, sizeof(buf), static_cast<uint16_t>(i), tag);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(senkusha->log, "Senkusha failed to format AV Header");
      return err;
    }
    senkusha_expect_pong(senkusha, static_cast<uint16_t>(i), tag);
    const uint64_t send_time_us = rovend_time_now_monotonic_us();
    err = rovend_takion_send_raw(&senkusha->takion, buf, sizeof(buf));
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(senkusha->log, "Senkusha failed to send ping");
      return err;
    }
    err = senkusha_wait(senkusha, rovend_net_config()->senkusha_ping_timeout_ms);
    if (senkusha->state_finished) {
      const uint64_t rtt = senkusha->pong_time_us - send_time_us;
      ROVEND_LOGI(senkusha->log, "Senkusha received Pong, RTT = %.3f ms", static_cast<double>(rtt) * 0.001);
      rtt_sum += rtt;
      pongs++;
    } else if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(senkusha->log, "Senkusha pong receive timeout");
    } else {
      ROVEND_LOGE(senkusha->log, "Senkusha failed to receive pong");
    }
  }

  err = senkusha_send_echo_command(senkusha, false);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha Ping Test failed because sending echo command (false) failed");
    return err;
  }
  ROVEND_LOGI(senkusha->log, "Senkusha disabled echo");

  if (!pongs) {
    ROVEND_LOGE(senkusha->log, "Senkusha Ping test did not receive a single Pong");
    return ROVEND_ERR_UNKNOWN;
  }
  *rtt_us = rtt_sum / pongs;
  ROVEND_LOGI(senkusha->log, "Senkusha determined average RTT = %.3f ms", static_cast<double>(*rtt_us) * 0.001);
  return ROVEND_ERR_SUCCESS;
}

static RovendErrorCode senkusha_run_mtu_in_test(rovend_senkusha_t *senkusha, uint64_t timeout_ms, uint32_t *mtu) {
  uint32_t min = ROVEND_SENKUSHA_MTU_MIN, max = ROVEND_SENKUSHA_MTU_MAX, cur = ROVEND_SENKUSHA_MTU_MAX;
  uint32_t id = 1;
  ROVEND_LOGI(senkusha->log, "Senkusha starting MTU in test with min %u, max %u, retries %u, timeout %llu ms", min,
              max, ROVEND_SENKUSHA_MTU_RETRIES, static_cast<unsigned long long>(timeout_ms));
  for (;;) {
    bool success = false;
    for (unsigned attempt = 0; attempt < ROVEND_SENKUSHA_MTU_RETRIES; attempt++) {
      const uint32_t request_id = id++;
      senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_MTU);
      senkusha->mtu_id_expected = request_id;
      tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
      msg.type = ROVEND_TAKION_MSG_SENKUSHA;
      msg.has_senkusha_payload = true;
      msg.senkusha_payload.command = SENKUSHA_COMMAND_MTU;
      msg.senkusha_payload.has_mtu_command = true;
      msg.senkusha_payload.mtu_command.id = request_id;
      msg.senkusha_payload.mtu_command.mtu_req = cur;
      bool encode_failed = false;
      RovendErrorCode err = senkusha_send_message(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_MTU,
                                                  SENKUSHA_CHANNEL_COMMANDS, nullptr,
                                                  "Senkusha mtu command protobuf encoding failed", &encode_failed);
      if (err != ROVEND_ERR_SUCCESS) {
        if (!encode_failed) ROVEND_LOGE(senkusha->log, "Senkusha failed to send MTU command");
        return err;
      }
      ROVEND_LOGI(senkusha->log, "Senkusha MTU request %u (min %u, max %u), id %u, attempt %u", cur, min, max,
                  request_id, attempt);
      senkusha_wait(senkusha, timeout_ms);
      if (senkusha->state_finished) {
        ROVEND_LOGI(senkusha->log, "Senkusha MTU %u success", cur);
        min = cur;
        success = true;
        break;
      }
      ROVEND_LOGI(senkusha->log, "Senkusha MTU %u timeout", cur);
    }
    if (!success) max = cur;
    if (max - min <= 1) {
      *mtu = min;
      ROVEND_LOGI(senkusha->log, "Senkusha determined inbound MTU %u", *mtu);
      return ROVEND_ERR_SUCCESS;
    }
    cur = min + (max - min) / 2;
  }
}

static RovendErrorCode senkusha_run_mtu_out_test(rovend_senkusha_t *senkusha, uint32_t mtu_in, uint64_t timeout_ms,
                                                 uint32_t *mtu) {
  uint32_t min = ROVEND_SENKUSHA_MTU_MIN, max = ROVEND_SENKUSHA_MTU_MAX;
  ROVEND_LOGI(senkusha->log, "Senkusha starting MTU out test with min %u, max %u, retries %u, timeout %llu ms", min,
              max, ROVEND_SENKUSHA_MTU_RETRIES, static_cast<unsigned long long>(timeout_ms));

  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_CLIENT_MTU_COMMAND);
  senkusha->mtu_id_expected = 1;
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_SENKUSHA;
  msg.has_senkusha_payload = true;
  msg.senkusha_payload.command = SENKUSHA_COMMAND_CLIENT_MTU;
  msg.senkusha_payload.has_client_mtu_command = true;
  msg.senkusha_payload.client_mtu_command.id = 1;
  msg.senkusha_payload.client_mtu_command.mtu_req = mtu_in;
  msg.senkusha_payload.client_mtu_command.state = true;
  msg.senkusha_payload.client_mtu_command.has_mtu_down = true;
  msg.senkusha_payload.client_mtu_command.mtu_down = mtu_in;
  bool encode_failed = false;
  RovendErrorCode err = senkusha_send_message(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_MTU,
                                              SENKUSHA_CHANNEL_COMMANDS, nullptr,
                                              "Senkusha client mtu command protobuf encoding failed", &encode_failed);
  if (err != ROVEND_ERR_SUCCESS) {
    if (!encode_failed) ROVEND_LOGE(senkusha->log, "Senkusha failed to send client MTU command");
    return err;
  }
  ROVEND_LOGI(senkusha->log, "Senkusha sent initial client MTU command");
  err = senkusha_wait(senkusha, rovend_net_config()->senkusha_timeout_ms);
  if (!senkusha->state_finished) {
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(senkusha->log, "Senkusha Client MTU Command from server receive timeout");
      return ROVEND_ERR_TIMEOUT;
    }
    ROVEND_LOGE(senkusha->log, "Senkusha failed to receive Client MTU command");
    return ROVEND_ERR_UNKNOWN;
  }

  uint8_t packet[SENKUSHA_MTU_OUT_PACKET_SIZE];
  static const char filler[] = "ROVEND";
  for (size_t i = SENKUSHA_TEST_PACKET_HEADER_END; i < sizeof(packet); i++)
    packet[i] = static_cast<uint8_t>(filler[(i - SENKUSHA_TEST_PACKET_HEADER_END) % 6]);

  uint32_t cur = mtu_in;
  for (;;) {
    bool success = false;
    for (unsigned attempt = 0; attempt < ROVEND_SENKUSHA_MTU_RETRIES; attempt++) {
      const uint32_t tag = rovend_random_32();
      err = senkusha_format_test_packet(packet, sizeof(packet), static_cast<uint16_t>(attempt), tag);
      if (err != ROVEND_ERR_SUCCESS) {
        ROVEND_LOGE(senkusha->log, "Senkusha failed to format AV Header");
        return err;
      }
      senkusha_expect_pong(senkusha, static_cast<uint16_t>(attempt), tag);
      ROVEND_LOGI(senkusha->log, "Senkusha MTU %u out ping attempt %u", cur, attempt);
      size_t size = cur - SENKUSHA_IP_UDP_HEADERS;
      if (size > sizeof(packet)) size = sizeof(packet);
      if (rovend_takion_send_raw(&senkusha->takion, packet, size) != ROVEND_ERR_SUCCESS) {
        ROVEND_LOGE(senkusha->log, "Senkusha failed to send ping");
      } else {
        senkusha_wait(senkusha, timeout_ms);
        if (senkusha->state_finished) {
          ROVEND_LOGI(senkusha->log, "Senkusha MTU ping %u success", cur);
          min = cur;
          success = true;
          break;
        }
      }
      ROVEND_LOGI(senkusha->log, "Senkusha MTU pong %u timeout", cur);
    }
    if (!success) max = cur;
    if (max - min <= 1) {
      *mtu = min;
      ROVEND_LOGI(senkusha->log, "Senkusha determined outbound MTU %u", *mtu);
      break;
    }
    cur = min + (max - min) / 2;
  }

  ROVEND_LOGI(senkusha->log, "Senkusha sending final Client MTU Command");
  msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_SENKUSHA;
  msg.has_senkusha_payload = true;
  msg.senkusha_payload.command = SENKUSHA_COMMAND_CLIENT_MTU;
  msg.senkusha_payload.has_client_mtu_command = true;
  msg.senkusha_payload.client_mtu_command.id = 2;
  msg.senkusha_payload.client_mtu_command.mtu_req = max;
  msg.senkusha_payload.client_mtu_command.state = false;
  msg.senkusha_payload.client_mtu_command.has_mtu_down = true;
  msg.senkusha_payload.client_mtu_command.mtu_down = mtu_in;
  return senkusha_send_with_ack(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_MTU,
                                "Senkusha client mtu command protobuf encoding failed");
}

uint64_t senkusha_mtu_timeout_ms(uint64_t rtt_us) {
  const uint64_t five_rtt = rtt_us * 5;
  if (five_rtt < 5000) return 5;
  if (five_rtt > 500999) return 500;
  return five_rtt / 1000;
}

// Where the test's Takion connects: the session's chosen address on the senkusha port, or a socket handed in (kept
// open); ROVEND_ERR_UNINITIALIZED without a usable address.
static RovendErrorCode senkusha_connect_info(rovend_senkusha_t *senkusha, rovend_socket_t socket,
                                             rovend_takion_connect_info_t *info, struct sockaddr_storage *addr) {
  rovend_session_t *session = senkusha->session;
  const rovend_net_config_t *net = rovend_net_config();
  info->log = senkusha->log;
  if (socket == ROVEND_INVALID_SOCKET) {
    if (!session_selected_address(session, net->senkusha_port, addr, &info->sa_len)) {
      ROVEND_LOGE(senkusha->log, "Senkusha connect failed");
      return ROVEND_ERR_UNINITIALIZED;
    }
    info->sa = reinterpret_cast<struct sockaddr *>(addr);
    info->close_socket = true;
  } else {
    info->close_socket = false;
  }
  info->protocol_version = 7;
  info->ip_dontfrag = true;
  info->enable_crypt = false;
  info->av_flags = 0;
  info->cb = senkusha_takion_cb;
  info->cb_user = senkusha;
  return ROVEND_ERR_SUCCESS;
}

// Waits for the state a step expects; `timeout_text` and `missing_text` tell a wait that timed out or ended without
// it. ROVEND_ERR_SUCCESS once the state is reached.
static RovendErrorCode senkusha_expect(rovend_senkusha_t *senkusha, uint64_t timeout_ms, const char *timeout_text,
                                       const char *missing_text) {
  RovendErrorCode err = senkusha_wait(senkusha, timeout_ms);
  if (senkusha->state_finished) return ROVEND_ERR_SUCCESS;
  ROVEND_LOGE(senkusha->log, "%s", err == ROVEND_ERR_TIMEOUT ? timeout_text : missing_text);
  return err == ROVEND_ERR_SUCCESS ? ROVEND_ERR_UNKNOWN : err;
}

// The Takion connection established (under the state mutex).
static RovendErrorCode senkusha_wait_connected(rovend_senkusha_t *senkusha, const rovend_net_config_t *net) {
  RovendErrorCode err = senkusha_wait(senkusha, net->senkusha_connect_timeout_ms);
  if (senkusha->state_finished) return ROVEND_ERR_SUCCESS;
  if (err == ROVEND_ERR_TIMEOUT) ROVEND_LOGE(senkusha->log, "Senkusha connect timeout");
  ROVEND_LOGE(senkusha->log, "Senkusha Takion connect failed");
  return err == ROVEND_ERR_SUCCESS ? ROVEND_ERR_UNKNOWN : err;
}

// The protocol request with our Takion version, and its acknowledgement.
static RovendErrorCode senkusha_set_takion_version(rovend_senkusha_t *senkusha, const rovend_net_config_t *net) {
  ROVEND_LOGI(senkusha->log, "Setting takion versions");
  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_PROTOCOL_REQUEST_ACK);
  const uint32_t versions[] = {SENKUSHA_TAKION_VERSION};
  rovend_pb_uint32_list_t version_list = {1, versions};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST;
  msg.has_takion_protocol_request = true;
  rovend_pb_set_encode_uint32_list(&msg.takion_protocol_request.supported_takion_versions, &version_list);
  bool encode_failed = false;
  RovendErrorCode err =
      senkusha_send_message(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_SMALL, SENKUSHA_CHANNEL_DEFAULT, nullptr,
                            "Senkusha set version protobuf encoding failed", &encode_failed);
  if (err != ROVEND_ERR_SUCCESS) {
    if (!encode_failed) ROVEND_LOGE(senkusha->log, "Senkusha failed to set takion version");
    return err;
  }
  err = senkusha_expect(senkusha, net->senkusha_timeout_ms, "Senkusha set takion version receive timeout",
                        "Senkusha didn't receive protocol request ack");
  if (err == ROVEND_ERR_SUCCESS) ROVEND_LOGI(senkusha->log, "Senkusha successfully set takion version");
  return err;
}

// The empty big message, and the console's bang.
static RovendErrorCode senkusha_big_bang(rovend_senkusha_t *senkusha, const rovend_net_config_t *net) {
  ROVEND_LOGI(senkusha->log, "Senkusha sending big");
  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_EXPECT_BANG);
  rovend_pb_buf_t empty = {0, nullptr};
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_BIG;
  msg.has_big_payload = true;
  msg.big_payload.client_version = SENKUSHA_TAKION_VERSION;
  rovend_pb_set_encode_string(&msg.big_payload.session_key, "");
  rovend_pb_set_encode_string(&msg.big_payload.launch_spec, "");
  rovend_pb_set_encode_buf(&msg.big_payload.encrypted_key, &empty);
  bool encode_failed = false;
  RovendErrorCode err =
      senkusha_send_message(senkusha, &msg, ROVEND_TAKION_PB_BUF_SENKUSHA_SMALL, SENKUSHA_CHANNEL_DEFAULT, nullptr,
                            "Senkusha big protobuf encoding failed", &encode_failed);
  if (err != ROVEND_ERR_SUCCESS) {
    if (!encode_failed) ROVEND_LOGE(senkusha->log, "Senkusha failed to send big");
    return err;
  }
  err = senkusha_expect(senkusha, net->senkusha_timeout_ms, "Senkusha bang receive timeout",
                        "Senkusha didn't receive bang");
  if (err == ROVEND_ERR_SUCCESS) ROVEND_LOGI(senkusha->log, "Senkusha successfully received bang");
  return err;
}

// The ping test for the round trip, then the MTU tests in and out (their wait from the round trip); each result is
// stored as soon as it is known.
static RovendErrorCode senkusha_measure(rovend_senkusha_t *senkusha, uint32_t *mtu_in, uint32_t *mtu_out,
                                        uint64_t *rtt_us) {
  uint64_t rtt = 0;
  RovendErrorCode err = senkusha_run_ping_test(senkusha, &rtt);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha Ping Test failed");
    return err;
  }
  *rtt_us = rtt;
  const uint64_t mtu_timeout_ms = senkusha_mtu_timeout_ms(rtt);
  uint32_t in = 0, out = 0;
  err = senkusha_run_mtu_in_test(senkusha, mtu_timeout_ms, &in);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha MTU in test failed");
    return err;
  }
  *mtu_in = in;
  err = senkusha_run_mtu_out_test(senkusha, in, mtu_timeout_ms, &out);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha MTU out test failed");
    return err;
  }
  *mtu_out = out;
  return ROVEND_ERR_SUCCESS;
}

static void senkusha_send_disconnect(rovend_senkusha_t *senkusha) {
  ROVEND_LOGI(senkusha->log, "Senkusha is disconnecting");
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  msg.type = ROVEND_TAKION_MSG_DISCONNECT;
  msg.has_disconnect_payload = true;
  rovend_pb_set_encode_string(&msg.disconnect_payload.reason, "Client Disconnecting");
  senkusha_send_message(senkusha, &msg, ROVEND_TAKION_PB_BUF_DISCONNECT, SENKUSHA_CHANNEL_DEFAULT, nullptr,
                        "Senkusha disconnect protobuf encoding failed", nullptr);
}

RovendErrorCode rovend_senkusha_run(rovend_senkusha_t *senkusha, uint32_t *mtu_in, uint32_t *mtu_out, uint64_t *rtt_us,
                                    rovend_socket_t socket) {
  const rovend_net_config_t *net = rovend_net_config();
  rovend_takion_connect_info_t info = {};
  struct sockaddr_storage addr = {};
  RovendErrorCode err = senkusha_connect_info(senkusha, socket, &info, &addr);
  if (err != ROVEND_ERR_SUCCESS) return err;

  rovend_mutex_lock(&senkusha->state_mutex);
  senkusha_set_state(senkusha, ROVEND_SENKUSHA_STATE_TAKION_CONNECT);
  rovend_key_state_init(&senkusha->takion.key_state);
  err = rovend_takion_connect(&senkusha->takion, &info, socket);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha connect failed");
    rovend_mutex_unlock(&senkusha->state_mutex);
    return err;
  }
  err = senkusha_wait_connected(senkusha, net);
  if (err == ROVEND_ERR_SUCCESS) err = senkusha_set_takion_version(senkusha, net);
  if (err == ROVEND_ERR_SUCCESS) err = senkusha_big_bang(senkusha, net);
  if (err == ROVEND_ERR_SUCCESS) {
    // Once the bang came, the disconnect goes out whatever the tests gave.
    err = senkusha_measure(senkusha, mtu_in, mtu_out, rtt_us);
    senkusha_send_disconnect(senkusha);
  }
  rovend_mutex_unlock(&senkusha->state_mutex);
  rovend_takion_close(&senkusha->takion);
  ROVEND_LOGI(senkusha->log, "Senkusha closed takion");
  return err;
}

//
// Takion callback, on the receive thread
//

static void senkusha_takion_data(rovend_senkusha_t *senkusha, const uint8_t *buf, size_t buf_size) {
  tkproto_TakionMessage msg = tkproto_TakionMessage_init_zero;
  if (rovend_takion_message_decode(&msg, buf, buf_size) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(senkusha->log, "Senkusha failed to decode data protobuf");
    return;
  }
  rovend_mutex_lock(&senkusha->state_mutex);
  switch (senkusha->state) {
    case ROVEND_SENKUSHA_STATE_EXPECT_BANG:
      if (msg.type != ROVEND_TAKION_MSG_BANG || !msg.has_bang_payload) {
        ROVEND_LOGE(senkusha->log, "Senkusha expected bang payload but received something else");
        break;
      }
      senkusha->state_finished = true;
      rovend_cond_signal(&senkusha->state_cond);
      break;
    case ROVEND_SENKUSHA_STATE_EXPECT_PROTOCOL_REQUEST_ACK:
      if (msg.type != ROVEND_TAKION_MSG_TAKION_PROTOCOL_REQUEST_ACK || !msg.has_takion_protocol_request_ack) {
        ROVEND_LOGE(senkusha->log, "Senkusha expected protocol request ack but received something else");
        break;
      }
      senkusha->state_finished = true;
      rovend_cond_signal(&senkusha->state_cond);
      break;
    case ROVEND_SENKUSHA_STATE_EXPECT_CLIENT_MTU_COMMAND:
      if (msg.type == ROVEND_TAKION_MSG_SENKUSHA && msg.has_senkusha_payload &&
          msg.senkusha_payload.command == SENKUSHA_COMMAND_MTU)
        break;  // an MTU command of the console is ignored here
      if (msg.type != ROVEND_TAKION_MSG_SENKUSHA || !msg.has_senkusha_payload ||
          msg.senkusha_payload.command != SENKUSHA_COMMAND_CLIENT_MTU ||
          !msg.senkusha_payload.has_client_mtu_command ||
          msg.senkusha_payload.client_mtu_command.id != senkusha->mtu_id_expected) {
        ROVEND_LOGE(senkusha->log, "Senkusha expected Client MTU Command with matching id but received something else");
        break;
      }
      ROVEND_LOGI(senkusha->log, "Senkusha received expected Client MTU Command");
      senkusha->state_finished = true;
      rovend_cond_signal(&senkusha->state_cond);
      break;
    default:
      break;
  }
  rovend_mutex_unlock(&senkusha->state_mutex);
}

static void senkusha_takion_av(rovend_senkusha_t *senkusha, const rovend_takion_av_packet_t *packet) {
  const uint64_t now_us = rovend_time_now_monotonic_us();
  rovend_mutex_lock(&senkusha->state_mutex);
  if (senkusha->state == ROVEND_SENKUSHA_STATE_EXPECT_PONG) {
    if (!packet->is_video && packet->frame_index == senkusha->pong_frame_index_expected &&
        packet->unit_index == senkusha->pong_unit_index_expected && packet->data_size >= 8) {
      const uint8_t *p = packet->data + 4;
      const uint32_t tag = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 8 | p[3];
      if (tag == senkusha->pong_tag_expected) {
        senkusha->pong_time_us = now_us;
        senkusha->state_finished = true;
        rovend_cond_signal(&senkusha->state_cond);
      } else {
        ROVEND_LOGW(senkusha->log, "Senkusha received Pong with invalid tag");
      }
    } else {
      ROVEND_LOGW(senkusha->log, "Senkusha received invalid Pong %u/%u, size: %#llx",
                  static_cast<unsigned>(packet->frame_index), static_cast<unsigned>(packet->unit_index),
                  static_cast<unsigned long long>(packet->data_size));
    }
  } else if (senkusha->state == ROVEND_SENKUSHA_STATE_EXPECT_MTU) {
    if (packet->is_video && packet->frame_index == senkusha->mtu_id_expected) {
      senkusha->state_finished = true;
      rovend_cond_signal(&senkusha->state_cond);
    } else {
      ROVEND_LOGW(senkusha->log, "Senkusha received invalid MTU response %u, size: %#llx, is video: %d",
                  static_cast<unsigned>(packet->frame_index), static_cast<unsigned long long>(packet->data_size),
                  packet->is_video ? 1 : 0);
    }
  }
  rovend_mutex_unlock(&senkusha->state_mutex);
}

static void senkusha_takion_cb(rovend_takion_event_t *event, void *user) {
  rovend_senkusha_t *senkusha = static_cast<rovend_senkusha_t *>(user);
  switch (event->type) {
    case ROVEND_TAKION_EVENT_TYPE_CONNECTED:
    case ROVEND_TAKION_EVENT_TYPE_DISCONNECT:
      rovend_mutex_lock(&senkusha->state_mutex);
      if (senkusha->state == ROVEND_SENKUSHA_STATE_TAKION_CONNECT) {
        if (event->type == ROVEND_TAKION_EVENT_TYPE_CONNECTED)
          senkusha->state_finished = true;
        else
          senkusha->state_failed = true;
        rovend_cond_signal(&senkusha->state_cond);
      }
      rovend_mutex_unlock(&senkusha->state_mutex);
      break;
    case ROVEND_TAKION_EVENT_TYPE_DATA_ACK:
      rovend_mutex_lock(&senkusha->state_mutex);
      if (senkusha->state == ROVEND_SENKUSHA_STATE_EXPECT_DATA_ACK &&
          event->data_ack.seq_num == senkusha->data_ack_seq_num_expected) {
        senkusha->state_finished = true;
        rovend_cond_signal(&senkusha->state_cond);
      }
      rovend_mutex_unlock(&senkusha->state_mutex);
      break;
    case ROVEND_TAKION_EVENT_TYPE_AV:
      senkusha_takion_av(senkusha, event->av);
      break;
    case ROVEND_TAKION_EVENT_TYPE_DATA:
      if (event->data.data_type == ROVEND_TAKION_MESSAGE_DATA_TYPE_PROTOBUF)
        senkusha_takion_data(senkusha, event->data.buf, event->data.buf_size);
      break;
    default:
      break;
  }
}
