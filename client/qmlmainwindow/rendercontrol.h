// The render control of the window's QML interface: Qt Quick treats the window as the on-screen window of the
// off-screen scene. Made and deleted by the GUI thread; on Vulkan the render thread drives it (polish, sync, render).
#pragma once

#include <QQuickRenderControl>

class QmlMainWindow;
class QWindow;

class RenderControl : public QQuickRenderControl {
 public:
  explicit RenderControl(QmlMainWindow* window) : window_(window) {}
  ~RenderControl() override = default;
  QWindow* renderWindow(QPoint* offset) override;

 private:
  QmlMainWindow* window_;
};
