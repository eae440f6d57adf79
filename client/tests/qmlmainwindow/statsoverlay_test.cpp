// The statistics overlay over the window: its rows with and without a session, the number formats, a session that
// goes away, a session announced twice, and clicks passing through it to the window.
#include <QLabel>

#include "fake_input.h"
#include "fixture.h"
#include "qmlmainwindow/statsoverlay.h"

namespace window_test {
namespace {

// The statistics a stream session publishes.
class FakeStatistics : public QObject {
  Q_OBJECT
  Q_PROPERTY(double measuredBitrate MEMBER bitrate NOTIFY MeasuredBitrateChanged)
  Q_PROPERTY(double averagePacketLoss MEMBER loss NOTIFY AveragePacketLossChanged)
  Q_PROPERTY(int framesLost MEMBER lost NOTIFY FramesLostChanged)
  Q_PROPERTY(bool connected MEMBER connected NOTIFY ConnectedChanged)
 public:
  int listeners() const { return receivers(SIGNAL(MeasuredBitrateChanged())); }
  double bitrate = 0;
  double loss = 0;
  int lost = 0;
  bool connected = true;
 signals:
  void MeasuredBitrateChanged();
  void AveragePacketLossChanged();
  void FramesLostChanged();
  void ConnectedChanged();
};

class StatsOverlayTest : public WindowTest {
 protected:
  void Open() {
    s_ = settings(RenderBackend::OpenGL);
    window_ = std::make_unique<QmlMainWindow>(s_.get(), false, recording_ports(&record_));
    window_->show();
    ASSERT_TRUE(pump_until([&] { return window_->isExposed(); }));
    overlay_ = static_cast<StatsOverlayWidget*>(window_->statsOverlay());
    ASSERT_NE(overlay_, nullptr);
  }

  std::unique_ptr<Settings> s_;
  PortRecord record_;
  std::unique_ptr<QmlMainWindow> window_;
  StatsOverlayWidget* overlay_ = nullptr;
};

TEST_F(StatsOverlayTest, RowsAndTextsFollowTheSessionAndTheWindow) {
  Open();
  window_->setStatsOverlayActive(true);
  EXPECT_TRUE(overlay_->isVisible());
  EXPECT_TRUE(overlay_->testAttribute(Qt::WA_TransparentForMouseEvents));
  // without a session: queue depth and pending age only (dropped frames only above 0)
  EXPECT_FALSE(overlay_->rowShown(overlay_->bitrateValue()));
  EXPECT_FALSE(overlay_->rowShown(overlay_->packetLossValue()));
  EXPECT_FALSE(overlay_->rowShown(overlay_->lostFramesValue()));
  EXPECT_FALSE(overlay_->rowShown(overlay_->droppedFramesValue()));
  EXPECT_TRUE(overlay_->rowShown(overlay_->queueDepthValue()));
  EXPECT_TRUE(overlay_->rowShown(overlay_->pendingAgeValue()));
  EXPECT_TRUE(overlay_->bitrateValue()->text().isEmpty());
  EXPECT_TRUE(overlay_->packetLossValue()->text().isEmpty());
  EXPECT_EQ(overlay_->queueDepthValue()->text(), "0.0");
  EXPECT_EQ(overlay_->pendingAgeValue()->text(), "0 ms");

  auto* stats = new FakeStatistics;
  stats->bitrate = 8.04;
  stats->loss = 0.0123;
  stats->lost = 3;
  FakeSession session;
  session.statistics = stats;
  record_.backend->attach(&session);
  EXPECT_EQ(overlay_->bitrateValue()->text(), "8.0");
  EXPECT_EQ(overlay_->packetLossValue()->text(), "1.2%");
  EXPECT_EQ(overlay_->lostFramesValue()->text(), "3");
  EXPECT_TRUE(overlay_->rowShown(overlay_->bitrateValue()));
  window_->updatePendingFrameAge(0.0456);
  EXPECT_TRUE(pump_until([&] { return overlay_->pendingAgeValue()->text() == "46 ms"; }));

  // a change the session announces is shown at once
  stats->lost = 7;
  emit stats->FramesLostChanged();
  EXPECT_EQ(overlay_->lostFramesValue()->text(), "7");

  // announced again: refreshed, not connected twice
  record_.backend->attach(&session);
  EXPECT_EQ(stats->listeners(), 1);

  // the session object goes away before the back-end says so: its rows go at the next refresh
  delete stats;
  overlay_->refresh();
  EXPECT_FALSE(overlay_->rowShown(overlay_->bitrateValue()));
  EXPECT_FALSE(overlay_->rowShown(overlay_->packetLossValue()));
  EXPECT_FALSE(overlay_->rowShown(overlay_->lostFramesValue()));

  window_->setStatsOverlayActive(false);
  EXPECT_FALSE(overlay_->isVisible());
}

TEST_F(StatsOverlayTest, FollowsTheWindowAndLetsClicksThrough) {
  FakeInput x;
  ASSERT_TRUE(x.ok());
  Open();
  FakeSession session;
  record_.backend->attach(&session);
  window_->setStatsOverlayActive(true);
  window_->setGeometry(60, 70, 500, 300);
  EXPECT_TRUE(pump_until([&] { return overlay_->geometry() == window_->geometry(); }));
  ASSERT_TRUE(pump_until([&] { return overlay_->isVisible() && window_->isExposed(); }));
  window_->requestActivate();
  ASSERT_TRUE(pump_until([&] { return window_->isActive(); }));

  // a click on the panel (right edge, vertically centred) reaches the window below
  const QPoint on_panel = window_->mapToGlobal(QPoint(window_->width() - 40, window_->height() / 2));
  x.move(on_panel);
  x.button(true);
  x.button(false);
  x.key('a', true);
  x.key('a', false);
  EXPECT_TRUE(pump_until([&] { return session.inputs.filter("press").size() == 1; }));
  EXPECT_TRUE(pump_until([&] { return session.inputs.filter("key").size() == 2; }));
  EXPECT_TRUE(window_->isActive());
}

}  // namespace
}  // namespace window_test

#include "statsoverlay_test.moc"
