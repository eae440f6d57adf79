// The overlay window manager: every 150 ms it compares the overlay windows that should exist with those that do,
// creates, destroys, places, shows and hides them, keeps them out of the program's own screen capture when a capture
// would see them, and tells each window where it lies over the game through the event "geom".
//
// The manager's cycle reads its inputs through ports (settings, capture record, game rectangle) and hands the window
// work of one cycle to a WindowPort as one batch, so it runs on a fake in tests and on the shell in the program.
//
//   overlay::ShellWindows windows(sh);
//   overlay::Manager m({settings, capture, [&] { return capture::game_rect_on_screen(*capture); }}, windows);
//   for (;;) { sleep(150 ms); m.cycle(); }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_records/overlay_geom.h"
#include "capture/state.h"
#include "config/types.h"
#include "overlay/rect.h"
#include "webview/shell.h"

namespace overlay {

inline constexpr std::string_view kLabelPrefix = "ov-";
inline constexpr std::string_view kTitle = "Tesmir overlay";
inline constexpr std::string_view kPage = "overlay.html";

// One window that should exist, built anew every cycle.
struct OverlayWindow {
  std::string label;
  std::string area_id;
  std::string placement;
  bool visible = false;
  WinRect rect;  // from the top-left corner of the game rectangle
};

// What a cycle reads of the capture record besides the game rectangle.
struct CaptureFlags {
  bool screen_source = false;  // the capture source is a monitor
  bool gdi_capture = false;    // the compatibility capture (plain screen copies) runs
  bool screen_page = false;    // a game page is up
  bool phone = false;
  bool buttons = false;
  bool help = false;  // a help box is up
};
CaptureFlags read_flags(const capture::CaptureState& state);

// The window labels of the enabled areas, in the settings' order: "ov-" and the id's label_safe_chars. Two areas
// whose ids give the same label, or an area whose label is one of the three whole-picture windows', would share one
// window: every area after the first one with a label gets "-2", "-3"... in the order of all areas of the settings
// (disabled ones included, so that switching an area off does not rename another's window).
std::vector<std::string> area_labels(const std::vector<config::Area>& areas);

// The windows that should exist: the enabled areas in the settings' order, then "ov-screen", "ov-phone" and
// "ov-buttons". Without a game rectangle nothing is visible; an area window whose placement can't fit on a tiny game
// picture is hidden for that cycle.
std::vector<OverlayWindow> wanted_windows(const config::Config& cfg, const std::optional<capture::ScreenRect>& game,
                                          const CaptureFlags& flags);

// How a window is made: overlay.html, hidden, 400 x 200, frameless, transparent, above the others, never focused,
// click-through, and the start-up script "window.__AREA__ = <id as a JSON string>;". All overlay windows share one
// web process (a process of their own, apart from the main window's).
shell::WindowOptions window_options(const std::string& label, const std::string& area_id);

// One piece of window work.
struct WindowOp {
  enum class Kind { Create, Destroy, Place, Show, Hide, Exclude, Geom };
  Kind kind = Kind::Create;
  std::string label;
  std::string area_id;       // Create
  capture::ScreenRect rect;  // Place: on the screen; the window is raised above the others too
  bool on = false;           // Exclude: kept out of screen capture or not
  OverlayGeom geom;          // Geom: the event "geom" sent to this window
};

// The windows as the manager sees them.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  // The live windows whose label begins with "ov-".
  virtual std::vector<std::string> overlay_labels() = 0;
  // Carries out one cycle's work in order, as one batch on the thread that owns the windows, and waits for it. A
  // failed operation is dropped; returns the labels whose creation failed.
  virtual std::vector<std::string> run(const std::vector<WindowOp>& ops) = 0;
};

// The port on the webview shell: the batch is one post to the main thread.
class ShellWindows final : public WindowPort {
 public:
  explicit ShellWindows(std::shared_ptr<shell::Shell> sh) : sh_(std::move(sh)) {}
  std::vector<std::string> overlay_labels() override;
  std::vector<std::string> run(const std::vector<WindowOp>& ops) override;

 private:
  std::shared_ptr<shell::Shell> sh_;
};

// What a cycle reads.
struct Sources {
  std::shared_ptr<capture::SharedSettings> settings;
  std::shared_ptr<capture::CaptureState> capture;
  // The game rectangle on the screen while the game window is in front (or a followed monitor), else none.
  std::function<std::optional<capture::ScreenRect>()> game_rect;
};

class Manager {
 public:
  Manager(Sources sources, WindowPort& windows) : src_(std::move(sources)), windows_(windows) {}

  // One cycle without its sleep.
  void cycle();

  // Window operations handed to the port so far (each of a batch counts).
  std::uint64_t ops_posted() const { return ops_posted_; }
  bool exclusion() const { return excluded_; }

 private:
  void place_or_hide(const OverlayWindow& w, const std::optional<capture::ScreenRect>& game,
                     std::vector<WindowOp>& ops);
  void forget(const std::string& label);

  Sources src_;
  WindowPort& windows_;
  std::uint32_t counter_ = 0;
  bool excluded_ = false;
  std::unordered_map<std::string, bool> shown_;
  std::unordered_map<std::string, capture::ScreenRect> placed_;
  std::unordered_map<std::string, OverlayGeom> sent_;
  std::uint64_t ops_posted_ = 0;
};

// The manager thread's body: a cycle every `period` after the sleeper's wait. Never returns.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
[[noreturn]] void run(std::shared_ptr<shell::Shell> sh, Sources sources, Sleeper sleep = {});

}  // namespace overlay
