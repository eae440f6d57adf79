/*
 * Finds out what can be captured, takes trial pictures of a candidate source and stores previews
 * of the page. Windows, OBS, devices, grabs and sound inputs are reached through SourcePorts, one
 * const object shared by the tasks. The tasks are coroutines that move slow work into blocking
 * steps or await a dialog, then reply with JSON or reject with the error. A preview passes through
 * a promise filled by the page, a limited wait on a worker, and a second step that cuts the
 * picture and writes it under a number reserved by PreviewRun.
 */
#include "app/source_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "audio/system.h"
#include "capture/frame_saver.h"
#include "card_sound/passthrough.h"
#include "capture_x11/capture.h"
#include "capture_x11/windows.h"
#include "config/defaults.h"
#include "device/formats.h"
#include "image_decode/decode.h"
#include "folders/folders.h"
#include "ocr/types/picture.h"
#include "picture_find/picture_find.h"
#include "snapshot/picture.h"
#include "text/text.h"
#include "v4l2/devices.h"

namespace app {

namespace {

// Lower-casing first makes "SearchHost.exe" match. An empty name matches nothing, so a window
// whose process can't be read stays in the list.
bool is_shell_host(std::string_view process) {
  const std::string p = text::to_lower(process);
  return p == "searchhost.exe" || p == "textinputhost.exe" || p == "shellexperiencehost.exe" ||
         p == "startmenuexperiencehost.exe";
}

// Used in two places that belong together: list_windows drops the window with this exact title,
// and list_sources_reply offers it under "xbox" instead.
constexpr std::string_view kOwnXboxWindow = "Xbox — Tesmir";

ocr::RgbaPicture to_picture(const capture::CapturedFrame& f) { return {f.pixels, f.w, f.h}; }

}  // namespace

SourcePorts system_source_ports() {
  SourcePorts p;
  p.windows = [] { return capture_windows::list_source_windows(); };
  p.monitors = [] { return capture_windows::list_monitors(); };
  p.obs = [](std::uint16_t port, const std::string& password) { return obs::canvas_and_inputs(port, password); };
  p.devices = [] { return device::list_devices(*capture_device::v4l2_devices()); };
  p.grab = [](const std::string& source) { return capture::grab_once(source); };
  p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  // The sound system, made at the first listing and kept by these ports; listings may run on several threads.
  struct Sound {
    std::once_flag made;
    std::shared_ptr<audio::System> system;
  };
  // The state sits behind a shared_ptr because std::function needs a copyable callable and a
  // once_flag can't be copied; all copies of the port thus share one sound system.
  p.sound_inputs = [sound = std::make_shared<Sound>()] {
    // Listings that arrive together wait here for a single creation. A null system counts as made
    // too: it isn't tried again, and every later listing is empty.
    std::call_once(sound->made, [&] { sound->system = audio::pulse_sdl_system(); });
    return sound->system ? card_sound::list_inputs(*sound->system) : std::vector<std::string>();
  };
  return p;
}

std::vector<ListedWindow> list_windows(std::vector<capture_windows::WindowEntry> windows) {
  // Each kept window with its sort key, the lower-cased title.
  std::vector<std::pair<std::string, ListedWindow>> keyed;
  for (capture_windows::WindowEntry& w : windows) {
    std::string title(text::trim(w.title));
    // The trimmed title is compared whole and with its letter case, so " Program Manager " is
    // dropped while "Program Manager 2" stays.
    if (title.empty() || title == "Tesmir" || title == "Program Manager" || title == kOwnXboxWindow) continue;
    std::string process = w.process.value_or("");
    if (is_shell_host(process)) continue;
    // The key has to be made before the title is moved away in the next statement. Storing it also
    // saves lower-casing both titles at each comparison of the sort.
    std::string key = text::to_lower(title);
    keyed.emplace_back(std::move(key), ListedWindow{std::move(title), std::move(process)});
  }
  // Only the key is compared: "notes" comes before "Zoom", which a plain byte order would reverse,
  // and titles that differ only in case keep the order in which the port listed them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ListedWindow> out;
  out.reserve(keyed.size());
  for (auto& [key, w] : keyed) out.push_back(std::move(w));
  return out;
}

json::Value windows_json(const std::vector<ListedWindow>& windows) {
  json::Array a;
  a.reserve(windows.size());
  for (const ListedWindow& w : windows) a.push_back(json::Object{{"title", w.title}, {"process", w.process}});
  return json::Value(std::move(a));
}

json::Value monitors_json(const std::vector<capture_windows::MonitorEntry>& monitors) {
  json::Array a;
  a.reserve(monitors.size());
  for (const auto& m : monitors) {
    a.push_back(json::Object{{"id", m.id},
                             {"number", json::Value(m.number)},
                             {"name", m.name},
                             {"w", json::Value(std::uint64_t{m.w})},
                             {"h", json::Value(std::uint64_t{m.h})}});
  }
  return json::Value(std::move(a));
}

json::Object list_sources_step(std::uint16_t obs_port, const std::string& obs_password, const SourcePorts& ports) {
  json::Object out;
  out.emplace("windows", windows_json(list_windows(ports.windows())));
  json::Array devices;
  // A failed device listing leaves the array empty and doesn't end the step, so the other sources
  // are still reported.
  if (auto names = ports.devices()) {
    for (std::string& n : *names) devices.push_back(json::Value(std::move(n)));
  }
  out.emplace("devices", json::Value(std::move(devices)));
  auto obs = ports.obs(obs_port, obs_password);
  if (!obs) {
    // The list's line is a phrase of the dictionaries when OBS isn't there; the whole text (port, the socket's own
    // words) is its tooltip.
    const bool not_answering = obs.error().message().starts_with("OBS isn't answering on port ");
    // An OBS failure is part of a successful reply. The prefix tested above has to match the
    // wording of the error from the OBS port; for any other message "error" and "detail" carry the
    // same full text.
    out.emplace("obs", json::Object{{"ok", false},
                                    {"error", not_answering ? std::string(kObsNotAnswering) : obs.error().text()},
                                    {"detail", obs.error().text()}});
  } else {
    json::Array sources;
    for (const obs::ObsInput& in : obs->inputs) sources.push_back(json::Object{{"name", in.name}, {"kind", in.kind}});
    // Stays null when OBS reports no canvas size, so the member is present in every successful
    // answer.
    json::Value canvas;
    if (obs->canvas) {
      canvas = json::Object{{"w", json::Value(std::uint64_t{obs->canvas->width})},
                            {"h", json::Value(std::uint64_t{obs->canvas->height})}};
    }
    out.emplace("obs", json::Object{{"ok", true}, {"sources", json::Value(std::move(sources))}, {"canvas", canvas}});
  }
  return out;
}

json::Value list_sources_reply(json::Object found, const std::vector<capture_windows::MonitorEntry>& monitors) {
  // The step supplies "windows", "devices" and "obs", so none of the keys added here meets an
  // existing one.
  found.emplace("screens", monitors_json(monitors));
  found.emplace("xbox", json::Value(std::string(kOwnXboxWindow)));
  found.emplace("xbox_native", json::Value("xbox:"));
  found.emplace("ps5", json::Value("ps5:"));
  return json::Value(std::move(found));
}

json::Value picture_area_json(const std::optional<config::CropRect>& area) {
  if (!area) return json::Value();
  json::Array a;
  // JSON can't spell NaN or infinity, so such a value becomes null in its own place. The array
  // keeps four entries, and the position still tells x, y, w and h apart.
  for (double v : {area->x, area->y, area->w, area->h}) a.push_back(std::isfinite(v) ? json::Value(v) : json::Value());
  return json::Value(std::move(a));
}

json::Value sound_inputs_json(std::vector<std::string> names, const std::string& status) {
  json::Array inputs;
  for (std::string& n : names) inputs.push_back(json::Value(std::move(n)));
  return json::Value(json::Object{{"inputs", json::Value(std::move(inputs))}, {"status", status}});
}

base::Result<json::Value> window_still_step(const std::string& title, const SourcePorts& ports) {
  auto frame = ports.grab(title);
  if (!frame) return base::Error(frame.error().text());
  auto url = snapshot::jpeg_data_url(**frame, 1600, 80);
  if (!url) return base::Error(url.error().text());
  // The size is that of the captured frame, not of the JPEG: a 3840x2160 frame is reported as such
  // although its picture is at most 1600 wide.
  return json::Value(json::Object{{"w", json::Value(std::uint64_t{(*frame)->w})},
                                  {"h", json::Value(std::uint64_t{(*frame)->h})},
                                  {"img", std::move(*url)}});
}

base::Result<std::optional<config::CropRect>> find_picture_step(const std::string& title, const SourcePorts& ports) {
  std::vector<ocr::RgbaPicture> pictures;
  for (int i = 0; i < 3; ++i) {
    // The pause falls only between grabs, so three pictures cost two pauses, 1200 ms, besides the
    // grabs. It goes through the port, which lets a test run without waiting.
    if (i > 0) ports.sleep(std::chrono::milliseconds(600));
    auto frame = ports.grab(title);
    if (!frame) return base::Error(frame.error().text());
    pictures.push_back(to_picture(**frame));
  }
  auto area = picture_find::find_moving_area(pictures);
  // Finding no movement is a success with an empty optional, distinct from a failed grab. The page
  // then gets null through picture_area_json.
  if (!area) return std::optional<config::CropRect>();
  return config::valid_crop(config::CropRect{area->x, area->y, area->w, area->h});
}

shell::PathDialog video_dialog(bool folder, const std::string& title, const std::filesystem::path& frames) {
  shell::PathDialog d;
  d.title = title;
  d.folder = folder;
  // The start folder applies only to choosing a folder and the extension filter only to choosing a
  // file.
  if (folder) {
    d.start_folder = frames.string();
  } else {
    d.filter_name = "Video";
    d.extensions = {"mp4", "mov", "mkv", "m4v", "avi", "wmv", "webm", "ts"};
  }
  return d;
}

PreviewRun::PreviewRun(std::function<std::filesystem::path()> root, std::function<std::string()> stamp)
    : root_(std::move(root)), stamp_(std::move(stamp)) {}

std::filesystem::path PreviewRun::folder() {
  base::MutexLock lock(m_);
  // The stamp is asked for once. Later saves of the run go to the same folder although the clock
  // has moved on. The path is returned as a copy, so callers hold nothing that m_ guards.
  if (!folder_) folder_ = root_() / stamp_();
  return *folder_;
}

base::Result<std::filesystem::path> PreviewRun::reserve() {
  // folder() takes and releases m_ itself, so it is called before this method takes the lock.
  const std::filesystem::path dir = folder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Error(ec.message());
  // One save at a time picks its number: the count of earlier previews plus one, moved on past any name that is
  // already taken; the file is created exclusively, so it is this save's alone.
  base::MutexLock lock(m_);
  std::uint64_t count = 0;
  // The count is only a starting point. With preview_001 and preview_003 present it is 2, so 003
  // is tried first, found taken, and 004 is used; the gap at 002 isn't filled. A scan that fails
  // midway just starts the search lower, and the exclusive creation still passes over taken names.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("preview_")) ++count;
  }
  // At most 99,999 names are tried, so the search ends even in a crowded folder.
  for (std::uint64_t n = count + 1; n < count + 100000; ++n) {
    char name[40];
    // Three digits are a minimum: 7 gives "preview_007.png" and 1000 gives "preview_1000.png".
    // Even a 20-digit number needs 33 bytes with the ending zero, within the 40 of the buffer.
    std::snprintf(name, sizeof name, "preview_%03llu.png", static_cast<unsigned long long>(n));
    const std::filesystem::path path = dir / name;
    // O_EXCL makes the test for the name and its creation one step, which also holds against other
    // processes, where m_ has no effect. The descriptor is closed at once; the empty file holds
    // the number until store_preview writes the picture to that path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name moves on to the next number; any other failure ends the search with the
    // system's message.
    if (errno != EEXIST) return base::Error(std::strerror(errno));
  }
  return base::Error("no free preview number");
}

std::filesystem::path frame_path_for(const std::filesystem::path& preview) {
  std::string name = preview.filename().string();
  // 8 is the length of "preview_", so "preview_007.png" becomes "frame_007.png". A name without
  // that part comes back unchanged, as the preview's own path; the names made by reserve() contain
  // it.
  if (auto at = name.find("preview_"); at != std::string::npos) name.replace(at, 8, "frame_");
  return preview.parent_path() / name;
}

base::Result<std::string> save_preview_step(std::future<base::Result<std::string>> page,
                                            std::chrono::milliseconds limit) {
  const base::Error none("the page didn't answer");
  // valid() comes first because waiting on a future without a shared state is undefined. The wait
  // occupies its thread for up to `limit`, so it belongs in a blocking step.
  if (!page.valid() || page.wait_for(limit) != std::future_status::ready) return none;
  // A promise destroyed without a value makes the future ready at once, and get() then throws.
  // That case therefore ends early instead of using up the limit.
  try {
    return page.get();
  } catch (const std::future_error&) {  // the page's side went away without an answer
    return none;
  }
}

base::Result<std::string> store_preview(PreviewRun& run, const std::string& page_png, const preview_shot::Area& area,
                                        const capture::FramePtr& frame) {
  auto picture = image_decode::decode_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(page_png.data()), page_png.size()));
  if (!picture) return base::Error("the page's picture: " + picture.error().text());
  // The area is converted against the size of the decoded picture. The row copy below does no
  // range check of its own and relies on the crop lying inside that picture.
  auto crop = preview_shot::crop_of(area, picture->width, picture->height);
  if (!crop) return crop.error();
  std::vector<std::uint8_t> cut(std::size_t{crop->width} * crop->height * 4);
  for (std::uint32_t y = 0; y < crop->height; ++y) {
    // Rows are copied one by one because the source rows are longer than the cut ones. At four
    // bytes a pixel, a picture 100 wide cut at left 10 and top 5 starts at byte (5 * 100 + 10) * 4
    // = 2040, and its next row at 2440.
    const std::uint8_t* src = picture->rgba.data() + (std::size_t{crop->top + y} * picture->width + crop->left) * 4;
    std::memcpy(cut.data() + std::size_t{y} * crop->width * 4, src, std::size_t{crop->width} * 4);
  }
  // A number is reserved only after decoding and cropping have succeeded, so a bad page picture
  // creates neither a folder nor a file.
  auto path = run.reserve();
  if (!path) return path.error();
  if (auto st = debug_frames::save_png(cut, crop->width, crop->height, *path); !st) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);  // no empty file left behind under a number
    return base::Error(st.error().text());
  }
  // Without a captured frame the preview is stored alone. If saving the frame fails, the preview
  // stays on disk and the caller gets the error instead of the path.
  if (frame) {
    if (auto st = debug_frames::save_png(frame->pixels, frame->w, frame->h, frame_path_for(*path)); !st)
      return base::Error("the full-size frame: " + st.error().text());
  }
  return path->string();
}

namespace {

shell::CommandTask list_sources(shell::Call call, std::shared_ptr<capture::SharedSettings> settings,
                                std::shared_ptr<const SourcePorts> ports) {
  // Port and password are read in one access, so they belong to the same settings, and the worker
  // uses these copies without touching the settings.
  const auto [port, password] =
      settings->with([](const config::Config& c) { return std::pair(c.obs_port, c.obs_password); });
  auto step = shell::blocking(call.runtime(), [port, password, ports] {
    return list_sources_step(port, password, *ports);
  });
  auto found = co_await step;
  if (!found) co_return call.reject(found.error().message());
  // The monitors are listed here, after the wait, and not inside the blocking step with the other
  // sources.
  call.reply(list_sources_reply(std::move(*found), ports->monitors()));
}

shell::CommandTask window_still(shell::Call call, std::string title, std::shared_ptr<const SourcePorts> ports) {
  auto step = shell::blocking(call.runtime(), [title, ports] { return window_still_step(title, *ports); });
  auto still = co_await step;
  if (!still) co_return call.reject(still.error().message());
  call.reply(*still);
}

shell::CommandTask find_picture(shell::Call call, std::string title, std::shared_ptr<const SourcePorts> ports) {
  auto step = shell::blocking(call.runtime(), [title, ports] { return find_picture_step(title, *ports); });
  auto area = co_await step;
  if (!area) co_return call.reject(area.error().message());
  // Two levels are unwrapped: the error was handled above, and what remains is an optional area
  // whose absence becomes a null reply.
  call.reply(picture_area_json(*area));
}

shell::CommandTask pick_video(shell::Call call, bool folder, std::string title, std::shared_ptr<shell::Shell> sh) {
  // Without a shell the page gets the same null as when the dialog ends without a path, so it
  // needs no separate case.
  if (!sh) co_return call.reply_null();
  const shell::PathDialog dialog = video_dialog(folder, title, frames_folder());
  const std::string label = call.label();
  // The chooser reports through a callback, which answer_of turns into something to await, so this
  // task needs no blocking step.
  auto ask = shell::answer_of<std::optional<std::string>>(
      call.runtime(),
      [sh, label, dialog](std::function<void(std::optional<std::string>)> done) {
        sh->choose_path(label, dialog, std::move(done));
      },
      std::nullopt);
  auto chosen = co_await ask;
  if (!chosen) co_return call.reply_null();
  call.reply(json::Value(*chosen));
}

shell::CommandTask sound_inputs(shell::Call call, std::shared_ptr<capture::CaptureState> cap,
                                std::shared_ptr<const SourcePorts> ports) {
  // Read before the listing starts, so the status is the one at the moment of the call.
  const std::string status = cap->sound_status.get();
  auto step = shell::blocking(call.runtime(), [ports] { return ports->sound_inputs(); });
  auto names = co_await step;
  if (!names) co_return call.reject(names.error().message());
  call.reply(sound_inputs_json(std::move(*names), status));
}

shell::CommandTask save_preview(shell::Call call, preview_shot::Area area, std::shared_ptr<capture::CaptureState> cap,
                                std::shared_ptr<shell::Shell> sh, std::shared_ptr<PreviewRun> run,
                                std::chrono::milliseconds limit) {
  if (!sh) co_return call.reject("page pictures are not supported here");
  // The frame behind the preview is the one of the moment of the call.
  capture::FramePtr frame = capture::latest_frame(*cap);
  // A promise can only be moved, while a std::function must be copyable, so the callback holds it
  // through a shared_ptr.
  auto promise = std::make_shared<std::promise<base::Result<std::string>>>();
  std::future<base::Result<std::string>> page = promise->get_future();
  sh->page_picture(call.label(), [promise](base::Result<std::string> png) mutable {
    // After the first answer the callback lets go of its pointer, so calling it again does
    // nothing; a second set_value would throw.
    if (!promise) return;
    promise->set_value(std::move(png));
    promise.reset();
  });
  // If this pointer were kept, a callback dropped without an answer would not break the promise,
  // and the wait would last the full limit.
  promise.reset();  // the page's side alone holds the sending end now
  // The future can only be moved, so it passes into the lambda and on into the step; that is why
  // the lambda is mutable.
  auto wait_page = shell::blocking(call.runtime(), [page = std::move(page), limit]() mutable {
    return save_preview_step(std::move(page), limit);
  });
  auto png = co_await wait_page;
  if (!png) co_return call.reject(png.error().message());
  auto store = shell::blocking(call.runtime(), [run, png = std::move(*png), area, frame] {
    return store_preview(*run, png, area, frame);
  });
  auto written = co_await store;
  if (!written) co_return call.reject(written.error().message());
  call.reply(json::Value(*written));
}

}  // namespace

void bind_source_commands(TaskBindings& t, const AppState& state, SourceCommandsEnv env) {
  auto ports = std::make_shared<const SourcePorts>(std::move(env.ports));
  // One PreviewRun is made at binding time and shared by all save_preview calls, which keeps a
  // run's previews in one folder with one numbering.
  auto previews = env.previews ? env.previews
                               : std::make_shared<PreviewRun>([] { return previews_dir(); },
                                                              [] { return debug_frames::local_timestamp(); });
  t["list_sources"] = [settings = state.config, ports](shell::Call c, Args) {
    return list_sources(std::move(c), settings, ports);
  };
  t["window_still"] = [ports](shell::Call c, Args a) { return window_still(std::move(c), a.text(0), ports); };
  t["find_picture"] = [ports](shell::Call c, Args a) { return find_picture(std::move(c), a.text(0), ports); };
  t["pick_video"] = [sh = env.shell](shell::Call c, Args a) {
    return pick_video(std::move(c), a.flag(0), a.text(1), sh);
  };
  t["sound_inputs"] = [cap = state.capture, ports](shell::Call c, Args) {
    return sound_inputs(std::move(c), cap, ports);
  };
  t["save_preview"] = [cap = state.capture, sh = env.shell, previews, limit = env.page_limit](shell::Call c, Args a) {
    return save_preview(std::move(c), a.area(0), cap, sh, previews, limit);
  };
}

void bind_window_lists(Bindings& b, std::shared_ptr<const SourcePorts> ports) {
  // Runs within the call itself, without a task or a blocking step, and uses the same filter and
  // order as list_sources, so both listings treat windows alike.
  b["list_windows"] = [ports](shell::Call& c, Args&) { c.reply(windows_json(list_windows(ports->windows()))); };
  b["list_screens"] = [ports](shell::Call& c, Args&) { c.reply(monitors_json(ports->monitors())); };
}

}  // namespace app
