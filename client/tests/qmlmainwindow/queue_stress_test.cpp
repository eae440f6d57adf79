// The frame queue under concurrent use: a feeder thread hands pictures to intake while a render-side thread updates
// the queue, applies pending pictures and resets it; every picture is freed exactly once. Also built as its own
// program under ThreadSanitizer.
#include <atomic>
#include <thread>

#include "queue_fixture.h"

namespace window_test {
namespace {

// A feeder thread hands 10,000 pictures to intake while the render side updates the queue, applies pending pictures
// and resets now and then: every picture is freed exactly once.
TEST_F(QueueTest, FeederAndRenderSideBalanceTheLedger) {
  record_.clock_us = 1'000'000;
  constexpr int kPictures = 10000;
  std::atomic<bool> done{false};
  std::thread render([&] {
    float t = 0;
    int round = 0;
    while (!done.load()) {
      w_->requests().setRenderActiveForTesting(true);
      {
        std::lock_guard lock(w_->frameQueue().mutex);
        w_->frameQueue().setInUseByRender(true);
        pl_queue_params params{};
        params.pts = t;
        params.vsync_duration = 1.0f / 60;
        pl_queue_update(w_->frameQueue().placebo, nullptr, &params);
      }
      w_->applyPendingFrameIfQueueHasCapacity();
      w_->frameQueue().setInUseByRender(false);
      if (++round % 97 == 0) w_->resetPlaceboQueue();
      w_->requests().setRenderActiveForTesting(false);
      t += 1.0f / 60;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kPictures; ++i) {
    // Now and then a jump backwards or a recovered picture.
    const double pts = (i % 1000 == 999) ? 0.5 : 1.0 + i / 60.0;
    w_->presentFrame(ledger_.picture(i, pts, i % 777 == 5), 0, 0);
    if (i % 64 == 0) QCoreApplication::processEvents();
  }
  done.store(true);
  render.join();
  w_.reset();
  EXPECT_EQ(ledger_.made(), kPictures);
}

}  // namespace
}  // namespace window_test
