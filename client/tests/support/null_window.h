// A window for back-end tests that takes nothing: every BackendWindow operation does nothing, the pictures handed to it
// are freed, and it reports itself as a windowed Vulkan window with no device of its own. Tests override what they
// watch.
#pragma once

#include "qmlbackend/qmlbackend.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace client_test {

class NullWindow : public BackendWindow {
 public:
  void setStreamMaxFPS(unsigned int) override {}
  bool openglBackend() const override { return false; }
  bool nvidiaCard() const override { return false; }
  void* vulkanHwDeviceCtx() override { return nullptr; }
  void armVerbosePlaceboQuietWindow() override {}
  void presentStartupWarmupFrame(unsigned int, unsigned int, bool) override {}
  void resetPlaceboQueue() override {}
  void requestOverlayUpdate() override {}
  void setSettings(Settings*) override {}
  void presentFrame(rovend_ffmpeg_frame_t frame, int, long long) override { av_frame_free(&frame.frame); }
  bool isFullScreen() const override { return false; }
  void resizeWindow(int, int) override {}
  void setMaximumWindowSize(int, int) override {}
  void normalTime() override {}
  void setWindowGeometry(const QRect&) override {}
  void maximizeWindow() override {}
};

}  // namespace client_test
