#include "background/loops.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "support/test_clock.h"

namespace app {
namespace {

using std::chrono::seconds;

// The loops on the test clock: sleeping moves it; `at` runs after each sleep with the new time in seconds, and the
// loop stops at `end_s`.
struct FakeClock {
  FakeClock() {
    test.on_sleep([this] { at(s()); });
    test.stop_when([this] { return s() >= end_s; });
  }
  test_support::TestClock test;
  const test_support::TestClock::Instant start = test.now();
  std::int64_t end_s = 0;
  std::function<void(std::int64_t)> at = [](std::int64_t) {};

  std::int64_t s() const { return std::chrono::duration_cast<seconds>(test.now() - start).count(); }
  LoopClock clock() { return test.clock(); }
};

struct AccountRig {
  FakeClock fake;
  std::atomic<bool> check_now{false};
  std::string key = "k1";
  std::deque<int> answers;  // the statuses the service gives, then 200
  std::vector<std::int64_t> checks;
  std::vector<std::int64_t> dropped;

  void run(std::int64_t until_s) {
    fake.end_s = until_s;
    AccountPorts p;
    p.account_key = [this] { return key; };
    p.check_account = [this](const std::string& k) {
      EXPECT_EQ(k, key);
      checks.push_back(fake.s());
      if (answers.empty()) return 200;
      const int a = answers.front();
      answers.pop_front();
      return a;
    };
    p.forget_invalid_login = [this] { dropped.push_back(fake.s()); };
    account_check_loop(p, check_now, fake.clock());
  }
};

TEST(AccountCheck, NoKeyNeverCallsTheServiceAndKeepsTheFlagClear) {
  AccountRig rig;
  rig.key = "  \t ";
  rig.check_now = true;
  rig.fake.at = [&](std::int64_t s) {
    if (s == 500) rig.check_now = true;
  };
  rig.run(20000);
  EXPECT_TRUE(rig.checks.empty());
  EXPECT_FALSE(rig.check_now);
}

TEST(AccountCheck, ValidKeyChecksAt60sThenEvery10800sAndAskedChecksWithin10s) {
  AccountRig rig;
  std::int64_t asked_at = -1;
  rig.fake.at = [&](std::int64_t s) {
    if (asked_at < 0 && s >= 5003) rig.check_now = true, asked_at = s;
  };
  rig.run(60 + 3 * 10800 + 5);
  // 60, then 10800 s after each check's end; the asked check (at 5003) comes within 10 s and starts a new period.
  ASSERT_GE(rig.checks.size(), 3u);
  EXPECT_EQ(rig.checks[0], 60);
  EXPECT_GE(rig.checks[1], asked_at);
  EXPECT_LE(rig.checks[1], asked_at + 10);
  EXPECT_GE(rig.checks[2] - rig.checks[1], 10800);
  EXPECT_LE(rig.checks[2] - rig.checks[1], 10800 + 10);
  EXPECT_TRUE(rig.dropped.empty());
}

TEST(AccountCheck, Two403s60sApartDropTheSignIn) {
  AccountRig rig;
  rig.answers = {403, 403};
  rig.run(200);
  EXPECT_EQ(rig.checks, (std::vector<std::int64_t>{60, 120}));
  EXPECT_EQ(rig.dropped, (std::vector<std::int64_t>{120}));
}

TEST(AccountCheck, KeyChangedBetweenThe403sIsKept) {
  AccountRig rig;
  rig.answers = {403, 403};
  AccountPorts p;
  rig.fake.end_s = 200;
  int calls = 0;
  p.account_key = [&] { return rig.key; };
  p.check_account = [&](const std::string&) {
    if (++calls == 1) rig.key = "k2";  // the user signed in again while the first check ran
    return 403;
  };
  p.forget_invalid_login = [&] { rig.dropped.push_back(rig.fake.s()); };
  account_check_loop(p, rig.check_now, rig.fake.clock());
  EXPECT_TRUE(rig.dropped.empty());
}

TEST(AccountCheck, AskedCheck403IsBelievedAtOnceAndStatus0DropsNothing) {
  AccountRig rig;
  rig.answers = {0, 403};
  rig.fake.at = [&](std::int64_t s) {
    if (s == 300) rig.check_now = true;  // the clock steps 10 s at a time from 60
  };
  rig.run(400);
  ASSERT_EQ(rig.checks.size(), 2u);
  EXPECT_EQ(rig.checks[0], 60);   // unreachable: nothing dropped, no second try
  EXPECT_LE(rig.checks[1], 310);  // asked
  EXPECT_EQ(rig.dropped, (std::vector<std::int64_t>{rig.checks[1]}));
}

TEST(ClientUpdate, At60sThenEvery43200sPlusItsOwnTime) {
  FakeClock fake;
  fake.end_s = 60 + 2 * 43200 + 100;
  std::vector<std::int64_t> at;
  const LoopClock c = fake.clock();
  client_update_loop([&] {
    at.push_back(fake.s());
    c.sleep(seconds(7));  // the update takes 7 s
  }, c);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], 60);
  EXPECT_EQ(at[1], 60 + 7 + 43200);
  EXPECT_EQ(at[2], 60 + 2 * (7 + 43200));
}

TEST(OfflineSeen, UploadsInMinutes1_11_21AndAfterAnAskSavesEveryMinute) {
  FakeClock fake;
  fake.end_s = 25 * 60;
  std::atomic<bool> upload_now{false};
  std::vector<std::int64_t> uploads;
  int saves = 0;
  OfflineSeenPorts p;
  p.account_key = [] { return std::string("key"); };
  p.upload = [&](const std::string& k) {
    EXPECT_EQ(k, "key");
    uploads.push_back(fake.s() / 60);
  };
  p.save = [&] { ++saves; };
  // An online translation answered just as minute 4 ends: that minute uploads too.
  fake.at = [&](std::int64_t s) {
    if (s == 4 * 60) upload_now = true;
  };
  offline_seen_upload_loop(p, upload_now, fake.clock());
  EXPECT_EQ(uploads, (std::vector<std::int64_t>{1, 4, 11, 21}));
  EXPECT_EQ(saves, 25);
}

}  // namespace
}  // namespace app
