#include "sdl/hold.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::sdl::Claim;

TEST(SdlHold, OneHolderAtATimeAndTheNextTakesItOnRelease) {
  auto first = platform::sdl::take("xbox-sdl");
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::sdl::holder(), "xbox-sdl");

  // Another thread meets the first claim and is told who has it.
  std::string refused;
  std::thread([&] {
    auto second = platform::sdl::take("ps5-sdl");
    refused = second ? "" : second.error().text();
  }).join();
  EXPECT_EQ(refused, "SDL is in use by xbox-sdl");

  // A moved claim still holds; the moved-from one releases nothing.
  Claim moved = std::move(*first);
  Claim().release();
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(platform::sdl::take("ps5-sdl"));

  moved.release();
  EXPECT_EQ(platform::sdl::holder(), "");
  auto next = platform::sdl::take("ps5-sdl");
  ASSERT_TRUE(next);
  EXPECT_EQ(platform::sdl::holder(), "ps5-sdl");
}

TEST(SdlHold, TheEventPumpIsClaimedApart) {
  auto sdl = platform::sdl::take("xbox-sdl");
  ASSERT_TRUE(sdl);
  {
    auto pump = platform::sdl::take_event_pump("xbox-sdl");
    ASSERT_TRUE(pump);
    auto other = platform::sdl::take_event_pump("ps5-sdl");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "only one SDL event pump may exist at a time (xbox-sdl has it)");
  }
  EXPECT_EQ(platform::sdl::event_pump_holder(), "");
  EXPECT_EQ(platform::sdl::holder(), "xbox-sdl");

  // Moving a claim onto a held one releases the held one first.
  auto pump = platform::sdl::take_event_pump("a");
  ASSERT_TRUE(pump);
  Claim target = std::move(*pump);
  target = Claim();
  EXPECT_EQ(platform::sdl::event_pump_holder(), "");
}

}  // namespace
