// The Qt Quick frame of the window's interface and the start-up reveal of the video: the sync and skip marks of the
// render control, whether the interface draws anything, and the marks that reveal the first picture.
//
// Owner: the render thread, which begins, syncs and renders the Qt Quick frame (sync runs there while the GUI thread
// waits). The GUI thread and the picture intake raise the marks; every mark is taken with an exchange.
#pragma once

#include <atomic>
#include <cstdint>

class QuickFrame {
 public:
  bool needSync() const { return need_sync.load() != 0; }
  std::int64_t waitUs() const { return wait_us.load(); }

  std::atomic<int> need_sync{0};
  std::atomic<int> scene_dirty{0};
  std::atomic<int> render_skip{0};
  bool frame_begun = false;  // render thread
  // Whether the scene as last synced draws anything, and whether the QML target, as last rendered, holds anything
  // (render thread). Until the first render the target counts as drawn.
  bool synced_content = true;
  bool target_content = true;
  std::atomic<std::int64_t> wait_us{0};
  std::atomic<std::int64_t> render_dispatch_us{0};
  std::atomic<int> transition_complete_pending{0};
  std::atomic<int> video_frame_ready{0};
  std::atomic<int> video_reveal_requested{0};
};
