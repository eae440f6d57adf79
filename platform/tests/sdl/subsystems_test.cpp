#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "sdl/hold.h"

namespace {

// The test holds the events subsystem itself as well, so a second end of the record's start would show as SDL
// ending it under the test.
TEST(SdlSubsystems, EndsWhatStartedOnceAndLeavesOtherUsers) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  {
    platform::sdl::Subsystems sdl([](std::uint32_t flags) -> base::Status {
      if (flags == SDL_INIT_TIMER) return base::Error("no timer here");
      return SDL_InitSubSystem(flags) == 0 ? base::Status{} : base::Error(SDL_GetError());
    });
    ASSERT_TRUE(sdl.start(SDL_INIT_EVENTS));
    const base::Status failed = sdl.start(SDL_INIT_TIMER);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no timer here");
    EXPECT_TRUE(sdl.started(SDL_INIT_EVENTS));
    EXPECT_FALSE(sdl.started(SDL_INIT_TIMER)) << "a failed start is not kept";
    sdl.release();
    EXPECT_FALSE(sdl.started(SDL_INIT_EVENTS));
    sdl.release();
  }  // and the destructor's release
  EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "the test's own start is still there";
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);

  {
    platform::sdl::Subsystems sdl;  // SDL's own start
    ASSERT_TRUE(sdl.start(SDL_INIT_EVENTS));
    EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "ended with the record";
}

}  // namespace
