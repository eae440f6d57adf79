#include "rovend/window_binding.h"

#include <QMetaMethod>
#include <QMetaObject>

extern "C" {
#include <libavutil/frame.h>
}

#include "qmlmainwindow/qmlmainwindow.h"

void QmlMainWindowBinding::setStreamMaxFPS(unsigned int fps) { window_->setStreamMaxFPS(fps); }
bool QmlMainWindowBinding::openglBackend() const { return window_->renderBackend() == RenderBackend::OpenGL; }
bool QmlMainWindowBinding::nvidiaCard() const { return window_->nvidiaCard(); }
void* QmlMainWindowBinding::vulkanHwDeviceCtx() { return window_->vulkanHwDeviceCtx(); }
void QmlMainWindowBinding::armVerbosePlaceboQuietWindow() { QmlMainWindow::armVerbosePlaceboQuietWindow(); }
void QmlMainWindowBinding::presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) {
  // The window's start-up picture, where the window offers one.
  if (window_->metaObject()->indexOfMethod("presentStartupWarmupFrame(uint,uint,bool)") >= 0)
    QMetaObject::invokeMethod(window_, "presentStartupWarmupFrame", Qt::DirectConnection, Q_ARG(uint, width),
                              Q_ARG(uint, height), Q_ARG(bool, hdr));
}
void QmlMainWindowBinding::resetPlaceboQueue() { window_->resetPlaceboQueue(); }
void QmlMainWindowBinding::requestOverlayUpdate() { window_->requestOverlayUpdate(); }
void QmlMainWindowBinding::setSettings(Settings* settings) { window_->setSettings(settings); }

void QmlMainWindowBinding::presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us) {
  // Queued into the window's thread; the picture goes with the call. A window that takes no pictures frees it here.
  const QMetaObject* meta = window_->metaObject();
  const int index = meta->indexOfMethod("presentFrame(rovend_ffmpeg_frame_t,int,qlonglong)");
  if (index >= 0 &&
      meta->method(index).invoke(window_, Qt::QueuedConnection, QGenericArgument("rovend_ffmpeg_frame_t", &frame),
                                 Q_ARG(int, frames_lost), Q_ARG(qlonglong, handoff_us)))
    return;
  av_frame_free(&frame.frame);
}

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
