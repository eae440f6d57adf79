// What the renderer reads of the settings, as one immutable value. The GUI thread builds a new snapshot whenever one of
// its keys is written and when a `Settings` object loads, and publishes it into a cell; the render thread takes the
// current snapshot from the cell without touching the settings stores. The cell outlives the `Settings` objects that
// publish into it (a profile switch replaces the object), so the renderer keeps one cell for its whole life.
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

#include "base/thread_annotations.h"
#include "settings/enums.h"

struct RenderSnapshot {
  // The render parameters of the custom preset, option name to option text, in the order they are applied.
  QMap<QString, QString> placebo_values;
  // The text the interface shows for each render parameter of the option list that the store lacks and whose control
  // is on screen (custom presets are never stored, so they have none; a chosen preset's hidden values have none): the
  // renderer applies these too, so what the interface shows is in force.
  QMap<QString, QString> placebo_defaults;
  PlaceboUpscaler upscaler = EwaLanczosSharp;
  PlaceboPreset preset = HighQuality;  // the profile's render preset, which the window shows and the pass renders
  PlaceboFrameMixer frame_mixer = FrameMixerNone;
  float zoom_factor = 0;  // the video's zoom (-1: no black bars), kept in the profile store
  // The window's video mode (QmlMainWindow::VideoMode; 0 normal), the window's own: the window publishes it, and the
  // settings' rebuilds carry it over.
  int video_mode = 0;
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
  // is released outside the lock. The listener, if any, hears of it afterwards with both snapshots.
  void Publish(std::shared_ptr<const RenderSnapshot> snapshot) {
    {
      base::MutexLock lock(mutex_);
      current_.swap(snapshot);
    }
    if (listener_) listener_(*snapshot, *Get());
  }
  // GUI thread: publishes a copy of the current snapshot as `change` leaves it.
  template <typename Change>
  void Amend(Change&& change) {
    auto next = std::make_shared<RenderSnapshot>(*Get());
    change(*next);
    Publish(std::move(next));
  }
  // GUI thread: who hears of each new snapshot (previous, current); one listener (the window), or none.
  void SetListener(std::function<void(const RenderSnapshot&, const RenderSnapshot&)> listener) {
    listener_ = std::move(listener);
  }

 private:
  // Held only to copy or swap the pointer (libstdc++ 12's atomic shared pointer is not understood by ThreadSanitizer).
  mutable base::Mutex mutex_;
  std::shared_ptr<const RenderSnapshot> current_ QV_GUARDED_BY(mutex_);
  std::function<void(const RenderSnapshot&, const RenderSnapshot&)> listener_;  // GUI thread only
};
