/*
 * Feeds hand-built rovend records to the shim's callbacks and fill functions, then starts the real
 * library and watches its threads. The first tests run on the test's own thread: a record goes in
 * through a ps_shim_* function and the result is read from a Recorder or a plain struct. The
 * library starts once per process and keeps its answer, so the tests of a failing start run in a
 * forked child. The release tests share one scheme: a flag turns false once release() has
 * returned, and a callback that then still arrives is counted as late.
 */
#include "ps5/lib/lib.h"
#include "ps5/lib/shim.h"

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rovend/netconfig.h"
#include "support/eventually.h"
#include "support/fake_console.h"

namespace {

using namespace std::chrono_literals;

std::uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

// Records what a session's callbacks deliver.
struct Recorder final : ps::lib::SessionHandler {
  // Taken for events only. The formats and the two counters are written without it, so read them
  // only where the callbacks run on the test's own thread, as with DrivenSession.
  std::mutex lock;
  std::vector<ps::lib::Event> events;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> formats;
  int videos = 0;
  int frames = 0;
  void event(const ps::lib::Event& e) override {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  // Answers false because the shim itself answers true when it skips the handler; the return value
  // thus tells who answered.
  bool video(std::span<const std::uint8_t>, std::int32_t) override {
    videos++;
    return false;
  }
  void audio_format(std::uint32_t channels, std::uint32_t rate) override { formats.emplace_back(channels, rate); }
  void audio_frame(std::span<const std::uint8_t>) override { frames++; }
  void log(std::uint32_t, std::string_view) override {}
};

// A shim session record filled by hand, its callbacks bound to a recorder.
struct DrivenSession {
  Recorder rec;
  ps_shim_session shim{};
  // The callbacks hold the address of rec, so a DrivenSession has to stay where it was built.
  DrivenSession() { shim.fns = ps::lib::session_fns(&rec); }
};

// Without a text reason_str stays null, and the binding is expected to use the library's own words
// for the reason.
rovend_event_t quit(RovendQuitReason reason, const char* text = nullptr) {
  rovend_event_t e{};
  e.type = ROVEND_EVENT_QUIT;
  e.quit.reason = reason;
  e.quit.reason_str = text;
  return e;
}

// Each case gets a fresh session, so a size of exactly 1 also shows that one callback never yields
// two events.
TEST(Ps5Bindings, SessionEventsBecomeProgramEvents) {
  rovend_event_t connected{};
  connected.type = ROVEND_EVENT_CONNECTED;
  rovend_event_t pin_first{};
  pin_first.type = ROVEND_EVENT_LOGIN_PIN_REQUEST;
  rovend_event_t pin_again = pin_first;
  pin_again.login_pin_request.pin_incorrect = true;
  rovend_event_t nickname{};
  nickname.type = ROVEND_EVENT_NICKNAME_RECEIVED;
  std::strcpy(nickname.server_nickname.server_nickname, "Living room");
  rovend_event_t rumble{};
  rumble.type = ROVEND_EVENT_RUMBLE;
  // Three bytes go in and two come out: 0x99 is dropped, and 0x12 and 0x34 become the two values
  // of Rumble.
  rumble.rumble = {0x99, 0x12, 0x34};
  struct Case {
    rovend_event_t in;
    ps::lib::Event out;
  };
  // The last two quits share one reason and differ in the text: the console's own words replace
  // the library's, while the error flag follows the reason and stays true. Stopped and a remote
  // shutdown are not errors.
  const std::vector<Case> cases = {
      {connected, ps::lib::Connected{}},
      {pin_first, ps::lib::LoginPinRequest{false}},
      {pin_again, ps::lib::LoginPinRequest{true}},
      {nickname, ps::lib::Nickname{"Living room"}},
      {rumble, ps::lib::Rumble{0x12, 0x34}},
      {quit(ROVEND_QUIT_REASON_STOPPED), ps::lib::Quit{"Stopped", false}},
      {quit(ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN),
       ps::lib::Quit{"Remote has disconnected from Stream Connection the because Server shut down", false}},
      {quit(ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED),
       ps::lib::Quit{"Connection Refused in Session Request", true}},
      {quit(ROVEND_QUIT_REASON_SESSION_REQUEST_CONNECTION_REFUSED, "Console said no"),
       ps::lib::Quit{"Console said no", true}},
  };
  for (const Case& c : cases) {
    DrivenSession d;
    rovend_event_t e = c.in;
    ps_shim_on_event(&e, &d.shim);
    // An assertion, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(d.rec.events.size(), 1u) << c.in.type;
    EXPECT_EQ(d.rec.events[0], c.out) << c.in.type;
  }
  // Holepunch, registration, keyboard and every event from 10 on reach nobody.
  for (std::uint32_t type : {2u, 3u, 5u, 6u, 7u, 10u, 11u, 12u, 13u, 14u, 15u, 16u}) {
    // The numbers run from 0 to 16 without 0, 1, 4, 8 and 9. A type that the binding starts to
    // deliver has to leave this list and join the cases above.
    DrivenSession d;
    rovend_event_t e{};
    e.type = static_cast<RovendEventType>(type);
    ps_shim_on_event(&e, &d.shim);
    EXPECT_TRUE(d.rec.events.empty()) << type;
  }
}

TEST(Ps5Bindings, AudioAndVideoCallbacks) {
  DrivenSession d;
  rovend_audio_header_t h{};
  // Zero channels and a zero rate are raised to 1, so this header arrives as {1, 1}; the next one,
  // with 2 and 48000, passes unchanged.
  rovend_audio_header_set(&h, 0, 16, 0, 480);
  ps_shim_on_audio_header(&h, &d.shim);
  rovend_audio_header_set(&h, 2, 16, 48000, 480);
  ps_shim_on_audio_header(&h, &d.shim);
  EXPECT_EQ(d.rec.formats, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {2, 48000}}));

  std::uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_TRUE(ps_shim_on_video(bytes, 0, 0, false, &d.shim));  // an empty sample is answered without the handler
  EXPECT_FALSE(ps_shim_on_video(bytes, 4, 0, false, &d.shim));  // else the handler answers
  EXPECT_EQ(d.rec.videos, 1);
  // Of these two calls only the one with 4 bytes reaches the handler, which leaves the frame count
  // at 1.
  ps_shim_on_audio_frame(bytes, 0, &d.shim);
  ps_shim_on_audio_frame(bytes, 4, &d.shim);
  EXPECT_EQ(d.rec.frames, 1);

  ps_shim_session bare{};  // no callbacks stored: video is answered true
  EXPECT_TRUE(ps_shim_on_video(bytes, 4, 0, false, &bare));
}

TEST(Ps5Bindings, RegistrationOutcomes) {
  std::vector<ps::lib::RegistResult> got;
  // The record keeps only this object's address, which regist_cb gets back as its user pointer, so
  // handler must outlive every ps_shim_on_regist call.
  ps::lib::RegistHandler handler = [&](ps::lib::RegistResult r) { got.push_back(std::move(r)); };
  ps_shim_regist rec{};
  rec.result_fn = ps::lib::regist_cb;
  rec.result_user = &handler;

  rovend_registered_host_t host{};
  std::memset(host.server_nickname, 'N', sizeof(host.server_nickname));  // no NUL in all 32 bytes
  for (int i = 0; i < 6; i++) host.server_mac[i] = static_cast<std::uint8_t>(0xA0 + i);
  // The explicit 16 matters: the key is 8 characters followed by 8 NULs, and a string copy or
  // compare would stop after the eighth.
  std::memcpy(host.rp_regist_key, "0badcafe\0\0\0\0\0\0\0\0", 16);
  for (int i = 0; i < 16; i++) host.rp_key[i] = static_cast<std::uint8_t>(i);
  rovend_regist_event_t ok{ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS, &host};
  // Only a success carries a host. For the other two outcomes the pointer is null, so the callback
  // may not read it before checking the type.
  rovend_regist_event_t failed{ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED, nullptr};
  rovend_regist_event_t canceled{ROVEND_REGIST_EVENT_TYPE_FINISHED_CANCELED, nullptr};
  ps_shim_on_regist(&ok, &rec);
  ps_shim_on_regist(&failed, &rec);
  ps_shim_on_regist(&canceled, &rec);

  ASSERT_EQ(got.size(), 3u);
  const auto& s = std::get<ps::lib::RegistSuccess>(got[0]);
  // The last of the 32 bytes is never taken as text, so a name that fills the field without a NUL
  // comes out as 31 characters instead of running on into the next field.
  EXPECT_EQ(s.nickname, std::string(31, 'N'));
  EXPECT_EQ(s.mac, (std::array<std::uint8_t, 6>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  EXPECT_EQ(std::memcmp(s.regist_key.data(), "0badcafe\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(s.rp_key[15], 15);
  EXPECT_TRUE(std::holds_alternative<ps::lib::RegistFailed>(got[1]));
  EXPECT_TRUE(std::holds_alternative<ps::lib::RegistCanceled>(got[2]));
}

TEST(Ps5Bindings, LibraryTextsAreUtf8) {
  EXPECT_EQ(ps::lib::from_library(nullptr), "");
  EXPECT_EQ(ps::lib::from_library("PS5-\xd8\xa7"), "PS5-\xd8\xa7");
  // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD, while its
  // neighbours stay. The letter after the escape must not be a hex digit, or the compiler would
  // read it as part of the escape.
  EXPECT_EQ(ps::lib::from_library("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_EQ(ps::lib::error_text(6), "Network error");
  EXPECT_EQ(ps::lib::error_text(999), "Unknown");
}

TEST(Ps5Bindings, SessionConnectRecordHoldsTheFixedValues) {
  const std::uint8_t key[16] = {'a', 'b'};
  const std::uint8_t morning[16] = {7};
  for (std::uint8_t codec : {0, 1, 2}) {
    ps_shim_video_profile p{1920, 1080, 60, 15000, codec};
    // The record is not initialised here, so each field checked below has to be written by the
    // fill function itself.
    rovend_connect_info_t i;
    ps_shim_connect_info_fill(&i, "10.0.0.9", key, morning, &p);
    EXPECT_TRUE(i.ps5);
    EXPECT_STREQ(i.host, "10.0.0.9");
    EXPECT_EQ(std::memcmp(i.regist_key, key, 16), 0);
    EXPECT_EQ(i.morning[0], 7);
    EXPECT_EQ(i.video_profile.width, 1920u);
    EXPECT_EQ(i.video_profile.height, 1080u);
    EXPECT_EQ(i.video_profile.max_fps, 60u);
    EXPECT_EQ(i.video_profile.bitrate, 15000u);
    // Only codec 1 selects H265; 0 and 2 both end up as H264.
    EXPECT_EQ(i.video_profile.codec, codec == 1 ? ROVEND_CODEC_H265 : ROVEND_CODEC_H264);
    EXPECT_TRUE(i.video_profile_auto_downgrade);
    EXPECT_FALSE(i.enable_keyboard);
    EXPECT_FALSE(i.enable_dualsense);
    EXPECT_EQ(i.audio_video_disabled, 0u);
    EXPECT_FALSE(i.auto_regist);
    EXPECT_EQ(i.holepunch_session, nullptr);
    EXPECT_EQ(std::memcmp(i.psn_account_id, "\0\0\0\0\0\0\0\0", 8), 0);
    EXPECT_DOUBLE_EQ(i.packet_loss_max, 0.05);
    EXPECT_TRUE(i.enable_idr_on_fec_failure);
  }
}

// The targets are each interface's broadcast address plus the extras, sorted and without
// duplicates. Loopback and link-local interfaces add nothing, even when they report a broadcast
// address.
TEST(Ps5Bindings, BroadcastsFromTheInterfaces) {
  using I = ps::lib::Interface;
  struct Case {
    const char* what;
    std::vector<I> interfaces;
    std::vector<std::uint32_t> extra;
    std::vector<std::uint32_t> targets;
  };
  const std::vector<Case> cases = {
      {"none at all", {}, {}, {}},
      {"two on one subnet",
       {{ip("192.168.1.20"), ip("255.255.255.0"), std::nullopt}, {ip("192.168.1.21"), ip("255.255.255.0"), std::nullopt}},
       {},
       {ip("192.168.1.255")}},
      {"loopback and link-local",
       {{ip("127.0.0.1"), ip("255.0.0.0"), ip("127.255.255.255")}, {ip("169.254.3.4"), ip("255.255.0.0"), std::nullopt}},
       {},
       {}},
      {"the reported broadcast wins, extras sorted in",
       {{ip("10.1.2.3"), ip("255.255.0.0"), ip("10.1.255.254")}, {ip("172.16.0.5"), ip("255.255.255.0"), std::nullopt}},
       {ip("172.16.0.9"), ip("10.1.255.254"), ip("10.0.0.1")},
       {ip("10.0.0.1"), ip("10.1.255.254"), ip("172.16.0.9"), ip("172.16.0.255")}},
  };
  for (const Case& c : cases) {
    // Stands in for the system's interface list, so the result does not depend on the machine the
    // test runs on.
    auto source = [&] { return c.interfaces; };
    EXPECT_EQ(ps::lib::search_targets(c.extra, source), c.targets) << c.what;
  }
}

TEST(Ps5Bindings, SearchOptions) {
  ps_shim_discovery_setup s;
  // Only its address matters: it must come back unchanged as cb_user.
  int user = 0;
  ASSERT_EQ(ps_shim_discovery_setup_fill(&s, nullptr, 0, &user), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(s.options.hosts_max, 8u);
  EXPECT_EQ(s.options.host_drop_pings, 3u);
  EXPECT_EQ(s.options.ping_ms, 500u);
  EXPECT_EQ(s.options.ping_initial_ms, 500u);
  EXPECT_EQ(s.options.send_addr_size, sizeof(sockaddr_in));
  const auto* send = reinterpret_cast<const sockaddr_in*>(s.options.send_addr);
  EXPECT_EQ(send->sin_family, AF_INET);
  EXPECT_EQ(ntohs(send->sin_port), 987);
  EXPECT_EQ(send->sin_addr.s_addr, htonl(INADDR_BROADCAST));
  EXPECT_EQ(s.options.broadcast_addrs, nullptr);  // no additional-address block
  EXPECT_EQ(s.options.broadcast_num, 0u);
  EXPECT_EQ(s.options.send_host, nullptr);
  EXPECT_EQ(s.options.cb, ps_shim_on_hosts);
  EXPECT_EQ(s.options.cb_user, &user);

  const std::uint32_t two[] = {ip("10.1.255.255"), ip("192.168.1.255")};
  ASSERT_EQ(ps_shim_discovery_setup_fill(&s, two, 2, &user), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(s.options.broadcast_num, 2u);
  for (int i = 0; i < 2; i++) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&s.options.broadcast_addrs[i]);
    EXPECT_EQ(a->sin_family, AF_INET);
    // The port is set in send_addr alone; the additional addresses carry 0.
    EXPECT_EQ(a->sin_port, 0);
    // The fill function takes addresses in host order and stores them in network order.
    EXPECT_EQ(a->sin_addr.s_addr, htonl(two[i]));
  }
  // The block for the additional addresses belongs to the caller, who frees it once the options
  // are no longer read.
  free(s.extra);
}

// Runs fn in a child process (the library's start is once per process).
int in_child(const std::function<int()>& fn) {
  const pid_t pid = fork();
  // _exit ends the child without static destructors or exit handlers, so it never goes on with the
  // parent's test run. Failed expectations inside the child would not reach the parent either, so
  // fn reports through its exit code, which has 8 bits.
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 100. The callers expect 0, so a crash counts as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The child inherits the parent's state, so this test and the next need a parent in which the
// library has not started yet. The Ps5BindingsLive fixture starts it in the parent and therefore
// has to run after them.
TEST(Ps5Bindings, FailedStartAnswersEveryLaterCall) {
  const int r = in_child([] {
    int starts = 0;
    if (!ps::lib::replace_start([&]() -> base::Status {
          starts++;
          return base::Error(ps::lib::error_text(6));
        }))
      return 10;
    // One bit per check, so the exit code names each one that failed: 18 is 2 + 16, the wake-up
    // and the session. All bits together give 127, which still fits an exit code.
    int bad = 0;
    for (int i = 0; i < 2; i++) {
      auto st = ps::lib::ensure_init();
      if (st || st.error().text() != "Network error") bad |= 1;
    }
    auto w = ps::lib::wakeup("127.0.0.1", 1);
    if (w || w.error().text() != "Network error") bad |= 2;
    // The null handlers are never needed here, since the stored start error comes back instead of
    // a running search.
    auto d = ps::lib::start_discovery({}, nullptr, nullptr);
    if (d || d.error().text() != "Network error") bad |= 4;
    auto r = ps::lib::start_regist("127.0.0.1", {}, 12345678, nullptr, nullptr);
    if (r || r.error().text() != "Network error") bad |= 8;
    auto s = ps::lib::start_session("127.0.0.1", {}, {}, {}, nullptr);
    if (s || s.error().text() != "Network error") bad |= 16;
    // Two ensure_init calls and four operations have asked for the library by now, and the start
    // function must still have run just once.
    if (starts != 1) bad |= 32;
    if (ps::lib::replace_start([] { return base::Status(); })) bad |= 64;  // too late once it ran
    return bad;
  });
  EXPECT_EQ(r, 0);
}

TEST(Ps5Bindings, MissingKeyFileAnswersEveryCall) {
  const int r = in_child([] {
    // Done in the child, so the parent keeps its environment.
    unsetenv("ROVEND_KEYS_FILE");
    auto st = ps::lib::ensure_init();
    if (st) return 1;
    auto w = ps::lib::wakeup("127.0.0.1", 1);
    // Exit code 1 means the start succeeded without the variable; 2 means that the wake-up's text
    // differs from the start's or that the text does not name the variable.
    return !w && w.error().text() == st.error().text() &&
                   st.error().text().find("ROVEND_KEYS_FILE") != std::string::npos
               ? 0
               : 2;
  });
  EXPECT_EQ(r, 0);
}

class Ps5BindingsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before ensure_init, because the first start decides for the whole process; later
    // set-ups only get its stored answer.
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    ASSERT_TRUE(ps::lib::ensure_init());
  }
  // The tests shorten timeouts in the library's global configuration, and without the reset these
  // would carry over to the next test.
  void TearDown() override { rovend_net_config_reset(); }
};

TEST_F(Ps5BindingsLive, HostWithNulStartsNothing) {
  const std::string host("127.0.0.1\0.evil", 15);
  auto w = ps::lib::wakeup(host, 1);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "bad address");
  bool called = false;
  auto r = ps::lib::start_regist(host, {}, 12345678, [&](ps::lib::RegistResult) { called = true; },
                                 [&](std::uint32_t, std::string_view) { called = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "bad address");
  auto s = ps::lib::start_session(host, {}, {}, {}, std::make_unique<Recorder>());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "bad address");
  // Checked after all three calls, so it also covers a callback that would come from a
  // registration started in spite of the error.
  EXPECT_FALSE(called);
}

// A registration released at once, again and again, while its thread logs and reports: no callback may reach the
// handlers after the release (they are freed right after it; the sanitizers see any late call).
TEST_F(Ps5BindingsLive, ReleasedRegistrationsCallNobody) {
  // A short timeout brings the thread's own report close to the moment of release.
  rovend_net_config()->regist_timeout_ms = 50;
  for (int i = 0; i < 30; i++) {
    // Both values are shared with the callbacks by copy, so a callback that comes too late still
    // finds valid memory and is counted.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto late = std::make_shared<std::atomic<int>>(0);
    auto check = [alive, late] {
      if (!*alive) (*late)++;
    };
    auto r = ps::lib::start_regist("127.108.1.1", {}, 12345678, [check](ps::lib::RegistResult) { check(); },
                                   [check](std::uint32_t, std::string_view) { check(); });
    ASSERT_TRUE(r);
    // Even rounds release at once, odd ones after 0 to 4 ms (round 7 waits 2 ms), so the release
    // meets the thread at different points of its work.
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
    // Callbacks may still run while release() is working, as the flag turns false only after it
    // has returned. What the test demands is that release() waits for a running callback and lets
    // no new one in.
    r->release();
    *alive = false;
    EXPECT_EQ(*late, 0);
  }
}

// Sessions towards a console that isn't there, released while their thread connects and reports its quit.
struct Watched final : ps::lib::SessionHandler {
  std::shared_ptr<std::atomic<bool>> alive;
  std::shared_ptr<std::atomic<int>> late;
  std::shared_ptr<std::atomic<int>> quits;
  // Called first in each callback, so a late call of whatever kind is counted.
  void check() {
    if (!*alive) (*late)++;
  }
  void event(const ps::lib::Event& e) override {
    check();
    if (std::holds_alternative<ps::lib::Quit>(e)) (*quits)++;
  }
  bool video(std::span<const std::uint8_t>, std::int32_t) override {
    check();
    return true;
  }
  void audio_format(std::uint32_t, std::uint32_t) override { check(); }
  void audio_frame(std::span<const std::uint8_t>) override { check(); }
  void log(std::uint32_t, std::string_view) override { check(); }
};

TEST_F(Ps5BindingsLive, ReleasedSessionsCallNobody) {
  rovend_net_config()->session_timeout_ms = 200;
  auto quits = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 12; i++) {
    auto h = std::make_unique<Watched>();
    h->alive = std::make_shared<std::atomic<bool>>(true);
    h->late = std::make_shared<std::atomic<int>>(0);
    h->quits = quits;
    // The handler moves into the session below, so the test takes its own references first and
    // does not touch h again.
    auto alive = h->alive;
    auto late = h->late;
    std::array<std::uint8_t, 16> key{};
    auto s = ps::lib::start_session("127.108.1.2", key, key, {1280, 720, 30, 10000, 0}, std::move(h));
    ASSERT_TRUE(s) << s.error().text();
    // These calls come while the session's thread is still trying to connect, so they run beside
    // it and must cope with a stream that is not up.
    s->set_controller(0x0001, 10, 20, 1, -1, 2, -2);
    s->request_idr();
    s->set_login_pin("1234");
    // Rounds 0, 3, 6 and 9 release at once, the others after as many milliseconds as their number.
    // The longest wait is 11 ms, far below the 200 ms timeout.
    if (i % 3) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    s->release();
    *alive = false;
    EXPECT_EQ(*late, 0);
  }
  EXPECT_EQ(*quits, 12);  // each session ended with its one quit event, before its release returned
}

// The home network of a namespace: a veth pair with 10.77.1.1/24 (broadcast 10.77.1.255) and the default route.
bool home_network() {
  return std::system("ip link add va type veth peer name vb && ip addr add 10.77.1.1/24 brd + dev va && "
                     "ip link set va up && ip link set vb up && ip route add default dev va") == 0;
}

TEST(Ps5BindingsNetns, SearchPingsEvery500msAndDropsAfterThreeMisses) {
  const int r = rovend_test::run_in_netns([] {
    if (!home_network()) return 20;
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    // Opened before the search starts, so the first ping already finds a listener and the count of
    // received packets is complete.
    rovend_test::FakeDiscoveryConsole console("0.0.0.0", 9302);
    if (!console.ok()) return 21;
    console.set_answer(rovend_test::FakeDiscoveryConsole::answer(200, "A1", "00030010", "09000000"));
    // Guards first and reports, which the search's callback fills while the test reads them.
    std::mutex m;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> reports;
    std::vector<ps::lib::Host> first;
    auto d = ps::lib::start_discovery(
        {},
        [&](std::vector<ps::lib::Host> hosts) {
          std::lock_guard<std::mutex> g(m);
          // Empty reports leave first empty, so it ends up holding the first list that names a
          // host.
          if (first.empty()) first = hosts;
          reports.emplace_back(std::chrono::steady_clock::now(), hosts.size());
        },
        [](std::uint32_t, std::string_view) {});
    if (!d) return 22;
    const auto start = std::chrono::steady_clock::now();
    // Each ping reaches the console twice: on 255.255.255.255 and on the network's own broadcast address.
    if (!console.wait_received(1, 3000)) return 23;
    const auto first_ping = std::chrono::steady_clock::now() - start;
    // The seventh ping: six intervals, over which the stalls of a loaded machine are small beside the 3 s they take
    // and a pace of 1 s (6 s) or 250 ms (1.5 s) still stands out.
    if (!console.wait_received(13, 10000)) return 24;
    // Two copies arrive per ping, so six pings make 12 and the 13th packet belongs to the seventh.
    // Six intervals of 500 ms are 3 s, which the check below accepts from 2.7 to 4.5 s.
    const auto last = std::chrono::steady_clock::now() - start;
    console.set_answer("");
    const auto dropped_yet = [&] {
      std::lock_guard<std::mutex> g(m);
      return !reports.empty() && reports.back().second == 0;
    };
    // Its result is not used: if the host is never dropped, the last report is not empty and bit 4
    // is set below.
    test_support::eventually(dropped_yet, 10s, 10ms);
    // Released before the mutex is taken, because release() waits for a running callback and that
    // callback needs the same mutex; the other order could deadlock.
    d->release();
    std::lock_guard<std::mutex> g(m);
    int bad = 0;
    // the first ping after 0.5 s, then one every 0.5 s: the pace from the pings' spacing, which a loaded machine
    // delays less than their start
    if (first_ping < 400ms || first_ping > 2000ms) bad |= 1;
    if (last - first_ping < 2700ms || last - first_ping > 4500ms) bad |= 16;
    // The size is tested first, so first[0] is read only when there is exactly one host.
    if (first.size() != 1 || first[0].name != "Fake-A1" || first[0].address != "10.77.1.1" || !first[0].is_ps5 ||
        !first[0].ready || first[0].standby)
      bad |= 2;
    if (reports.empty() || reports.back().second != 0) bad |= 4;  // dropped at last
    if (!reports.empty()) {
      // The seventh ping may still have been answered, so three misses take at least three more
      // intervals, 1.5 s. The check allows 100 ms less for jitter.
      const auto dropped = reports.back().first - start;
      if (dropped < last + 1400ms) bad |= 8;  // not before three pings went unanswered
    }
    return bad;
  });
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

TEST(Ps5BindingsNetns, ReleasedSearchesCallNobody) {
  const int r = rovend_test::run_in_netns([] {
    if (!home_network()) return 20;
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    rovend_test::FakeDiscoveryConsole console("0.0.0.0", 9302);
    console.set_answer(rovend_test::FakeDiscoveryConsole::answer(620, "B2", "00030010", "09000000"));
    int late_total = 0;
    for (int i = 0; i < 4; i++) {
      auto alive = std::make_shared<std::atomic<bool>>(true);
      auto late = std::make_shared<std::atomic<int>>(0);
      auto d = ps::lib::start_discovery(
          {ip("127.0.0.1")}, [alive, late](std::vector<ps::lib::Host>) { if (!*alive) (*late)++; },
          [alive, late](std::uint32_t, std::string_view) { if (!*alive) (*late)++; });
      if (!d) return 21;
      // The four rounds wait 480, 490, 500 and 510 ms, on both sides of the first ping at about
      // 500 ms, so a release can fall together with the ping or its answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(480 + 10 * i));  // around the first ping
      d->release();
      *alive = false;
      late_total += *late;
    }
    return late_total == 0 ? 0 : 22;
  });
  // A result of -1 means that no namespace could be set up, so the test is skipped instead of
  // failed.
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

}  // namespace
