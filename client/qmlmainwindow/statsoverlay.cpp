/*
 * Builds a see-through panel of caption and value rows and fills it from two sources: the window's
 * own queue figures and the properties of the session's statistics object. Every change signal
 * leads to refresh, which reads all values again instead of carrying them in the signal.
 * bindSession moves the signal connections when the session changes and ends in a refresh, so the
 * rows must exist before it first runs. Window, back-end and session are held by QPointer, and a
 * missing window or session gives zeros or hidden rows.
 */
#include "qmlmainwindow/statsoverlay.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QVBoxLayout>

#include "qmlmainwindow/ports.h"
#include "qmlmainwindow/qmlmainwindow.h"

namespace {

// Looks texts up in the translation context "QWidget", not in one named after this class; a
// translation filed elsewhere is not found.
QString Tr(const char* text) { return QCoreApplication::translate("QWidget", text); }

// The session's statistics that the panel follows.
constexpr const char* kSessionProperties[] = {"measuredBitrate", "averagePacketLoss", "framesLost", "connected"};

}  // namespace

// Has no parent widget, so it is a window of its own and Qt does not delete it along with another
// widget.
StatsOverlayWidget::StatsOverlayWidget(QmlMainWindow* window, WindowBackend* backend)
    : QWidget(nullptr), window_(window), backend_(backend) {
  setObjectName(QStringLiteral("statsOverlayWidget"));
  // These flags and the attributes below keep the overlay from taking focus, activation or clicks
  // from the stream window. The translucent background lets the panel's rounded corners and
  // partial opacity show what lies beneath.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 6, 0);
  outer->setSpacing(0);
  outer->addStretch(1);
  auto* panel = new QFrame(this);
  // The style sheet below selects the panel by this name, which keeps the dark background off the
  // labels inside it.
  panel->setObjectName(QStringLiteral("statsPanel"));
  panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
  panel->setStyleSheet(
      QStringLiteral("#statsPanel {  background: rgba(0, 0, 0, 140);  border-radius: 10px;}QLabel { color: white; }"));
  outer->addWidget(panel, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(14, 12, 14, 12);
  rows->setSpacing(8);

  // Creates one row and stores its widgets in the members passed by reference. The panel's layout
  // shows rows in the order of the calls.
  const auto add_row = [&](const char* caption, const char* colour, QWidget*& row, QLabel*& value) {
    row = new QWidget(panel);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption_label = new QLabel(Tr(caption), row);
    QFont caption_font = caption_label->font();
    caption_font.setPixelSize(15);
    caption_label->setFont(caption_font);
    caption_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption_label->setMinimumWidth(110);
    // The label must stay a direct child of its row: rowShown finds the row through parentWidget.
    value = new QLabel(row);
    QFont value_font = value->font();
    value_font.setPixelSize(18);
    value_font.setBold(true);
    value->setFont(value_font);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label's own style sheet wins over the panel's rule that makes labels white.
    value->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(QLatin1String(colour)).name()));
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(caption_label);
    layout->addWidget(value, 1);
    rows->addWidget(row);
  };
  add_row("Mbps", "#00a7ff", bitrate_row_, bitrate_value_);
  add_row("queue depth avg", "#90caf9", queue_depth_row_, queue_depth_value_);
  add_row("pending frame age", "#90caf9", pending_age_row_, pending_age_value_);
  add_row("packet loss", "#ef9a9a", packet_loss_row_, packet_loss_value_);
  add_row("dropped frames", "#ef9a9a", dropped_frames_row_, dropped_frames_value_);
  add_row("lost frames", "#ef9a9a", lost_frames_row_, lost_frames_value_);

  if (window) {
    connect(window, &QmlMainWindow::queueDepthAverageChanged, this, &StatsOverlayWidget::refresh);
    connect(window, &QmlMainWindow::pendingFrameAgeChanged, this, &StatsOverlayWidget::refresh);
    connect(window, &QmlMainWindow::droppedFramesChanged, this, &StatsOverlayWidget::refresh);
  }
  if (backend) connect(backend, &WindowBackend::sessionChanged, this, &StatsOverlayWidget::bindSession);
  // sessionChanged reports only later changes, so a session already attached is bound by hand.
  bindSession(window ? window->session() : nullptr);
}

StatsOverlayWidget::~StatsOverlayWidget() {
  window_ = nullptr;
  backend_ = nullptr;
  session_ = nullptr;
}

// Passing null, or a session without a statistics source, unbinds and hides the session's rows.
void StatsOverlayWidget::bindSession(WindowSession* session) {
  QObject* source = session ? session->StatisticsSource() : nullptr;
  // For the same source the connections already stand; connecting again would run refresh twice
  // for each change.
  if (session_ && session_ == source) {
    refresh();
    return;
  }
  // Drops only the connections from the old source to this widget. If that source was destroyed,
  // session_ is already null and Qt has removed them.
  if (session_) disconnect(session_, nullptr, this, nullptr);
  if (!source) {
    session_ = nullptr;
    refresh();
    return;
  }
  session_ = source;
  const QMetaObject* meta = source->metaObject();
  // The source is known only as a QObject, so its notify signals are found by name at run time and
  // connected through meta-methods. This needs refresh to remain a slot without arguments.
  const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
  for (const char* name : kSessionProperties) {
    const int index = meta->indexOfProperty(name);
    // A property that the source lacks, or that has no notify signal, is skipped; a change to it
    // alone triggers no refresh.
    if (index < 0) continue;
    const QMetaProperty property = meta->property(index);
    if (property.hasNotifySignal()) connect(source, property.notifySignal(), this, slot);
  }
  refresh();
}

// Session rows are hidden and emptied while unbound, whereas queue depth and frame age stay
// visible and show 0 without a window.
void StatsOverlayWidget::refresh() {
  QObject* session = session_.data();
  const bool bound = session != nullptr;
  QmlMainWindow* window = window_.data();

  bitrate_row_->setVisible(bound);
  if (bound)
    bitrate_value_->setText(QString::number(session->property("measuredBitrate").toDouble(), 'f', 1));
  else
    bitrate_value_->clear();

  queue_depth_row_->setVisible(true);
  queue_depth_value_->setText(QString::number(window ? window->queueDepthAverage() : 0.0, 'f', 1));

  pending_age_row_->setVisible(true);
  const double age = window ? window->pendingFrameAge() : 0.0;
  // The age is in seconds: 0.0334 is shown as 33 ms.
  pending_age_value_->setText(Tr("%1 ms").arg(QString::number(age * 1000.0, 'f', 0)));

  packet_loss_row_->setVisible(bound);
  // The loss is a fraction: 0.012 is shown as 1.2%.
  if (bound)
    packet_loss_value_->setText(
        QStringLiteral("%1%").arg(QString::number(session->property("averagePacketLoss").toDouble() * 100.0, 'f', 1)));
  else
    packet_loss_value_->clear();

  const int dropped = window ? window->droppedFrames() : 0;
  dropped_frames_value_->setText(QString::number(dropped));
  // Hidden while nothing was dropped, so the row first appears with the first dropped frame.
  dropped_frames_row_->setVisible(dropped > 0);

  lost_frames_row_->setVisible(bound);
  if (bound)
    lost_frames_value_->setText(QString::number(session->property("framesLost").toInt()));
  else
    lost_frames_value_->clear();
}

bool StatsOverlayWidget::rowShown(const QLabel* value) const {
  const QWidget* row = value ? value->parentWidget() : nullptr;
  // isVisible would not do here: it is false for every row as long as the overlay itself is not
  // shown.
  return row && !row->isHidden();
}
