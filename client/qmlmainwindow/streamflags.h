// What the window knows of the stream it shows, as the playback grid, the picture intake and the render pass read it:
// whether a session is attached, whether video is shown, whether the pass mixes frames and the stream's frame interval.
//
// Owner: the GUI thread, which attaches and detaches the session, reveals the video (hasVideo) and sets the frame
// mixer's state from the settings. The render pass also writes the mixer's state it chose, and with the intake the
// frame interval it saw. All atomics: any thread reads them.
#pragma once

#include <atomic>

class StreamFlags {
 public:
  // Tests stand in for the session and the pass.
  void setFrameMixerActiveForTesting(bool active) { frame_mixer_active = active ? 1 : 0; }
  void setSessionAttachedForTesting(bool attached) { session_attached = attached ? 1 : 0; }
  void setHasVideoForTesting(bool video) { has_video = video; }

  std::atomic<bool> has_video{false};
  std::atomic<int> session_attached{0};
  std::atomic<int> frame_mixer_active{0};
  std::atomic<double> frame_interval_ms{1000.0 / 60.0};
};
