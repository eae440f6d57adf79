/*
 * Sets up the shared send buffer template for Takion. The traits hand it the packet types, limits,
 * log texts and the hooks for timing and sending, and the public functions forward to the
 * resulting class. Init has to run first, because it stores the connection and log that the hooks
 * read.
 */
#include "rovend/takionsendbuffer.h"

#include "rovend/sendbuffer.h"
#include "rovend/seqnum.h"
#include "rovend/takion.h"

namespace {

struct TakionTraits {
  using Buffer = rovend_takion_send_buffer_t;
  using Packet = rovend_takion_send_buffer_packet_t;
  static constexpr int kMaxTries = 25;
  static constexpr bool kRescanAfterGiveUp = false;
  static constexpr bool kClockPerPacket = true;
  static constexpr const char *kOverflowText = "Takion Send Buffer overflow";
  static constexpr const char *kDuplicateText = "Tried to push duplicate seqnum into Takion Send Buffer";
  // The seqnum formats expect an unsigned long long, so a 32-bit value has to be cast before
  // logging.
  static constexpr const char *kPushedFormat = "Pushed seq num %#llx into Takion Send Buffer";
  static constexpr const char *kAckedFormat = "Acked seq num %#llx from Takion Send Buffer";
  // Takes the int try limit first and the unsigned long long seqnum second; swapping them would
  // break the varargs.
  static constexpr const char *kGiveUpFormat = "Hit max retries of %d tries... giving up on packet with seqnum %#llx";
  static constexpr const char *kThreadName = "Rovend Takion Send Buffer";
  static constexpr RovendThreadRole kThreadRole = ROVEND_THREAD_ROLE_TAKION_SEND_BUFFER;

  static bool lt(uint32_t a, uint32_t b) { return seq_num_32_lt(a, b); }
  static bool has_owner(const Buffer *b) { return b->takion != nullptr; }
  // Reads through takion without a check, so has_owner must hold first; wait_ms below also works
  // without a connection.
  static uint64_t resend_ms(const Buffer *b) { return b->takion->timing.send_buffer_resend_ms; }
  // How long the resend thread waits while packets are held: the connection's own time, the default without one.
  static uint64_t wait_ms(const Buffer *b) {
    return b->takion ? b->takion->timing.send_buffer_wait_ms : rovend_takion_timing_defaults().send_buffer_wait_ms;
  }
  static void log_resend(Buffer *b, const Packet *packet) {
    ROVEND_LOGI(b->log, "Takion Send Buffer re-sending packet with seqnum %#llx, tries: %llu",
                static_cast<unsigned long long>(packet->seq_num), static_cast<unsigned long long>(packet->tries));
  }
  static void send_raw(Buffer *b, const Packet *packet) {
    // Passes on the stored bytes as they are, so packet->buf must stay valid during the call.
    rovend_takion_send_raw(b->takion, packet->buf, packet->buf_size);
  }
};

using TakionSendBuffer = rovend_send_buffer::SendBuffer<TakionTraits>;

}  // namespace

RovendErrorCode rovend_takion_send_buffer_init(rovend_takion_send_buffer_t *send_buffer, rovend_takion_t *takion,
                                               size_t size) {
  // Both fields are filled in before the template's init, so they are already in place for
  // whatever it does or starts. Without a connection the log is null too.
  send_buffer->takion = takion;
  send_buffer->log = takion ? takion->log : nullptr;
  return TakionSendBuffer::init(send_buffer, size);
}

void rovend_takion_send_buffer_fini(rovend_takion_send_buffer_t *send_buffer) { TakionSendBuffer::fini(send_buffer); }

RovendErrorCode rovend_takion_send_buffer_push(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num, uint8_t *buf,
                                               size_t buf_size) {
  return TakionSendBuffer::push(send_buffer, seq_num, buf, buf_size);
}

RovendErrorCode rovend_takion_send_buffer_ack(rovend_takion_send_buffer_t *send_buffer, uint32_t seq_num,
                                              uint32_t *acked_seq_nums, size_t *acked_seq_nums_count) {
  return TakionSendBuffer::ack(send_buffer, seq_num, acked_seq_nums, acked_seq_nums_count);
}
