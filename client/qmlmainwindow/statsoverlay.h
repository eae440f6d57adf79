// A small panel of live stream statistics over the window: bitrate, the frame queue's average depth, the waiting
// picture's age, packet loss, dropped and lost frames. A frameless top-level widget that takes no focus and no input
// and follows the window's geometry; it redraws when a statistic it shows announces a change, and when shown.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QmlMainWindow;
class WindowBackend;
class WindowSession;

class StatsOverlayWidget : public QWidget {
  Q_OBJECT
 public:
  StatsOverlayWidget(QmlMainWindow* window, WindowBackend* backend);
  ~StatsOverlayWidget() override;

  // The values and rows as they stand (GUI thread).
  QLabel* bitrateValue() const { return bitrate_value_; }
  QLabel* queueDepthValue() const { return queue_depth_value_; }
  QLabel* pendingAgeValue() const { return pending_age_value_; }
  QLabel* packetLossValue() const { return packet_loss_value_; }
  QLabel* droppedFramesValue() const { return dropped_frames_value_; }
  QLabel* lostFramesValue() const { return lost_frames_value_; }
  // Whether a row is shown (not hidden explicitly; true also before the overlay is first shown).
  bool rowShown(const QLabel* value) const;

 public slots:
  void refresh();

 private:
  void bindSession(WindowSession* session);

  QPointer<QmlMainWindow> window_;
  QPointer<WindowBackend> backend_;
  QPointer<QObject> session_;  // the session's statistics source
  QWidget* bitrate_row_ = nullptr;
  QWidget* queue_depth_row_ = nullptr;
  QWidget* pending_age_row_ = nullptr;
  QWidget* packet_loss_row_ = nullptr;
  QWidget* dropped_frames_row_ = nullptr;
  QWidget* lost_frames_row_ = nullptr;
  QLabel* bitrate_value_ = nullptr;
  QLabel* queue_depth_value_ = nullptr;
  QLabel* pending_age_value_ = nullptr;
  QLabel* packet_loss_value_ = nullptr;
  QLabel* dropped_frames_value_ = nullptr;
  QLabel* lost_frames_value_ = nullptr;
};
