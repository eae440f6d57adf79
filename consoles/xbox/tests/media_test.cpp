// The video track's assembler (single NAL units, STAP-A, FU-A, losses, padding, malformed packets) and the keyframe
// rule over it, the audio reader, the vibration reports, the channel handlers with the start sequence after a
// HandshakeAck, the local candidates, and the final statuses of the connection's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "support/fake_channel.h"
#include "support/fake_peer.h"
#include "support/fake_sink.h"
#include "support/fake_services.h"
#include "xbox/transport/events.h"
#include "xbox/transport/h264.h"
#include "xbox/transport/input.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeChannel;
using xbox::transport::DataChannel;
using xbox::transport::H264Assembler;
using xbox::transport::H264Sample;
using Bytes = std::vector<std::uint8_t>;
using Kind = xbox::transport::XboxStreamStatus::Kind;

// Builds an RTP packet by hand: a 12-byte header with version 2, payload type 102, sequence number
// and timestamp in network byte order and a fixed SSRC, then the payload. A nonzero `padding` sets
// the padding bit and appends that many bytes, the last of which holds the count: 4 gives 0, 0, 0,
// 4. With an empty payload this makes a padding-only packet.
Bytes rtp(std::uint16_t seq, std::uint32_t ts, bool marker, const Bytes& payload, std::uint8_t padding = 0) {
  Bytes p = {static_cast<std::uint8_t>(0x80 | (padding > 0 ? 0x20 : 0)), static_cast<std::uint8_t>((marker ? 0x80 : 0) | 102),
             static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
             static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
             static_cast<std::uint8_t>(ts), 0x11, 0x22, 0x33, 0x44};
  p.insert(p.end(), payload.begin(), payload.end());
  if (padding > 0) {
    p.insert(p.end(), padding - 1, 0);
    p.push_back(padding);
  }
  return p;
}

// The form in which the assembler hands out a unit: each NAL behind a four-byte start code.
// Expected bytes are built with it and compared exactly, so an assembler that wrote three-byte
// codes would fail.
Bytes annexb(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const Bytes& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// One assembler takes all the packets, so sequence and loss state carry over from one to the next.
// Nothing is flushed at the end: a unit that neither a marker nor a later timestamp has completed
// does not appear in the result.
std::vector<H264Sample> feed(const std::vector<Bytes>& packets) {
  H264Assembler a;
  std::vector<H264Sample> out;
  for (const Bytes& p : packets) a.push(p, out);
  return out;
}

// The low five bits of the first byte are the NAL type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS),
// 0x65 gives 5 (IDR slice) and 0x41 gives 1 (non-IDR slice). The bytes after it are only carried
// through and compared.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f};
const Bytes kPps = {0x68, 0xce, 0x38, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};
const Bytes kP = {0x41, 0x9a, 0x02, 0x03};

// A STAP-A payload: the indicator 0x78 (type 24), then each NAL behind its size as 16 bits, high
// byte first. kSps, for example, becomes 00 04 67 42 00 1f.
Bytes stap(std::initializer_list<Bytes> nals) {
  Bytes out = {0x78};
  for (const Bytes& n : nals) {
    out.push_back(static_cast<std::uint8_t>(n.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

TEST(XboxH264Assembler, Forms) {
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    // `units`, `dropped` and `padding` run in parallel, one entry per expected unit. A new case
    // must give them the same length, because the loop indexes all three with the unit's position.
    std::vector<Bytes> units;
    std::vector<std::uint32_t> dropped, padding;
  };
  // In the FU-A case the header comes from the top three bits of 0x7c and the low five of 0x85:
  // 0x60 | 0x05 = 0x65. Bit 0x80 of the second byte marks the first fragment and bit 0x40 the
  // last. In the padding case the packet with sequence number 2 counts in `dropped` as well as in
  // `padding`, so media loss is the difference of the two, here 1 - 1 = 0.
  const Case cases[] = {
      {"single NAL unit per packet, the marker ends the unit",
       {rtp(1, 90, false, kSps), rtp(2, 90, true, kIdr)}, {annexb({kSps, kIdr})}, {0}, {0}},
      {"STAP-A", {rtp(1, 90, true, stap({kSps, kPps, kIdr}))}, {annexb({kSps, kPps, kIdr})}, {0}, {0}},
      {"FU-A: the NAL header is rebuilt from indicator and header",
       {rtp(1, 90, false, {0x7c, 0x85, 0xa1}), rtp(2, 90, false, {0x7c, 0x05, 0xa2}), rtp(3, 90, true, {0x7c, 0x45, 0xa3})},
       {annexb({{0x65, 0xa1, 0xa2, 0xa3}})}, {0}, {0}},
      {"a new timestamp ends a unit without its marker",
       {rtp(1, 90, false, kP), rtp(2, 180, true, kP)}, {annexb({kP}), annexb({kP})}, {0, 0}, {0, 0}},
      {"a gap inside a unit: the unit goes, its loss counts against the next",
       {rtp(1, 90, false, kSps), rtp(3, 90, true, kIdr), rtp(4, 180, true, kP)}, {annexb({kP})}, {1}, {0}},
      {"a padding-only packet between units",
       {rtp(1, 90, true, kIdr), rtp(2, 90, false, {}, 4), rtp(3, 180, true, kP)},
       {annexb({kIdr}), annexb({kP})}, {0, 1}, {0, 1}},
      {"a duplicate and a late packet are ignored",
       {rtp(5, 90, true, kIdr), rtp(5, 90, true, kIdr), rtp(4, 90, true, kP), rtp(6, 180, true, kP)},
       {annexb({kIdr}), annexb({kP})}, {0, 0}, {0, 0}},
      {"sequence numbers wrap", {rtp(65535, 90, true, kIdr), rtp(0, 180, true, kP)},
       {annexb({kIdr}), annexb({kP})}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = feed(c.packets);
    // An assertion that ends the test, since the loop below would read past the expected vectors
    // if too many units came out.
    ASSERT_EQ(out.size(), c.units.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].bytes, c.units[i]) << i;
      EXPECT_EQ(out[i].dropped, c.dropped[i]) << i;
      EXPECT_EQ(out[i].padding, c.padding[i]) << i;
    }
  }
}

// Every malformed packet is one lost media packet: the unit it belongs to goes and the next unit carries the loss.
TEST(XboxH264Assembler, MalformedPacketsCountAsLostMedia) {
  // Each bad packet takes sequence number 2 and timestamp 90, which places it in the unit that
  // packet 1 opens. This one stops a byte short of the fixed 12-byte header.
  const Bytes header_only = {0x80, 0x80 | 102, 0, 2, 0, 0, 0, 90, 0x11, 0x22, 0x33};   // 11 bytes
  // 0x90 is version 2 with the extension bit. The extension header announces 9 words of 32 bits,
  // 36 bytes, and the packet ends right there.
  const Bytes extension_too_long = {0x90, 0x80 | 102, 0, 2, 0, 0, 0, 90, 0x11, 0x22, 0x33, 0x44, 0xbe, 0xde, 0, 9};
  // A valid 16-byte packet turned bad: its last byte now claims 200 bytes of padding, and the
  // padding bit is set by hand so that the claim is read.
  Bytes bad_padding = rtp(2, 90, true, kP);
  bad_padding.back() = 200;
  bad_padding[0] |= 0x20;
  const struct {
    const char* name;
    Bytes packet;
  } cases[] = {
      {"shorter than an RTP header", header_only},
      {"an extension longer than the packet", extension_too_long},
      {"padding longer than the packet", bad_padding},
      {"a STAP-A size past the end", rtp(2, 90, true, {0x78, 0x00, 0x09, 0x65, 0x01})},
      {"a STAP-A size cut in half", rtp(2, 90, true, {0x78, 0x00, 0x02, 0x65, 0x01, 0x00})},
      {"a STAP-A with a zero size", rtp(2, 90, true, {0x78, 0x00, 0x00})},
      {"an FU-A without its header", rtp(2, 90, true, {0x7c, 0x85})},
      {"an FU-A fragment without its start", rtp(2, 90, true, {0x7c, 0x05, 0x01})},
      {"an MTAP", rtp(2, 90, true, {0x7a, 0x00})},
      {"a NAL type of 0", rtp(2, 90, true, {0x00, 0x01})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad packet sits between an SPS that opens the unit at 90 and a complete unit at 180.
    // Only the second may come out, with the loss on it: `dropped` is 1 and `padding` 0, so the
    // bad packet is not mistaken for harmless padding.
    const auto out = feed({rtp(1, 90, false, kSps), c.packet, rtp(3, 180, true, kP)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annexb({kP}));
    EXPECT_EQ(out[0].dropped, 1u);
    EXPECT_EQ(out[0].padding, 0u);
  }
}

// The scan looks for 00 00 01 and tests the low five bits of the next byte for 5, so 0x65 and 0x25
// both match. It must go on after a slice of another type, and must not read beyond the buffer
// when the start code is the last thing in it.
TEST(XboxH264Assembler, IdrScan) {
  const struct {
    Bytes bytes;
    bool idr;
  } cases[] = {
      {{}, false},
      {{0, 0, 1}, false},                      // no byte after the start code
      {{0, 0, 1, 0x65}, true},                 // the shortest keyframe
      {{0, 0, 0, 1, 0x25}, true},              // four-byte start code, NAL type 5 with another nal_ref_idc
      {{0, 0, 1, 0x41, 0, 0, 1, 0x65}, true},  // the IDR slice after a P slice
      {{0, 1, 0x65, 0, 0}, false},             // two zeros are needed
      {{0, 0, 2, 0x65}, false},
      {annexb({kSps, kPps, kP}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(xbox::transport::has_idr_slice(c.bytes), c.idr) << ::testing::PrintToString(c.bytes);
}

using Sink = test_support::RecordingSink;

// The shared stream state with recording fakes around it and no connection behind it. Members are
// initialised in the order they are declared, so `clock` and `sink` have to stay above `shared`,
// and `script` above `peer`.
struct Stream {
  std::shared_ptr<test_support::ScriptClock> clock = std::make_shared<test_support::ScriptClock>();
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<xbox::transport::XboxStreamShared> shared =
      std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, sink, clock->clock());
  test_support::FakePeer::Script script;
  std::shared_ptr<test_support::FakePeer> peer = std::make_shared<test_support::FakePeer>(script, nullptr);

  // Registers the channel under its label, which is how the code under test finds it. The caller
  // keeps the returned pointer to read what was sent.
  std::shared_ptr<FakeChannel> open(const std::string& label) {
    auto ch = std::make_shared<FakeChannel>(label);
    xbox::transport::register_channel(*shared, ch);
    return ch;
  }
  // Moves the script clock on by `d`; the keyframe intervals are measured on this clock, so a step
  // of 600 ms does not have to be slept through.
  void move(std::chrono::milliseconds d) { (void)clock->wait(d, {}); }
};

// Each step pushes one access unit of one packet and says what should come of it.
TEST(XboxVideoReader, KeyframeRule) {
  struct Step {
    const char* what;
    std::vector<Bytes> packets;     // one unit, completed by the last packet
    std::chrono::milliseconds after;  // clock movement before the push
    bool delivered;
    std::size_t requests;  // keyframe requests so far
  };
  struct Case {
    const char* name;
    bool fast;
    std::vector<Step> steps;
  };
  // Numbering runs on through the whole table, across cases. Braced lists are evaluated from left
  // to right, so the packets are numbered in the order they are written. Each case has a new
  // reader, for which a first sequence number above 1 is no loss.
  std::uint16_t seq = 0;
  std::uint32_t ts = 0;
  // A unit of a single packet with the marker set. `skip` leaves out that many sequence numbers,
  // which the reader sees as lost packets: after 7, a skip of 1 gives 9. The timestamp always
  // moves on, so no two units merge; the request interval depends on `after`, not on it.
  const auto unit = [&](const Bytes& nal, int skip = 0) {
    seq = static_cast<std::uint16_t>(seq + 1 + skip);
    ts += 3000;
    return std::vector<Bytes>{rtp(seq, ts, true, nal)};
  };
  // Takes a sequence number of its own but keeps the timestamp of the unit before, and carries no
  // media. The next unit therefore reports one dropped packet that is also padding, which must not
  // trigger the keyframe rule.
  const auto padding = [&] {
    ++seq;
    return rtp(seq, ts, false, {}, 8);
  };
  // The interval has to be exceeded, not just reached. In the first case the request goes out at 0
  // ms, the units at 499 and 500 ms are dropped silently, and the one at 501 ms asks again. In the
  // loss step two units are pushed but only one drop is counted: the first is discarded in the
  // assembler and never reaches the rule, the second carries its loss.
  const Case cases[] = {
      {"a stream that starts without a keyframe",
       false,
       {{"first P: dropped, a request at once", unit(kP), 0ms, false, 1},
        {"within 500 ms: no second request", unit(kP), 499ms, false, 1},
        {"500 ms exactly still waits", unit(kP), 1ms, false, 1},
        {"past 500 ms: the next request", unit(kP), 1ms, false, 2},
        {"the keyframe flows", unit(stap({kSps, kPps, kIdr})), 0ms, true, 2},
        {"then P slices flow", unit(kP), 0ms, true, 2}}},
      {"losses",
       false,
       {{"keyframe", unit(kIdr), 0ms, true, 0},
        {"a padding packet lost is no media loss", {padding(), unit(kP)[0]}, 0ms, true, 0},
        {"a media packet lost: the unit behind the gap goes with it, the next one carries the loss",
         {unit(kP, 1)[0], unit(kP)[0]}, 0ms, false, 1},
        {"and the next one too", unit(kP), 600ms, false, 2},
        {"an IDR after the loss is delivered", unit(kIdr), 0ms, true, 2},
        {"P slices flow again", unit(kP), 0ms, true, 2}}},
      {"fast keyframes", true,
       {{"dropped", unit(kP), 0ms, false, 1},
        {"100 ms exactly still waits", unit(kP), 100ms, false, 1},
        {"past 100 ms", unit(kP), 1ms, false, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    auto control = s.open("control");
    s.shared->fast_keyframes = c.fast;
    xbox::transport::VideoReader reader(s.shared, s.peer, 7);
    // Running totals over the steps. Each step adds exactly one to one of them, so the checks
    // below also catch a unit that is counted twice or not at all.
    std::size_t delivered = 0, dropped = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      s.move(step.after);
      for (const Bytes& p : step.packets) reader.push(p);
      delivered += step.delivered ? 1 : 0;
      dropped += step.delivered ? 0 : 1;
      EXPECT_EQ(s.sink->read([](Sink& k) { return k.units.size(); }), delivered);
      EXPECT_EQ(s.shared->counters->waiting_drops.load(), dropped);
      EXPECT_EQ(s.shared->counters->access_units.load(), delivered);
      // Compares number and content at once: as many entries as requests so far, each with the 7
      // given to the reader.
      EXPECT_EQ(s.peer->keyframe_requests(), std::vector<std::uint32_t>(step.requests, 7));
      // the control message goes with each request only with fast keyframes
      EXPECT_EQ(control->texts(), std::vector<std::string>(c.fast ? step.requests : 0,
                                                           xbox::transport::keyframe_request_message()));
    }
  }
}

TEST(XboxVideoReader, TheVideoThreadsWishDropsTheNextUnit) {
  Stream s;
  xbox::transport::VideoReader reader(s.shared, s.peer, 1);
  reader.push(rtp(1, 90, true, kIdr));
  reader.push(rtp(2, 180, true, kP));
  // Sequence numbers and timestamps stay unbroken here, so the flag is the only reason for the
  // next unit to be dropped.
  s.shared->keyframe_wanted = true;
  reader.push(rtp(3, 270, true, kP));
  // The reader takes the wish and clears it; left set, it would count as a new wish with each
  // later unit.
  EXPECT_FALSE(s.shared->keyframe_wanted.load());
  EXPECT_EQ(s.shared->counters->access_units.load(), 2u);
  // Two delivered units of 8 bytes each, a four-byte start code and a four-byte NAL. The dropped
  // third adds nothing.
  EXPECT_EQ(s.shared->counters->access_unit_bytes.load(), 16u);
  EXPECT_EQ(s.shared->counters->waiting_drops.load(), 1u);
  EXPECT_EQ(s.peer->keyframe_requests().size(), 1u);
  // a unit with no bytes never reaches the rule: a marker on a padding packet ends nothing
  reader.push(rtp(4, 360, true, {}, 4));
  EXPECT_EQ(s.shared->counters->waiting_drops.load(), 1u);
  // the connection gone: the drop counts, nothing is sent
  xbox::transport::VideoReader orphan(s.shared, std::weak_ptr<xbox::transport::PeerConnection>(), 1);
  // A new reader still waits for its first keyframe, so this P slice is dropped. The counters
  // belong to the shared state, which is why the total goes from 1 to 2.
  orphan.push(rtp(1, 90, true, kP));
  EXPECT_EQ(s.shared->counters->waiting_drops.load(), 2u);
}

TEST(XboxAudioReader, PayloadsInArrivalOrder) {
  Stream s;
  // Sequence number 2 is pushed before 1 and comes out first: the reader neither reorders nor
  // holds packets back, and passes on the payload without the RTP header.
  xbox::transport::read_audio_packet(*s.shared, rtp(2, 960, false, {0xfc, 0x01}));
  xbox::transport::read_audio_packet(*s.shared, rtp(1, 0, false, {0xfc, 0x02}));
  xbox::transport::read_audio_packet(*s.shared, rtp(3, 1920, false, {}, 4));  // empty: skipped
  xbox::transport::read_audio_packet(*s.shared, Bytes{0x80, 0x6f});           // unreadable: skipped
  EXPECT_EQ(s.sink->read([](Sink& k) { return k.packets; }), (std::vector<Bytes>{{0xfc, 0x01}, {0xfc, 0x02}}));
}

TEST(XboxVibration, Reports) {
  // Builds a report of `size` bytes whose vibration block starts at `base`: 2 directly behind the
  // two flag bytes, or 10 when bit 0x10 of the first byte puts 8 other bytes in front. The fields
  // are written only if they fit; everything else stays 0xee.
  const auto with = [](Bytes head, std::size_t size, std::size_t base) {
    Bytes m(size, 0xee);
    m[0] = head[0];
    m[1] = head[1];
    if (size > base + 7) {
      m[base + 2] = 150;  // left, capped at 100
      m[base + 3] = 30;   // right
      m[base + 6] = 0x2c;
      m[base + 7] = 0x01;  // 300 ms
    }
    return m;
  };
  // The packed command: right motor in the top byte, left in the next, duration in ms in the low
  // 16 bits. The left value of 150 is capped at 100, and 0x2c, 0x01 is little-endian for 300,
  // which gives 0x1e64012c.
  const std::uint32_t expected = 30u << 24 | 100u << 16 | 300u;
  const struct {
    const char* name;
    Bytes message;
    std::optional<std::uint32_t> command;
  } cases[] = {
      {"0x80 with 11 more bytes", with({0x80, 0x00}, 13, 2), expected},
      {"0x80 one byte short", with({0x80, 0x00}, 12, 2), std::nullopt},
      {"0x90: the block starts 8 bytes later", with({0x90, 0x00}, 21, 10), expected},
      {"0x90 needs 21 bytes", with({0x90, 0x00}, 20, 10), std::nullopt},
      {"no vibration bit", with({0x10, 0x01}, 21, 10), std::nullopt},
      {"one byte", {0x80}, std::nullopt},
  };
  // The length rule covers the whole 11-byte block, not just the fields used. With 20 bytes and a
  // base of 10 the last field, at index 17, is present, yet the report is refused; 10 + 11 = 21 is
  // the minimum.
  for (const auto& c : cases) EXPECT_EQ(xbox::transport::read_vibration(c.message), c.command) << c.name;
}

using test_support::eventually;

// Names a message by its "type" or, if it has none, its "message" member. Unreadable text gives
// "?", so a bad message shows up as a mismatch in the comparison and does not crash the test.
std::string type_of(const std::string& text) {
  auto doc = json::parse(text);
  if (!doc) return "?";
  for (const char* key : {"type", "message"}) {
    if (const json::Value* t = doc->find(key); t != nullptr && t->is_string()) return t->str();
  }
  return "?";
}

TEST(XboxChannelEvents, OpensMessagesAndTheStartSequence) {
  Stream s;
  auto workers = std::make_shared<xbox::transport::Workers>();
  auto events = std::make_shared<xbox::transport::StreamEvents>(s.shared, workers);
  auto input = s.open("input");
  auto control = s.open("control");
  auto message = s.open("message");

  events->on_channel_open("input");
  events->on_channel_open("message");
  events->on_channel_open("chat");
  // The sends happen on worker threads, so the results are polled for. Reading index 0 without
  // this wait could come before the first send.
  ASSERT_TRUE(eventually([&] { return !message->texts().empty() && !input->binaries().empty(); }));
  EXPECT_EQ(input->binaries().at(0), xbox::transport::metadata_report(0, 0.0));
  EXPECT_EQ(type_of(message->texts().at(0)), "Handshake");
  EXPECT_EQ(*json::parse(message->texts().at(0))->find("cv")->as_string(), "1");

  // vibration on "input" only as binary; text on "message" only
  const Bytes vibration = {0x80, 0, 0, 0, 50, 60, 0, 0, 0x10, 0, 0, 0, 0};
  // The last argument is true for text. Of these three calls only the first may reach the sink:
  // the second has the wrong form, the third the wrong channel. The two acknowledgements after
  // them fail in the same way, one sent as binary and one on "chat", and must not start the
  // sequence.
  events->on_channel_message("input", vibration, false);
  events->on_channel_message("input", vibration, true);
  events->on_channel_message("control", vibration, false);
  const std::string ack = R"({"type":"HandshakeAck"})";
  events->on_channel_message("message", Bytes(ack.begin(), ack.end()), false);
  events->on_channel_message("chat", Bytes(ack.begin(), ack.end()), true);
  ASSERT_TRUE(eventually([&] { return s.sink->read([](Sink& k) { return k.rumbles.size(); }) == 1; }));
  // Bytes 4 and 5 are left 50 and right 60, and bytes 8 and 9 give 16 ms.
  EXPECT_EQ(s.sink->read([](Sink& k) { return k.rumbles; }), std::vector<std::uint32_t>{60u << 24 | 50u << 16 | 16u});

  // two acknowledgements: the sequence runs twice; "control" closes after the first part of the first
  control->close_after = 4;
  // Taken from the real clock, not the script clock, because the lower bound of 500 ms below
  // checks a pause that the sequence really waits out.
  const auto started = std::chrono::steady_clock::now();
  events->on_channel_message("message", Bytes(ack.begin(), ack.end()), true);
  events->on_channel_message("message", Bytes(ack.begin(), ack.end()), true);
  // One Handshake and six envelopes from each of the two runs: 1 + 2 * 6 = 13. The full count
  // shows that a closed "control" does not keep the rest of a run from going out on "message".
  ASSERT_TRUE(eventually([&] { return message->texts().size() == 13; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
  std::vector<std::string> types;
  for (const std::string& t : control->texts()) types.push_back(type_of(t));
  EXPECT_EQ(types, (std::vector<std::string>{"authorizationRequest", "gamepadChanged", "authorizationRequest",
                                             "gamepadChanged"}));
  EXPECT_EQ(*json::parse(control->texts()[1])->find("wasAdded"), json::Value(false));
  // the envelopes of both runs, numbered on from the Handshake (the two runs may interleave)
  std::vector<int> numbers;
  for (std::size_t i = 1; i < 13; ++i) {
    EXPECT_EQ(type_of(message->texts()[i]), "Message") << i;
    numbers.push_back(std::stoi(*json::parse(message->texts()[i])->find("cv")->as_string()));
  }
  // Sorted, because the order between the runs is open. The list 2 to 13 without gap or repeat
  // shows that both runs draw from one counter, which the Handshake started at 1.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(control->texts().size(), 4u);
  workers->stop();
}

TEST(XboxPeerEvents, CandidatesTracksAndStates) {
  Stream s;
  auto workers = std::make_shared<xbox::transport::Workers>();
  auto events = std::make_shared<xbox::transport::StreamEvents>(s.shared, workers);
  events->set_peer(s.peer);
  // Missing parts get defaults: the first candidate has no index and is stored with 0, the second
  // has no mid and is stored with "0". The third has both and stays as it is.
  events->on_ice_candidate(xbox::transport::LocalCandidate{"candidate:1", std::string(), std::nullopt});
  events->on_ice_candidate(xbox::transport::LocalCandidate{"candidate:2", std::nullopt, 1});
  events->on_ice_candidate(xbox::transport::LocalCandidate{"candidate:3", "1", 1});
  events->on_ice_candidate(std::nullopt);
  // The empty candidate marks the end of gathering and was handed over last. Once it has been
  // handled the three before it have been stored, so the list can be compared without another
  // wait.
  ASSERT_TRUE(eventually([&] { return events->gathering_complete().stop_requested(); }));
  EXPECT_EQ(s.shared->local_candidates(), (std::vector<xbox::home::IceCandidate>{
                                              {"candidate:1", "0", 0}, {"candidate:2", "0", 1}, {"candidate:3", "1", 1}}));

  // a track of another kind gives its log line only; video and audio tracks deliver
  events->on_track({1, xbox::transport::TrackKind::Unspecified, "application/x-data", 0, 5});
  events->on_rtp(1, rtp(1, 90, true, kIdr));
  events->on_track({2, xbox::transport::TrackKind::Video, "video/H264", 90000, 6});
  // A keyframe on purpose: a video reader drops what comes before its first one, and the wait
  // below would never reach its count.
  events->on_rtp(2, rtp(1, 90, true, kIdr));
  events->on_track({3, xbox::transport::TrackKind::Audio, "audio/OPUS", 48000, 7});
  events->on_rtp(3, rtp(1, 0, true, {0xfc}));
  events->on_rtp(9, rtp(1, 0, true, {0xfc}));  // no such track
  // One video unit and one audio packet. The packets for track 1, which is neither audio nor
  // video, and for the unknown track 9 must add nothing.
  ASSERT_TRUE(eventually([&] { return s.sink->read([](Sink& k) { return k.units.size() + k.packets.size(); }) == 2; }));

  events->on_peer_state(xbox::transport::PeerState::Connected);
  events->on_peer_state(xbox::transport::PeerState::Failed);
  events->on_peer_state(xbox::transport::PeerState::Closed);
  // Three track lines and three state lines.
  ASSERT_TRUE(eventually([&] { return s.sink->read([](Sink& k) { return k.lines.size(); }) == 6; }));
  // each track logs on its own sequence, the connection's states on theirs: only the states keep their order
  auto lines = s.sink->read([](Sink& k) { return k.lines; });
  std::vector<std::string> states;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(states), [](const std::string& l) { return l.rfind("4 peer", 0) == 0; });
  EXPECT_EQ(states, (std::vector<std::string>{"4 peer connected", "4 peer failed", "4 peer closed"}));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {"4 track Unspecified application/x-data", "4 track video video/H264",
                                       "4 track audio audio/OPUS", "4 peer connected", "4 peer failed", "4 peer closed"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // Closed came after Failed and did not replace it: the first final status stays, with its text.
  EXPECT_EQ(s.shared->status(), (xbox::transport::XboxStreamStatus{Kind::Failed, std::string(xbox::transport::kUnreachableText)}));
  workers->stop();

  // closed: the console ended it, unless the program is stopping
  for (const bool stopping : {false, true}) {
    // A new stream for each round, since a final status from the first would hide the result of
    // the second. With a stop requested the status stays at Starting; without one, Closed turns it
    // into Ended.
    Stream t;
    if (stopping) t.shared->request_stop();
    xbox::transport::on_peer_state(*t.shared, xbox::transport::PeerState::Closed);
    EXPECT_EQ(t.shared->status().kind, stopping ? Kind::Starting : Kind::Ended);
    if (!stopping) {
      EXPECT_EQ(t.shared->status().text, "The Xbox ended the stream.");
    }
  }
}

}  // namespace
