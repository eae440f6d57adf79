#include "rovend/window_binding.h"

#include <QMetaObject>

#include "qmlmainwindow/qmlmainwindow.h"

void QmlMainWindowBinding::setStreamMaxFPS(unsigned int fps) { window_->setStreamMaxFPS(fps); }
bool QmlMainWindowBinding::openglBackend() const { return window_->renderBackend() == RenderBackend::OpenGL; }
bool QmlMainWindowBinding::nvidiaCard() const { return window_->nvidiaCard(); }
void* QmlMainWindowBinding::vulkanHwDeviceCtx() { return window_->vulkanHwDeviceCtx(); }
void QmlMainWindowBinding::armVerbosePlaceboQuietWindow() { QmlMainWindow::armVerbosePlaceboQuietWindow(); }
void QmlMainWindowBinding::presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) {
  window_->presentStartupWarmupFrame(width, height, hdr);
}
void QmlMainWindowBinding::resetPlaceboQueue() { window_->resetPlaceboQueue(); }
void QmlMainWindowBinding::requestOverlayUpdate() { window_->requestOverlayUpdate(); }
void QmlMainWindowBinding::setSettings(Settings* settings) { window_->setSettings(settings); }

void QmlMainWindowBinding::presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us) {
  // Queued into the window's thread; the picture goes with the call.
  QMetaObject::invokeMethod(
      window_, [window = window_, frame, frames_lost, handoff_us] { window->presentFrame(frame, frames_lost, handoff_us); },
      Qt::QueuedConnection);
}

bool QmlMainWindowBinding::isFullScreen() const { return window_->windowStates() & Qt::WindowFullScreen; }
void QmlMainWindowBinding::resizeWindow(int width, int height) { window_->resize(width, height); }
void QmlMainWindowBinding::setMaximumWindowSize(int width, int height) { window_->setMaximumSize(QSize(width, height)); }
void QmlMainWindowBinding::normalTime() { window_->normalTime(); }
void QmlMainWindowBinding::setGeometryStoring(bool allowed) { window_->setSaveGeometryAllowed(allowed); }
void QmlMainWindowBinding::setWindowGeometry(const QRect& geometry) { window_->setGeometry(geometry); }
void QmlMainWindowBinding::maximizeWindow() { window_->showMaximized(); }

WindowPorts ProgramWindowPorts() {
  WindowPorts ports;
  ports.make_backend = [](Settings* settings, QmlMainWindow* window) -> WindowBackend* {
    auto* binding = new QmlMainWindowBinding(window);
    auto* backend = new QmlBackend(settings, binding, window);
    QObject::connect(backend, &QObject::destroyed, [binding] { delete binding; });
    return backend;
  };
  return ports;
}
