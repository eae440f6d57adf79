// The window's input: what goes to the stream session and what to the QML scene, the shortcuts, fullscreen and the
// start-up window types, the geometry kept in the settings, and the input grab of the QML interface with its cursor.

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>

#include "qmlmainwindow/qmlmainwindow.h"
#include "qmlmainwindow/threadcalls.h"
#include "settings/settings.h"

namespace {

// Events arrive in routeInputEvent, which picks one way for each: the stream session while
// streamInputActive() holds, otherwise the QML scene followed by QWindow's own handling. Key
// presses are offered to the shortcuts and the failure screen's quit keys before either of them.
// Ctrl+Q and the window's close button meet in the same Close case. Grabs by the interface are
// counted in input_grab_count_, so each grabInput needs its own releaseInput before the session
// gets its input back.
bool SettingOn(Settings* settings, const char* key, bool fallback) {
  return settings ? settings->GetSettings()->value(QLatin1String(key), fallback).toBool() : fallback;
}

}  // namespace

// True means the event is settled and `result` holds the answer for Qt; on false `result` is left
// untouched and the caller must handle the event itself.
bool QmlMainWindow::routeInputEvent(QEvent* e, bool& result) {
  const auto forward_then_default = [&] {
    if (quick_window_) QCoreApplication::sendEvent(quick_window_, e);
    result = QWindow::event(e);
    return true;
  };
  const double width = geometry().width(), height = geometry().height();
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->source() != Qt::MouseEventNotSynthesized) {
        result = true;  // the touch it came from has its own way
        return true;
      }
      if (!streamInputActive()) return forward_then_default();
      if (e->type() == QEvent::MouseMove)
        session_->HandleMouseMoveEvent(me, width, height);
      else if (e->type() == QEvent::MouseButtonPress)
        session_->HandleMousePressEvent(me);
      else
        session_->HandleMouseReleaseEvent(me);
      result = true;
      return true;
    }
    case QEvent::MouseButtonDblClick:
      // The double click itself goes to neither the session nor the scene; with the setting off or
      // stream input inactive only QWindow's handling remains.
      if (SettingOn(settings_, "settings/fullscreen_doubleclick", false) && streamInputActive()) {
        if (windowState() == Qt::WindowFullScreen)
          normalTime();
        else
          fullscreenTime();
      }
      result = QWindow::event(e);
      return true;
    case QEvent::KeyPress:
      // A claimed press stops here, so neither the console nor the scene sees it; an unclaimed one
      // falls through to the path releases take.
      if (handleShortcut(static_cast<QKeyEvent*>(e)) || quitAfterFailure(static_cast<QKeyEvent*>(e))) {
        result = true;
        return true;
      }
      [[fallthrough]];
    case QEvent::KeyRelease: {
      if (!streamInputActive()) return forward_then_default();
      auto* ke = static_cast<QKeyEvent*>(e);
      if (!ke->spontaneous()) {
        // sent by the program itself: for the interface, not the console
        if (quick_window_) QCoreApplication::sendEvent(quick_window_, e);
      } else if (ke->timestamp() != 0) {
        // A system key event with timestamp 0 is dropped here, yet still reported as handled.
        session_->HandleKeyboardEvent(ke);
      }
      result = true;
      return true;
    }
    case QEvent::Close:
      // Until the backend agrees, the close is refused and the window stays open.
      if (backend_ && !backend_->closeRequested()) {
        e->ignore();
        result = true;
        return true;
      }
      // The swapchain has to go first: QWindow's handling of an accepted close can destroy the
      // native window it presents to.
      if (render_control_) {
        run_call(render_control_, [this] { destroySwapchain(); });
      }
      result = QWindow::event(e);
      return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      if (streamInputActive()) {
        session_->HandleTouchEvent(static_cast<QTouchEvent*>(e), width, height);
        result = true;
        return true;
      }
      return forward_then_default();
    default:
      return false;
  }
}

// Ctrl combinations tolerate further modifiers, while F11 must come alone. A matching combination
// is consumed even when it has nothing to act on, such as Ctrl+M without a session or Ctrl+S
// without video.
bool QmlMainWindow::handleShortcut(QKeyEvent* event) {
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  switch (event->key()) {
    case Qt::Key_F11:
      if (event->modifiers() != Qt::NoModifier) return false;
      if (windowState() != Qt::WindowFullScreen)
        fullscreenTime();
      else
        normalTime();
      return true;
    case Qt::Key_M:
      if (!ctrl) return false;
      if (session_) session_->ToggleMute();
      return true;
    case Qt::Key_O:
      if (!ctrl) return false;
      emit menuRequested();
      return true;
    case Qt::Key_Q:
      if (!ctrl) return false;
      // Only asks: the Close case above can still refuse.
      close();
      return true;
    case Qt::Key_S:
    case Qt::Key_Z: {
      if (!ctrl) return false;
      if (stream_.has_video) {
        const VideoMode mode = event->key() == Qt::Key_S ? Stretch : Zoom;
        // The same key twice returns to Normal, while the other key switches directly: Ctrl+S in
        // Zoom gives Stretch.
        setVideoMode(videoMode() == mode ? Normal : mode);
      }
      return true;
    }
    default:
      return false;
  }
}

bool QmlMainWindow::quitAfterFailure(QKeyEvent* event) {
  // The failure screen of a direct stream says Enter or Escape quits: that holds wherever the interface's focus is.
  if (!direct_stream_ || !stream_failed_ || session_ || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  // Key_Enter is the keypad's key and carries KeypadModifier, which is why the modifier test above
  // masks that flag out.
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && event->key() != Qt::Key_Escape) return false;
  ports_.quit();
  return true;
}

void QmlMainWindow::updateWindowType(WindowType type) {
  // Normal stands for every type that breaks without choosing a mode, so both resolution types
  // also undo an earlier Zoom or Stretch.
  VideoMode mode = Normal;
  switch (type) {
    case WindowType::SelectedResolution:
    case WindowType::CustomResolution:
      break;
    case WindowType::Fullscreen:
      fullscreenTime();
      break;
    case WindowType::Zoom:
      fullscreenTime();
      mode = Zoom;
      break;
    case WindowType::Stretch:
      fullscreenTime();
      mode = Stretch;
      break;
    default:  // Adjust Manually and unknown values change nothing
      return;
  }
  setVideoMode(mode);
}

void QmlMainWindow::grabInput() {
  setCursor(Qt::ArrowCursor);
  ++input_grab_count_;
  if (session_) {
    // The block is set before the feedback state is sent, so the send happens with it already in
    // place.
    session_->SetInputBlock(InputBlock::kIdle);
    session_->SendFeedbackState();
  }
}

void QmlMainWindow::releaseInput() {
  // A release without a grab is ignored, which keeps the count from going below zero.
  if (input_grab_count_ == 0) return;
  --input_grab_count_;
  // Only the last release may hide the cursor, and missing settings count as wanting it hidden.
  if (input_grab_count_ == 0 && stream_.has_video && (!settings_ || settings_->GetHideCursor()))
    setCursor(Qt::BlankCursor);
  if (session_) {
    // With two grabs, the first release (2 to 1) keeps kIdle; the second (1 to 0) switches to
    // kIdleUntilReleased.
    session_->SetInputBlock(input_grab_count_ > 0 ? InputBlock::kIdle : InputBlock::kIdleUntilReleased);
    session_->SendFeedbackState();
  }
}

// Qt directs key and input method events by this object, so the scene's focused item is reported
// instead of the window.
QObject* QmlMainWindow::focusObject() const { return quick_window_ ? quick_window_->focusObject() : nullptr; }

void QmlMainWindow::storeGeometry() {
  if (!settings_) return;
  // Stream and interface geometry are kept apart, each behind its own permission flag; during a
  // session only AdjustManually stores anything.
  if (!session_) {
    if (save_geometry_allowed_) settings_->SetGeometry(geometry());
  } else if (settings_->GetWindowType() == WindowType::AdjustManually && save_stream_geometry_allowed_) {
    settings_->SetStreamGeometry(geometry());
  }
}

void QmlMainWindow::updateStatsOverlayGeometry() {
  if (stats_overlay_ && stats_overlay_->geometry() != geometry()) stats_overlay_->setGeometry(geometry());
}
