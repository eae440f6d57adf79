// Many threads on one shared sign-in whose account token is due: one grant between them, every caller gets the
// fresh token, and the rotation listener takes the caller's own lock while the token lock is held.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xbox/auth/token.h"
#include "support/fake_services.h"

namespace {

using test_support::FakeXbox;

TEST(XboxTokenStress, EightThreadsOnADueTokenMakeOneGrant) {
  FakeXbox fake;
  fake.script_chain();
  auto ctx = fake.context();
  std::mutex settings_mu;  // stands for the program's settings lock: taken after the token lock
  std::string saved;
  int listener_calls = 0;
  auto auth = xbox::auth::XboxAuth::from_refresh_token(ctx, test_support::kRefreshMarker,
                                                       [&](const std::string& t) {
                                                         std::lock_guard lock(settings_mu);
                                                         saved = t;
                                                         ++listener_calls;
                                                       });
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int> fresh{0};
  std::atomic<int> chains{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (i % 2 == 0) {
          auto r = xbox::auth::refresh_access_token(*auth);
          if (r.ok() && *r == test_support::kAccessMarker) ++fresh;
        } else {
          auto r = xbox::auth::xbox_live_tokens(*auth, ctx->services.web_api_relying_party);
          if (r.ok() && r->token == test_support::kXstsMarker) ++chains;
        }
        std::lock_guard lock(settings_mu);  // the settings read beside the token work
        (void)saved.size();
      });
    }
  }
  EXPECT_EQ(fresh.load(), kThreads / 2);
  EXPECT_EQ(chains.load(), kThreads / 2);
  EXPECT_EQ(fake.count("POST /account/token"), 1u);
  EXPECT_EQ(fake.count("POST /sts/xsts/authorize"), static_cast<std::size_t>(kThreads / 2));
  std::lock_guard lock(settings_mu);
  EXPECT_EQ(saved, "RT-rotated");
  EXPECT_EQ(listener_calls, 1);
}

}  // namespace
