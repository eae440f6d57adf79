/*
 * Runs the device, OBS and sound tools, turning each library result into printed lines and an exit
 * code. A result is tested before the next step uses it, and the first failure goes through fail()
 * to the diagnostics and ends the tool with 1. Times are taken from a steady clock, so a change of
 * the system time can't distort them.
 */
#include "tools/source_tools.h"

#include <chrono>

#include "audio/system.h"
#include "capture/convert.h"
#include "card_sound/passthrough.h"
#include "device/capture.h"
#include "device/formats.h"
#include "obs/client.h"
#include "obs/sources.h"
#include "tools/setup.h"
#include "v4l2/devices.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

std::string ms_since(Clock::time_point t0) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// Returns the exit code so that a caller can report the error and leave in one statement.
int fail(const ToolOutput& io, const base::Error& e) {
  io.diag("error: " + e.text());
  return 1;
}

}  // namespace

int tool_list_devices(const ToolOutput& io) {
  auto names = device::list_devices(*capture_device::v4l2_devices());
  if (!names) return fail(io, names.error());
  // A listing that succeeds with no names is turned into an error here, so a 0 means at least one
  // line was printed.
  if (names->empty()) return fail(io, base::Error("no capture devices found"));
  for (const auto& n : *names) io.line(n);
  return 0;
}

int tool_grab_device(const std::string& name, const std::string& out, const ToolOutput& io) {
  // Read again only after the PNG is saved, so the printed time covers both the grab and the save.
  const auto t0 = Clock::now();
  auto frame = device::grab_once(capture_device::v4l2_devices(), name);
  if (!frame) return fail(io, frame.error());
  if (auto saved = capture::save_frame_png(**frame, out); !saved) return fail(io, saved.error());
  io.line("saved " + std::to_string((*frame)->w) + "x" + std::to_string((*frame)->h) + " frame to " + out + " (" +
          ms_since(t0) + " ms)");
  return 0;
}

int tool_grab_obs(const std::string& source, const std::string& out, const ToolOutput& io) {
  const auto settings = load_tool_settings();
  const auto t0 = Clock::now();
  auto client = obs::connect(settings.obs_port, settings.obs_password);
  if (!client) return fail(io, client.error());
  auto inputs = obs::list_inputs(*client);
  if (!inputs) return fail(io, inputs.error());
  std::string names;
  // The separator goes in front of a name once something has been gathered: "Cam" and "Game" give
  // "Cam, Game".
  for (const auto& i : *inputs) names += (names.empty() ? "" : ", ") + i.name;
  io.line("OBS sources: " + names);
  const auto t_grab = Clock::now();
  auto frame = obs::grab_source(*client, source);
  if (!frame) return fail(io, frame.error());
  // Fixed before the preview is requested, otherwise the preview's time would be counted in the
  // grab's.
  const std::string grab_ms = ms_since(t_grab);
  const auto t_preview = Clock::now();
  auto preview = obs::screenshot_data(*client, source);
  if (!preview) return fail(io, preview.error());
  io.line("full frame " + std::to_string(frame->width) + "x" + std::to_string(frame->height) + " in " + grab_ms +
          " ms; preview JPEG " + std::to_string(preview->size() / 1024) + " KB in " + ms_since(t_preview) + " ms");
  // The pixels are moved, not copied, so frame no longer holds them after this line.
  const capture::CapturedFrame picture{std::move(frame->rgba), 0, frame->width, frame->height};
  if (auto saved = capture::save_frame_png(picture, out); !saved) return fail(io, saved.error());
  io.line("saved to " + out + " (" + ms_since(t0) + " ms total)");
  return 0;
}

int tool_test_sound(const std::optional<std::string>& name, const ToolOutput& io) {
  if (auto tried = card_sound::print_inputs(*audio::pulse_sdl_system(), name, io.out); !tried) {
    return fail(io, tried.error());
  }
  return 0;
}

}  // namespace app
