// The frame queue's tests: a window on lavapipe (not shown) whose tests play the render thread, its update requests
// recorded, every test picture reporting its free to a ledger that must balance when the test ends.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <QLoggingCategory>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "fixture.h"
#include "ledger.h"

namespace window_test {

struct Request {
  bool force;
  int reason;
};

class QueueTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    s_ = settings(RenderBackend::Vulkan);
    WindowPorts ports = recording_ports(&record_);
    ports.update_requested = [this](bool force, int reason) { requests_.push_back({force, reason}); };
    w_ = std::make_unique<QmlMainWindow>(s_.get(), false, std::move(ports));
    w_->direct().setDirectFrameMappingForTesting(false);
  }
  void TearDown() override {
    w_.reset();
    EXPECT_TRUE(ledger_.balanced()) << "every picture freed exactly once";
    QLoggingCategory::setFilterRules(QString());
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(""));
    WindowTest::TearDown();
  }
  void present(int id, double pts, bool recovered = false, int lost = 0) {
    w_->presentFrame(ledger_.picture(id, pts, recovered), lost, 0);
  }
  // The render pass's queue update at queue time `t` (mapping the frames it needs when `map`).
  void advance(float t, bool map = true) {
    std::lock_guard lock(w_->frameQueue().mutex);
    pl_frame_mix mix{};
    pl_queue_params params{};
    params.pts = t;
    params.vsync_duration = 1.0f / 60;
    params.interpolation_threshold = 0.01f;
    pl_queue_update(w_->frameQueue().placebo, map ? &mix : nullptr, &params);
    pl_gpu_finish(w_->placeboGpu());  // uploads hold a reference to their picture until the GPU is done
  }
  int requests(int reason) const {
    int n = 0;
    for (const Request& r : requests_) n += r.reason == reason;
    return n;
  }
  std::vector<double> pending() {
    auto lock = w_->pendingLock();
    std::vector<double> out;
    if (w_->pending().slotLocked().frame) out.push_back(w_->pending().slotLocked().pts);
    for (const auto& e : w_->pending().overflowLocked()) out.push_back(e.pts);
    return out;
  }
  void verbose_on() {
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.debug=true"));
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("1"));
  }

  PortRecord record_;
  FrameLedger ledger_;
  std::vector<Request> requests_;
  std::unique_ptr<Settings> s_;
  std::unique_ptr<QmlMainWindow> w_;
};

}  // namespace window_test
