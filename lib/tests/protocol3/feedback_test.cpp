// Feedback state formats, history events and ring, and the feedback sender against a fake console (on an injected
// clock for the schedule, and on its own thread for the idle period).
#include "rovend/feedback.h"
#include "rovend/feedbacksender.h"

#include "support/takion_client.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace p3;

rovend_controller_state_t idle() {
  rovend_controller_state_t s;
  rovend_controller_state_set_idle(&s);
  return s;
}

// Runs the two steps a state takes to the wire: controller values into a feedback state, then that
// state into the version 9 byte layout, which is 25 bytes long. Several tests use the result as
// their reference, among them the sender tests, which compare decrypted packets with it.
Bytes format_v9(const rovend_controller_state_t &c) {
  rovend_feedback_state_t st;
  rovend_feedback_state_from_controller(&st, &c);
  Bytes b(ROVEND_FEEDBACK_STATE_V9_SIZE);
  rovend_feedback_state_format_v9(b.data(), &st);
  return b;
}

// Reads a 16-bit value with its low byte first, as the sensor fields are stored. The sticks and
// the sequence numbers have their high byte first and are read with get16 or as hex instead.
uint16_t le16(const Bytes &b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

// Each sensor range maps linearly onto 0..65535: -30..30 for the gyro and -5..5 for the
// accelerometer. An accel_y of 1.0 gives (1 + 5) / 10 * 65535 = 39321, and a gyro of 0 lands on
// 32767.5, which is cut to 32767. NAN encodes as 0, while infinity clamps to the upper end.
TEST(FeedbackState, SensorEncodingAndClamp) {
  struct Case {
    float gyro_x, accel_y;
    uint16_t gyro_x_wire, accel_y_wire;
  } cases[] = {
      {0.0f, 1.0f, 32767, 39321},
      {30.0f, 5.0f, 65535, 65535},
      {-30.0f, -5.0f, 0, 0},
      // outside the ranges the values clamp to the ends instead of wrapping around
      {31.0f, 6.0f, 65535, 65535},
      {-45.0f, -100.0f, 0, 0},
      {NAN, INFINITY, 0, 65535},
  };
  for (const Case &c : cases) {
    rovend_controller_state_t s = idle();
    s.gyro_x = c.gyro_x;
    s.accel_y = c.accel_y;
    Bytes b = format_v9(s);
    EXPECT_EQ(le16(b, 1), c.gyro_x_wire) << c.gyro_x;
    EXPECT_EQ(le16(b, 9), c.accel_y_wire) << c.accel_y;
  }
  // Checks single bytes, so that the byte order is pinned without le16: 32767 is 0x7fff and is
  // stored as ff 7f.
  Bytes b = format_v9(idle());
  EXPECT_EQ(b[0], 0xa0);
  EXPECT_EQ(b[1], 0xff);
  EXPECT_EQ(b[2], 0x7f);
}

TEST(FeedbackState, LayoutOfBothVersions) {
  rovend_controller_state_t s = idle();
  // Four different values, two of them negative and two at the ends of the range, so that swapped
  // axes, swapped bytes or a lost sign would each change the expected hex. -2 becomes fffe and
  // -32768 becomes 8000.
  s.left_x = 0x1234;
  s.left_y = -2;
  s.right_x = 0x7fff;
  s.right_y = -32768;
  Bytes b = format_v9(s);
  ASSERT_EQ(b.size(), 25u);
  EXPECT_EQ(to_hex(Bytes(b.begin() + 17, b.end())), "1234fffe7fff8000");
  // The orientation is one 32-bit word, low byte first, at offsets 13 to 16. The last byte is cast
  // before the shift because it would otherwise be promoted to a signed int, where a set top bit
  // shifted by 24 does not fit.
  const uint32_t orient = b[13] | b[14] << 8 | b[15] << 16 | static_cast<uint32_t>(b[16]) << 24;
  EXPECT_EQ(orient, rovend_feedback_compress_orientation(0, 0, 0, 1));

  rovend_feedback_state_t st;
  rovend_feedback_state_from_controller(&st, &s);
  Bytes v12(ROVEND_FEEDBACK_STATE_V12_SIZE);
  rovend_feedback_state_format_v12(v12.data(), &st);
  // Version 12 is the version 9 layout unchanged, followed by three more bytes, 28 in all. A
  // change to the shared part therefore has to show up in both formats.
  EXPECT_EQ(Bytes(v12.begin(), v12.begin() + 25), b);
  EXPECT_EQ(to_hex(Bytes(v12.begin() + 25, v12.end())), "000001");
}

TEST(FeedbackState, CompressedOrientation) {
  // Bit 0 is the sign of the largest component, bits 1 and 2 its index, and the other three follow
  // in order as 9-bit fields at bits 3, 12 and 21. Here w is largest, so the low bits are 3 << 1 =
  // 6. A component of 0 sits in the middle of +-sqrt(1/2) and gives 255 of 511, -0.5 gives 74 and
  // 0.5 gives 436.
  EXPECT_EQ(rovend_feedback_compress_orientation(0, 0, 0, 1), 6u | 255u << 3 | 255u << 12 | 255u << 21);
  // equal magnitudes: x wins; the others are -0.5, 0.5, -0.5
  EXPECT_EQ(rovend_feedback_compress_orientation(0.5f, -0.5f, 0.5f, -0.5f), 0u | 74u << 3 | 436u << 12 | 74u << 21);
  // negative largest component: bit 0; values beyond +-sqrt(1/2) saturate
  EXPECT_EQ(rovend_feedback_compress_orientation(0.0f, -0.9f, 0.8f, 0.75f) & 7u, 1u | 1u << 1);
  // With y left out, the field at bit 12 holds z. It saturates at the top although y is negative,
  // so the remaining components keep their own signs and are not flipped along with the largest
  // one.
  EXPECT_EQ((rovend_feedback_compress_orientation(0.0f, -0.9f, 0.8f, 0.75f) >> 12) & 511u, 511u);
  // Here the field at bit 3 holds x, and -0.8 lies below the range, so it saturates at 0.
  EXPECT_EQ((rovend_feedback_compress_orientation(-0.8f, -0.9f, 0.0f, 0.0f) >> 3) & 511u, 0u);
  // a component that is not a number counts as 0
  EXPECT_EQ(rovend_feedback_compress_orientation(NAN, 0, 0, 1), rovend_feedback_compress_orientation(0, 0, 0, 1));
}

std::string event_hex(const rovend_feedback_history_event_t &e) { return to_hex(e.buf, e.len); }

// Events come in two shapes. Most buttons and both triggers take three bytes, the last being the
// value. Options, share, PS, L3, R3 and the touchpad button take two, and a press adds 0x20 to the
// code: options is 8c when released and ac when pressed.
TEST(FeedbackHistory, EventCodes) {
  struct Case {
    uint32_t button;
    uint8_t value;
    const char *bytes;
  } cases[] = {
      {ROVEND_CONTROLLER_BUTTON_CROSS, 0xff, "8088ff"},     {ROVEND_CONTROLLER_BUTTON_MOON, 0, "808900"},
      {ROVEND_CONTROLLER_BUTTON_BOX, 0xff, "808aff"},       {ROVEND_CONTROLLER_BUTTON_PYRAMID, 0xff, "808bff"},
      {ROVEND_CONTROLLER_BUTTON_DPAD_LEFT, 0xff, "8082ff"}, {ROVEND_CONTROLLER_BUTTON_DPAD_RIGHT, 0xff, "8083ff"},
      {ROVEND_CONTROLLER_BUTTON_DPAD_UP, 0xff, "8080ff"},   {ROVEND_CONTROLLER_BUTTON_DPAD_DOWN, 0xff, "8081ff"},
      {ROVEND_CONTROLLER_BUTTON_L1, 0xff, "8084ff"},        {ROVEND_CONTROLLER_BUTTON_R1, 0, "808500"},
      {ROVEND_CONTROLLER_ANALOG_BUTTON_L2, 0x42, "808642"}, {ROVEND_CONTROLLER_ANALOG_BUTTON_R2, 0x99, "808799"},
      {ROVEND_CONTROLLER_BUTTON_OPTIONS, 0, "808c"},        {ROVEND_CONTROLLER_BUTTON_OPTIONS, 0xff, "80ac"},
      {ROVEND_CONTROLLER_BUTTON_SHARE, 0xff, "80ad"},       {ROVEND_CONTROLLER_BUTTON_PS, 0, "808e"},
      {ROVEND_CONTROLLER_BUTTON_L3, 0xff, "80af"},          {ROVEND_CONTROLLER_BUTTON_R3, 0, "8090"},
      {ROVEND_CONTROLLER_BUTTON_TOUCHPAD, 0xff, "80b1"},
  };
  for (const Case &c : cases) {
    rovend_feedback_history_event_t e;
    ASSERT_EQ(rovend_feedback_history_event_set_button(&e, c.button, c.value), ROVEND_ERR_SUCCESS);
    EXPECT_EQ(event_hex(e), c.bytes) << rovend_controller_button_name(c.button);
  }
  rovend_feedback_history_event_t e;
  // An event names exactly one known button. A bit that belongs to no button and a mask with two
  // bits set (3) are both refused.
  EXPECT_EQ(rovend_feedback_history_event_set_button(&e, 1u << 20, 0xff), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(rovend_feedback_history_event_set_button(&e, 3, 0xff), ROVEND_ERR_INVALID_DATA);
  // The first byte is d0 for a finger that is down and c0 for a lifted one. The two 12-bit
  // coordinates share three bytes, so 0x123 and 0x456 become 12 34 56.
  rovend_feedback_history_event_set_touchpad(&e, true, 5, 0x123, 0x456);
  EXPECT_EQ(event_hex(e), "d005123456");
  // Only the low 7 bits of the touch id are sent: 0x85 goes out as 05.
  rovend_feedback_history_event_set_touchpad(&e, false, 0x85, 0xfff, 0xfff);
  EXPECT_EQ(event_hex(e), "c005ffffff");
}

// Collects events in the order in which they are reported. The callback is static and finds its
// object through the user pointer, so the object must outlive the call that reports to it.
struct Recorded {
  std::vector<std::string> events;
  static void cb(void *user, const rovend_feedback_history_event_t *e) {
    static_cast<Recorded *>(user)->events.push_back(event_hex(*e));
  }
};

TEST(FeedbackHistory, EventsOfAChangeInOrder) {
  rovend_feedback_history_buffer_t buf;
  ASSERT_EQ(rovend_feedback_history_buffer_init(&buf, 16), ROVEND_ERR_SUCCESS);
  LogCapture log;
  rovend_controller_state_t prev = idle(), now = idle();
  prev.buttons = ROVEND_CONTROLLER_BUTTON_CROSS | ROVEND_CONTROLLER_BUTTON_OPTIONS;
  now.buttons = ROVEND_CONTROLLER_BUTTON_MOON | ROVEND_CONTROLLER_BUTTON_SHARE;
  prev.touches[0] = {0x100, 0x200, 3};  // moved
  now.touches[0] = {0x101, 0x200, 3};
  prev.touches[1] = {0x10, 0x20, 4};  // lifted, another id already there: only the lift
  now.touches[1] = {0x30, 0x40, 5};
  now.l2_state = 0x80;
  now.r2_state = 0x01;
  Recorded rec;
  // One change is split in a fixed order: released buttons, then touches, then pressed buttons,
  // then the triggers. The lift of id 4 carries its last known position (0x10, 0x20) from the
  // previous state, not the position of the new touch in that slot.
  EXPECT_TRUE(rovend_feedback_history_buffer_record_state(&buf, &log.log, &prev, &now, Recorded::cb, &rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"808800", "808c", "d003101200", "c004010020", "8089ff", "80ad",
                                                   "808680", "808701"}));
  // newest first
  uint8_t out[64];
  // The length is the buffer's capacity on the way in and the number of bytes written on the way
  // out, so it must be set again before each call.
  size_t len = sizeof(out);
  ASSERT_EQ(rovend_feedback_history_buffer_format(&buf, out, &len), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(to_hex(out, len), "808701808680" "80ad8089ff" "c004010020d003101200" "808c808800");
  // The eight events take 26 bytes, so a capacity of 10 is an error and not a shortened history.
  len = 10;
  EXPECT_EQ(rovend_feedback_history_buffer_format(&buf, out, &len), ROVEND_ERR_BUF_TOO_SMALL);

  // a new touch in a free slot, and no change at all
  prev = now;
  // Slot 1 is free on both sides and must stay silent. Slot 0 goes from free to id 9, which leaves
  // a single touch-down event, since everything else was copied from the same state.
  now.touches[1] = {0x30, 0x40, -1};
  prev.touches[1] = {0x30, 0x40, -1};
  now.touches[0].id = -1;
  prev.touches[0].id = -1;
  now.touches[0] = {0x77, 0x88, 9};
  rec.events.clear();
  EXPECT_TRUE(rovend_feedback_history_buffer_record_state(&buf, &log.log, &prev, &now, Recorded::cb, &rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"d009077088"}));
  // Identical states record nothing, and the return value says so.
  EXPECT_FALSE(rovend_feedback_history_buffer_record_state(&buf, &log.log, &now, &now, Recorded::cb, &rec));
  rovend_feedback_history_buffer_fini(&buf);
}

// Six events go into a ring of four. The trigger value numbers them, so the output shows that 1
// and 2 were overwritten and that 6, 5, 4, 3 remain, newest first.
TEST(FeedbackHistory, RingKeepsTheNewest) {
  rovend_feedback_history_buffer_t buf;
  ASSERT_EQ(rovend_feedback_history_buffer_init(&buf, 4), ROVEND_ERR_SUCCESS);
  for (uint8_t v = 1; v <= 6; v++) {
    rovend_feedback_history_event_t e;
    rovend_feedback_history_event_set_button(&e, ROVEND_CONTROLLER_ANALOG_BUTTON_L2, v);
    rovend_feedback_history_buffer_push(&buf, &e);
  }
  uint8_t out[64];
  size_t len = sizeof(out);
  ASSERT_EQ(rovend_feedback_history_buffer_format(&buf, out, &len), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(to_hex(out, len), "808606808605808604808603");
  rovend_feedback_history_buffer_fini(&buf);
}

// A fake console with both key streams and a connected client Takion carrying the client's key stream.
struct FeedbackRig {
  // The peer is declared before the client, so it is built first and destroyed last, and the
  // client has its partner for its whole lifetime.
  TakionPeer peer;
  ClientTakion client;
  // Each test passes its own host number, which gives it a loopback address of its own. The
  // version selects the state format: 9 sends 25 bytes and 12 sends 28. Failures are only EXPECTs,
  // because a constructor cannot use the ASSERT macros, so a test carries on after a failed setup.
  explicit FeedbackRig(int host, uint8_t version) : peer(lo_addr(host), 0) {
    EXPECT_TRUE(peer.ok());
    EXPECT_EQ(client.connect(peer, version), ROVEND_ERR_SUCCESS);
    EXPECT_TRUE(client.wait_connected());
    client.set_local_key();
    peer.set_keys(test_handshake_key(), test_ecdh_secret());
  }
  // Decrypted payloads of the received packets of a type (1 history, 6 state), with their MACs checked.
  std::vector<Bytes> payloads(uint8_t type) {
    std::vector<Bytes> out;
    for (auto &p : peer.packets(type)) {
      EXPECT_TRUE(peer.client_mac_ok(p.raw));
      // The first four bytes are readable without the key. The payload starts at byte 12 of the
      // packet, and bytes 4 to 11 are left out, so in the result it starts at offset 4.
      Bytes head(p.raw.begin(), p.raw.begin() + 4);
      Bytes payload = peer.decrypt_client(p.raw, 12, 4);
      head.insert(head.end(), payload.begin(), payload.end());
      out.push_back(head);  // type, sequence number, count byte, then the plain payload
    }
    return out;
  }
};

// The user pointer leads to the test's own time variable. Assigning to that variable moves the
// sender's clock, and it has to live as long as the sender.
uint64_t manual_clock(void *user) { return *static_cast<uint64_t *>(user); }

TEST(FeedbackSender, StateEvery200msWhenIdle) {
  FeedbackRig rig(11, 12);
  uint64_t now = 1000;
  rovend_feedback_sender_t s;
  ASSERT_EQ(rovend_feedback_sender_init_manual(&s, &rig.client.takion, manual_clock, &now), ROVEND_ERR_SUCCESS);
  // A tick does the work that is due and returns the time of the next one. The first state is due
  // one period of 200 ms after the start at 1000.
  EXPECT_EQ(rovend_feedback_sender_tick(&s), 1200u);  // nothing due yet
  now = 1199;
  EXPECT_EQ(rovend_feedback_sender_tick(&s), 1200u);
  for (uint64_t t = 1200; t <= 2000; t += 200) {
    now = t;
    EXPECT_EQ(rovend_feedback_sender_tick(&s), t + 200);
  }
  // A tick only hands the packets to the socket, so the test waits for them to arrive and checks
  // the exact number afterwards.
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(6).size() >= 5; }));
  auto states = rig.payloads(6);
  ASSERT_EQ(states.size(), 5u);
  for (size_t i = 0; i < states.size(); i++) {
    EXPECT_EQ(get16(states[i].data() + 1), i) << "sequence numbers count up";
    ASSERT_EQ(states[i].size(), 4u + 28u) << "version 12 state";
    EXPECT_EQ(to_hex(Bytes(states[i].begin() + 4, states[i].end())), to_hex(format_v9(idle())) + "000001");
  }
  // 12 bytes of header and the 28 bytes of the version 12 state.
  EXPECT_EQ(rig.peer.packets(6)[0].raw.size(), 40u);
  EXPECT_TRUE(rig.peer.packets(1).empty());
  rovend_feedback_sender_fini(&s);
}

TEST(FeedbackSender, HistoryResentAtItsOffsets) {
  FeedbackRig rig(12, 9);
  uint64_t now = 2000;
  rovend_feedback_sender_t s;
  ASSERT_EQ(rovend_feedback_sender_init_manual(&s, &rig.client.takion, manual_clock, &now), ROVEND_ERR_SUCCESS);
  now = 2200;
  EXPECT_EQ(rovend_feedback_sender_tick(&s), 2400u);  // one idle state at 2200
  rovend_controller_state_t pressed = idle();
  pressed.buttons = ROVEND_CONTROLLER_BUTTON_CROSS;
  rovend_feedback_sender_set_controller_state(&s, &pressed);
  // If the repeated state were queued as a change, a second history packet would appear and the
  // counts below would be off.
  rovend_feedback_sender_set_controller_state(&s, &pressed);  // the same state again: nothing new
  std::vector<uint64_t> wakes;
  wakes.push_back(rovend_feedback_sender_tick(&s));  // first send at 2200, no state: only buttons changed
  for (int i = 0; i < 5; i++) {
    // Moves the clock straight to the time the sender asked for, so the list of wake times is the
    // complete schedule.
    now = wakes.back();
    wakes.push_back(rovend_feedback_sender_tick(&s));
  }
  EXPECT_EQ(wakes, (std::vector<uint64_t>{2220, 2250, 2300, 2400, 2600, 2800}));
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(1).size() >= 5 && rig.peer.packets(6).size() >= 3; }));
  auto history = rig.payloads(1);
  ASSERT_EQ(history.size(), 5u) << "first send and resends at +20, +50, +100 and +200 ms";
  // All five packets are the same, sequence number 0 included: a resend repeats the packet and
  // does not take a new number. The fourth byte is the number of events less one, here 0.
  for (auto &h : history) EXPECT_EQ(to_hex(h), "01000000" "8088ff");
  EXPECT_EQ(rig.payloads(6).size(), 3u) << "states at 2200, 2400 (with the last resend) and 2600";
  EXPECT_EQ(rig.peer.packets(6)[0].raw.size(), 37u);
  rovend_feedback_sender_fini(&s);
}

TEST(FeedbackSender, QuickChangesCarryAtMostNineEvents) {
  FeedbackRig rig(13, 12);
  uint64_t now = 5000;
  rovend_feedback_sender_t s;
  ASSERT_EQ(rovend_feedback_sender_init_manual(&s, &rig.client.takion, manual_clock, &now), ROVEND_ERR_SUCCESS);
  // Ten changes at the same instant, before any tick. Each differs from the one before only in the
  // trigger value, so each adds exactly one event.
  for (int i = 0; i < 10; i++) {
    rovend_controller_state_t c = idle();
    c.l2_state = static_cast<uint8_t>(i + 1);
    rovend_feedback_sender_set_controller_state(&s, &c);
  }
  // A tick sends one queued packet and returns 0 while more are waiting. Ten packets therefore
  // give nine zeros, and the tenth tick returns a real time, which ends the loop.
  int ticks = 0;
  while (rovend_feedback_sender_tick(&s) == 0) ticks++;
  EXPECT_EQ(ticks, 9) << "queued packets go out back to back";
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(1).size() >= 10; }));
  auto history = rig.payloads(1);
  ASSERT_EQ(history.size(), 10u);
  for (size_t i = 0; i < history.size(); i++) {
    // Packet i holds the history as it was at change i, not at the time of sending: the first has
    // one event although all ten changes had already happened. The tenth is capped at nine events
    // with the values 10 down to 2, so value 1 has dropped out.
    const size_t events = std::min<size_t>(i + 1, 9);
    EXPECT_EQ(get16(history[i].data() + 1), i);
    EXPECT_EQ(history[i][3], events - 1);
    ASSERT_EQ(history[i].size(), 4 + 3 * events);
    for (size_t e = 0; e < events; e++)  // newest first
      EXPECT_EQ(history[i][4 + 3 * e + 2], i + 1 - e) << "packet " << i << " event " << e;
  }
  rovend_feedback_sender_fini(&s);
}

TEST(FeedbackSender, ThreadSendsIdleStatesAndStickChanges) {
  FeedbackRig rig(14, 12);
  rovend_feedback_sender_t s;
  // Taken before the sender starts, so that its first period cannot begin earlier than this and
  // the lower bounds below hold.
  const uint64_t start = rovend_time_now_monotonic_ms();
  ASSERT_EQ(rovend_feedback_sender_init(&s, &rig.client.takion), ROVEND_ERR_SUCCESS);
  // One state a period while nothing changes. Arrival times are the peer's: a busy machine delays them, but the k-th
  // state cannot arrive before k periods have passed unless the sender skipped its wait.
  ASSERT_TRUE(wait_until([&] { return rig.peer.packets(6).size() >= 4; }, 5000));
  const uint64_t counted_at = rovend_time_now_monotonic_ms();
  auto packets = rig.peer.packets(6);
  ASSERT_GE(packets.size(), 4u);
  // State k is due at 200 * (k + 1) ms, and the + 1 leaves room for one more. After 850 ms four
  // states are due and 850 / 200 + 1 = 5 are accepted.
  EXPECT_LE(packets.size(), (counted_at - start) / 200 + 1) << "no more than one state a period";
  // The bound is 10 ms below the due time: state 0 may arrive from 190 ms on, state 3 from 790 ms
  // on.
  for (size_t k = 0; k < 4; k++)
    EXPECT_GE(packets[k].t_us / 1000, start + 190 + 200 * k) << "state " << k << " went out before its period";

  // Stick changes go out at once, not at the next period: ten of them, each set once the one before it has arrived,
  // take far less than the nine periods (1.8 s) that a sender waiting for its period would need.
  const uint64_t changes_start = rovend_time_now_monotonic_ms();
  for (uint16_t i = 1; i <= 10; i++) {
    rovend_controller_state_t moved = idle();
    moved.left_x = static_cast<int16_t>(1000 * i);
    rovend_feedback_sender_set_controller_state(&s, &moved);
    // left_x is at offset 17 of the state, behind the four bytes that payloads() puts in front.
    // Looking at the last state is enough, because a periodic state sent in the meantime repeats
    // the same stick value.
    ASSERT_TRUE(wait_until([&] {
      const auto states = rig.payloads(6);
      return !states.empty() && get16(states.back().data() + 4 + 17) == 1000 * i;
    })) << "stick change " << i << " never went out";
  }
  EXPECT_LT(rovend_time_now_monotonic_ms() - changes_start, 1000u) << "stick changes wait for the period";
  // The sender was given a pointer to the rig's Takion, so it is shut down while the rig still
  // exists.
  rovend_feedback_sender_fini(&s);
}

}  // namespace
