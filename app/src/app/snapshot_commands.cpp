/*
 * Turns the newest captured frame into a translated snapshot and stores snapshot pictures on disk.
 * The take_snapshot task runs take_snapshot_now as a blocking step and replies with its result as
 * JSON. With snap_save on, that function hands the very frame and blank rectangles it translated
 * to store_snapshot_pictures. Pictures drawn by the page arrive separately through
 * save_snapshot_render. Both ways of saving share the folder creation, the atomic write and the
 * rule for language names.
 */
#include "app/snapshot_commands.h"

#include <algorithm>
#include <cstdio>

#include "config/atomic.h"
#include "folders/folders.h"
#include "memory/memory.h"
#include "ocr_system/windows_ocr.h"
#include "snapshot/picture.h"
#include "snapshot/result_json.h"

namespace app {

namespace {

// Plain ASCII ranges keep the locale out of the decision, and the bytes of a multi-byte UTF-8
// character fail. Neither a dot nor a slash is admitted, so a name that passes stays one path
// component: "../x" fails at its first character.
bool name_chars_ok(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
  });
}

base::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (const std::error_code ec = config::write_atomic(path, bytes)) return base::Error(ec.message());
  return {};
}

// The view borrows the vector's storage, so the vector must live until the write has returned. The
// explicit size keeps zero bytes inside the picture data from ending the text early.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

base::Status make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is no error here, so every save can call this first. The
  // error_code overload reports a failure instead of throwing it.
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::Error(ec.message());
  return {};
}

std::tm system_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  // localtime_r fills this function's own struct. localtime would share one static buffer between
  // snapshots running on different threads.
  localtime_r(&now, &t);
  return t;
}

}  // namespace

bool snapshot_id_ok(std::string_view id) { return name_chars_ok(id, 40); }
bool snapshot_lang_ok(std::string_view lang) { return name_chars_ok(lang, 10); }

std::string snapshot_id(const std::tm& local) {
  char buf[64];
  // tm counts years from 1900 and months from 0: tm_year 126 and tm_mon 4 give "2026-05". The zero
  // padding makes ids sort by name in order of time, and the 19 characters of such an id fit the
  // limit of 40 in snapshot_id_ok.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

snapshot::Recognisers system_recognisers() {
  // Nothing is made until the returned function is called; the engine then belongs to the thread
  // that calls it. A failure is flattened to its full text.
  return []() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    auto made = windows_ocr::engine_factory();
    if (!made) return base::Error(made.error().text());
    return std::shared_ptr<const ocr::OcrEngines>(std::make_shared<ocr::OcrEngines>(std::move(made.value())));
  };
}

base::Result<snapshot::SnapshotResult> take_snapshot_now(const AppState& state, const SnapshotEnv& env) {
  // The frame is fetched once, so the translation and the stored original show the same picture
  // even while capturing goes on. A missing capture state counts as no picture, which is why
  // state.capture can be used without a test further down.
  const capture::FramePtr frame = state.capture ? capture::latest_frame(*state.capture) : nullptr;
  if (!frame) return base::Error(std::string(kNoPictureYet));

  std::vector<snapshot::BlankRect> blanks;
  if (state.capture->shared) {
    for (const auto& r : state.capture->shared->private_rects.get()) blanks.push_back({r[0], r[1], r[2], r[3]});
  }
  // One copy of the settings serves the whole snapshot: a change made during the translation
  // affects neither its language nor whether it is saved.
  const config::Config settings = state.config->get();
  const std::string id = snapshot_id(env.local_time ? env.local_time() : system_local_time());

  // Without a translation memory each lookup finds nothing. Otherwise the memory is locked anew
  // for each text, and the lock lasts until reviewed_lookup has returned.
  auto lookup = [memory = state.memory, lang = settings.target_lang](std::string_view text) {
    if (!memory) return std::optional<std::vector<snapshot::Segment>>();
    return snapshot::reviewed_lookup(*memory->lock(), lang, text);
  };
  auto result = snapshot::take(*env.snapshots, *frame, blanks, settings, lookup, env.recognisers, id);
  if (!result) return result;
  if (!settings.snap_save) return result;

  const std::filesystem::path folder = env.folder.empty() ? snapshots_dir() : env.folder;
  // From here a failed write turns the whole call into an error, although the translation itself
  // succeeded.
  if (auto st = store_snapshot_pictures(folder, *frame, blanks, *result); !st) return st.error();
  return result;
}

base::Status store_snapshot_pictures(const std::filesystem::path& folder, const capture::CapturedFrame& frame,
                                     const std::vector<snapshot::BlankRect>& blanks,
                                     const snapshot::SnapshotResult& result) {
  if (auto st = make_folder(folder); !st) return st;
  // The areas are blanked before encoding, so their pixels don't reach the file. This picture is
  // written first and stays on disk if the translated one fails.
  auto png = snapshot::encode_png_rgb(snapshot::blank_areas(frame, blanks));
  if (!png) return png.error();
  if (auto st = write_file(folder / (result.id + "_original.png"), as_text(*png)); !st) return st;

  // The language comes from the settings, which the LAN page can change: it names a file only when it passes the same
  // rule as a page's own pictures; otherwise the translated picture is skipped like an unreadable one.
  if (result.translated_image && snapshot_lang_ok(result.lang)) {
    if (auto pic = snapshot::decode_data_url(*result.translated_image)) {
      // The extension follows the decoded data: id "2026-05-01_14-03-09", language "uk" and
      // extension "png" give "2026-05-01_14-03-09_uk.png".
      const std::string name = result.id + "_" + result.lang + "." + pic->extension;
      if (auto st = write_file(folder / name, as_text(pic->bytes)); !st) return st;
    }
  }
  return {};
}

base::Result<std::string> save_snapshot_render(const std::filesystem::path& folder, std::string_view id,
                                               std::string_view lang, std::string_view data) {
  // The names are checked and the data decoded before the folder is made, so a refused call leaves
  // nothing on disk.
  if (!snapshot_id_ok(id) || !snapshot_lang_ok(lang)) return base::Error("bad name");
  auto pic = snapshot::decode_data_url(data);
  if (!pic) return base::Error("not a picture");
  if (auto st = make_folder(folder); !st) return st.error();
  const std::filesystem::path path = folder / (std::string(id) + "_" + std::string(lang) + "." + pic->extension);
  if (auto st = write_file(path, as_text(pic->bytes)); !st) return st.error();
  return path.string();
}

namespace {

// The state and environment are taken by value because the coroutine outlives the call that starts
// it; references could dangle after the first co_await.
shell::CommandTask take_snapshot(shell::Call call, AppState state, std::shared_ptr<const SnapshotEnv> env) {
  auto step = shell::blocking(call.runtime(), [state, env] { return take_snapshot_now(state, *env); });
  auto taken = co_await step;
  if (!taken) co_return call.reject(taken.error().text());
  call.reply_text(snapshot::result_to_json(*taken));
}

}  // namespace

void bind_snapshot_commands(Bindings& b, TaskBindings& t, const AppState& state, SnapshotEnv env) {
  // The default must be filled in before the environment is moved into the const object that all
  // later take_snapshot calls share.
  if (!env.snapshots) env.snapshots = state.snapshots;
  t["take_snapshot"] = [state, env = std::make_shared<const SnapshotEnv>(std::move(env))](shell::Call c, Args) {
    return take_snapshot(std::move(c), state, env);
  };
  b["save_snapshot_render"] = [](shell::Call& c, Args& a) {
    auto path = save_snapshot_render(snapshots_dir(), a.text(0), a.text(1), a.text(2));
    if (!path) return c.reject(path.error().message());
    c.reply(json::Value(*path));
  };
}

}  // namespace app
