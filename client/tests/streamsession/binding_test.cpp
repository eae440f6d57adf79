// The stream session bound as the window's session: the window's input block grabs the input (kIdle) or releases it
// (kNone and kIdleUntilReleased), seen in the controller states the console receives.
#include "fixture.h"
#include "qmlbackend/session.h"
#include "sdl_support/virtual_controller.h"

namespace {

using sdl_test::VirtualController;
using stream_test::SessionTest;

constexpr uint32_t kCross = 0x1;

class BindingTest : public SessionTest {
 protected:
  // The pad is attached and its events are handled before the binding is built, so the manager has
  // had the chance to see the controller by the time the session starts.
  void SetUp() override {
    SessionTest::SetUp();
    pad = std::make_unique<VirtualController>(0x045e, 0x02ea);
    ASSERT_TRUE(pad->ok());
    manager->HandleEvents();
    StreamSessionEnv env;
    // At 1000 seconds a step is far longer than the test runs.
    env.timings.dpad_step_ms = 1000000;
    env.timings.greeting_ms = 100;
    env.state_recorder = [this](const rovend_controller_state_t& s) { sent.push_back(s); };
    binding = std::make_unique<StreamSessionBinding>(Info(p3::lo_addr(151), ROVEND_TARGET_PS4_10), nullptr, env);
  }
  void TearDown() override {
    // The binding has to go first: its recorder appends to sent, which is declared after it and
    // would otherwise be destroyed before it.
    binding.reset();
    pad.reset();
    manager->HandleEvents();
    SessionTest::TearDown();
  }
  // Hands the event straight to the manager instead of SDL's queue, so a test can look at the
  // recorded states right after the call.
  void Press(int button, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad->instance_id();
    e.cbutton.button = static_cast<uint8_t>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    manager->ControllerEvent(e);
  }
  // Needs at least one recorded state, since back() on an empty vector is undefined; the test
  // presses a button before its first call.
  uint32_t Buttons() const { return sent.back().buttons; }

  std::unique_ptr<VirtualController> pad;
  std::unique_ptr<StreamSessionBinding> binding;
  std::vector<rovend_controller_state_t> sent;
};

TEST_F(BindingTest, InputBlockGrabsAndReleases) {
  ASSERT_NE(binding->Stream(), nullptr);
  EXPECT_NE(binding->Decoder(), nullptr);
  EXPECT_NE(binding->Log(), nullptr);
  for (InputBlock release : {InputBlock::kNone, InputBlock::kIdleUntilReleased}) {
    SCOPED_TRACE(int(release));
    Press(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Buttons(), kCross);
    binding->SetInputBlock(InputBlock::kIdle);
    EXPECT_EQ(Buttons(), 0u) << "grabbed: idle states";
    Press(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(Buttons(), 0u);
    binding->SetInputBlock(release);
    // A and B are both still down from before the release. Letting them go one by one must not
    // leak a state with the other button set, so the mask stays 0 until the fresh press of A.
    Press(SDL_CONTROLLER_BUTTON_B, false);
    Press(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(Buttons(), 0u);
    Press(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Buttons(), kCross) << "released: input resumes once no button is held";
    Press(SDL_CONTROLLER_BUTTON_A, false);
  }
  const size_t before = sent.size();
  binding->SendFeedbackState();
  EXPECT_GT(sent.size(), before);
}

}  // namespace
