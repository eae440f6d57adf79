/*
 * Saves captured frames as PNG files with a JSON record beside each while the setting is on, and
 * reports progress through shell events. run() drives one FrameSaver: pass() follows the setting,
 * opens a new folder for each run and hands a due, unseen frame to save(). FrameSaverState holds
 * the folder and count that status() reads. The run and timing fields are used without a lock, so
 * pass() belongs on a single thread.
 */
#include "capture/frame_saver.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>

#include "base/spawn.h"
#include "capture/image_codec.h"
#include "json/writer.h"

extern char** environ;

namespace debug_frames {

// The folder is null in the result until one has been set. Count and folder are read one after the
// other, not as one snapshot.
json::Value status(const FrameSaverState& state, bool on) {
  const std::uint64_t count = state.count.load(std::memory_order_relaxed);
  const std::optional<std::filesystem::path> folder = state.folder.get();
  json::Value v = json::Value::object();
  v.set("on", on);
  v.set("count", count);
  v.set("folder", folder ? json::Value(folder->string()) : json::Value());
  return v;
}

base::Status save_png(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                      const std::filesystem::path& path) {
  return capture::write_png_rgba(path, rgba, w, h);
}

// Success means that the program was started, not that it managed to open the path.
base::Status open_in_explorer(const std::filesystem::path& path) {
  std::string arg = path.string();
  // A relative "-x.png" becomes "./-x.png", which names the same file.
  if (!arg.empty() && arg[0] == '-') arg = "./" + arg;  // never read as an option
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = base::spawn_program(pid, prog, argv, nullptr, true);
  if (rc != 0) return base::Error(std::string("can't start xdg-open: ") + std::strerror(rc));
  // Not waited for; a small reaper collects it when it ends.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions. Zero-padded fields, largest
// unit first, make folder names sort by local time.
std::string format_timestamp(const std::tm& local) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

namespace {
std::tm local_time(std::chrono::system_clock::time_point at) {
  const std::time_t now = std::chrono::system_clock::to_time_t(at);
  std::tm t{};
  // localtime_r fills the caller's struct, so other threads converting times can't overwrite the
  // result.
  localtime_r(&now, &t);
  return t;
}

// The screen layout with "icon" set to null in each object entry of its "buttons" array.
json::Value page_without_icons(std::optional<json::Value> layout) {
  if (!layout) return json::Value();
  if (json::Value* buttons = layout->find("buttons"); buttons && buttons->is_array()) {
    for (json::Value& b : buttons->arr())
      if (b.is_object()) b.set("icon", json::Value());
  }
  return std::move(*layout);
}
}  // namespace

std::string local_timestamp() { return format_timestamp(local_time(std::chrono::system_clock::now())); }

FrameSaver::FrameSaver(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
                       std::shared_ptr<capture::CaptureState> capture, std::shared_ptr<FrameSaverState> saver,
                       std::optional<std::filesystem::path> base, std::shared_ptr<ScreenGrabber> grabber,
                       base::Clock clock)
    : shell_(std::move(shell)),
      settings_(std::move(settings)),
      capture_(std::move(capture)),
      saver_(std::move(saver)),
      base_(std::move(base)),
      grabber_(std::move(grabber)),
      clock_(std::move(clock)) {
  // The first check after switching on saves at once.
  last_attempt_ms_ = now_ms() - 60'000;
}

// Used for differences only; folder names take their time from clock_.wall() instead.
std::int64_t FrameSaver::now_ms() const {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count());
}

std::tm FrameSaver::local_now() const { return local_time(clock_.wall()); }

// Without a shell the events are skipped and saving goes on.
void FrameSaver::emit(std::string_view name, const json::Value& payload) {
  if (!shell_) return;
  try {
    (void)shell_->emit_all(name, payload);
  } catch (const std::exception&) {
    // Delivery failures are ignored.
  }
}

void FrameSaver::pass() {
  struct Wanted {
    bool on;
    std::uint64_t interval;
  };
  // Both values are copied out in one call, so the file work below runs outside the settings
  // callback. Intervals under 100 ms count as 100.
  const Wanted w = settings_->with([](const config::Config& c) {
    return Wanted{c.debug_save_frames, std::max<std::uint64_t>(c.debug_frame_interval_ms, 100)};
  });

  if (!w.on) {
    // The off event goes out once per run. Folder and count stay as they were, so status() still
    // describes the finished run.
    if (active_) {
      emit("frame-saver", status(*saver_, false));
      active_ = false;
    }
    return;
  }

  // active_ turns true only once the folder exists, so after a failure the next pass tries again
  // with a new timestamp.
  if (!active_) {
    const std::tm local = local_now();
    std::error_code ec;
    std::filesystem::path folder;
    // A relative base is refused because it would resolve against the working directory.
    if (!base_ || !base_->is_absolute()) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
      folder = *base_ / format_timestamp(local);
      std::filesystem::create_directories(folder, ec);
      // is_directory can set ec itself; the last test keeps that error instead of replacing it
      // with not_a_directory.
      if (!ec && !std::filesystem::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
      emit("status-msg", json::Value("Can't create frames folder: " + ec.message()));
      return;
    }
    // Must come before the move into run_folder_ below, and before the event, whose status reads
    // this shared folder and count.
    saver_->folder.set(folder);
    saver_->count.store(0, std::memory_order_relaxed);
    run_folder_ = std::move(folder);
    run_start_ms_ = now_ms();
    // Lets a new run save the current frame even if the previous run already saved it.
    last_seq_.reset();
    active_ = true;
    emit("frame-saver", status(*saver_, true));
  }

  const std::int64_t now = now_ms();
  if (now - last_attempt_ms_ < static_cast<std::int64_t>(w.interval)) return;
  const capture::FramePtr frame = capture::latest_frame(*capture_);
  // Returns without stamping last_attempt_ms_, so once the interval has passed, the next new frame
  // is saved by the first pass that sees it.
  if (!frame || (last_seq_ && *last_seq_ == frame->seq)) return;
  save(frame, now);
}

void FrameSaver::save(const capture::FramePtr& frame, std::int64_t now) {
  // Stamped before writing: after a failed write the same frame isn't tried again in this run, and
  // the next one waits a full interval.
  last_attempt_ms_ = now;
  last_seq_ = frame->seq;
  // The count is stored only at the end of save(), so a number whose PNG failed is used again by
  // the next frame.
  const std::uint64_t n = saver_->count.load(std::memory_order_relaxed) + 1;
  const std::int64_t t = std::max<std::int64_t>(now - run_start_ms_, 0);
  char base[64];
  // A count of 4 at 1234 ms into the run gives "frame_00005_0001234ms". The widths are minimums,
  // and even the largest values fit the buffer.
  std::snprintf(base, sizeof base, "frame_%05llu_%07lldms", static_cast<unsigned long long>(n),
                static_cast<long long>(t));
  const std::string frame_file = std::string(base) + ".png";

  // A failed PNG ends the save here, leaving no record and the count unchanged.
  if (auto saved = save_png(frame->pixels, frame->w, frame->h, run_folder_ / frame_file); !saved) {
    emit("status-msg", json::Value("Saving frame failed: " + saved.error().text()));
    return;
  }

  std::optional<capture::ScreenRect> rect;
  json::Value overlay_file;  // null unless the screen copy is written
  if (grabber_) {
    // Without a rectangle the frame is still saved and recorded, with a null overlay_file.
    rect = grabber_->game_rect_on_screen(*capture_);
    if (rect) {
      if (auto pic = grabber_->grab_screen_rect(*rect)) {
        const std::string name = std::string(base) + "_overlay.png";
        if (save_png(pic->rgba, pic->w, pic->h, run_folder_ / name)) overlay_file = name;
      }
    }
  }

  json::Value record = json::Value::object();
  record.set("frame", n);
  record.set("frame_file", frame_file);
  record.set("overlay_file", std::move(overlay_file));
  record.set("overlay_note", rect ? "screen copy with the Arabic overlays"
                                  : "game window was not active: overlays hidden, no screen copy");
  const capture::EngineShared& shared = *capture_->shared;
  json::Value areas = json::Value::object();
  for (auto& [key, value] : shared.on_screen.get()) areas.set(key, value);
  record.set("areas", std::move(areas));
  record.set("page", page_without_icons(shared.screen_layout.get()));
  record.set("page_reason_ar", shared.screen_reason.get());
  {
    // The enclosing block closes the stream, flushing the record before the new count and event
    // announce it.
    std::ofstream out(run_folder_ / (std::string(base) + ".json"), std::ios::binary | std::ios::trunc);
    out << json::to_pretty_string(record);  // a failed write is ignored
  }

  saver_->count.store(n, std::memory_order_relaxed);
  emit("frame-saver", status(*saver_, true));
}

// Loops without end, so it needs a thread of its own.
void run(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
         std::shared_ptr<capture::CaptureState> capture, std::shared_ptr<FrameSaverState> saver,
         std::optional<std::filesystem::path> base, std::shared_ptr<ScreenGrabber> grabber) {
  FrameSaver s(std::move(shell), std::move(settings), std::move(capture), std::move(saver), std::move(base),
               std::move(grabber));
  for (;;) {
    // Passes are at least 50 ms apart, so an interval of 120 ms is noticed at about 150.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.pass();
  }
}

}  // namespace debug_frames
