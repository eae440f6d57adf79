#include "rovend/window_binding.h"

#include <QMetaObject>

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
