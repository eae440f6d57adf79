// Refresh-token rotations, saved by the listener while the token lock is held, racing the stream options and the
// console choice: every change is in memory and in xbox.json afterwards. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data_protect/protect.h"
#include "support/fake_services.h"
#include "support/files.h"
#include "support/test_clock.h"
#include "xbox/auth/token.h"
#include "xbox/records/settings.h"
#include "xbox/xbox_native/state.h"

namespace {

TEST(XboxStateRace, RotationsAndOptionsAreAllKept) {
  constexpr int kRotations = 6;
  constexpr int kChanges = 40;
  const auto dir = test_support::appdata_dir("xbox_native_race");
  test_support::FakeXbox fake;
  auto ctx = fake.context(test_support::TestClock::shared(std::make_shared<test_support::TestClock>()));
  std::vector<test_support::Reply> grants;
  for (int i = 1; i <= kRotations; i++) {
    // Due again at once, so every call makes a grant and rotates the token under the lock.
    grants.push_back(
        {.body = R"({"access_token":"AT","refresh_token":"RT-)" + std::to_string(i) + R"(","expires_in":0})"});
  }
  fake.script("POST /account/token", grants);
  test_support::write_file(dir / "xbox.json", R"({"refresh":"RT-0","resolution":720})");

  auto st = std::make_shared<xbox_native::XboxState>();
  xbox_native::XboxPorts ports;
  ports.log_line = [](std::string_view) {};
  st->init(dir, ports, ctx);
  auto api = st->api();
  ASSERT_NE(api, nullptr);

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRotations; i++) EXPECT_TRUE(xbox::auth::refresh_access_token(*api).ok());
  });
  threads.emplace_back([&] {
    for (int i = 0; i <= kChanges; i++) st->set_sound(i % 2 == 0, static_cast<std::uint32_t>(i));
  });
  threads.emplace_back([&] {
    for (int i = 0; i <= kChanges; i++) st->set_controllers(i % 2 == 1);
  });
  threads.emplace_back([&] {
    for (int i = 0; i <= kChanges; i++) st->choose_console({"F" + std::to_string(i), "Den", "X"});
  });
  for (auto& t : threads) t.join();

  const xbox_native::XboxSettings expected{.refresh = "RT-" + std::to_string(kRotations),
                                           .console = xbox_native::Console{"F" + std::to_string(kChanges), "Den", "X"},
                                           .resolution = 720,
                                           .sound_off = false,
                                           .volume = kChanges,
                                           .controllers_off = true};
  EXPECT_EQ(st->settings(), expected);
  auto file =
      xbox_native::read_settings(test_support::read_file(dir / "xbox.json"), data_protect::Vault(dir / "user.key"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, expected);
  EXPECT_EQ(st->live().volume(), static_cast<std::uint32_t>(kChanges));
  EXPECT_TRUE(st->live().sound_on);
  EXPECT_FALSE(st->live().controllers_on);
}

}  // namespace
