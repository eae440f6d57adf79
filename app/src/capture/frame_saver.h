// The frame saver: while `debug_save_frames` is on, saves the newest captured frame as a PNG at a set interval, with
// a screen copy of the game's rectangle (the game with the overlays) when the game window is in front, and a JSON
// file with what the engine knew then. Each switch-on starts a new run in a folder named after the local time.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "capture/screen_grabber.h"
#include "webview/shell_port.h"
#include "capture/state.h"
#include "json/value.h"

// In namespace debug_frames: the frame saver (debug_save_frames), a piece of its own beside the capture.
namespace debug_frames {

// Shared between the saver thread and the commands.
struct FrameSaverState {
  capture::Guarded<std::optional<std::filesystem::path>> folder;  // the current or last run's folder
  std::atomic<std::uint64_t> count{0};                             // frames saved in that run
};

// {"on": on, "count": count, "folder": the folder's path or null}.
json::Value status(const FrameSaverState& state, bool on);

// Writes an 8-bit RGBA PNG (default compression and filtering) whatever the path's extension; "bad frame" when the
// byte count is not w * h * 4. Returns the error text, or none.
base::Status save_png(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                    const std::filesystem::path& path);

// Opens a folder in the desktop's file manager (xdg-open with the path as its one argument, no shell); does not wait.
base::Status open_in_explorer(const std::filesystem::path& path);

// "YYYY-MM-DD_HH-MM-SS" of a local time.
std::string format_timestamp(const std::tm& local);
// The current local time in that form.
std::string local_timestamp();

// The screen services the saver uses (the window capture provides them).
using ScreenPicture = capture::ScreenPicture;
using ScreenGrabber = capture::ScreenGrabber;

class FrameSaver {
 public:
  // `base` is the frames folder (frames_dir); none when no folder is known, which each switch-on reports. The clock's
  // steady time spaces the saves and stamps the file names; its wall time, as local time, names each run's folder.
  FrameSaver(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
             std::shared_ptr<capture::CaptureState> capture, std::shared_ptr<FrameSaverState> saver,
             std::optional<std::filesystem::path> base, std::shared_ptr<ScreenGrabber> grabber, base::Clock clock = {});

  // One pass of the thread, without its 50 ms sleep.
  void pass();

 private:
  void emit(std::string_view name, const json::Value& payload);
  void save(const capture::FramePtr& frame, std::int64_t now);
  std::int64_t now_ms() const;  // the steady time in milliseconds
  std::tm local_now() const;    // the wall time as local time

  std::shared_ptr<capture::ShellPort> shell_;
  std::shared_ptr<capture::SharedSettings> settings_;
  std::shared_ptr<capture::CaptureState> capture_;
  std::shared_ptr<FrameSaverState> saver_;
  std::optional<std::filesystem::path> base_;
  std::shared_ptr<ScreenGrabber> grabber_;
  base::Clock clock_;

  bool active_ = false;
  std::optional<std::uint64_t> last_seq_;
  std::int64_t run_start_ms_ = 0;
  std::int64_t last_attempt_ms_ = 0;
  std::filesystem::path run_folder_;
};

// The saver thread's body: a pass every 50 ms, for the life of the process.
[[noreturn]] void run(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
                      std::shared_ptr<capture::CaptureState> capture, std::shared_ptr<FrameSaverState> saver,
                      std::optional<std::filesystem::path> base, std::shared_ptr<ScreenGrabber> grabber);

}  // namespace debug_frames
