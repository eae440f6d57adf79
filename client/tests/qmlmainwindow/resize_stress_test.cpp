// The window resized while the render thread draws a stream on lavapipe: each resize rebuilds the swapchain's size and
// the QML target between passes that hold the swapchain's frame, with the frames submitted on the render thread or by
// the deferred swap thread, while the GUI thread reads the swapchain and the target's size. Passes go on and the
// target follows every size. Also built as part of a program under ThreadSanitizer (client/tests/render_settings_tsan),
// whose lock-order check sees the resize and the passes take their locks.
#include <memory>

#include "fixture.h"
#include "ledger.h"

namespace window_test {
namespace {

TEST_F(WindowTest, ResizedWhilePassesDraw) {
  const struct Case {
    const char* name;
    bool deferred_swap;
  } cases[] = {{"submitted on the render thread", false}, {"submitted by the deferred swap thread", true}};
  const QSize sizes[] = {{600, 340}, {560, 320}, {640, 360}, {620, 300}, {500, 280}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Settings> s = settings(RenderBackend::Vulkan);
    s->SetVulkanDeferredSwap(c.deferred_swap);
    PortRecord record;
    FrameLedger ledger;
    QmlMainWindow w(s.get(), false, recording_ports(&record));
    w.direct().setDirectFrameMappingForTesting(false);
    w.stream().setSessionAttachedForTesting(true);
    w.show();
    int id = 0;
    const auto feed = [&] {
      w.presentFrame(ledger.picture(id, 1.0 + id / 60.0), 0, 0);
      ++id;
    };
    ASSERT_TRUE(pump_until(
        [&] {
          feed();
          return w.passCounters().passesWithVideo() > 0;
        },
        60000));
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
      const QSize size = sizes[round % std::size(sizes)];
      const int before = w.passCounters().passesSubmitted();
      w.resize(size);
      // Frames keep coming while the resize reaches the render thread; the GUI thread reads the targets meanwhile.
      const bool followed = pump_until(
          [&] {
            feed();
            return w.targets().hasSwapchain() && w.targets().quickTargetSize() == size &&
                   w.passCounters().passesSubmitted() > before + 2;
          },
          60000);
      ASSERT_TRUE(followed) << "round " << round << ": target " << w.targets().quickTargetSize().width() << "x"
                            << w.targets().quickTargetSize().height() << ", passes "
                            << w.passCounters().passesSubmitted() - before;
    }
    if (c.deferred_swap) {
      EXPECT_GT(w.swapHandOver().deferredSwapsPresented(), 0);
    }
    w.drainRenderThread();
  }
}

}  // namespace
}  // namespace window_test
