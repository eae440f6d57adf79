// The client window as the back-end drives it.
#pragma once

#include "qmlbackend/qmlbackend.h"

class QmlMainWindow;

class QmlMainWindowBinding : public BackendWindow {
 public:
  explicit QmlMainWindowBinding(QmlMainWindow* window) : window_(window) {}
  void setStreamMaxFPS(unsigned int fps) override;
  bool openglBackend() const override;
  bool nvidiaCard() const override;
  void* vulkanHwDeviceCtx() override;
  void armVerbosePlaceboQuietWindow() override;
  void presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr) override;
  void resetPlaceboQueue() override;
  void requestOverlayUpdate() override;
  void setSettings(Settings* settings) override;
  void presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us) override;
  bool isFullScreen() const override;
  void resizeWindow(int width, int height) override;
  void setMaximumWindowSize(int width, int height) override;
  void normalTime() override;
  void setWindowGeometry(const QRect& geometry) override;
  void maximizeWindow() override;
  QmlMainWindow* qmlWindow() const override { return window_; }
  void setGeometryStoring(bool allowed) override;

 private:
  QmlMainWindow* window_;  // owns the back-end, so outlives it
};

// The window ports of the program: the back-end is a `QmlBackend` over this binding.
WindowPorts ProgramWindowPorts();
