// The whole stream against headless Chromium playing the console: the page in one network namespace, the client with
// the real wrapper and the scripted services (which relay the SDP and the candidates to the page) in the other. The
// page checks what arrives there: the channels, the offer's sections, the handshake and the start sequence, the
// input reports; the client's side decodes the page's canvas and counts its tone. Then the page closing the stream,
// and a stop. Skipped without root, the ip tool, node or Chromium.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console_page.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_services.h"
#include "support/fake_sink.h"
#include "support/netns.h"
#include "xbox/transport/h264.h"
#include "xbox/transport/input.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/run.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"
#include "xbox/webrtc/gst_peer.h"

namespace {

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using console_test::from_hex;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;
using Clock = std::chrono::steady_clock;
using console_test::ConsolePage;
using console_test::ConsoleRelay;

// Must be the path that `script_session_start` scripts, since the relay, the keep-alive and the
// DELETE are all keyed on it.
const std::string kSession = "/rA/v5/sessions/home/S1";
const char* const kAccessKey = "KEY-INTEROP";

template <class F>
bool eventually(F f, std::chrono::steady_clock::duration limit = 60s) {
  return test_support::eventually(f, limit);
}

// The play side as the test has it: every access unit kept and decoded with libavcodec; a picture counts.
class PlaySide final : public test_support::RecordingSink {
 public:
  PlaySide() {
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(c);
    if (avcodec_open2(ctx_, c, nullptr) != 0) ADD_FAILURE() << "no H.264 decoder";
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~PlaySide() override {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  // Weak, because the record is built with this sink and a strong pointer back could keep the two
  // alive in a cycle. It is set only after the record exists.
  std::weak_ptr<xbox::transport::XboxStreamShared> shared;

  // The lock covers the whole decode, since the decoder, packet and frame are shared between calls
  // and readers must see counts and colour that belong together. This `units` is a plain counter
  // that hides the base class's list.
  void video(std::vector<std::uint8_t> unit) override {
    std::lock_guard lock(mu_);
    units++;
    annex_b = annex_b && unit.size() > 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1;
    if (xbox::transport::has_idr_slice(unit)) keyframes++;
    // libavcodec may read past the end of a packet, so the copy has zeroed bytes behind it; the
    // packet's size still covers only the unit itself.
    std::vector<std::uint8_t> padded(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), unit.data(), unit.size());
    pkt_->data = padded.data();
    pkt_->size = static_cast<int>(unit.size());
    // A unit the decoder refuses has already counted as a unit, and perhaps as a keyframe, but
    // adds no picture.
    if (avcodec_send_packet(ctx_, pkt_) != 0) return;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      // Samples the centre of the picture. The chroma planes are read at half the width and
      // height: at 640x360 the luma comes from (320, 180) and the chroma from (160, 90).
      const int x = frame_->width / 2, y = frame_->height / 2;
      const double Y = frame_->data[0][y * frame_->linesize[0] + x];
      const double U = frame_->data[1][(y / 2) * frame_->linesize[1] + x / 2] - 128.0;
      const double V = frame_->data[2][(y / 2) * frame_->linesize[2] + x / 2] - 128.0;
      // Limited-range luma runs from 16 to 235 and 1.164 is about 255/219, so 16 gives 0 and 235
      // gives about 255.
      const double L = 1.164 * (Y - 16);
      // the browser encodes its canvas with the BT.709 matrix, limited range
      rgb = {L + 1.793 * V, L - 0.213 * U - 0.533 * V, L + 2.112 * U};
      pictures++;
      if (auto s = shared.lock()) s->counters->pictures++;
    }
  }
  void audio(std::span<const std::uint8_t>) override { audio_packets++; }
  template <class F>
  auto read(F f) {
    std::lock_guard lock(mu_);
    return f(*this);
  }

  std::atomic<std::uint64_t> audio_packets{0};
  std::uint64_t units = 0, keyframes = 0, pictures = 0;
  bool annex_b = true;
  std::array<double, 3> rgb{};

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// Lists each section's media name and the direction lines, in SDP order. For "m=video 9 ..." the
// space is at index 7, so the five characters from index 2 give "video". Both CRLF and bare LF
// line ends work, and a last line without one is still read.
std::vector<std::string> section_lines(const std::string& sdp) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < sdp.size()) {
    std::size_t end = sdp.find('\n', at);
    if (end == std::string::npos) end = sdp.size();
    std::string line = sdp.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) out.push_back(line.substr(2, line.find(' ') - 2));
    if (line == "a=recvonly" || line == "a=sendrecv" || line == "a=sendonly" || line == "a=inactive")
      out.push_back(line.substr(2));
    at = end + 1;
  }
  return out;
}

std::string without_uuids(const std::string& text) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "<uuid>");
}

// Runs the fake services, the workers and the stream in the pair's first namespace and the page in
// its second. The signalling crosses through the relay, which the fake's server thread calls.
class ConsoleInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the later members null and bypasses the test body, but TearDown still
    // runs and has to cope with that.
    if (!std::filesystem::exists("/usr/bin/chromium") || !std::filesystem::exists("/usr/bin/node"))
      GTEST_SKIP() << "Chromium and node are needed";
    std::string why;
    pair = test_support::NetnsPair::make("qvw", {"10.0.9.7", "10.0.9.20"}, why);
    if (!pair) GTEST_SKIP() << why;
    page = std::make_unique<ConsolePage>(pair->second(), std::string(QV_TEST_DATA_DIR) + "/console_page.mjs");
    ASSERT_TRUE(page->ok());
    relay_ = std::make_unique<ConsoleRelay>(*page, kSession);
    // A socket stays in the network namespace it was opened in, so the server has to be made there
    // for the client to reach it on its loopback address.
    ASSERT_TRUE(test_support::in_netns(pair->first(), [&] { fake = std::make_unique<test_support::FakeXbox>(); }));
    ctx = fake->context();
    ctx->services.access_key = kAccessKey;
    fake->script_session_start(60);
    fake->script("DELETE " + kSession, {{.status = 200}});
    fake->script("POST " + kSession + "/keepalive", {{.status = 200}});
    // The relay is asked before the scripts, and a request it returns nothing for falls through to
    // them. It runs under the fake's lock, so it must not call back into the fake.
    fake->answer_with([this](const Recorded& r) -> std::optional<Reply> { return relay(r); });
    auto auth = xbox::auth::XboxAuth::from_refresh_token(ctx, test_support::kRefreshMarker, nullptr);
    shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", auth, sink, ctx->clock);
    sink->shared = shared;
  }
  // The stream is stopped and joined first: it uses the record, the workers and the factory, and
  // destroying a joinable std::thread ends the process. The workers are let go while the services
  // still stand, so a request under way can be answered. The fake goes before the relay, because
  // its server thread calls the relay.
  void TearDown() override {
    if (shared) shared->request_stop();
    if (stream.joinable()) stream.join();
    workers.reset();
    fake.reset();
    relay_.reset();  // its page calls end before the page goes
    page.reset();
    pair.reset();
  }

  std::optional<Reply> relay(const Recorded& r) { return relay_->relay(r); }

  void start() {
    // A new thread inherits the network namespace of the thread that starts it, so the stream has
    // to be started inside this call to get its sockets on the client's side.
    ASSERT_TRUE(test_support::in_netns(pair->first(), [&] {
      workers = std::make_shared<xbox::transport::Workers>();
      stream = std::thread([this] { xbox::transport::run_stream(shared, *shared->pad_sender, factory, workers); });
    }));
    // A final status ends the wait too, so a failed start shows its text at once instead of after
    // 60 s.
    ASSERT_TRUE(eventually([&] { return shared->status().kind == Kind::Playing || shared->status().is_final(); }))
        << "status " << static_cast<int>(shared->status().kind);
    ASSERT_EQ(shared->status().kind, Kind::Playing) << shared->status().text;
  }
  json::Value page_state() { return page->call("state"); }
  // Empty when the page has nothing under that label, so a wait can poll before the first message.
  // The list points into the local `s`, which is why a copy is returned.
  std::vector<json::Value> received(const std::string& label) {
    const json::Value s = page_state();
    const json::Value* list = s.find("received") != nullptr ? s.find("received")->find(label) : nullptr;
    return list != nullptr && list->is_array() ? list->arr() : std::vector<json::Value>{};
  }

  std::unique_ptr<test_support::NetnsPair> pair;
  std::unique_ptr<ConsolePage> page;
  std::unique_ptr<test_support::FakeXbox> fake;
  std::shared_ptr<xbox::Context> ctx;
  std::shared_ptr<PlaySide> sink = std::make_shared<PlaySide>();
  std::shared_ptr<xbox::transport::XboxStreamShared> shared;
  webrtc::GstPeerFactory factory;
  std::shared_ptr<xbox::transport::Workers> workers;
  std::thread stream;
  std::unique_ptr<ConsoleRelay> relay_;
};

TEST_F(ConsoleInterop, PlaysTheConsoleUntilThePageCloses) {
  start();
  // A failed ASSERT inside `start` only leaves `start`, so the test has to return by itself.
  if (HasFatalFailure()) return;

  // the channels and the offer as the page sees them
  const json::Value state = page_state();
  std::vector<std::string> channels;
  for (const json::Value& c : state.find("channels")->arr())
    channels.push_back(c.find("label")->str() + " " + c.find("protocol")->str() + " " +
                       (*c.find("ordered")->as_bool() ? "ordered" : "unordered"));
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"chat chatV1 unordered", "control controlV1 unordered",
                                                "input 1.0 ordered", "message messageV1 unordered"}));
  EXPECT_EQ(section_lines(state.find("offer")->str()),
            (std::vector<std::string>{"video", "recvonly", "audio", "sendrecv", "application"}));

  // the canvas arrives as Annex B units that decode to its colour; the tone arrives; nothing goes the other way
  ASSERT_TRUE(eventually([&] { return sink->read([](PlaySide& p) { return p.pictures >= 10; }); }));
  ASSERT_TRUE(eventually([&] { return sink->audio_packets.load() >= 10; }));
  sink->read([](PlaySide& p) {
    EXPECT_TRUE(p.annex_b);
    EXPECT_NEAR(p.rgb[0], 200, 20);
    EXPECT_NEAR(p.rgb[1], 40, 20);
    EXPECT_NEAR(p.rgb[2], 40, 20);
    return 0;
  });
  // The audio section is offered as sendrecv, so the offer alone does not rule out sound towards
  // the page; the count does.
  EXPECT_EQ(*page->call("stats").find("audio_in")->as_u64(), 0u);

  // the handshake, then the start sequence after the page's HandshakeAck
  ASSERT_TRUE(eventually([&] { return received("message").size() >= 7 && received("control").size() >= 4; }));
  // The seven messages are the Handshake and the six that follow its acknowledgement; the four on
  // the control channel are the authorization, the gamepad removed, the gamepad added and the
  // keyframe request.
  const auto message = received("message");
  const auto control = received("control");
  auto hello = json::parse(message[0].find("text")->str());
  ASSERT_TRUE(hello.ok());
  EXPECT_EQ(*hello->find("cv"), json::Value("1"));
  EXPECT_EQ(*hello->find("type"), json::Value("Handshake"));
  const std::vector<std::string> expected_control = {
      xbox::transport::authorization_message(kAccessKey), xbox::transport::gamepad_changed_message(0, false),
      xbox::transport::gamepad_changed_message(0, true), xbox::transport::keyframe_request_message()};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(control[i].find("text")->str(), expected_control[i]) << i;
  // The page stamps each arrival in milliseconds. If the removal arrives 200 ms later than it
  // should, the 500 ms pause reads as 300, still above the bound.
  const double pause = *control[2].find("t")->as_f64() - *control[1].find("t")->as_f64();
  EXPECT_GE(pause, 250.0);  // 500 ms at the client; the page sees it after the transit of both messages
  std::printf("[ figure ] gamepad removed to added at the page: %.0f ms (500 ms asked)\n", pause);
  // A second record with its sequence set to 1 makes the six messages that follow the Handshake,
  // so message[i + 1] at the page is compared with envelopes[i]. UUIDs are masked on both sides,
  // as they may differ between the two.
  auto twin = std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
  twin->message_seq = 1;
  const auto envelopes = xbox::transport::send_handshake("00000000-0000-4000-8000-000000000000", *twin);
  ASSERT_EQ(envelopes.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(without_uuids(message[i + 1].find("text")->str()), without_uuids(envelopes[i])) << i;

  // the input reports: the metadata report first, then the gamepad states queued
  shared->pad_sender->push({.buttons = 1 << 4, .lx = 1200});
  shared->pad_sender->push({.buttons = 1 << 8, .rt = 512});
  ASSERT_TRUE(eventually([&] {
    int pads = 0;
    for (const json::Value& m : received("input")) pads += from_hex(m.find("bytes")->str())[0] == 2 ? 1 : 0;
    return pads == 2;
  }));
  std::vector<std::vector<std::uint8_t>> input;
  for (const json::Value& m : received("input")) input.push_back(from_hex(m.find("bytes")->str()));
  ASSERT_FALSE(input.empty());
  EXPECT_EQ(input[0].size(), 15u);
  EXPECT_EQ(std::vector<std::uint8_t>(input[0].begin(), input[0].begin() + 6), (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 0}));
  std::vector<std::vector<std::uint8_t>> pads;
  for (const auto& r : input)
    if (r[0] == 2) pads.emplace_back(r.begin() + 14, r.end());
  // The first 14 bytes are left out of the comparison, because the expected reports are built with
  // zeros for their leading arguments while the sent ones carry live values such as the time.
  const auto tail = [](std::vector<std::uint8_t> r) { return std::vector<std::uint8_t>(r.begin() + 14, r.end()); };
  EXPECT_EQ(pads, (std::vector<std::vector<std::uint8_t>>{
                      tail(xbox::transport::gamepad_report(0, 0, 0, {.buttons = 1 << 4, .lx = 1200})),
                      tail(xbox::transport::gamepad_report(0, 0, 0, {.buttons = 1 << 8, .rt = 512}))}));

  // the page's vibration report becomes one rumble command
  page->call("send_input", "8000000064280000f4010000" "00");
  ASSERT_TRUE(eventually([&] { return sink->read([](PlaySide& p) { return !p.rumbles.empty(); }); }));
  // The command packs three numbers into one word: 40 in the top byte, 100 in the next and 500 in
  // the low 16 bits, which makes 0x286401F4.
  EXPECT_EQ(sink->read([](PlaySide& p) { return p.rumbles; }), (std::vector<std::uint32_t>{40u << 24 | 100u << 16 | 500u}));

  // a keyframe request brings a keyframe from the page's encoder
  const auto keyframes = sink->read([](PlaySide& p) { return p.keyframes; });
  // The keyframes are counted before the flag is set, so the wait below needs one that came later.
  // As an encoder may also send one unasked, the page's PLI count then shows that a request did
  // arrive.
  shared->keyframe_wanted = true;
  ASSERT_TRUE(eventually([&] { return sink->read([](PlaySide& p) { return p.keyframes; }) > keyframes; }));
  EXPECT_GE(*page->call("stats").find("pli")->as_u64(), 1u);

  // the timing reports: 2 s after the loop started, then every 10 s
  ASSERT_TRUE(eventually([&] {
    int timing = 0;
    for (const json::Value& m : received("input")) timing += from_hex(m.find("bytes")->str())[0] == 1 ? 1 : 0;
    return timing >= 2;
  }));
  std::vector<double> timing;
  for (const json::Value& m : received("input")) {
    const auto r = from_hex(m.find("bytes")->str());
    double ms = 0;
    // The time is an 8-byte double at offset 6. It is copied before the report's kind is checked,
    // so each input report has to be at least 14 bytes long.
    std::memcpy(&ms, r.data() + 6, 8);
    if (r[0] == 1) timing.push_back(ms);
  }
  EXPECT_GE(timing[0], 2000.0);  // the loop starts after the record
  EXPECT_GE(timing[1] - timing[0], 9000.0);  // a loaded machine may send the first one late
  EXPECT_LT(timing[1] - timing[0], 12000.0);

  // the page closes: the console ended the stream
  const auto closed = Clock::now();
  page->call("close");
  ASSERT_TRUE(eventually([&] { return shared->status().is_final(); }, 30s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
  std::printf("[ figure ] the page closed to the final status: %lld ms (500 ms asked)\n", static_cast<long long>(took));
  EXPECT_EQ(shared->status(), (XboxStreamStatus{Kind::Ended, "The Xbox ended the stream."}));
  // Joined here so that the DELETE is counted after `run_stream` has returned; TearDown then finds
  // the thread no longer joinable.
  stream.join();
  // the session end may finish behind the teardown on a loaded machine
  ASSERT_TRUE(eventually([&] { return fake->count("DELETE " + kSession) > 0; }, 30s));
  EXPECT_EQ(fake->count("DELETE " + kSession), 1u);
}

TEST_F(ConsoleInterop, AStopClosesTheConnectionAndEndsTheSession) {
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return received("control").size() >= 4; }));
  shared->request_stop();
  stream.join();
  // A stop asked for by the client is not reported as an end: the status stays Playing, whereas
  // the page's close in the test above gives Ended.
  EXPECT_EQ(shared->status().kind, Kind::Playing);
  for (const char* label : {"input", "chat", "control", "message"}) EXPECT_FALSE(xbox::transport::channel_entry(*shared, label));
  ASSERT_TRUE(eventually([&] { return fake->count("DELETE " + kSession) > 0; }, 30s));
  EXPECT_EQ(fake->count("DELETE " + kSession), 1u);
  // Nothing, a keep-alive included, may reach the services after the session's DELETE.
  EXPECT_EQ(fake->paths().back(), "DELETE " + kSession);
}

}  // namespace
