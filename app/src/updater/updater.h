// The program updates itself: the maker's manifest names a newer version, the program file of that version is
// downloaded (address, mirror, rewritten mirror), accepted only with the maker's Ed25519 signature over the asset name,
// the version and its digest, stored in the data folder's "update" folder with its signature beside it, and put in
// place of the running program file, which then restarts into it.
//
//   auto u = std::make_shared<updater::Updater>(updater::default_settings());
//   auto found = u->fetch_manifest();                  // an UpdateInfo when a newer version is offered
//   auto stored = u->download_update(*info, data_folder);
//   auto program = u->install_downloaded(*stored);     // then restart the program file at `*program`
//
// One Updater per process (in AppState): it holds the download lock, the install lock, the download progress, the
// key and addresses, the clock and the sleep, and the threads it starts, which it stops and joins when it goes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_records/update_info.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "config/types.h"
#include "json/value.h"
#include "shared/event_sink.h"
#include "shared/guarded.h"

namespace updater {

namespace fs = std::filesystem;

using Version = std::array<std::uint64_t, 3>;

// The version rule: white space trimmed, leading "v"s dropped, three dot-separated unsigned 64-bit numbers, each with
// an optional "+". Anything else is no version.
std::optional<Version> parse_version(std::string_view text);

// The manifest's body: an UpdateInfo when it names a newer version than the running one with an address and a
// signature; none when it names no such version; an error when it is no JSON.
struct Settings;
base::Result<std::optional<UpdateInfo>> read_manifest(std::string_view body, const Settings& settings);

// Whether a version text may name a stored file: a version whose text has no white space around it and only the
// characters of the rule (digits, ".", "+", a leading "v").
bool storable_version(std::string_view text);

// The text an update's signature covers: "tesmir-pc-update-v1\n{asset}\n{version}\n{sha256 hex}\n".
std::string signed_message(std::string_view asset, std::string_view version, std::span<const std::uint8_t> file);

inline constexpr std::uint64_t kMaxDownload = 512ull << 20;

struct Settings {
  std::string running_version = "0.2.16";
  std::string asset = "tesmir-pc-linux-x64";
  std::string key;            // the maker's update key, Base64; empty or a placeholder: nothing is accepted
  std::string manifest_origin;  // the second service host, asked first for "/dl/pc.json"
  std::function<std::string()> service_base;  // the fall-back base of the manifest, asked afresh each time
  std::string mirror_from;    // the mirror rewrite: this origin becomes `mirror_to`
  std::string mirror_to;
  std::string page;           // the maker's download page
  std::string ca_file;        // extra trust anchors (tests)
  std::string user_agent = "tesmir-pc/2.1.0";
  std::chrono::milliseconds manifest_timeout{20'000};
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds download_timeout{2'700'000};
  std::uint64_t max_download = kMaxDownload;
};

// The build's settings; test builds take overrides from QUORVEL_TEST_UPDATE_KEY, QUORVEL_TEST_UPDATE_ORIGIN,
// QUORVEL_TEST_UPDATE_MAKER and QUORVEL_TEST_UPDATE_CA.
Settings default_settings();

// The steps of a swap that go through the file system; tests replace them to fail or stop at a step.
struct FileSystem {
  // Writes the bytes as a new file with `mode`, flushed to the disk.
  std::function<base::Status(const fs::path&, std::span<const std::uint8_t>, fs::perms mode)> write_file;
  // A second name for a file (a hard link).
  std::function<base::Status(const fs::path& target, const fs::path& link)> link;
  // Renames `from` over `to` in one step.
  std::function<base::Status(const fs::path& from, const fs::path& to)> rename;
};
FileSystem real_file_system();

struct Ports {
  // Unix seconds, negative before 1970.
  std::function<std::int64_t()> now;
  // The update thread's pauses; return early (true) when the updater stops.
  std::function<void(std::chrono::seconds)> sleep;
  // The running program file (/proc/self/exe).
  std::function<base::Result<fs::path>()> program_path;
  FileSystem files = real_file_system();
};

// The download in progress, or the last one. busy, got and total are read without a lock.
struct UpdateProgress {
  std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> got{0};
  std::atomic<std::uint64_t> total{0};
  std::string version() const;
  void set_version(std::string v);

 private:
  mutable base::Mutex mu_;
  std::string version_ QV_GUARDED_BY(mu_);
};

// An installer stored by an earlier download.
struct Stored {
  std::string version;  // from the file name
  Version triple{};
  fs::path path;
};

// {"version", "ready"} to every window.
void announce(capture::EventSink& sink, const std::string& version, bool ready);

// The update check's reply by hand (tesmir_update_check): {"ready": true, "version"} for an installer stored and
// ready, {"latest": true, "version"} with the running version when none is newer.
json::Value check_reply(const std::string& version, bool ready);

// The download's progress for the pages (tesmir_update_progress): {"busy", "got", "total", "version"}.
json::Value progress_reply(const UpdateProgress& progress);

// The update member of AppState.
using UpdateSlot = capture::Guarded<std::optional<UpdateInfo>>;

class Updater {
 public:
  explicit Updater(Settings settings = default_settings(), Ports ports = {});
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  const Settings& settings() const { return settings_; }
  UpdateProgress& progress() { return progress_; }
  // Whether the build names a manifest address (not empty, not a placeholder): without one there is no update service.
  bool has_service() const;

  // Asks the manifest: an UpdateInfo when it offers a newer version, none when it offers none (or is missing).
  base::Result<std::optional<UpdateInfo>> fetch_manifest();
  // The newest stored installer newer than the running version that has its signature beside it.
  std::optional<Stored> find_downloaded(const fs::path& data_folder) const;

  base::Result<std::vector<std::uint8_t>> download_bytes(const std::string& address);
  base::Result<std::vector<std::uint8_t>> download_verified(const UpdateInfo& info);
  // The stored, verified installer of the version (downloaded unless a verified one is stored already).
  base::Result<fs::path> download_update(const UpdateInfo& info, const fs::path& data_folder);

  base::Status replace_program(const fs::path& program, std::span<const std::uint8_t> bytes);
  base::Result<fs::path> install_downloaded(const fs::path& installer);
  base::Result<fs::path> install_now(const UpdateInfo& info);

  // The update thread's body: the clean-up of the last install, the stored installer announced, then a cycle every
  // 1800 s until the updater stops.
  void run_startup_check(capture::EventSink& sink, capture::Guarded<config::Config>& settings, UpdateSlot& update,
                         const fs::path& data_folder);
  void download_in_background(capture::EventSink& sink, const UpdateInfo& info, const fs::path& data_folder);

  // The blocking steps of the commands.
  base::Result<json::Value> check_command_step(capture::EventSink& sink, const fs::path& data_folder,
                                               UpdateSlot& update);
  base::Result<fs::path> install_command_step(const fs::path& data_folder, const std::optional<UpdateInfo>& update);
  base::Result<fs::path> install_update_step(const UpdateInfo& update);

  // Starts the update thread, or a background download, on threads this updater joins when it goes.
  void start_thread(std::function<void()> body);

  // Stops the sleeps of the update thread; the destructor does this and joins.
  void stop();
  bool stopping() const { return stopping_.load(); }

 private:
  base::Status verify(std::span<const std::uint8_t> bytes, const std::string& version, const std::string& sig) const;
  base::Result<std::vector<std::uint8_t>> read_verified(const fs::path& installer) const;
  std::int64_t now() const;
  void sleep(std::chrono::seconds d);

  Settings settings_;
  Ports ports_;
  UpdateProgress progress_;
  std::mutex download_mu_;  // one download at a time into the update folder (a resource on disk, no member)
  std::mutex install_mu_;  // one replacement of the program file at a time (a resource on disk, no member)
  std::atomic<bool> stopping_{false};
  std::mutex stop_mu_;  // pairs the atomic stopping_ with stop_cv_ so a sleep cannot miss the stop; guards no member
  std::condition_variable stop_cv_;
  base::Mutex threads_mu_;
  std::vector<std::thread> threads_ QV_GUARDED_BY(threads_mu_);
};

// "update" in the data folder; "tesmir-pc-{version}.exe" and its ".sig" in it.
fs::path update_folder(const fs::path& data_folder);
fs::path installer_path(const fs::path& data_folder, std::string_view version);
fs::path signature_path(const fs::path& installer);
// The program path with ".old" appended; with its extension replaced by "new".
fs::path old_path(const fs::path& program);
fs::path new_path(const fs::path& program);

// The check stamp "update-checked": seconds and the offered version.
struct Stamp {
  std::uint64_t seconds = 0;
  std::string version;
};
Stamp read_stamp(const fs::path& data_folder);
void write_stamp(const fs::path& data_folder, std::uint64_t seconds, std::string_view version);

inline constexpr std::string_view kNoServiceText = "به سرور تسمیر وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.";
// A build whose manifest address is a placeholder: a check says this, and sends nothing.
inline constexpr std::string_view kNoUpdateService = "این نسخه سرویس به‌روزرسانی ندارد.";

}  // namespace updater
