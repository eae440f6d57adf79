// Pairing offers of TV applications: the refusals, the offers list with its age and size bounds, and the pending
// pairing completed or refused by the code an offer carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_clock.h"
#include "json/reader.h"
#include "support/files.h"
#include "tv/store.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends offer bodies straight to tv::handle_offer and compares the answer with what the store then
// holds. A malformed offer gets 400; a well-formed one gets 404 when no pairing waits for that TV,
// and 200, 403 or 429 when one does, so tests of those call wait_for() first. Ages are made with
// the test clock, without real waiting. offer() pastes its arguments into the JSON unescaped, so
// they must hold no quotes or backslashes.
std::string offer(std::string_view id, std::string_view code, std::string_view name = "TV one") {
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) + R"(","code":")" + std::string(code) +
         R"("})";
}

class OffersTest : public ::testing::Test {
 protected:
  OffersTest()
      : dir(test_support::fresh_dir(fs::temp_directory_path() /
                                    ("tv_offers_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))),
        store(clock.clock()) {
    tv::load_list(store, dir / "tvs.json");
  }
  ~OffersTest() override { fs::remove_all(dir); }

  // Pushes the entry directly instead of starting a pairing that blocks, so the test can send the
  // TV's offer from the same thread. Tokens must differ within a test, because state_of() searches
  // by token.
  void wait_for(std::string id, std::string code, std::string token) {
    base::MutexLock lock(store.pending.m);
    store.pending.value.push_back(tv::PendingPairing{std::move(id), std::move(code), std::move(token), "My PC", tv::PairState::Pending, ""});
  }
  // An unknown token fails the test; the Pending returned then only supplies a value, and no test
  // here expects that state.
  tv::PairState state_of(std::string_view token) {
    base::MutexLock lock(store.pending.m);
    for (const auto& p : store.pending.value) {
      if (p.token == token) return p.state;
    }
    ADD_FAILURE() << "no pending pairing";
    return tv::PairState::Pending;
  }
  std::vector<std::string> offered_ids() {
    std::vector<std::string> out;
    for (const auto& o : tv::list_offers(store)) out.push_back(o.id);
    return out;
  }

  fs::path dir;
  test_support::TestClock clock;
  tv::TvStore store;
};

TEST_F(OffersTest, MalformedOffersAreRefusedAndNotKept) {
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "hello"},
      {"no code", R"({"id":"tv-1","name":"x"})"},
      {"code not a string", R"({"id":"tv-1","code":123456})"},
      {"65-letter id", offer(std::string(65, 'a'), "123456")},
      {"underscore", offer("tv_1", "123456")},
      {"empty id", offer("", "123456")},
      {"5 digits", offer("tv-1", "12345")},
      {"a letter", offer("tv-1", "12345a")},
      {"7 digits", offer("tv-1", "1234567")},
  };
  for (const auto& [what, body] : cases) {
    tv::OfferAnswer a = tv::handle_offer(store, body);
    EXPECT_EQ(a.status, 400) << what;
    EXPECT_EQ(a.body, "{}") << what;
  }
  EXPECT_TRUE(tv::list_offers(store).empty());
}

TEST_F(OffersTest, AnOfferWithoutPairingIsListedForThirtySeconds) {
  // The 404 only says that no pairing waits: the offer is kept all the same. A blank name is
  // listed as TV, and 70 letters are cut to 60.
  EXPECT_EQ(tv::handle_offer(store, offer("tv-1", "123456", "   ")).status, 404);
  EXPECT_EQ(tv::handle_offer(store, offer("tv-2", "123456", std::string(70, 'n'))).status, 404);
  auto offers = tv::list_offers(store);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].name, "TV");
  EXPECT_EQ(offers[1].name, std::string(60, 'n'));
  clock.advance(29999ms);
  EXPECT_EQ(offered_ids(), (std::vector<std::string>{"tv-1", "tv-2"}));
  // The age is now exactly 30000 ms, which is already too old.
  clock.advance(1ms);
  EXPECT_TRUE(offered_ids().empty());
}

TEST_F(OffersTest, ARepeatedOfferMovesToTheEndAndStaleOnesGoWithEveryOffer) {
  tv::handle_offer(store, offer("a", "111111"));
  clock.advance(10s);
  tv::handle_offer(store, offer("b", "111111"));
  tv::handle_offer(store, offer("a", "111111"));
  EXPECT_EQ(offered_ids(), (std::vector<std::string>{"b", "a"}));
  // Nobody searches: the next offer still drops those older than 30 s.
  clock.advance(30s);
  tv::handle_offer(store, offer("c", "111111"));
  // Both earlier offers date from 10 s and the clock stands at 40 s. The stored list is read
  // directly, since list_offers() leaves out old offers and would hide one still kept.
  base::MutexLock lock(store.offers.m);
  ASSERT_EQ(store.offers.value.size(), 1u);
  EXPECT_EQ(store.offers.value[0].id, "c");
}

TEST_F(OffersTest, AtMostSixtyFourOffersTheOldestGoesFirst) {
  // 70 offers 10 ms apart span only 0.7 s, so none is dropped for age: the size limit alone
  // removes tv-0 to tv-5.
  for (int i = 0; i < 70; ++i) {
    tv::handle_offer(store, offer("tv-" + std::to_string(i), "111111"));
    clock.advance(10ms);
  }
  auto ids = offered_ids();
  ASSERT_EQ(ids.size(), tv::kMaxOffers);
  EXPECT_EQ(ids.front(), "tv-6");
  EXPECT_EQ(ids.back(), "tv-69");
}

TEST_F(OffersTest, TheRightCodeCompletesThePairing) {
  // Lists the TV first, so that the empty offers list further down shows that completing the
  // pairing removed it.
  tv::handle_offer(store, offer("tv-1", "123456"));
  wait_for("tv-1", "123456", "the-key");
  tv::OfferAnswer a = tv::handle_offer(store, offer("tv-1", "123456", "  Living room "));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"pc_name":"My PC","token":"the-key"})");
  EXPECT_EQ(state_of("the-key"), tv::PairState::Paired);
  {
    base::MutexLock lock(store.pending.m);
    EXPECT_EQ(store.pending.value[0].tv_name, "Living room");
  }
  EXPECT_TRUE(tv::list_offers(store).empty());
  EXPECT_EQ(tv::load_list(dir / "tvs.json"), (std::vector<tv::PairedTv>{{"tv-1", "Living room", "the-key", false}}));
  // The pairing is no longer pending: the next offer finds none.
  EXPECT_EQ(tv::handle_offer(store, offer("tv-1", "123456")).status, 404);
}

TEST_F(OffersTest, WrongCodesAreCountedPerTvUntilTheFifth) {
  std::vector<int> statuses;
  for (int i = 0; i < 6; ++i) {
    const std::string token = "k" + std::to_string(i);
    // A wrong code ends the pairing it meets, so each round needs a fresh pending entry; the count
    // outlives them in store.attempts.
    wait_for("tv-1", "123456", token);
    statuses.push_back(tv::handle_offer(store, offer("tv-1", "654321")).status);
    EXPECT_EQ(state_of(token), i == 4 ? tv::PairState::TooManyAttempts : tv::PairState::WrongCode) << i;
  }
  // Rounds 0 to 3 get 403, round 4 is the fifth wrong code and gets 429, and round 5 gets 403
  // because the count starts over.
  EXPECT_EQ(statuses, (std::vector<int>{403, 403, 403, 403, 429, 403}));
  // Another TV's count is its own, and a right code clears the count.
  wait_for("tv-2", "000000", "x");
  EXPECT_EQ(tv::handle_offer(store, offer("tv-2", "000001")).status, 403);
  wait_for("tv-1", "123456", "right");
  EXPECT_EQ(tv::handle_offer(store, offer("tv-1", "123456")).status, 200);
  base::MutexLock lock(store.attempts.m);
  ASSERT_EQ(store.attempts.value.size(), 1u);
  EXPECT_EQ(store.attempts.value[0].id, "tv-2");
}

}  // namespace
