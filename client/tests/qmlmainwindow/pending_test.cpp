// The pending-frame queue with a ledger: each test picture's buffer records its free, so every picture is seen freed
// exactly once and every unshown drop counted once (the warm-up picture never).
extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <map>
#include <mutex>

#include "fixture.h"
#include "rovend/ffmpegdecoder.h"

namespace window_test {
namespace {

class Ledger {
 public:
  // A picture whose buffer reports its free under `id`.
  rovend_ffmpeg_frame_t picture(int id, double pts) {
    AVFrame* f = av_frame_alloc();
    f->buf[0] = av_buffer_create(new uint8_t[16], 16, &Ledger::freed, new Ref{this, id}, 0);
    f->data[0] = f->buf[0]->data;
    {
      std::lock_guard lock(mutex_);
      made_[id] = 0;
    }
    rovend_ffmpeg_frame_t p{};
    p.frame = f;
    p.pts = pts;
    p.duration = 1.0 / 60;
    return p;
  }
  int frees(int id) {
    std::lock_guard lock(mutex_);
    return made_.at(id);
  }
  // Every picture made was freed exactly once.
  bool balanced() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, n] : made_)
      if (n != 1) return false;
    return true;
  }

 private:
  struct Ref {
    Ledger* ledger;
    int id;
  };
  static void freed(void* opaque, uint8_t* data) {
    auto* ref = static_cast<Ref*>(opaque);
    {
      std::lock_guard lock(ref->ledger->mutex_);
      ++ref->ledger->made_[ref->id];
    }
    delete ref;
    delete[] data;
  }
  std::mutex mutex_;
  std::map<int, int> made_;
};

class PendingTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    s_ = settings(RenderBackend::OpenGL);
    w_ = std::make_unique<QmlMainWindow>(s_.get(), false, recording_ports(&record_));
  }
  void TearDown() override {
    w_.reset();
    EXPECT_TRUE(ledger_.balanced());
    WindowTest::TearDown();
  }
  bool store(int id, double pts, bool warmup = false) {
    rovend_ffmpeg_frame_t p = ledger_.picture(id, pts);
    const bool stored = w_->storePendingFrame(p, true, warmup);
    EXPECT_EQ(p.frame, nullptr) << "an owned picture is kept or freed, never left to the caller";
    return stored;
  }
  // The pts of the slot, then of the overflow.
  std::vector<double> pending() {
    auto lock = w_->pendingLock();
    std::vector<double> out;
    if (w_->pending().slotLocked().frame) out.push_back(w_->pending().slotLocked().pts);
    for (const auto& e : w_->pending().overflowLocked()) out.push_back(e.pts);
    return out;
  }
  PortRecord record_;
  Ledger ledger_;
  std::unique_ptr<Settings> s_;
  std::unique_ptr<QmlMainWindow> w_;
};

TEST_F(PendingTest, StalePtsRejectedWithinTolerance) {
  ASSERT_TRUE(store(1, 1.0));
  EXPECT_FALSE(store(2, 1.0 + 1e-6));
  EXPECT_EQ(ledger_.frees(2), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_EQ(MessageLog::instance().count("Dropping stale pending frame before overflow insert frame_pts="), 1);
  EXPECT_TRUE(store(3, 1.0 + 2e-6));
  EXPECT_EQ(pending(), (std::vector<double>{1.0, 1.0 + 2e-6}));
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_TRUE(w_->pending().hasFrame());
}

// A pending, B and C fill the overflow, D evicts the oldest overflow entry (B, counted).
TEST_F(PendingTest, OverflowFillsAndEvictsTheOldest) {
  if (!PendingFrames::overflowEnabled()) GTEST_SKIP() << "overflow switched off for this process";
  ASSERT_TRUE(store(1, 1.0));
  ASSERT_TRUE(store(2, 2.0));
  ASSERT_TRUE(store(3, 3.0));
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  ASSERT_TRUE(store(4, 4.0));
  EXPECT_EQ(pending(), (std::vector<double>{1.0, 3.0, 4.0}));
  EXPECT_EQ(ledger_.frees(2), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_TRUE(w_->pending().hasOverflow());
}

TEST_F(PendingTest, WarmupReplacedUncounted) {
  ASSERT_TRUE(store(1, 0.0, true));
  ASSERT_TRUE(store(2, 0.0));  // the first stream picture, even at the same pts
  EXPECT_EQ(pending(), (std::vector<double>{0.0}));
  EXPECT_EQ(ledger_.frees(1), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  auto lock = w_->pendingLock();
  EXPECT_FALSE(w_->pending().slotLocked().warmup);
}

// Pruning at t drops a warm-up entry whose pts is t (uncounted) and keeps a stream entry with the same pts; older
// stream entries are dropped and counted.
TEST_F(PendingTest, PruneBefore) {
  if (!PendingFrames::overflowEnabled()) GTEST_SKIP() << "overflow switched off for this process";
  {
    ASSERT_TRUE(store(1, 2.0, true));
    auto lock = w_->pendingLock();
    w_->pending().pruneBeforeLocked(2.0);
    EXPECT_FALSE(w_->pending().slotLocked().frame);
  }
  EXPECT_EQ(w_->droppedFrameAccumulator(), 0);
  EXPECT_FALSE(w_->pending().hasFrame());
  ASSERT_TRUE(store(2, 1.0));
  ASSERT_TRUE(store(3, 2.0));
  {
    auto lock = w_->pendingLock();
    w_->pending().pruneBeforeLocked(-1.0);  // a negative cut-off does nothing
    w_->pending().pruneBeforeLocked(2.0);
  }
  EXPECT_EQ(pending(), (std::vector<double>{2.0}));
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
}

// Taking the slot promotes the oldest overflow entry at once; when nothing remains the release request is cleared.
TEST_F(PendingTest, TakePromotes) {
  if (!PendingFrames::overflowEnabled()) GTEST_SKIP() << "overflow switched off for this process";
  ASSERT_TRUE(store(1, 1.0));
  ASSERT_TRUE(store(2, 2.0));
  w_->queuePendingFrameRelease();
  EXPECT_TRUE(w_->pending().releaseRequested());
  QmlMainWindow::PendingFrameEntry e;
  {
    auto lock = w_->pendingLock();
    ASSERT_TRUE(w_->pending().takeLocked(e));
  }
  EXPECT_EQ(e.pts, 1.0);
  av_frame_free(&e.frame);
  EXPECT_EQ(pending(), (std::vector<double>{2.0}));
  EXPECT_TRUE(w_->pending().releaseRequested());
  {
    auto lock = w_->pendingLock();
    ASSERT_TRUE(w_->pending().takeLocked(e));
    QmlMainWindow::PendingFrameEntry none;
    EXPECT_FALSE(w_->pending().takeLocked(none));
  }
  av_frame_free(&e.frame);
  EXPECT_FALSE(w_->pending().hasFrame());
  EXPECT_FALSE(w_->pending().releaseRequested());
  EXPECT_FALSE(w_->pending().updateRequested());
}

TEST_F(PendingTest, CloneNewestAndAge) {
  ASSERT_TRUE(store(1, 1.0));
  record_.clock_us += 250000;
  w_->refreshPendingFrameAge();
  EXPECT_DOUBLE_EQ(w_->pendingFrameAge(), 0.25);
  ASSERT_TRUE(store(2, 2.0));
  AVFrame* clone = nullptr;
  double pts = 0;
  float duration = 0;
  {
    auto lock = w_->pendingLock();
    ASSERT_TRUE(w_->pending().cloneNewestLocked(clone, pts, duration, nullptr));
  }
  EXPECT_EQ(pts, 2.0);
  av_frame_free(&clone);
  EXPECT_EQ(ledger_.frees(2), 0) << "the clone holds its own reference";
}

// The overflow switch's texts.
TEST(PendingOverflowSwitch, Texts) {
  struct Case {
    const char* value;
    bool enabled;
  };
  const Case cases[] = {{nullptr, true}, {"", true},      {"   ", true},  {" off ", false}, {"FALSE", false},
                        {" False\t", false}, {"0", false}, {"no", true}, {"1", true},     {"offf", true}};
  for (const Case& c : cases)
    EXPECT_EQ(PendingFrames::overflowEnabledBy(c.value), c.enabled) << (c.value ? c.value : "unset");
}

// With the overflow off (a process of its own: the switch is read once), a second pending picture replaces the first,
// counted.
TEST_F(PendingTest, OverflowOffReplaces) {
  if (PendingFrames::overflowEnabled()) {
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // The switch is given to the child alone (through env): changing this process's environment would race the
    // application's threads reading it.
    auto child = x11_test::Child::spawn(
        {"env", "ROVEND_ENABLE_PENDING_OVERFLOW= off ", self, "--gtest_filter=PendingTest.OverflowOffReplaces"},
        x11_test::server()->display(), false);
    ASSERT_TRUE(bool(child));
    const auto status = child->wait_exit(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    return;
  }
  ASSERT_TRUE(store(1, 1.0));
  ASSERT_TRUE(store(2, 2.0));
  EXPECT_EQ(pending(), (std::vector<double>{2.0}));
  EXPECT_EQ(ledger_.frees(1), 1);
  EXPECT_EQ(w_->droppedFrameAccumulator(), 1);
  EXPECT_FALSE(w_->pending().hasOverflow());
}

}  // namespace
}  // namespace window_test
