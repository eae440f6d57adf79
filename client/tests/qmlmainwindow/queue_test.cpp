// Picture intake, the frame queue, resets, seeds, snapshots and the warm-up picture on a real libplacebo queue over
// lavapipe (window not shown). The tests play the render thread: they update the queue under its mutex and apply the
// pending picture as the render pass does. Every test picture reports its free to a ledger.
extern "C" {
#include <libavutil/frame.h>
}

#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "queue_fixture.h"
#include "placebo/compat.h"
#include "placebo/libav.h"
#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/queueframes.h"

namespace window_test {
namespace {

TEST_F(QueueTest, DepthLimitFromTheEnvironment) {
  const std::pair<const char*, int> table[] = {{"1", 2}, {"5", 5}, {"0", 2}, {"-3", 2}, {"x", 2}, {"", 2}};
  for (const auto& [value, limit] : table) {
    qputenv("ROVEND_TEST_QUEUE_DEPTH", QByteArray(value));
    EXPECT_EQ(w_->effectiveQueueDepthLimit(), limit) << value;
  }
  qunsetenv("ROVEND_TEST_QUEUE_DEPTH");  // removing a name leaves the environment's array in place
  EXPECT_EQ(w_->effectiveQueueDepthLimit(), 2);
}

TEST_F(QueueTest, DirectModeKeepsTheNewestAndCountsTheReplaced) {
  w_->direct().setDirectFrameMappingForTesting(true);
  present(1, 1.0);
  present(2, 1.1);
  EXPECT_EQ(ledger_.frees(1), 1);
  EXPECT_EQ(ledger_.frees(2), 0);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_TRUE(w_->hasBufferedWork());
  AVFrame* kept = w_->takeDirectFrame();
  ASSERT_NE(kept, nullptr);
  av_frame_free(&kept);
  EXPECT_EQ(requests(QmlMainWindow::PendingFrame), 2);
}

TEST_F(QueueTest, FirstPictureStartsTheTimelineAndAnchorsTheClock) {
  record_.clock_us = 5'000'000;
  present(1, 10.0, false, 3);
  const auto s = w_->queueState();
  EXPECT_DOUBLE_EQ(s.origin, 10.0);
  EXPECT_EQ(s.origin_us, 10'000'000);
  EXPECT_DOUBLE_EQ(s.newest_queued_pts, 10.0);
  EXPECT_TRUE(s.anchored);
  EXPECT_EQ(s.anchor_us, 5'000'000);
  EXPECT_EQ(s.frames, 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 3) << "lost frames counted";
  EXPECT_EQ(requests(QmlMainWindow::QueueStoredFrame), 1);
  EXPECT_NEAR(s.frame_interval_ms, 1000.0 / 60, 1e-9);
  EXPECT_TRUE(w_->resets().hasSnapshot());
  // A record without a picture still counts its lost frames.
  w_->presentFrame(rovend_ffmpeg_frame_t{nullptr, 0, 0, false}, 2, 0);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 5);
}

// Two in the queue (the limit), the third waits; with a picture pending and an idle render the fourth promotes it.
TEST_F(QueueTest, FullQueueParksThenPromotes) {
  present(1, 1.0);
  present(2, 1.0 + 1.0 / 60);
  present(3, 1.0 + 2.0 / 60);
  EXPECT_EQ(w_->queueState().frames, 2);
  EXPECT_EQ(pending(), (std::vector<double>{1.0 + 2.0 / 60}));
  advance(0.0f);
  advance(1.5f / 60);  // the first picture leaves (unmapped after use)
  EXPECT_EQ(w_->queueState().frames, 1);
  present(4, 1.0 + 3.0 / 60);
  EXPECT_EQ(w_->queueState().frames, 2) << "the pending picture was promoted";
  EXPECT_EQ(pending(), (std::vector<double>{1.0 + 3.0 / 60}));
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  EXPECT_EQ(ledger_.frees(1), 1);
}

// Pictures that reach the pending queue while a direct push is under way (the render thread sending stored pictures
// back) are dropped and counted when no newer than the pushed one; a newer one stays.
TEST_F(QueueTest, StalePendingPicturesDroppedAfterADirectPush) {
  present(1, 1.0);
  ASSERT_EQ(w_->queueState().frames, 1);
  const int dropped = w_->droppedFrameAccumulator();
  auto lock = w_->pendingLock();
  std::thread feeder([&] { present(2, 2.0); });  // its stale check waits for the pending lock
  const bool pushed = x11_test::wait_until([&] { return w_->queueState().frames == 2; }, std::chrono::seconds(60));
  for (const auto& [id, pts] : {std::pair{3, 1.5}, std::pair{4, 2.0 + 5e-7}, std::pair{5, 2.5}}) {
    QmlMainWindow::PendingFrameEntry entry;
    entry.frame = ledger_.picture(id, pts).frame;
    entry.pts = pts;
    entry.originAtStore = 1.0;
    w_->pending().insertOverflowLocked(entry);
  }
  w_->pending().promoteFromOverflowLocked();
  lock.unlock();
  feeder.join();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pending(), std::vector<double>{2.5});
  EXPECT_EQ(ledger_.frees(3), 1);
  EXPECT_EQ(ledger_.frees(4), 1) << "equal within the tolerance counts as stale";
  EXPECT_EQ(ledger_.frees(5), 0);
  EXPECT_EQ(w_->droppedFrameAccumulator(), dropped + 2);
  EXPECT_EQ(MessageLog::instance().count("Dropping stale pending frame after newer direct queue submission"), 2);
}

TEST_F(QueueTest, BusyRenderJoinsBehindThePendingPicture) {
  present(1, 1.0);
  present(2, 1.1);
  present(3, 1.2);
  w_->requests().setRenderActiveForTesting(true);
  present(4, 1.3);
  if (PendingFrames::overflowEnabled())
    EXPECT_EQ(pending(), (std::vector<double>{1.2, 1.3}));
  else
    EXPECT_EQ(pending(), (std::vector<double>{1.3}));
  w_->requests().setRenderActiveForTesting(false);
}

TEST_F(QueueTest, BackwardsPtsRestartsAtOnceWithoutAPass) {
  present(1, 5.0);
  present(2, 5.1);
  const int resets = w_->queueState().reset_count;
  present(3, 2.0);
  const auto s = w_->queueState();
  EXPECT_DOUBLE_EQ(s.origin, 2.0);
  EXPECT_EQ(s.reset_count, resets + 1);
  EXPECT_EQ(s.frames, 1);
  EXPECT_EQ(ledger_.frees(1) + ledger_.frees(2), 2);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 2) << "the discarded queue pictures are counted";
  EXPECT_EQ(MessageLog::instance().count("[drop] reason=placebo_discard"), 2);
}

TEST_F(QueueTest, BackwardsPtsUnderAPassDefersTheRestart) {
  present(1, 5.0);
  present(2, 5.1);
  present(3, 5.2);  // pending
  w_->frameQueue().setInUseByRender(true);
  present(4, 2.0);
  w_->frameQueue().setInUseByRender(false);
  auto s = w_->queueState();
  EXPECT_TRUE(s.rollback_pending);
  EXPECT_DOUBLE_EQ(s.origin, 5.0);
  EXPECT_EQ(pending(), (std::vector<double>{2.0}));
  EXPECT_EQ(ledger_.frees(3), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_TRUE(w_->pending().releaseRequested());
  // The render thread applies it: the timeline restarts at 2.0.
  w_->applyPendingFrame();
  s = w_->queueState();
  EXPECT_FALSE(s.rollback_pending);
  EXPECT_DOUBLE_EQ(s.origin, 2.0);
  EXPECT_EQ(s.frames, 1);
}

TEST_F(QueueTest, RecoveredBehindPlaybackQueuesOnePreservingResetWithTheSeed) {
  present(1, 5.0);
  record_.clock_us += 2'000'000;  // playback is at 7.0 now
  present(2, 6.0, true);
  present(3, 6.5, true);
  EXPECT_EQ(MessageLog::instance().count("Queue reset scheduled preserve_timeline=true"), 1);
  unsigned long long id = 0;
  double pts = 0;
  ASSERT_TRUE(w_->resets().hasSeed(&id, &pts));
  EXPECT_EQ(id, w_->queueState().seed_id);
  EXPECT_DOUBLE_EQ(pts, 6.5);
  EXPECT_TRUE(pump_until([&] { return requests(QmlMainWindow::PlaceboReset) >= 1; }));
}

TEST_F(QueueTest, RecoveredAheadOfPlaybackStaysPending) {
  present(1, 5.0);
  present(2, 5.5, true);
  EXPECT_EQ(pending(), (std::vector<double>{5.5}));
  EXPECT_FALSE(w_->queueState().reset_queued);
}

TEST_F(QueueTest, HandOffOutlierLine) {
  verbose_on();
  record_.clock_us = 1'000'000;
  const std::pair<long long, bool> table[] = {{1'000'000 - 12000, true}, {1'000'000 - 11999, false}, {0, false},
                                              {1'000'001, false}};
  for (const auto& [handoff, line] : table) {
    MessageLog::instance().clear();
    w_->presentFrame(rovend_ffmpeg_frame_t{nullptr, 1.5, 0, false}, 0, handoff);
    EXPECT_EQ(MessageLog::instance().count("[decode] gui_handoff_outlier_us=12000 pts=1.5"), line ? 1 : 0) << handoff;
  }
}

TEST_F(QueueTest, StoredFramesStayOnTheTimeline) {
  present(1, 1.0);
  // Equal to the newest queued within 1e-6: stale, counted.
  EXPECT_FALSE(w_->queueStoredFrame(ledger_.picture(2, 1.0 + 1e-6).frame, 1.0 + 1e-6, 1.0f / 60, discard_frame, false));
  EXPECT_EQ(ledger_.frees(2), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_EQ(MessageLog::instance().count("Dropping stale stored frame before queue submission frame_pts="), 1);
  // A full queue hands the picture back to the pending slot, uncounted.
  EXPECT_TRUE(w_->queueStoredFrame(ledger_.picture(3, 1.1).frame, 1.1, 1.0f / 60, discard_frame, false));
  EXPECT_TRUE(w_->queueStoredFrame(ledger_.picture(4, 1.2).frame, 1.2, 1.0f / 60, discard_frame, false));
  EXPECT_EQ(w_->queueState().frames, 2);
  EXPECT_EQ(pending(), (std::vector<double>{1.2}));
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  // After a reset the pending picture re-seeds the queue.
  w_->resetPlaceboQueue();
  EXPECT_DOUBLE_EQ(w_->queueState().newest_queued_pts, 1.2);
  EXPECT_EQ(w_->queueState().frames, 1);
  EXPECT_TRUE(pending().empty());
}

TEST_F(QueueTest, PreservedRestartMovesTheClockAnchor) {
  record_.clock_us = 10'000'000;
  present(1, 4.0);
  ASSERT_EQ(w_->queueState().anchor_us, 10'000'000);
  w_->resets().clearSnapshot();  // nothing to replay: the flag waits for the next stored picture
  w_->queuePlaceboReset(true);
  w_->resetPlaceboQueue();
  auto s = w_->queueState();
  EXPECT_DOUBLE_EQ(s.origin, 4.0) << "a preserving reset keeps the origin";
  EXPECT_TRUE(s.preserve_on_rollback);
  // The next stored picture before that origin restarts the timeline and moves the anchor by the difference.
  EXPECT_TRUE(w_->queueStoredFrame(ledger_.picture(2, 3.5).frame, 3.5, 1.0f / 60, discard_frame, false));
  s = w_->queueState();
  EXPECT_DOUBLE_EQ(s.origin, 3.5);
  EXPECT_TRUE(s.anchored);
  EXPECT_EQ(s.anchor_us, 10'000'000 - 500'000);
}

TEST_F(QueueTest, PictureFarAheadReanchorsTheClock) {
  record_.clock_us = 10'000'000;
  present(1, 1.0);
  // 0.04 s ahead of the clock: within max(0.05, 2 x duration), anchor kept.
  EXPECT_TRUE(w_->queueStoredFrame(ledger_.picture(2, 1.04).frame, 1.04, 1.0f / 60, discard_frame, false));
  EXPECT_EQ(w_->queueState().anchor_us, 10'000'000);
  advance(0.0f);
  advance(0.05f);
  // 0.2 s ahead: re-anchored to now - 0.2 s.
  EXPECT_TRUE(w_->queueStoredFrame(ledger_.picture(3, 1.2).frame, 1.2, 1.0f / 60, discard_frame, false));
  EXPECT_EQ(w_->queueState().anchor_us, 10'000'000 - 200'000);
}

TEST_F(QueueTest, PendingAppliedOnlyWithRoom) {
  present(1, 1.0);
  present(2, 1.0 + 1.0 / 60);
  present(3, 1.0 + 2.0 / 60);
  QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.debug=true"));
  EXPECT_FALSE(w_->applyPendingFrameIfQueueHasCapacity());
  EXPECT_EQ(pending().size(), 1u);
  advance(0.0f);
  advance(1.5f / 60);
  EXPECT_TRUE(w_->applyPendingFrameIfQueueHasCapacity());
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(w_->queueState().frames, 2);
  EXPECT_FALSE(w_->applyPendingFrameIfQueueHasCapacity()) << "nothing pending";
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
}

TEST_F(QueueTest, WarmupDiscardIsNotCounted) {
  w_->presentStartupWarmupFrame(64, 36, false);
  EXPECT_TRUE(w_->warmupFramePresented());
  EXPECT_EQ(w_->queueState().frames, 1);
  EXPECT_EQ(w_->queueState().origin, -1.0) << "the warm-up picture starts no timeline";
  w_->resetPlaceboQueue();
  EXPECT_EQ(w_->queueState().frames, 0);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  // The first stream picture restarts the queue over a warm-up picture without counting it.
  w_->presentStartupWarmupFrame(64, 36, false);
  present(1, 3.0);
  EXPECT_EQ(w_->queueState().frames, 1);
  EXPECT_DOUBLE_EQ(w_->queueState().origin, 3.0);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  EXPECT_EQ(MessageLog::instance().count("[drop]"), 0);
}

TEST_F(QueueTest, WarmupSkippedWithVideoOrWithoutSize) {
  w_->presentStartupWarmupFrame(0, 0, false);
  w_->presentStartupWarmupFrame(64, 0, true);
  EXPECT_FALSE(w_->warmupFramePresented());
  EXPECT_EQ(w_->queueState().frames, 0);
}

TEST_F(QueueTest, FrameMixerTable) {
  const std::pair<PlaceboFrameMixer, const char*> table[] = {{FrameMixerNone, nullptr},
                                                             {FrameMixerOversample, "oversample"},
                                                             {FrameMixerHermite, "hermite"},
                                                             {FrameMixerLinear, "linear"},
                                                             {FrameMixerCubic, "cubic"}};
  for (const auto& [mixer, name] : table) {
    s_->SetPlaceboFrameMixer(mixer);
    w_->updatePlacebo();
    const pl_filter_config* config = w_->effectiveFrameMixerConfig();
    EXPECT_EQ(config, name ? placebo_compat::find_frame_mixer(name) : nullptr) << mixer;
    EXPECT_EQ(w_->configuredFrameMixerEnabledForScheduling(), name != nullptr);
  }
  w_->direct().setDirectFrameMappingForTesting(true);
  EXPECT_EQ(w_->effectiveFrameMixerConfig(), nullptr) << "direct frame mapping mixes nothing";
}

TEST_F(QueueTest, StreamMaxFps) {
  w_->setStreamMaxFPS(0);
  EXPECT_DOUBLE_EQ(w_->grid().streamFrameIntervalMs(), 16.6667);
  EXPECT_DOUBLE_EQ(w_->queueState().frame_interval_ms, 16.6667);
  w_->setStreamMaxFPS(60);
  EXPECT_DOUBLE_EQ(w_->grid().streamFrameIntervalMs(), 1000.0 / 60);
  EXPECT_DOUBLE_EQ(w_->queueState().frame_interval_ms, 1000.0 / 60);
}

class ZeroCopyBackend : public FakeBackend {
 public:
  using FakeBackend::FakeBackend;
  bool zeroCopyAllowed() const override { return !force_transfer; }
  void setForceTransfer(bool force) override { force_transfer = force; }
  bool force_transfer = false;
};

class MappingTest : public QueueTest {
 protected:
  // The window again, with a back-end that allows zero copy and the given look at mapped pictures.
  void reopen(std::function<void(pl_frame&)> mapped_frame = {}) {
    w_.reset();
    WindowPorts ports = recording_ports(&record_);
    ports.make_backend = [this](Settings*, QmlMainWindow* window) {
      backend_ = new ZeroCopyBackend(window);
      return backend_;
    };
    ports.faults.mapped_frame = std::move(mapped_frame);
    w_ = std::make_unique<QmlMainWindow>(s_.get(), false, std::move(ports));
    w_->direct().setDirectFrameMappingForTesting(false);
    ASSERT_NE(backend_, nullptr);
  }
  ZeroCopyBackend* backend_ = nullptr;
};

TEST_F(MappingTest, FailedMapFreesOnceAndTurnsZeroCopyOff) {
  reopen();
  rovend_ffmpeg_frame_t p = ledger_.picture(1, 1.0);
  p.frame->format = AV_PIX_FMT_PAL8;  // nothing libplacebo maps
  w_->presentFrame(p, 0, 0);
  advance(0.0f);
  w_->resets().clearSnapshot();
  EXPECT_EQ(ledger_.frees(1), 1);
  EXPECT_TRUE(backend_->force_transfer);
  EXPECT_EQ(w_->queueState().frames, 0);
  EXPECT_EQ(MessageLog::instance().count("Failed to map AVFrame to Placebo frame!"), 1);
  EXPECT_EQ(MessageLog::instance().count("Mapping frame failed, trying without zero copy!"), 1);
}

// A picture mapped to a frame without planes is unmapped and freed once; it is no mapping failure, so zero copy
// stays on, and the next picture is shown.
TEST_F(MappingTest, MappedFrameWithoutPlanesIsDropped) {
  int mapped = 0;
  reopen([&mapped](pl_frame& frame) {
    if (++mapped == 1) frame.num_planes = 0;
  });
  present(1, 1.0);
  advance(0.0f);
  EXPECT_EQ(MessageLog::instance().count("Mapped frame contains no planes, dropping"), 1);
  EXPECT_EQ(MessageLog::instance().count("Failed to map AVFrame to Placebo frame!"), 0);
  EXPECT_FALSE(backend_->force_transfer);
  present(2, 1.0 + 1.0 / 60);
  advance(1.0f / 60);
  w_->resets().clearSnapshot();  // the kept clone of the last picture
  EXPECT_EQ(mapped, 2);
  EXPECT_EQ(ledger_.frees(1), 1);
  EXPECT_EQ(ledger_.frees(2), 0) << "mapped and kept until it leaves the queue";
  EXPECT_EQ(w_->queueState().frames, 1);
}

// --- resets, seeds, snapshots ---

TEST_F(QueueTest, ResetsThirtyMillisecondsApartAreThrottled) {
  present(1, 1.0);
  record_.clock_us = 2'000'000;
  w_->queuePlaceboReset(false);
  w_->resetPlaceboQueue();
  EXPECT_EQ(MessageLog::instance().count("Queue reset executing preserve_timeline=false"), 1);
  requests_.clear();
  record_.clock_us = 2'030'000;
  w_->queuePlaceboReset(false);
  w_->resetPlaceboQueue();
  EXPECT_EQ(MessageLog::instance().count("Queue reset throttled wait_ms=70 preserve_timeline=false"), 1);
  EXPECT_FALSE(w_->queueState().reset_queued);
  // The retry queues the reset again after its wait.
  requests_.clear();
  EXPECT_TRUE(pump_until([&] { return w_->queueState().reset_queued; }, 5000));
  EXPECT_TRUE(pump_until([&] { return requests(QmlMainWindow::PlaceboReset) >= 1; }, 5000));
  // A preserving reset is never throttled.
  w_->queuePlaceboReset(true);
  w_->resetPlaceboQueue();
  EXPECT_EQ(MessageLog::instance().count("Queue reset executing preserve_timeline=true"), 1);
}

TEST_F(QueueTest, ReseedPrefersTheSeedThenPendingThenSnapshot) {
  present(1, 1.0);
  present(2, 1.1);
  // Snapshot only (no pending, no seed): a clone of the last pushed picture.
  record_.clock_us = 3'000'000;
  w_->resetPlaceboQueue();
  EXPECT_EQ(w_->queueState().frames, 1);
  EXPECT_DOUBLE_EQ(w_->queueState().newest_queued_pts, 1.1);
  // Pending before snapshot.
  present(3, 1.2);
  present(4, 1.3);  // pending
  record_.clock_us = 4'000'000;
  w_->resetPlaceboQueue();
  EXPECT_DOUBLE_EQ(w_->queueState().newest_queued_pts, 1.3);
  EXPECT_TRUE(pending().empty());
  // A seed for the queued reset before both; an older seed of the same reset is ignored, a newer kept.
  w_->queuePlaceboReset(false);
  const unsigned long long id = w_->queueState().seed_id;
  ASSERT_NE(id, 0u);
  rovend_ffmpeg_frame_t seed = ledger_.picture(5, 2.0);
  rovend_ffmpeg_frame_t older = ledger_.picture(6, 2.0 + 1e-7);
  EXPECT_TRUE(w_->resets().storeSeed(seed.frame, 2.0, 1.0f / 60, id));
  EXPECT_FALSE(w_->resets().storeSeed(older.frame, 2.0 + 1e-7, 1.0f / 60, id));
  av_frame_free(&seed.frame);
  av_frame_free(&older.frame);
  present(7, 1.4);  // pushed; older than the seed, so it does not replace it
  record_.clock_us = 5'000'000;
  w_->resetPlaceboQueue();
  EXPECT_DOUBLE_EQ(w_->queueState().origin, 2.0) << "the seed restarted the timeline";
  EXPECT_TRUE(pending().empty()) << "pending pictures before the seed are pruned";
  EXPECT_FALSE(w_->resets().hasSeed());
}

TEST_F(QueueTest, SeedOfAnotherResetIsFreed) {
  rovend_ffmpeg_frame_t seed = ledger_.picture(1, 2.0);
  EXPECT_TRUE(w_->resets().storeSeed(seed.frame, 2.0, 0.016f, 7));
  av_frame_free(&seed.frame);
  EXPECT_FALSE(w_->applyResetSeedFrame(8));
  EXPECT_FALSE(w_->resets().hasSeed());
  EXPECT_EQ(ledger_.frees(1), 1);
}

TEST_F(QueueTest, NothingKeptLeavesTheQueueEmpty) {
  w_->resetPlaceboQueue();
  EXPECT_EQ(w_->queueState().frames, 0);
  EXPECT_EQ(w_->queueState().origin, -1.0);
}

// The session reset and the destructor with pictures in every slot: the ledger balances.
TEST_F(QueueTest, SessionResetAndDestructorFreeEverySlot) {
  present(1, 1.0);
  present(2, 1.1);
  present(3, 1.2);
  w_->requests().setRenderActiveForTesting(true);
  present(4, 1.3);
  w_->requests().setRenderActiveForTesting(false);
  w_->queuePlaceboReset(false);
  rovend_ffmpeg_frame_t seed = ledger_.picture(5, 2.0);
  w_->resets().storeSeed(seed.frame, 2.0, 0.016f, w_->queueState().seed_id);
  av_frame_free(&seed.frame);
  FakeSession session;
  record_.backend->attach(&session);
  EXPECT_EQ(w_->queueState().frames, 0);
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(w_->resets().hasSeed());
  EXPECT_FALSE(w_->resets().hasSnapshot());
  present(6, 5.0);
  present(7, 5.1);
  present(8, 5.2);
  rovend_ffmpeg_frame_t seed2 = ledger_.picture(9, 6.0);
  w_->resets().storeSeed(seed2.frame, 6.0, 0.016f, 99);
  av_frame_free(&seed2.frame);
  record_.backend->attach(nullptr);
  present(10, 7.0);
  present(11, 7.1);
  present(12, 7.2);
  w_.reset();  // the destructor frees the rest; TearDown checks the ledger
}

// A warm-up attach keeps the queue and the pending state.
TEST_F(QueueTest, AttachAfterWarmupKeepsTheState) {
  w_->presentStartupWarmupFrame(64, 36, false);
  const int resets = w_->queueState().reset_count;
  FakeSession session;
  record_.backend->attach(&session);
  EXPECT_EQ(w_->queueState().reset_count, resets);
  EXPECT_EQ(w_->queueState().frames, 1);
  EXPECT_FALSE(w_->warmupFramePresented()) << "taken by the attach";
  record_.backend->attach(nullptr);
}

// The warm-up picture of every format draws black.
TEST_F(QueueTest, WarmupPictureRendersBlack) {
  const pl_gpu gpu = w_->placeboGpu();
  ASSERT_NE(gpu, nullptr);
  pl_renderer renderer = pl_renderer_create(w_->gpu().log, gpu);
  const pl_fmt fmt = pl_find_named_fmt(gpu, "rgba8");
  ASSERT_NE(fmt, nullptr);
  pl_tex_params tp{};
  tp.w = 64;
  tp.h = 36;
  tp.format = fmt;
  tp.renderable = true;
  tp.host_readable = true;
  pl_tex target = pl_tex_create(gpu, &tp);
  ASSERT_NE(target, nullptr);
  const std::pair<int, bool> formats[] = {{AV_PIX_FMT_NV12, false}, {AV_PIX_FMT_P010LE, true},
                                          {AV_PIX_FMT_YUV420P, false}, {AV_PIX_FMT_YUV420P10LE, true}};
  for (const auto& [format, hdr] : formats) {
    AVFrame* frame = make_warmup_frame(64, 36, format, hdr);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(is_warmup_frame(frame));
    pl_tex planes[4] = {};
    pl_frame image{};
    ASSERT_TRUE(placebo_compat_map_avframe(gpu, &image, planes, frame)) << format;
    pl_frame out{};
    out.num_planes = 1;
    out.planes[0].texture = target;
    out.planes[0].components = 4;
    for (int i = 0; i < 4; ++i) out.planes[0].component_mapping[i] = i;
    out.repr = pl_color_repr_rgb;
    out.color = pl_color_space_srgb;
    ASSERT_TRUE(pl_render_image(renderer, &image, &out, &pl_render_default_params));
    std::vector<std::uint8_t> pixels(64 * 36 * 4, 255);
    pl_tex_transfer_params tr{};
    tr.tex = target;
    tr.ptr = pixels.data();
    ASSERT_TRUE(pl_tex_download(gpu, &tr));
    int brightest = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      brightest = std::max({brightest, int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2])});
    EXPECT_LE(brightest, 2) << "format " << format;
    placebo_compat_unmap_avframe(gpu, &image);
    for (pl_tex& t : planes) pl_tex_destroy(gpu, &t);
    av_frame_free(&frame);
  }
  pl_tex_destroy(gpu, &target);
  pl_renderer_destroy(&renderer);
}

}  // namespace
}  // namespace window_test
