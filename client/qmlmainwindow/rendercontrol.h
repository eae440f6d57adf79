// The render control of the window's QML interface: Qt Quick treats the window as the on-screen window of the
// off-screen scene. Made and deleted by the GUI thread; on Vulkan the render thread drives it (polish, sync, render).
#pragma once

#include <QQuickRenderControl>

#include "qmlmainwindow/threadcalls.h"

class QmlMainWindow;
class QWindow;

class RenderControl : public QQuickRenderControl {
 public:
  explicit RenderControl(QmlMainWindow* window) : window_(window) {}
  ~RenderControl() override = default;
  QWindow* renderWindow(QPoint* offset) override;
  // The calls handed to the render thread (threadcalls.h) run here.
  bool event(QEvent* e) override { return deliver_call(this, e) || QQuickRenderControl::event(e); }

 private:
  QmlMainWindow* window_;
};
