// What the renderer reads of the settings, as one immutable value. The GUI thread builds a new snapshot whenever one of
// its keys is written and when a `Settings` object loads, and publishes it into a cell; the render thread takes the
// current snapshot from the cell without touching the settings stores. The cell outlives the `Settings` objects that
// publish into it (a profile switch replaces the object), so the renderer keeps one cell for its whole life.
#pragma once

#include <QMap>
#include <QString>

#include <memory>

#include "base/thread_annotations.h"
#include "settings/enums.h"

struct RenderSnapshot {
  // The render parameters of the custom preset, option name to option text, in the order they are applied.
  QMap<QString, QString> placebo_values;
  PlaceboUpscaler upscaler = EwaLanczosSharp;
  PlaceboPreset preset = HighQuality;
  PlaceboFrameMixer frame_mixer = FrameMixerNone;
  int display_target_contrast = 0;
  int display_target_peak = 0;
  int display_target_trc = 0;
  int display_target_prim = 0;
  bool vsync = false;
  bool vulkan_deferred_swap = false;
};

class RenderSnapshotCell {
 public:
  RenderSnapshotCell() : current_(std::make_shared<const RenderSnapshot>()) {}

  // Any thread: the snapshot published last (never null).
  std::shared_ptr<const RenderSnapshot> Get() const {
    base::MutexLock lock(mutex_);
    return current_;
  }
  // GUI thread: replaces the snapshot; readers holding the previous one keep it until they let go. The previous one
  // is released outside the lock.
  void Publish(std::shared_ptr<const RenderSnapshot> snapshot) {
    {
      base::MutexLock lock(mutex_);
      current_.swap(snapshot);
    }
  }

 private:
  // Held only to copy or swap the pointer (libstdc++ 12's atomic shared pointer is not understood by ThreadSanitizer).
  mutable base::Mutex mutex_;
  std::shared_ptr<const RenderSnapshot> current_ QV_GUARDED_BY(mutex_);
};
