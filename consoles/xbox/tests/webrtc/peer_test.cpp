// The wrapper without a remote peer: the offer's sections, codecs and candidates, and the channel table it fills
// (a second attempt replacing every entry, the fault seam failing the third channel).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/test_clock.h"
#include "xbox/transport/connect.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"
#include "xbox/webrtc/gst_peer.h"

namespace {

using xbox::transport::DataChannel;

// Drops whatever it is given. These tests exchange nothing with a remote peer, so a sink is needed
// just to build the shared record.
class NullSink final : public xbox::transport::MediaSink {
 public:
  void video(std::vector<std::uint8_t>) override {}
  void audio(std::span<const std::uint8_t>) override {}
  void rumble(std::uint32_t) override {}
  void log(std::uint8_t, std::string_view) override {}
};

// Makes a fresh record with its own sink and clock on every call, so the channel table filled by
// one attempt cannot leak into a check on another.
std::shared_ptr<xbox::transport::XboxStreamShared> record() {
  return std::make_shared<xbox::transport::XboxStreamShared>(
      "F1", nullptr, std::make_shared<NullSink>(),
      test_support::TestClock::shared(std::make_shared<test_support::TestClock>()));
}

// Splits the text at CRLF and returns, in their order in the text, the lines that begin with the
// prefix, without their line ends. The order matters to the callers, which compare sections,
// directions and profiles by position.
std::vector<std::string> lines_starting(const std::string& sdp, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < sdp.size()) {
    std::size_t end = sdp.find("\r\n", at);
    // A last line without CRLF still counts: it runs to the end of the text, and the step past it
    // leaves the loop.
    if (end == std::string::npos) end = sdp.size();
    const std::string line = sdp.substr(at, end - at);
    // Searching backwards from position 0 can match at the start alone, so a prefix found further
    // into a line does not count.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 2;
  }
  return out;
}

// A STUN server on a loopback port: it answers Binding requests as its mode says and counts them.
class StunServer {
 public:
  // kSilent counts a request and sends nothing, kWrongId answers with a changed transaction id,
  // and kError answers with the error type instead of success.
  enum class Mode { kAnswer, kSilent, kWrongId, kError };
  explicit StunServer(Mode mode) : mode_(mode) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left 0, so the kernel picks a free one and getsockname reads it back. Several
    // servers can therefore run side by side without a fixed port.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since run() uses the socket straight away.
    thread_ = std::thread([this] { run(); });
  }
  ~StunServer() {
    // The thread must have ended before the socket is closed, or it could poll a descriptor number
    // that has since been given to something else.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "stun:127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit is what lets the loop see stop_ when no request comes, so it also bounds
      // the wait in the destructor.
      if (poll(&p, 1, 20) <= 0) continue;
      std::uint8_t in[548];
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      const ssize_t n = recvfrom(fd_, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &len);
      // A STUN header is 20 bytes, so anything shorter is no request and is not counted.
      if (n < 20) continue;
      // Counted before the mode is looked at, so that requests left unanswered show up in the
      // test's numbers too.
      ++requests_;
      if (mode_ == Mode::kSilent) continue;
      // Copying the request's header carries its magic cookie and transaction id into the answer,
      // by which the asker matches the two.
      std::vector<std::uint8_t> out(in, in + 20);
      // The type becomes 0x0101, a Binding success, or 0x0111, a Binding error.
      out[0] = 0x01;
      out[1] = mode_ == Mode::kError ? 0x11 : 0x01;
      // The transaction id fills bytes 8 to 19, so flipping the last one makes this the answer to
      // some other request.
      if (mode_ == Mode::kWrongId) out[19] ^= 0xFF;
      // XOR-MAPPED-ADDRESS of the asker (its value is not read)
      const std::uint8_t attr[] = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x12, 0x34, 0x5e, 0x12, 0xa4, 0x43};
      out.insert(out.end(), attr, attr + sizeof(attr));
      // The length field leaves out the 20-byte header: the one attribute is 4 bytes of header and
      // 8 of value, so 12.
      out[3] = static_cast<std::uint8_t>(sizeof(attr));
      sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  // Both atomics cross threads: the destructor sets stop_ for run(), and run() counts for the
  // test.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// webrtcbin takes one STUN server: the first that gives an address in time is the one it gets.
TEST(GstPeer, TheStunServerIsTheFirstThatAnswers) {
  using Mode = StunServer::Mode;
  constexpr auto kWait = std::chrono::milliseconds(300);
  StunServer silent(Mode::kSilent), wrong_id(Mode::kWrongId), error(Mode::kError), answering(Mode::kAnswer),
      other(Mode::kAnswer);
  // An empty list gives an empty string, not an error.
  EXPECT_EQ(webrtc::choose_stun_server({}, kWait), "");
  EXPECT_EQ(webrtc::choose_stun_server({other.url()}, kWait), other.url());
  EXPECT_EQ(other.requests(), 0) << "one server is used without asking it";

  // In each row the expected server is the first that gives a proper answer, or the last one when
  // none before it does. The rows share the servers, so the request counts after the loop add up
  // over all of them.
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::string chosen;
  } cases[] = {
      {"the first answers", {answering.url(), other.url()}, answering.url()},
      {"a silent first", {silent.url(), answering.url(), other.url()}, answering.url()},
      {"an answer to another request", {wrong_id.url(), answering.url()}, answering.url()},
      {"an error answer", {error.url(), answering.url()}, answering.url()},
      {"a name that does not resolve", {"stun:nothing.invalid:3478", answering.url()}, answering.url()},
      {"not a STUN address", {"turn:127.0.0.1:1", answering.url()}, answering.url()},
      {"none answers: the last, unasked", {silent.url(), error.url(), other.url()}, other.url()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(webrtc::choose_stun_server(c.urls, kWait), c.chosen);
    // At most two servers fail before the chosen one, as in the last row, so two waits of 300 ms
    // are the budget. The 2 s on top are slack for the name lookup and a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kWait * 2 + std::chrono::seconds(2));
  }
  EXPECT_EQ(other.requests(), 0) << "a later server is not asked once one answered";
  EXPECT_GE(silent.requests(), 2) << "the request is sent again while the wait lasts";
  // The first two rows ask it once each because another server follows it. In the next four it is
  // last and is taken without a request.
  EXPECT_EQ(answering.requests(), 2) << "asked only where it was not the last";
  // This server appears in one row, so two requests mean it was asked again after the answer with
  // the wrong id.
  EXPECT_GE(wrong_id.requests(), 2);
  EXPECT_GE(error.requests(), 2);
}

TEST(GstPeer, OfferSections) {
  auto shared = record();
  auto workers = std::make_shared<xbox::transport::Workers>();
  webrtc::GstPeerFactory factory;
  auto pc = xbox::transport::open_channels(shared, factory, workers);
  ASSERT_TRUE(pc.ok()) << pc.error().text();
  auto offer = (*pc)->create_offer({});
  ASSERT_TRUE(offer.ok()) << offer.error().text();
  const std::string& sdp = *offer;
  // Set QV_PRINT_OFFER in the environment to see the whole offer when a check below fails.
  if (std::getenv("QV_PRINT_OFFER")) std::printf("%s\n", sdp.c_str());

  const auto media = lines_starting(sdp, "m=");
  // Fatal, because the next lines index the three sections.
  ASSERT_EQ(media.size(), 3u) << sdp;
  EXPECT_EQ(media[0].rfind("m=video ", 0), 0u);
  EXPECT_EQ(media[1].rfind("m=audio ", 0), 0u);
  EXPECT_EQ(media[2].rfind("m=application ", 0), 0u);
  // each section's direction, in order (the application section has none)
  std::vector<std::string> directions;
  for (const std::string& l : lines_starting(sdp, "a=")) {
    if (l == "a=recvonly" || l == "a=sendrecv" || l == "a=sendonly" || l == "a=inactive") directions.push_back(l);
  }
  // Comparing the whole list also fails on a direction at session level or on a stray one in the
  // application section.
  EXPECT_EQ(directions, (std::vector<std::string>{"a=recvonly", "a=sendrecv"}));
  EXPECT_FALSE(lines_starting(sdp, "a=group:BUNDLE").empty());
  EXPECT_FALSE(lines_starting(sdp, "a=rtcp-mux").empty());

  std::vector<std::string> profiles;
  for (const std::string& l : lines_starting(sdp, "a=fmtp:")) {
    std::smatch m;
    // The pattern takes lower-case hex. A profile written otherwise would be missing from the list
    // and fail the comparison below.
    if (std::regex_search(l, m, std::regex("profile-level-id=([0-9a-f]{6})"))) {
      profiles.push_back(m[1]);
      EXPECT_NE(l.find("packetization-mode=1"), std::string::npos) << l;
    }
    if (l.find("useinbandfec") != std::string::npos) {
      EXPECT_NE(l.find("minptime=10;useinbandfec=1"), std::string::npos) << l;
    }
  }
  // The order is checked as well as the set, since the order of formats in an offer states the
  // preference.
  EXPECT_EQ(profiles, (std::vector<std::string>{"42001f", "42e01f", "640032"}));
  EXPECT_EQ(lines_starting(sdp, "a=rtpmap:").size(), 4u) << sdp;  // three H.264 and Opus, nothing else
  EXPECT_EQ(sdp.find(" tcp "), std::string::npos);
  (*pc)->close();
}

TEST(GstPeer, ChannelTable) {
  auto shared = record();
  auto workers = std::make_shared<xbox::transport::Workers>();
  webrtc::GstPeerFactory factory;
  auto first = xbox::transport::open_channels(shared, factory, workers);
  ASSERT_TRUE(first.ok());
  // Holding the first attempt's channels keeps them alive, so a new channel cannot reuse an old
  // address and pass for the same one in the comparison below.
  std::vector<std::shared_ptr<DataChannel>> before;
  for (const char* label : {"input", "chat", "control", "message"}) {
    before.push_back(xbox::transport::channel_entry(*shared, label));
    ASSERT_TRUE(before.back()) << label;
    EXPECT_EQ(before.back()->label(), label);
    // a fresh channel of this stack reads as connecting, so nothing is sent on it
    EXPECT_EQ(before.back()->ready_state(), DataChannel::ReadyState::Connecting);
    // channel_entry gives the entry in whatever state it is, while channel gives nothing for one
    // that is still connecting.
    EXPECT_FALSE(xbox::transport::channel(*shared, label));
  }
  auto second = xbox::transport::open_channels(shared, factory, workers);
  ASSERT_TRUE(second.ok());
  const char* labels[] = {"input", "chat", "control", "message"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto now = xbox::transport::channel_entry(*shared, labels[i]);
    ASSERT_TRUE(now);
    EXPECT_NE(now, before[i]) << labels[i];
    EXPECT_EQ(now->label(), labels[i]);
  }
  (*first)->close();
  (*second)->close();

  // A new record, because the one above already holds four entries and would hide which ones this
  // attempt made.
  auto failing_record = record();
  // Counted from 0: input is 0, chat is 1, and control is the one that fails.
  webrtc::GstPeerFactory failing({.fail_channel_at = 2});
  auto failed = xbox::transport::open_channels(failing_record, failing, workers);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "WebRTC: could not create data channel control");
  // A failed attempt leaves the entries it had already made in the table and does not go on to the
  // channels after the failure.
  EXPECT_TRUE(xbox::transport::channel_entry(*failing_record, "input"));
  EXPECT_TRUE(xbox::transport::channel_entry(*failing_record, "chat"));
  EXPECT_FALSE(xbox::transport::channel_entry(*failing_record, "control"));
  EXPECT_FALSE(xbox::transport::channel_entry(*failing_record, "message"));

  // a connection dropped without its close stops on a thread of its own; a closed one refuses what follows
  {
    auto dropped = xbox::transport::open_channels(record(), factory, workers);
    ASSERT_TRUE(dropped.ok());
  }
  auto closed = xbox::transport::open_channels(record(), factory, workers);
  ASSERT_TRUE(closed.ok());
  (*closed)->close();
  // After close() these three calls must come back with an error the caller can handle.
  EXPECT_FALSE((*closed)->set_remote_answer("v=0\r\n", {}).ok());
  EXPECT_FALSE((*closed)->add_ice_candidate("candidate:1 1 UDP 1 10.0.0.1 5000 typ host", "video0", 0, {}).ok());
  EXPECT_FALSE((*closed)->request_keyframe(0).ok());
}

}  // namespace
