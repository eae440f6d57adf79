#include "rovend/rudpsendbuffer.h"

#include "rovend/netconfig.h"
#include "rovend/rudp.h"
#include "rovend/sendbuffer.h"
#include "rovend/seqnum.h"

#include <cstdio>

namespace {

struct RudpTraits {
  using Buffer = rovend_rudp_send_buffer_t;
  using Packet = rovend_rudp_send_buffer_packet_t;
  static constexpr int kMaxTries = ROVEND_RUDP_SEND_BUFFER_MAX_TRIES;
  static constexpr bool kRescanAfterGiveUp = true;
  static constexpr bool kClockPerPacket = false;
  static constexpr const char *kOverflowText = "Rudp Send Buffer overflow";
  static constexpr const char *kDuplicateText = "Tried to push duplicate seqnum into Rudp Send Buffer";
  static constexpr const char *kPushedFormat = "Pushed seq num %#llx into Rudp Send Buffer";
  static constexpr const char *kAckedFormat = "Acked seq num %#llx from Rudp Send Buffer";
  static constexpr const char *kGiveUpFormat = "Hit max retries of %d tries giving up on packet with seqnum %#llx";
  static constexpr const char *kThreadName = "Rovend Rudp Send Buffer";
  static constexpr RovendThreadRole kThreadRole = ROVEND_THREAD_ROLE_RUDP_SEND_BUFFER;

  static bool lt(uint16_t a, uint16_t b) { return seq_num_16_lt(a, b); }
  static bool has_owner(const Buffer *b) { return b->rudp != nullptr; }
  static uint64_t resend_ms(const Buffer *) { return rovend_net_config()->rudp_resend_ms; }
  static uint64_t wait_ms(const Buffer *) { return rovend_net_config()->rudp_resend_wait_ms; }
  static void log_resend(Buffer *b, const Packet *packet) {
    uint16_t type = packet->buf_size >= 8 ? static_cast<uint16_t>(packet->buf[6] << 8 | packet->buf[7]) : 0;
    const char *name = rovend_rudp_packet_type_name(type);
    char fallback[40];
    if (!name) {
      snprintf(fallback, sizeof(fallback), "Undefined packet type 0x%04x", type);
      name = fallback;
    }
    ROVEND_LOGI(b->log, "rudp Send Buffer re-sending packet with seqnum %#lx and type %s, tries: %llu",
                static_cast<unsigned long>(packet->seq_num), name, static_cast<unsigned long long>(packet->tries));
  }
  static void send_raw(Buffer *b, const Packet *packet) {
    rovend_rudp_send_raw(b->rudp, packet->buf, packet->buf_size);
  }
};

using RudpSendBuffer = rovend_send_buffer::SendBuffer<RudpTraits>;

}  // namespace

RovendErrorCode rovend_rudp_send_buffer_init(rovend_rudp_send_buffer_t *send_buffer, rovend_rudp_t *rudp,
                                             rovend_log_t *log, size_t size) {
  send_buffer->rudp = rudp;
  send_buffer->log = log;
  return RudpSendBuffer::init(send_buffer, size);
}

void rovend_rudp_send_buffer_fini(rovend_rudp_send_buffer_t *send_buffer) { RudpSendBuffer::fini(send_buffer); }

RovendErrorCode rovend_rudp_send_buffer_push(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint8_t *buf,
                                             size_t buf_size) {
  return RudpSendBuffer::push(send_buffer, seq_num, buf, buf_size);
}

RovendErrorCode rovend_rudp_send_buffer_ack(rovend_rudp_send_buffer_t *send_buffer, uint16_t seq_num, uint16_t *acked,
                                            size_t *acked_count) {
  return RudpSendBuffer::ack(send_buffer, seq_num, acked, acked_count);
}
