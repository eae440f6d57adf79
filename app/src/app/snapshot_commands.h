// The native half of a snapshot: the newest captured picture translated as a whole (take_snapshot_now, the service that
// the take_snapshot task and the LAN page run) with the pictures kept in the snapshots folder, and
// save_snapshot_render, which stores a picture the page drew.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/command_table.h"
#include "base/result.h"
#include "snapshot/result.h"
#include "snapshot/snapshot.h"

namespace app {

inline constexpr std::string_view kNoPictureYet = "no picture yet: pick a source first";

// The names of stored snapshot pictures: an id of 1 to 40 and a language of 1 to 10 characters, each an ASCII letter,
// an ASCII digit, "-" or "_".
bool snapshot_id_ok(std::string_view id);
bool snapshot_lang_ok(std::string_view lang);

// The id of a snapshot taken at this local time: 2026-05-01_14-03-09.
std::string snapshot_id(const std::tm& local);

// The recognisers of a snapshot: the system OCR's English engine, made on the calling thread.
snapshot::Recognisers system_recognisers();

// What a snapshot needs besides the shared state.
struct SnapshotEnv {
  std::shared_ptr<snapshot::Snapshots> snapshots{};  // the busy mark and the maker's service
  snapshot::Recognisers recognisers = system_recognisers();
  std::function<std::tm()> local_time{};  // none: the system's local time
  std::filesystem::path folder{};         // empty: snapshots_dir()
};

// Translates the newest captured picture. With snap_save on, writes "{id}_original.png" (the picture with its private
// areas blanked, RGB) and, when the result carries a readable translated picture and its language is a safe file name,
// "{id}_{lang}.{ext}". Errors: kNoPictureYet, the snapshot's own refusal, a folder or file error.
base::Result<snapshot::SnapshotResult> take_snapshot_now(const AppState& state, const SnapshotEnv& env);

// The pictures of a snapshot taken with snap_save on: "{id}_original.png" (the frame with the areas blanked, RGB), then
// the translated picture as "{id}_{lang}.{ext}" when it can be read and the language is a safe name.
base::Status store_snapshot_pictures(const std::filesystem::path& folder, const capture::CapturedFrame& frame,
                                     const std::vector<snapshot::BlankRect>& blanks,
                                     const snapshot::SnapshotResult& result);

// save_snapshot_render's body: "bad name", "not a picture", a folder or file error, or the written file's path.
base::Result<std::string> save_snapshot_render(const std::filesystem::path& folder, std::string_view id,
                                               std::string_view lang, std::string_view data);

// save_snapshot_render, and take_snapshot: take_snapshot_now on the blocking pool, its error as one text (the message
// and its causes after ": "), the record as result_to_json writes it. `env.snapshots` none: the state's.
void bind_snapshot_commands(Bindings& b, TaskBindings& t, const AppState& state, SnapshotEnv env = {});

}  // namespace app
