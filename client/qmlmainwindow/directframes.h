// Direct frame mapping: with the frame queue bypassed, the newest decoded picture is mapped straight onto textures of
// its own for each pass.
//
// Owner: the render thread, which takes the newest picture, maps it and unmaps it (`mapped`, `textures`). The picture
// intake (GUI thread) stores the newest picture under `mutex`, which is never held with another window mutex. The
// switch `enabled` is set by the GUI thread before a stream starts.
#pragma once

#include <libplacebo/renderer.h>

#include <atomic>

#include "base/thread_annotations.h"

extern "C" {
struct AVFrame;
}

class DirectFrames {
 public:
  void setDirectFrameMappingForTesting(bool on) { enabled = on; }

  bool enabled = true;  // set by the GUI thread from the settings before a stream starts
  base::Mutex mutex;
  AVFrame* newest QV_GUARDED_BY(mutex) = nullptr;  // owned; null = empty
  // Render thread.
  pl_frame mapped{};
  pl_tex textures[4] = {nullptr, nullptr, nullptr, nullptr};
  std::atomic<int> unmap_requested{0};  // any thread asks; the next pass unmaps
};
