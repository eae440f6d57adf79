// "xbox:" from end to end: the source thread as the program binds it, against headless Chromium playing the console.
// The texts walk to "Playing on Box (1 controller(s))", the canvas colour reaches the main capture slot, a button on a
// virtual controller reaches the page and the page's vibration reaches the controller; with the controller gone, Home
// at the scripted title service pauses the stream and a game resumes it. Skipped without root, the ip tool, node or
// Chromium.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "console_page.h"
#include "xbox/play/xbox_play.h"
#include "sdl_support/virtual_controller.h"
#include "support/fake_services.h"
#include "support/fake_sink.h"
#include "support/files.h"
#include "support/netns.h"
#include "xbox/transport/input.h"
#include "xbox/webrtc/gst_peer.h"
#include "xbox/xbox_native/presence.h"
#include "xbox/xbox_native/source.h"
#include "xbox/xbox_native/state.h"

namespace {

using namespace std::chrono_literals;
using test_support::Recorded;
using test_support::Reply;
using console_test::from_hex;

const std::string kSession = "/rA/v5/sessions/home/S1";
const std::string kHome = "Xbox.Dashboard_8wekyb3d8bbwe!Xbox.Dashboard.Application";

class XboxSourceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/chromium") || !std::filesystem::exists("/usr/bin/node"))
      GTEST_SKIP() << "Chromium and node are needed";
    std::string why;
    pair = test_support::NetnsPair::make("qvs", {"10.0.11.7", "10.0.11.20"}, why);
    if (!pair) GTEST_SKIP() << why;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    page = std::make_unique<console_test::ConsolePage>(pair->second(), QV_CONSOLE_PAGE);
    ASSERT_TRUE(page->ok());
    relay = std::make_unique<console_test::ConsoleRelay>(*page, kSession);
    ASSERT_TRUE(test_support::in_netns(pair->first(), [&] { fake = std::make_unique<test_support::FakeXbox>(); }));
    // The stream's and the presence thread's requests overlap: each connection is served on its own, so a slow
    // handshake of one (a starved thread of a busy machine) does not hold the other past its connect time-out.
    fake->server().serve_side_by_side();
    ctx = fake->context();
    ctx->services.access_key = "KEY-E2E";
    fake->script_session_start(60);
    fake->script("DELETE " + kSession, {{.status = 200}});
    fake->script("POST " + kSession + "/keepalive", {{.status = 200}});
    fake->answer_with([this](const Recorded& r) -> std::optional<Reply> {
      if (r.method == "GET" && r.path == "/control/consoles/F1") {
        std::lock_guard g(focus_mu);
        return Reply{.status = 200, .body = R"({"focusAppAumid":")" + focus + R"("})"};
      }
      return relay->relay(r);
    });
    xbox = std::make_shared<xbox_native::XboxState>();
    xbox_native::XboxPorts ports;
    ports.emit = [](const json::Value&) {};
    ports.open = [](const std::string&) { return base::Status(); };
    ports.log_line = [](std::string_view) {};
    ports.poll_ended = [](std::uint64_t) {};
    xbox->init(test_support::appdata_dir("xbox_e2e"), std::move(ports), ctx);
    xbox->complete(xbox->next_sign_in(),
                   xbox::auth::XboxAuth::from_refresh_token(ctx, test_support::kRefreshMarker, nullptr),
                   test_support::kRefreshMarker, "Tag");
    xbox->choose_console({"F1", "Box", "XboxSeriesX"});
  }
  void TearDown() override {
    pad.reset();
    stop->store(true);
    if (source.joinable()) source.join();
    // The source's runs dropped their presence handles; each thread ends once its request in flight gave up.
    std::vector<std::thread> threads;
    {
      std::lock_guard g(presence_mu);
      threads.swap(presence_threads);
    }
    for (std::thread& t : threads) t.join();
    fake.reset();
    relay.reset();
    page.reset();
    pair.reset();
  }
  void set_focus(std::string f) {
    std::lock_guard g(focus_mu);
    focus = std::move(f);
  }
  std::string status() { return capture->status.get(); }
  bool status_becomes(const std::string& text, std::chrono::seconds limit = 60s) {
    return test_support::eventually([&] { return status() == text; }, limit);
  }
  std::vector<std::vector<std::uint8_t>> gamepad_tails() {
    std::vector<std::vector<std::uint8_t>> out;
    const json::Value s = page->call("state");
    const json::Value* rec = s.find("received");
    const json::Value* input = rec != nullptr ? rec->find("input") : nullptr;
    if (input == nullptr || !input->is_array()) return out;
    for (const json::Value& m : input->arr()) {
      const auto bytes = from_hex(m.find("bytes")->str());
      if (bytes.size() > 14 && bytes[0] == 2) out.emplace_back(bytes.begin() + 14, bytes.end());
    }
    return out;
  }

  std::unique_ptr<test_support::NetnsPair> pair;
  std::unique_ptr<console_test::ConsolePage> page;
  std::unique_ptr<console_test::ConsoleRelay> relay;
  std::unique_ptr<test_support::FakeXbox> fake;
  std::shared_ptr<xbox::Context> ctx;
  std::mutex focus_mu;
  std::string focus = "Game_1!App";
  std::shared_ptr<xbox_native::XboxState> xbox;
  std::shared_ptr<capture::CaptureState> capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::thread source;
  std::unique_ptr<sdl_test::VirtualController> pad;
  // The presence threads of the source's runs. The program detaches them and they end with it; a test program that
  // ended while one was still inside an HTTPS request would tear OpenSSL down under it (a crash, or the thread's
  // TLS state reported as leaked), so here they are started joinable and joined in TearDown.
  std::mutex presence_mu;
  std::vector<std::thread> presence_threads;
  xbox_native::SourcePorts source_ports(xbox::play::SessionRun session) {
    return {.session = std::move(session),
            .spawn_presence = [this](std::shared_ptr<xbox::auth::XboxAuth> api, std::string id) {
              return xbox_native::spawn_presence(std::move(api), std::move(id),
                                                 {.spawn = [this](std::function<void()> body) {
                                                   std::lock_guard g(presence_mu);
                                                   try {
                                                     presence_threads.emplace_back(std::move(body));
                                                   } catch (const std::system_error&) {
                                                     return false;
                                                   }
                                                   return true;
                                                 }});
            }};
  }
};

TEST_F(XboxSourceEndToEnd, PlaysTheConsoleIntoTheCaptureSlotsWithAControllerAndPausesForHome) {
  auto session = xbox::play::webrtc_session(std::make_shared<webrtc::GstPeerFactory>());
  ASSERT_TRUE(test_support::in_netns(pair->first(), [&] {
    source = std::thread([this, session] { xbox_native::run_source(capture, stop, xbox, source_ports(session)); });
  }));
  ASSERT_TRUE(status_becomes("Playing on Box (0 controller(s))")) << status();

  // the canvas colour in the main slot
  ASSERT_TRUE(test_support::eventually([&] { return capture::latest_frame(*capture) != nullptr; }, 30s));
  const capture::FramePtr frame = capture::latest_frame(*capture);
  ASSERT_GT(frame->w, 0u);
  const std::size_t at = (std::size_t{frame->h} / 2 * frame->w + frame->w / 2) * 4;
  EXPECT_NEAR(frame->pixels[at], 200, 25);
  EXPECT_NEAR(frame->pixels[at + 1], 40, 25);
  EXPECT_NEAR(frame->pixels[at + 2], 40, 25);

  // a controller: counted, its button reaches the page, the page's vibration reaches it
  ASSERT_TRUE(test_support::eventually([] { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0; }));
  pad = std::make_unique<sdl_test::VirtualController>(0x045e, 0x0b13, "Virtual Pad");
  ASSERT_TRUE(pad->ok()) << SDL_GetError();
  ASSERT_TRUE(status_becomes("Playing on Box (1 controller(s))", 20s)) << status();
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  const auto pressed = xbox::transport::gamepad_report(0, 0, 0, {.buttons = 1 << 4});
  const std::vector<std::uint8_t> tail(pressed.begin() + 14, pressed.end());
  EXPECT_TRUE(test_support::eventually([&] {
    const auto tails = gamepad_tails();
    return std::find(tails.begin(), tails.end(), tail) != tails.end();
  }, 20s)) << "the press at the page";
  page->call("send_input", "8000000064280000f4010000" "00");  // 500 ms, low 100 %, high 40 %
  ASSERT_TRUE(test_support::eventually([&] { return !pad->rumbles.empty(); }, 20s));
  EXPECT_EQ(pad->rumbles.front().low, 65535);
  EXPECT_EQ(pad->rumbles.front().high, 26214);

  // without a controller, Home pauses the stream and a game in front resumes it
  pad->SetButton(SDL_CONTROLLER_BUTTON_A, false);
  pad->Detach();
  ASSERT_TRUE(status_becomes("Playing on Box (0 controller(s))", 20s)) << status();
  set_focus(kHome);
  ASSERT_TRUE(status_becomes("Paused while Box shows Home (so the game keeps HDR and Atmos)", 30s)) << status();
  set_focus("Game_1!App");
  ASSERT_TRUE(status_becomes("Playing on Box (0 controller(s))", 90s)) << status();
  EXPECT_GE(fake->count("POST /rA/v5/sessions/home/play"), 2u) << "a new stream after the pause";
}

}  // namespace
