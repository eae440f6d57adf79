// The supervisor with the real X11 capture on a private Xvfb: a newly chosen window is picked up at once, and a
// window that closes and comes back is captured again within about a second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/supervisor.h"
#include "capture_x11/wiring.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using x11_test::TestWindow;
using x11_test::wait_until;

struct SupervisorOnX : x11_test::XTest {
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  std::atomic<bool> stop{false};
  std::unique_ptr<capture::Supervisor> sup;
  std::thread thread;

  void start(const std::string& title) {
    settings->update([&](config::Config& c) { c.window_title = title; });
    sup = std::make_unique<capture::Supervisor>(state, settings, capture_windows::x11_supervisor_ports());
    thread = std::thread([this] { sup->run(&stop); });
  }
  void TearDown() override {
    stop.store(true);
    if (thread.joinable()) thread.join();
    sup.reset();
  }
};

TEST_F(SupervisorOnX, ANewlyChosenWindowIsCapturedAtOnce) {
  auto a = TestWindow::open({.title = "Window A", .x = 0, .y = 0});
  auto b = TestWindow::open({.title = "Window B", .x = 700, .y = 0});
  ASSERT_TRUE(a && b);
  start("Window A");
  ASSERT_TRUE(wait_until([&] { return state->game_window.load() == a->id(); }));
  const auto t0 = std::chrono::steady_clock::now();
  settings->update([](config::Config& c) { c.window_title = "Window B"; });
  ASSERT_TRUE(wait_until([&] { return state->game_window.load() == b->id(); }));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  std::printf("new window captured after %lld ms\n", static_cast<long long>(ms.count()));
  // about 60 ms (one 30 ms wait step and a start) on an idle machine; the bound only tells it from waiting for the
  // next one-second pass
  EXPECT_LT(ms, 800ms);
  EXPECT_EQ(state->status.get(), "Capturing \"Window B\"");
}

TEST_F(SupervisorOnX, AWindowThatComesBackIsCapturedAgain) {
  auto game = TestWindow::open({.title = "Returning Game", .seed = 3});
  ASSERT_TRUE(game);
  start("Returning Game");
  ASSERT_TRUE(wait_until([&] { return capture::latest_frame(*state) != nullptr; }));
  game->close();
  // The capture ends with the window; the next pass reports it.
  ASSERT_TRUE(wait_until([&] { return state->status.get().find("Returning Game") != std::string::npos &&
                                      state->status.get().starts_with("Capturing") == false; },
                         2500ms))
      << state->status.get();
  EXPECT_EQ(state->game_window.load(), 0u);
  EXPECT_FALSE(capture::latest_frame(*state));

  game = TestWindow::open({.title = "Returning Game", .seed = 4});
  ASSERT_TRUE(game);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return state->game_window.load() == game->id() && capture::latest_frame(*state); },
                         4000ms));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  std::printf("captured again after %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_LT(ms, 2500ms) << "within about a second (one pass), not two passes and more";
}

}  // namespace
