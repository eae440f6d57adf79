// The stream's wire formats byte for byte: the ICE candidate objects both ways, the Handshake and the six envelopes
// after an acknowledgement, the control texts, the acknowledgement test, the Opus edit, the candidate answer, the
// Teredo candidates and the filter, and the three input reports.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xbox/home/candidates.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_services.h"
#include "support/test_clock.h"
#include "xbox/transport/input.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/sdp.h"
#include "xbox/transport/stream.h"

namespace {

using namespace std::chrono_literals;
using xbox::home::IceCandidate;
using xbox::transport::Report;

// A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
// It is used with regex_match, so nothing may stand before or after it.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Builds a stream record without a sink, enough for the message and report builders. A test that
// needs to move time passes its own clock and keeps a handle to it.
std::shared_ptr<xbox::transport::XboxStreamShared> make_stream(
    std::shared_ptr<test_support::TestClock> clock = std::make_shared<test_support::TestClock>()) {
  return std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr,
                                                             test_support::TestClock::shared(clock));
}

// Parses text that has to be valid JSON. A failure is recorded and null returned, so the caller
// goes on to its own checks. The fatal ASSERT macros cannot be used in a function that returns a
// value.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? *v : json::Value();
}

TEST(XboxCandidates, OutgoingObjects) {
  // The candidate text goes out as it came, with or without its "a=". The line index is a number
  // here but a string in the JSON, up to 65535, the largest 16-bit value.
  const auto list = xbox::home::candidates_json(
      {{"a=candidate:1 1 UDP 2130706431 10.0.0.2 5000 typ host", "0", 0}, {"candidate:2", "audio", 65535}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(json::to_string(list[0]),
            R"({"candidate":"a=candidate:1 1 UDP 2130706431 10.0.0.2 5000 typ host","messageType":"iceCandidate",)"
            R"("sdpMLineIndex":"0","sdpMid":"0"})");
  EXPECT_EQ(json::to_string(list[1]),
            R"({"candidate":"candidate:2","messageType":"iceCandidate","sdpMLineIndex":"65535","sdpMid":"audio"})");
}

TEST(XboxCandidates, IncomingElements) {
  // What is missing or of the wrong type falls back to an empty candidate, mid "0" and index 0,
  // while an empty mid that is present stays empty. The index may be a number or a string. A
  // string may have one plus sign and leading zeros, but a space, a lone sign or a trailing letter
  // makes it 0. The number 65537 keeps its low 16 bits and gives 1, whereas -1 and 1.0 give 0. An
  // array is not read by position.
  const std::pair<const char*, IceCandidate> cases[] = {
      {R"({"candidate":"c","sdpMid":"1","sdpMLineIndex":2})", {"c", "1", 2}},
      {R"({"candidate":"c"})", {"c", "0", 0}},
      {R"({"candidate":5,"sdpMid":""})", {"", "", 0}},
      {R"({"sdpMid":null})", {"", "0", 0}},
      {R"({"sdpMLineIndex":"+1"})", {"", "0", 1}},
      {R"({"sdpMLineIndex":"65536"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":"65535"})", {"", "0", 65535}},
      {R"({"sdpMLineIndex":"007"})", {"", "0", 7}},
      {R"({"sdpMLineIndex":65537})", {"", "0", 1}},
      {R"({"sdpMLineIndex":"-1"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":"+"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":"++1"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":""})", {"", "0", 0}},
      {R"({"sdpMLineIndex":" 1"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":"1a"})", {"", "0", 0}},
      {R"({"sdpMLineIndex":-1})", {"", "0", 0}},
      {R"({"sdpMLineIndex":1.0})", {"", "0", 0}},
      {R"({"sdpMLineIndex":true})", {"", "0", 0}},
      {R"(["c","1",2])", {"", "0", 0}},
      {R"("candidate")", {"", "0", 0}},
      {"null", {"", "0", 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(xbox::home::parse_candidates(parsed(text)), want) << text;
}

TEST(XboxMessages, HandshakeThenSixEnvelopes) {
  auto s = make_stream();
  // The handshake takes number 1 from the stream's counter. The envelopes then draw 2 to 7 from
  // the same counter, so the order of these two calls decides the cv values.
  const std::string hs = xbox::transport::handshake_message(xbox::transport::next_message_number(*s));
  const json::Value h = parsed(hs);
  // The id is random, so it is read back from the message and put into the expected text.
  // Everything else, the order of the keys included, is compared byte for byte.
  EXPECT_EQ(hs, R"({"cv":"1","id":")" + h["id"].str() + R"(","type":"Handshake","version":"messageV1"})");
  EXPECT_TRUE(std::regex_match(h["id"].str(), kUuid));

  const auto envelopes = xbox::transport::send_handshake("0f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6", *s);
  // Target and content of each envelope in the order of sending; row i must carry cv i + 2.
  const std::pair<const char*, const char*> table[] = {
      {"/streaming/systemUi/configuration", R"({"systemUis":[10,19,31,27,32,-44,40,41,-43],"version":[0,2,0]})"},
      {"/streaming/properties/clientappinstallidchanged",
       R"({"clientAppInstallId":"0f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6"})"},
      {"/streaming/characteristics/orientationchanged", R"({"orientation":0})"},
      {"/streaming/characteristics/touchinputenabledchanged", R"({"touchInputEnabled":false})"},
      {"/streaming/characteristics/clientdevicecapabilities", "{}"},
      {"/streaming/characteristics/dimensionschanged",
       R"({"horizontal":1920,"preferredHeight":1080,"preferredWidth":1920,"safeAreaBottom":1080,"safeAreaLeft":0,)"
       R"("safeAreaRight":1920,"safeAreaTop":0,"supportsCustomResolution":true,"vertical":1080})"},
  };
  ASSERT_EQ(envelopes.size(), 6u);
  // Starts with the handshake's id, so the final count of 7 shows that the six envelopes repeat
  // neither it nor one another.
  std::set<std::string> ids{h["id"].str()};
  for (std::size_t i = 0; i < 6; ++i) {
    const json::Value e = parsed(envelopes[i]);
    std::string expected_content;
    // The content is JSON text held in a JSON string, so its quotes are escaped once more:
    // {"orientation":0} appears as "{\"orientation\":0}".
    json::append_string(expected_content, table[i].second);
    EXPECT_EQ(envelopes[i], R"({"content":)" + expected_content + R"(,"cv":")" + std::to_string(i + 2) +
                                R"(","id":")" + e["id"].str() + R"(","target":")" + table[i].first +
                                R"(","type":"Message"})");
    EXPECT_TRUE(std::regex_match(e["id"].str(), kUuid));
    ids.insert(e["id"].str());
  }
  EXPECT_EQ(ids.size(), 7u);
  // the negative UI ids are numbers inside the first content
  const json::Value ui = parsed(parsed(envelopes[0])["content"].str());
  // Counting from 0, -44 and -43 stand at places 5 and 8. Comparing with a number value fails if
  // they were written as strings.
  EXPECT_EQ(ui["systemUis"][5], json::Value(-44));
  EXPECT_EQ(ui["systemUis"][8], json::Value(-43));
}

TEST(XboxMessages, WrappedBatchesShareTheCounter) {
  // The counter holds the last number used, so the first message gets 42.
  std::atomic<std::uint32_t> counter{41};
  json::Value one = json::Value::object();
  one.set("a", "b\"c");
  // An object, an empty array and a bare number: any JSON value can be the content.
  const std::vector<std::pair<std::string, json::Value>> batch = {{"/t/1", one}, {"/t/2", json::Value::array()},
                                                                   {"/t/3", 7}};
  auto texts = xbox::transport::wrap_messages(counter, batch);
  const auto more = xbox::transport::wrap_messages(counter, batch);
  // Both batches are checked as one run of six, so the second has to continue at 45 and not start
  // over.
  texts.insert(texts.end(), more.begin(), more.end());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json::Value e = parsed(texts[i]);
    // From 42 for the first message to 47 for the sixth, written as strings. The target repeats
    // every three messages because the same batch went in twice.
    EXPECT_EQ(e["cv"], json::Value(std::to_string(42 + i)));
    EXPECT_EQ(e["target"], json::Value("/t/" + std::to_string(i % 3 + 1)));
    ids.insert(e["id"].str());
  }
  EXPECT_EQ(ids.size(), 6u);
  // One parse of the message removes the outer escaping and leaves the content's own text, in
  // which the quote of b"c is still escaped.
  EXPECT_EQ(parsed(texts[0])["content"], json::Value(R"({"a":"b\"c"})"));
  EXPECT_EQ(counter.load(), 47u);
  // One past the largest 32-bit value wraps to 0 and the message still goes out.
  std::atomic<std::uint32_t> last{0xFFFFFFFFu};
  EXPECT_EQ(parsed(xbox::transport::wrap_messages(last, {{"/t", 1}}).at(0))["cv"], json::Value("0"));
}

TEST(XboxMessages, ControlTexts) {
  // These texts are compared whole, so key order and value types count: the pad index is a bare
  // number, wasAdded a real boolean, and the access key keeps its upper case.
  EXPECT_EQ(xbox::transport::authorization_message("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"),
            R"({"accessKey":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","message":"authorizationRequest"})");
  EXPECT_EQ(xbox::transport::gamepad_changed_message(0, false),
            R"({"gamepadIndex":0,"message":"gamepadChanged","wasAdded":false})");
  EXPECT_EQ(xbox::transport::gamepad_changed_message(255, true),
            R"({"gamepadIndex":255,"message":"gamepadChanged","wasAdded":true})");
  EXPECT_EQ(xbox::transport::keyframe_request_message(), R"({"ifrRequested":true,"message":"videoKeyframeRequested"})");
}

TEST(XboxMessages, HandshakeAcknowledgement) {
  // Just a whole, valid JSON document whose top level is an object with "type" equal to
  // "HandshakeAck" passes. Case and a trailing space matter inside the string, while white space
  // around the document does not. The nested and array rows would pass a plain search for the
  // word, and the row with a trailing x would pass a parser that stops after the first value.
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"HandshakeAck"})", true},
      {" {\"cv\":\"1\",\"type\":\"HandshakeAck\",\"id\":\"x\"}\n", true},
      {R"({"type":"HandshakeAck "})", false},
      {R"({"Type":"HandshakeAck"})", false},
      {R"({"type":"handshakeack"})", false},
      {R"(["HandshakeAck"])", false},
      {R"([{"type":"HandshakeAck"}])", false},
      {R"({"type":{"type":"HandshakeAck"}})", false},
      {R"({"type":null})", false},
      {R"({"type":"HandshakeAck"} x)", false},
      {"HandshakeAck", false},
      {"", false},
  };
  for (const auto& [text, ack] : cases) EXPECT_EQ(xbox::transport::is_handshake_ack(text), ack) << text;
}

TEST(XboxSdp, OpusStereo) {
  const std::string offer =
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
  std::string stereo = offer;
  // The offer ends in CRLF, so two characters before its end is the end of the Opus fmtp line.
  stereo.insert(stereo.size() - 2, ";stereo=1");
  std::string two = offer + "a=fmtp:112 minptime=10;useinbandfec=1\r\n";
  std::string two_stereo = stereo + "a=fmtp:112 minptime=10;useinbandfec=1;stereo=1\r\n";
  const std::string video_stereo = "m=video\r\na=fmtp:96 stereo=1\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
  // The edit works on the text and knows nothing of sections: ";stereo=1" goes after each
  // "useinbandfec=1", even twice on one line. If "stereo=1" already stands anywhere, be it in the
  // video section, the text comes back as it was, so a second pass adds nothing. Without
  // "useinbandfec=1" nothing changes either.
  const std::pair<std::string, std::string> cases[] = {
      {offer, stereo},
      {two, two_stereo},
      {video_stereo, video_stereo},
      {stereo, stereo},
      {"v=0\r\na=fmtp:111 minptime=10\r\n", "v=0\r\na=fmtp:111 minptime=10\r\n"},
      {"useinbandfec=1useinbandfec=1", "useinbandfec=1;stereo=1useinbandfec=1;stereo=1"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xbox::transport::add_opus_stereo(in), out) << in;
}

TEST(XboxSdp, CandidateAnswer) {
  // White space after the array is accepted, and an empty list is a valid answer, not an error.
  auto empty = xbox::transport::parse_candidate_answer("[] \r\n\t");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The 5 is not an object, yet it does not spoil the answer: it becomes a candidate with the
  // default fields, and the good one before it is kept.
  auto two = xbox::transport::parse_candidate_answer(
      R"([{"candidate":"a=candidate:1 1 UDP 1 10.0.0.2 5000 typ host","sdpMid":"0","sdpMLineIndex":"0"},5])");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, (std::vector<IceCandidate>{{"a=candidate:1 1 UDP 1 10.0.0.2 5000 typ host", "0", 0}, {"", "0", 0}}));
  // The message is compared whole, position included. In "[]," the stray comma is character 3, and
  // in "[1,]" the bracket after the comma is character 4. An object in place of the list is
  // reported at column 0.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"candidate":"c"})", "unexpected answer: invalid type: map, expected a sequence at line 1 column 0"},
      {"[],", "unexpected answer: trailing characters at line 1 column 3"},
      {"[1,]", "unexpected answer: trailing comma at line 1 column 4"},
      {"", "unexpected answer: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, error] : bad) {
    auto r = xbox::transport::parse_candidate_answer(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text(), error) << text;
  }
}

TEST(XboxSdp, TeredoAddresses) {
  const xbox::transport::TeredoAddress t{{198, 51, 100, 7}, {192, 0, 2, 45}, 40000};
  // Leading zeros, square brackets (even doubled) and a zone after a percent sign, inside the
  // brackets or without them, do not change the result.
  for (const char* text : {"2001:0:c633:6407:8000:63bf:3fff:fdd2", "[2001:0:c633:6407:8000:63bf:3fff:fdd2]",
                           "[[2001:0000:c633:6407:8000:63bf:3fff:fdd2]]", "2001:0:c633:6407:8000:63bf:3fff:fdd2%12",
                           "[2001:0:c633:6407:8000:63bf:3fff:fdd2%12]"}) {
    EXPECT_EQ(xbox::transport::parse_teredo(text), t) << text;
  }
  // A Teredo address starts with 2001:0000, so 2001:db8::1 and 2002:0:... are refused, as are
  // IPv4, empty and malformed texts. None of these is an error; the result is just empty.
  for (const char* text : {"2001:db8::1", "2002:0:c633:6407::1", "fe80::1%eth0", "192.0.2.1", "", "[]", "2001:0::g"}) {
    EXPECT_EQ(xbox::transport::parse_teredo(text), std::nullopt) << text;
  }
}

TEST(XboxSdp, TeredoCandidatesExpand) {
  const std::string teredo = "2001:0:c633:6407:8000:63bf:3fff:fdd2";
  // In turn: a Teredo host on port 3074, a plain IPv4 candidate, a bracketed Teredo address on
  // another port, one with a doubled "a=" and a word for its port, a line that ends after the
  // address, and one with shifted fields.
  const std::vector<IceCandidate> in = {
      {"candidate:1 1 UDP 2130706431 " + teredo + " 3074 typ host", "0", 0},
      {"a=candidate:2 1 UDP 1 10.0.0.5 5000 typ host", "0", 0},
      {"a=candidate:3 1 UDP 1 [" + teredo + "] 5000 typ srflx", "1", 1},
      {"a=a=candidate:4 1 UDP 1 " + teredo + "%12 port typ host", "2", 2},
      {"candidate:5 1 UDP 1 " + teredo, "0", 0},
      {"candidate:6 1 UDP 1  " + teredo + " 3074 typ host", "0", 0},  // two spaces: the address is field 6
  };
  // Added lines share priority 100 and type host whatever the original had. The foundation sets
  // them apart.
  auto line = [](int foundation, const char* address, int port) {
    return "a=candidate:" + std::to_string(foundation) + " 1 UDP 100 " + address + " " + std::to_string(port) +
           " typ host";
  };
  const char* client = "192.0.2.45";
  const char* server = "198.51.100.7";
  // Each original stays, followed by its additions: the client on its mapped port 40000, then
  // server and client on the candidate's own port, then both on 3074 unless that was the port
  // already. So the first gains three lines and the third five. Where the port is not a number,
  // 9002 takes its place. Foundations run from 100 to 112 across the whole list, and the mid and
  // index are those of the original. The last two originals gain nothing.
  const std::vector<IceCandidate> want = {
      in[0],
      {line(100, client, 40000), "0", 0},
      {line(101, server, 3074), "0", 0},
      {line(102, client, 3074), "0", 0},
      in[1],
      in[2],
      {line(103, client, 40000), "1", 1},
      {line(104, server, 5000), "1", 1},
      {line(105, client, 5000), "1", 1},
      {line(106, server, 3074), "1", 1},
      {line(107, client, 3074), "1", 1},
      in[3],
      {line(108, client, 40000), "2", 2},
      {line(109, server, 9002), "2", 2},
      {line(110, client, 9002), "2", 2},
      {line(111, server, 3074), "2", 2},
      {line(112, client, 3074), "2", 2},
      in[4],
      in[5],
  };
  EXPECT_EQ(xbox::transport::expand_teredo_candidates(in), want);
}

TEST(XboxSdp, CandidateFilter) {
  // True means the candidate is skipped. That goes for the end marker with or without "a=", for
  // blank text and for "tcptype active". TCP by itself is no reason, as the passive row shows, nor
  // is an upper-case TCPTYPE, and relay candidates are kept.
  const std::pair<const char*, bool> cases[] = {
      {"a=end-of-candidates", true},
      {"end-of-candidates", true},
      {"", true},
      {" \t\r\n", true},
      {"candidate:1 1 udp 1 10.0.0.2 9 typ host tcptype active", true},
      {"candidate:1 1 TCP 1 10.0.0.2 9 typ host tcptype passive", false},
      {"candidate:1 1 UDP 2130706431 10.0.0.2 5000 typ host", false},
      {"a=candidate:2 1 udp 1694498815 203.0.113.9 40000 typ srflx raddr 10.0.0.2 rport 5000", false},
      {"candidate:3 1 UDP 16777215 198.51.100.1 3478 typ relay raddr 0.0.0.0 rport 0", false},
      {"candidate:4 1 UDP 1 10.0.0.2 5000 typ host TCPTYPE", false},
  };
  for (const auto& [text, skip] : cases) EXPECT_EQ(xbox::transport::skip_candidate({text, "9", 3}), skip) << text;
}

// The eight bytes of a double, lowest first. Shifting the bits gives this order on any host, which
// copying the memory would not.
std::vector<std::uint8_t> f64_bytes(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

// Joins the fields of an expected report, so that a test can list them one by one in wire order.
Report concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  Report out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(XboxInputReports, GoldenBytes) {
  const auto ms = f64_bytes(1.5);
  // 1.5 is 0x3FF8000000000000, so the two bytes that are not zero come last. This checks the
  // helper before the reports rely on it.
  EXPECT_EQ(ms, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  // The start common to the three reports: a 2-byte type, a 4-byte sequence number and the time as
  // a double, 14 bytes in all. Here one zero byte follows.
  EXPECT_EQ(xbox::transport::metadata_report(0, 1.5), concat({{8, 0, 0, 0, 0, 0}, ms, {0}}));

  // Values chosen to show byte order and sign: -2 becomes FE FF, 0x1234 becomes 34 12, and -32768
  // becomes 00 80. The left trigger stays at rest so that its bit is missing from the mask.
  const xbox::transport::PadState pad{.buttons = 0x1010, .lx = -2, .ly = 5, .rx = 0x1234, .ry = -32768, .lt = 0,
                                      .rt = 65535};
  // After the right trigger's FF FF comes the active mask 0x003E1100, low byte first: 0x1100 for
  // the two buttons and 0x3E0000 for the four stick axes and the right trigger.
  EXPECT_EQ(xbox::transport::gamepad_report(7, 1.5, 0, pad),
            concat({{2, 0, 7, 0, 0, 0}, ms,
                    {1, 0, 0x10, 0x10, 0xFE, 0xFF, 5, 0, 0x34, 0x12, 0x00, 0x80, 0, 0, 0xFF, 0xFF, 0x00, 0x11, 0x3E,
                     0x00, 0, 0, 0, 0}}));

  const std::vector<std::uint8_t> wall = {0xEF, 0xBE, 0xAD, 0xDE};
  const std::vector<std::uint8_t> t = {0x39, 0x30, 0, 0};  // 12345
  // The time appears twice over: in full as a double, then five times as whole milliseconds,
  // 12345.678 cut to 12345. The wall clock value stands before and after those five.
  EXPECT_EQ(xbox::transport::timing_report(0x01020304, 12345.678, 0xDEADBEEF),
            concat({{1, 0, 4, 3, 2, 1}, f64_bytes(12345.678), {1}, wall, t, t, t, t, t, wall}));

  auto t_of = [](double v) {
    const Report r = xbox::transport::timing_report(0, v, 0);
    // Offset 19 is the first of the five times: 14 bytes of common start, 1 byte and 4 of wall
    // clock come before it. The top byte is widened before the shift so that it cannot run into
    // the sign bit of an int.
    return static_cast<std::uint32_t>(r[19] | r[20] << 8 | r[21] << 16 | static_cast<std::uint32_t>(r[22]) << 24);
  };
  // Out-of-range times have fixed results: a negative one gives 0, and one past 32 bits keeps its
  // low 32 bits, so 4294967303.9 gives 7. For 1e30 the result is all ones, where a plain remainder
  // would be 0.
  EXPECT_EQ(t_of(-5.0), 0u);
  EXPECT_EQ(t_of(4294967296.0 + 7.9), 7u);
  EXPECT_EQ(t_of(1e30), 0xFFFFFFFFu);
}

TEST(XboxInputReports, ActiveMask) {
  using xbox::transport::PadState;
  // Button bits move to other places in the mask: bit 4 goes to 12 and bit 12 to 8, so 0x1010
  // gives 0x1100, and ly adds bit 19. The sticks and triggers take bits 16 to 21 and are set by
  // any value other than 0, however small or negative. The last row has everything active and
  // still leaves mask bit 11 clear.
  const std::pair<PadState, std::uint32_t> cases[] = {
      {{.buttons = 0x1010, .ly = 5}, 0x81100},
      {{.buttons = 1}, 0},  // bit 0 is no button
      {{.buttons = 1 << 1}, 1u << 10},
      {{.buttons = 1 << 8}, 1u << 0},
      {{.buttons = 1 << 11}, 1u << 3},
      {{.buttons = 1 << 2 | 1 << 3}, 1u << 4 | 1u << 5},
      {{.buttons = 1 << 14 | 1 << 15}, 1u << 6 | 1u << 7},
      {{.buttons = 1 << 13}, 1u << 9},
      {{.buttons = 0xF0}, 0xF000},
      {{.lx = -1, .rx = 1, .ry = -32768, .lt = 1, .rt = 2}, 0x370000},
      {{.buttons = 0xFFFF, .lx = 1, .ly = 1, .rx = 1, .ry = 1, .lt = 1, .rt = 1}, 0x3FF7FF},
  };
  for (const auto& [pad, mask] : cases) EXPECT_EQ(xbox::transport::active_mask(pad), mask) << pad.buttons;
}

TEST(XboxInputReports, ClocksAndOneSequence) {
  using std::chrono::system_clock;
  // Whole milliseconds since 1970 in 32 bits. 2999 microseconds are cut to 2, and 2^32 + 5 ms
  // wraps to 5. A time before 1970 gives 0 instead of wrapping to a large number.
  const std::pair<system_clock::time_point, std::uint32_t> walls[] = {
      {system_clock::time_point{}, 0},
      {system_clock::time_point{1500ms}, 1500},
      {system_clock::time_point{std::chrono::milliseconds(4294967296LL + 5)}, 5},
      {system_clock::time_point{std::chrono::microseconds(2999)}, 2},
      {system_clock::time_point{-1ms}, 0},
      {system_clock::time_point{-std::chrono::hours(24 * 365)}, 0},
  };
  for (const auto& [when, w] : walls) EXPECT_EQ(xbox::transport::unix_millis(when), w);

  auto clock = std::make_shared<test_support::TestClock>();
  auto s = make_stream(clock);
  // The first report of a new stream has sequence number 0 and time 0.0, as the test clock has not
  // moved yet.
  const Report first = xbox::transport::build_metadata_report(*s);
  EXPECT_EQ(first, concat({{8, 0, 0, 0, 0, 0}, f64_bytes(0.0), {0}}));
  // 12345678 microseconds are 12345.678 ms, so the five whole-millisecond times must read 12345,
  // bytes 39 30 00 00.
  clock->advance(12345678us);
  const Report timing = xbox::transport::build_timing_report(*s, 9);
  EXPECT_EQ(std::vector<std::uint8_t>(timing.begin() + 2, timing.begin() + 6), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  // The five times stand at 19, 23, 27, 31 and 35, and all come from the one reading of the clock.
  for (int at = 19; at <= 35; at += 4) {
    EXPECT_EQ(std::vector<std::uint8_t>(timing.begin() + at, timing.begin() + at + 4),
              (std::vector<std::uint8_t>{0x39, 0x30, 0, 0}));
  }
  const Report pad = xbox::transport::build_gamepad_report(*s, 0, {});
  // The low byte of the sequence number. Three different builders have now used 0, 1 and 2.
  EXPECT_EQ(pad[2], 2);

  // builders on several threads share the one sequence: no number twice, none left out
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends to its own list, so the lists need no
  // lock.
  std::vector<std::vector<std::uint32_t>> seen(4);
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 300; ++i) {
        // Each thread goes through the three builders in turn, so the sequence is shared between
        // kinds of report as well as between threads.
        const Report r = i % 3 == 0   ? xbox::transport::build_metadata_report(*s)
                         : i % 3 == 1 ? xbox::transport::build_timing_report(*s, 1)
                                      : xbox::transport::build_gamepad_report(*s, 0, {});
        seen[k].push_back(static_cast<std::uint32_t>(r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint32_t> all;
  for (const auto& v : seen) all.insert(v.begin(), v.end());
  // Four threads build 300 reports each. 1200 different numbers with 3 as the lowest and 1202 as
  // the highest leave no room for a gap, and a repeated number would make the set smaller.
  EXPECT_EQ(all.size(), 1200u);
  EXPECT_EQ(*all.begin(), 3u);
  EXPECT_EQ(*all.rbegin(), 1202u);
}

}  // namespace
