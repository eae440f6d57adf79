// The program's holepunch binding in the internet-play network of namespaces: the stream session's internet set-up
// (UPnP, session creation, the ctrl offer, the start and the ctrl punch) over the library's real holepunch against the
// fake services and the console behind router B, the data punch through the same calls, and a cancel from the GUI
// thread (the test's own) during each of the set-up's waits.
#include "punch_fixture.h"
#include "rovend/holepunch_binding.h"
#include "streamsession/psnconnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace remote_test;

constexpr char kSessions[] = "/api/sessionManager/v1/remotePlaySessions";

// The console on its fixed ctrl and data ports, offering these candidates; silent: it neither probes nor answers.
ConsolePunchOptions ConsoleOffering(std::vector<psn_fake::PunchCandidate> offer, bool silent = false) {
  ConsolePunchOptions o;
  o.ports = {9303, 9304};
  o.offer = std::move(offer);
  o.send_requests = o.answer_requests = !silent;
  return o;
}

class ProgramHolepunch : public RigTest {
 protected:
  void TearDown() override {
    if (worker_.joinable()) {  // a case that failed before its cancel
      psn_->Cancel(true);
      worker_.join();
    }
    if (rig_) home([&] { psn_.reset(); });
    RigTest::TearDown();
  }

  // The set-up as the stream session makes it, on the calls the program binds, with the library's waits shortened
  // (waits a case holds on are made long enough never to end by themselves).
  void make_connection(const std::function<void(rovend_holepunch_session_t*)>& tune = {}) {
    BindProgramHolepunch();
    ASSERT_EQ(GetHolepunchCalls(), LibraryHolepunchCalls());
    home([&] {
      psn_ = std::make_unique<PsnConnection>(GetHolepunchCalls(), &log_.log, false, 40, 120);
      ASSERT_EQ(psn_->Initiate(kToken), ROVEND_ERR_SUCCESS);
    });
    auto* s = session();
    quick_timings(s);
    s->timings.session_message_wait_ms = 30000;  // the console's messages come through two routers and the relay
    s->timings.answer_wait_ms = 300;
    s->timings.upnp_ssdp_ms = 300;  // the rig's router A has no gateway by default
    // The requests and the channel's keep-alive are answered by the rig's stand-ins, which share a loaded machine with
    // the set-up: no case here holds on either, so their limits are made long enough never to end one.
    s->timings.http_timeout_ms = 60000;
    s->timings.pong_timeout_ms = 60000;
    if (tune) tune(s);
  }
  rovend_holepunch_session_t* session() const { return static_cast<rovend_holepunch_session_t*>(psn_->Session()); }

  // Runs the set-up on a worker thread of the home namespace, as the back-end's worker runs it.
  void connect_in_background(bool ps5 = true) {
    home([&] {
      worker_ = std::thread([this, ps5] { result_ = psn_->Connect(QString::fromStdString(peer_->duid_hex()), ps5); });
    });
  }
  // The console's punching side sends its OFFER as soon as it starts, so it starts once the console has joined.
  void start_console_once_joined(const ConsolePunchOptions& options) {
    ASSERT_TRUE(eventually([&] { return log_.has(">> Started session"); }, std::chrono::seconds(60))) << log_.text();
    start_console(options);
  }

  std::unique_ptr<PsnConnection> psn_;
  std::thread worker_;
  RovendErrorCode result_ = ROVEND_ERR_UNKNOWN;
};

TEST_F(ProgramHolepunch, TheSetUpReachesAPunchedCtrlSocketThenTheDataPunchFollows) {
  make_rig({});
  if (!rig_) return;
  make_connection();
  connect_in_background();
  start_console_once_joined(ConsoleOffering({{"STATIC", Rig::kRouterBWan, 0}, {"LOCAL", Rig::kConsole, 0}}));
  worker_.join();
  ASSERT_EQ(result_, ROVEND_ERR_SUCCESS) << log_.text();
  for (const char* line : {">> Created session", ">> Created offer msg for ctrl connection", ">> Started session",
                           ">> Punched hole for control connection!"})
    EXPECT_TRUE(log_.has(line)) << line;
  EXPECT_EQ(peer_of(session()->ctrl_sock), std::string(Rig::kRouterBWan) + ":9303");
  EXPECT_EQ(rovend_get_ps_ctrl_port(session()), 9303);
  EXPECT_EQ(session()->console_type, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5);
  EXPECT_EQ(session()->guessed_ports, 40) << "the session's guessing counts reach the library";
  EXPECT_EQ(session()->probing_sockets, 120);

  // the data punch through the same calls, as the library session asks for it once the ctrl connection stands
  HolepunchCalls* calls = GetHolepunchCalls();
  RovendErrorCode offer = ROVEND_ERR_UNKNOWN, punch = ROVEND_ERR_UNKNOWN;
  home([&] {
    offer = calls->CreateOffer(psn_->Session(), HolepunchPortType::Data);
    if (offer == ROVEND_ERR_SUCCESS) punch = calls->PunchHole(psn_->Session(), HolepunchPortType::Data);
  });
  ASSERT_EQ(offer, ROVEND_ERR_SUCCESS) << log_.text();
  ASSERT_EQ(punch, ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(peer_of(session()->data_sock), std::string(Rig::kRouterBWan) + ":9304");
  EXPECT_TRUE(state_of(session()) & ROVEND_HOLEPUNCH_STATE_DATA_ESTABLISHED);

  // the ctrl socket taken by its user is its user's to close; the session closes the data socket nobody took
  rovend_socket_t* ctrl = rovend_get_holepunch_sock(session(), ROVEND_HOLEPUNCH_PORT_TYPE_CTRL);
  ASSERT_NE(ctrl, nullptr);
  ASSERT_GE(*ctrl, 0);
  EXPECT_EQ(peer_of(*ctrl), std::string(Rig::kRouterBWan) + ":9303");
  close(*ctrl);
  *ctrl = -1;
}

TEST_F(ProgramHolepunch, APs4RowWakesTheAccountsMainConsoleAndPunchesToIt) {
  make_rig({});
  if (!rig_) return;
  make_connection();
  connect_in_background(false);
  start_console_once_joined(ConsoleOffering({{"STATIC", Rig::kRouterBWan, 0}}));
  worker_.join();
  ASSERT_EQ(result_, ROVEND_ERR_SUCCESS) << log_.text();
  EXPECT_EQ(session()->console_type, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4);
  EXPECT_TRUE(peer_->requests_to("POST", "/api/cloudAssistedNavigation/v2/users/me/commands").empty())
      << "a PS4 is not started by the PS5 command";
  size_t wake_ups = 0;
  for (const test_support::Recorded& r : peer_->requests())
    if (r.method == "POST" && r.path.ends_with("/remoteConsole/wakeUp")) wake_ups++;
  EXPECT_EQ(wake_ups, 1u);
  EXPECT_FALSE(log_.has("Duid: ")) << "only a PS5's device id is logged";
  EXPECT_EQ(peer_of(session()->ctrl_sock), std::string(Rig::kRouterBWan) + ":9303");
}

// Router B forwards the console's ports, so the client's probes reach a console that never sent any.
psn_fake::RigOptions ForwardingConsole() {
  psn_fake::RigOptions o;
  o.console_forward = true;
  return o;
}

TEST_F(ProgramHolepunch, AGuiThreadCancelDuringEachWaitEndsTheSetUpWithCanceled) {
  struct Case {
    const char* wait;
    psn_fake::RigOptions rig;
    // made before the set-up starts: what holds the set-up in its wait
    std::function<void(rovend_holepunch_session_t*)> hold;
    // true once the set-up waits there
    std::function<bool()> waiting;
    // the console's punching side, when it takes part
    std::optional<ConsolePunchOptions> console;
    const char* client_line;
    const char* library_line;
  };
  const Case cases[] = {
      {"the gateway search",
       {},
       [](rovend_holepunch_session_t* s) {
         s->timings.upnp_ssdp_ms = 8000;
         s->timings.upnp_wait_ms = 60000;
       },
       [this] {
         rovend_mutex_lock(&session()->state_mutex);
         bool running = session()->upnp_running;
         rovend_mutex_unlock(&session()->state_mutex);
         return running;
       },
       {},
       // the search itself runs to its end whatever was found; the creation after it sees the cancel
       "!! Failed to create session",
       "rovend_holepunch_session_create: canceled"},
      {"the session's creation",
       {},
       [this](rovend_holepunch_session_t* s) {
         s->timings.join_wait_ms = 60000;
         // the session manager answers, but no creation notification ever follows
         peer_->override_reply([](const test_support::Recorded& r) -> std::optional<test_support::Reply> {
           if (r.method != "POST" || r.path != kSessions) return std::nullopt;
           return test_support::Reply{
               .headers = {{"Content-Type", "application/json"}},
               .body = R"({"remotePlaySessions":[{"sessionId":"5e55a0b1-7c2d-4e3f-9a10-0123456789ab",)"
                       R"("members":[{"accountId":"4611686018427387904"}]}]})"};
         });
       },
       [this] { return !peer_->requests_to("POST", kSessions).empty(); },
       {},
       "!! Failed to create session",
       "rovend_holepunch_session_create: canceled"},
      {"the console's joining",
       {},
       [this](rovend_holepunch_session_t* s) {
         s->timings.join_wait_ms = 60000;
         peer_->configure([](psn_fake::ConsolePeerOptions& o) { o.join = false; });
       },
       [this] { return !peer_->requests_to("POST", "/api/cloudAssistedNavigation/v2/users/me/commands").empty(); },
       {},
       "!! Failed to start session",
       "rovend_holepunch_session_start: canceled"},
      {"the console's offer",
       {},
       [](rovend_holepunch_session_t* s) { s->timings.session_message_wait_ms = 60000; },
       [this] { return log_.has(">> Started session"); },
       {},
       "!! Failed to punch hole for control connection.",
       "rovend_holepunch_session_punch_holes: canceled"},
      {"the candidate checks", ForwardingConsole(),
       [](rovend_holepunch_session_t* s) {
         s->timings.punch_round_ms = 3000;  // 20 resends: a minute before the checks give up by themselves
       },
       [this] { return console_ && console_->requests_received() > 0; },
       ConsoleOffering({{"STATIC", Rig::kRouterBWan, 0}}, true), "!! Failed to punch hole for control connection.",
       "check_candidates: canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    make_rig(c.rig);
    if (!rig_) return;
    make_connection([&](rovend_holepunch_session_t* s) { c.hold(s); });
    connect_in_background();
    if (c.console) start_console_once_joined(*c.console);
    ASSERT_TRUE(eventually([&] { return c.waiting(); }, std::chrono::seconds(60))) << log_.text();
    psn_->Cancel(false);
    worker_.join();
    EXPECT_EQ(result_, ROVEND_ERR_CANCELED) << log_.text();
    EXPECT_TRUE(log_.has(c.client_line)) << log_.text();
    EXPECT_TRUE(log_.has(c.library_line)) << log_.text();
    TearDown();
    rig_.reset();
    log_.clear();
  }
}

}  // namespace
