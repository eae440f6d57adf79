// The commands with which the user picks and frames a picture source: everything that can be captured
// (list_sources), a still of a candidate (window_still), the moving picture inside a window (find_picture), the video
// or folder chooser (pick_video) and the sound inputs (sound_inputs); and save_preview, which stores the live preview
// as the page shows it beside the full-size frame. Each runs as a task of the asynchronous frame; its slow work is a
// blocking step on the runtime's blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app_records/preview_area.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "capture/windows.h"
#include "config/types.h"
#include "json/value.h"
#include "obs/sources.h"
#include "webview/shell.h"

namespace app {

// The source list's line while OBS doesn't answer (a phrase of the interface dictionaries; the port and the socket's
// words go with it as "detail").
inline constexpr const char* kObsNotAnswering =
    "OBS isn't answering: in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server.";

// What the source commands reach outside the program; tests put fakes in their place.
struct SourcePorts {
  std::function<std::vector<capture_windows::WindowEntry>()> windows;  // the capturable windows of other programs
  std::function<std::vector<capture_windows::MonitorEntry>()> monitors;
  std::function<base::Result<obs::SourceList>(std::uint16_t port, const std::string& password)> obs;
  std::function<base::Result<std::vector<std::string>>()> devices;  // the capture devices' names
  std::function<base::Result<capture::FramePtr>(const std::string& source)> grab;  // one picture of a source
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::vector<std::string>()> sound_inputs;  // the audio inputs' names
};
// The system's: X11 windows and monitors, the stream-recording program's WebSocket, V4L2 devices, a capture of
// its own per grab, the sound inputs of the card-sound pass-through.
SourcePorts system_source_ports();

// The window list of the source pickers: the windows with their titles trimmed, without blank titles, "Tesmir",
// "Program Manager", the system shell's own hosts (by process name, in any letter case) and "Xbox — Tesmir",
// sorted by lower-cased title (stable). `process` is the executable's file name, empty when it can't be read.
struct ListedWindow {
  std::string title;
  std::string process;
  friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};
std::vector<ListedWindow> list_windows(std::vector<capture_windows::WindowEntry> windows);
json::Value windows_json(const std::vector<ListedWindow>& windows);
json::Value monitors_json(const std::vector<capture_windows::MonitorEntry>& monitors);

// The blocking steps. list_sources_step: {"obs", "windows", "devices"} (the obs member {ok false, error, detail} when
// the program can't be reached, the devices [] when they can't be listed). window_still_step: {"w", "h", "img"} of one
// picture, the JPEG at most 1600 wide. find_picture_step: the moving area of three pictures 600 ms apart, passed
// through the crop check, or none; the first failed grab ends it with its error.
json::Object list_sources_step(std::uint16_t obs_port, const std::string& obs_password, const SourcePorts& ports);
base::Result<json::Value> window_still_step(const std::string& title, const SourcePorts& ports);
base::Result<std::optional<config::CropRect>> find_picture_step(const std::string& title, const SourcePorts& ports);

// The replies built from the steps' results: list_sources' (the step's object with the screens and the program's own
// console sources: its Xbox web player's window, "xbox:" and "ps5:") and find_picture's ([x, y, w, h], null for a
// value that is not finite; null without an area).
json::Value list_sources_reply(json::Object found, const std::vector<capture_windows::MonitorEntry>& monitors);
json::Value picture_area_json(const std::optional<config::CropRect>& area);
// sound_inputs' reply: {"inputs": the inputs' names, "status": the card sound's status text}.
json::Value sound_inputs_json(std::vector<std::string> names, const std::string& status);

// The chooser of pick_video: files with the eight video extensions, or folders starting in the saved-frames folder.
shell::PathDialog video_dialog(bool folder, const std::string& title, const std::filesystem::path& frames);

// The previews of one run: their folder (fixed by the first save of the run) and the numbering. Made once.
class PreviewRun {
 public:
  // `root`: the previews folder; `stamp`: the local time text the run's folder is named after.
  PreviewRun(std::function<std::filesystem::path()> root, std::function<std::string()> stamp);

  // The run's folder, named at the first call.
  std::filesystem::path folder();
  // Creates the folder and the next free "preview_NNN.png" in it (created exclusively, so two saves never share a
  // number and no file is overwritten); its path.
  base::Result<std::filesystem::path> reserve();

 private:
  std::function<std::filesystem::path()> root_;
  std::function<std::string()> stamp_;
  base::Mutex m_;  // guards folder_ and the numbering; taken by the commands' tasks
  std::optional<std::filesystem::path> folder_ QV_GUARDED_BY(m_);
};

// The frame's name beside a preview: its first "preview_" replaced by "frame_".
std::filesystem::path frame_path_for(const std::filesystem::path& preview);

// The blocking wait of save_preview: the page picture, or "the page didn't answer" when none came within `limit`
// or the page's side went away.
base::Result<std::string> save_preview_step(std::future<base::Result<std::string>> page,
                                            std::chrono::milliseconds limit);

// Writes the preview (the page picture's PNG cut to the area) into the run's folder and the frame beside it; the
// preview's path.
base::Result<std::string> store_preview(PreviewRun& run, const std::string& page_png, const preview_shot::Area& area,
                                        const capture::FramePtr& frame);

struct SourceCommandsEnv {
  SourcePorts ports = system_source_ports();
  std::shared_ptr<shell::Shell> shell;  // the dialogs and page pictures; none: pick_video null, save_preview refused
  std::shared_ptr<PreviewRun> previews;  // none: Pictures/Tesmir/previews (or the data folder's) and the local time
  std::chrono::milliseconds page_limit{10000};
};

void bind_source_commands(TaskBindings& t, const AppState& state, SourceCommandsEnv env);

// The synchronous listings of the pickers: list_windows and list_screens (main window only).
void bind_window_lists(Bindings& b, std::shared_ptr<const SourcePorts> ports);

}  // namespace app
