// The main program's Xbox: the sign-in and chosen console kept in xbox.json (the refresh token sealed), the shared
// handle of the Xbox service client, the progress of a device-code sign-in with its generation, the last error, the
// live sound and controller switches a stream reads, and the status view the Source screen shows (also sent as the
// event "xbox" to the main window).
//
// One XboxState per run, a member of the application's state, filled from xbox.json once by `init` in the set-up
// hook before any command runs. Each change of the settings is made on the current record under the settings lock,
// and saves are serialised and always write the newest record, so two changes racing (a refresh-token rotation
// among them) both reach the file. Locks are held for a copy or a swap only, never over network work; the save lock
// is taken before the settings lock, the commit lock before the others, and the handle lock before the save lock (the
// handle and the saved refresh token change together under it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "data_protect/protect.h"
#include "json/value.h"
#include "xbox/auth/token.h"
#include "xbox/lib/context.h"
#include "xbox/records/settings.h"
#include "xbox/transport/live.h"

namespace xbox_native {

// A sign-in waiting for the user: the code to type, the page to type it on, and its deadline.
struct SignInProgress {
  std::string user_code;
  std::string verification_uri;
  xbox::Instant expires{};
};

// What the state reaches outside itself; tests put fakes in their place.
struct XboxPorts {
  // The status view as the event "xbox" to the window "main" (failures ignored).
  std::function<void(const json::Value& status)> emit;
  // Opens an address with the user's browser; an error's text is the reply.
  std::function<base::Status(const std::string& address)> open;
  // One line of the capture log ring (default: capture::push_log_line).
  std::function<void(std::string_view line)> log_line;
  // Called once when a sign-in's poll task ends, with its generation (whatever the reason).
  std::function<void(std::uint64_t generation)> poll_ended;
};

class XboxState {
 public:
  XboxState() = default;
  XboxState(const XboxState&) = delete;
  XboxState& operator=(const XboxState&) = delete;

  // Reads xbox.json of the data folder and takes the ports and the service context; false (nothing changed) when the
  // state was filled before.
  bool init(const std::filesystem::path& data_folder, XboxPorts ports, std::shared_ptr<const xbox::Context> ctx);

  XboxSettings settings() const;
  json::Value status() const;
  void emit_status();
  void set_error(std::string text);
  std::string last_error() const;

  // The service handle, made from the saved refresh token on first demand; none when nobody is signed in.
  std::shared_ptr<xbox::auth::XboxAuth> api();
  // A handle for a token a sign-in has just received; it is not installed (`complete` does that).
  std::shared_ptr<xbox::auth::XboxAuth> handle_from_token(xbox::auth::Token token);
  // Stores a refresh token for the signed-in account at once (no event).
  void remember_refresh_token(const std::string& token);
  // The service said the user is signed out: the handle goes, the refresh token is cleared and saved, "xbox" sent.
  void drop_tokens();

  void choose_console(Console c);
  void forget_console();
  // The stream sound: the live switches at once, then xbox.json with the volume held at 100; no event.
  void set_sound(bool on, std::uint32_t volume);
  void set_controllers(bool on);
  void cancel_sign_in();
  void sign_out();

  // Sign-in steps (sign_in.h). A new sign-in's generation: any older poll ends at its next check, its sleep cut
  // short; the error text is cleared.
  std::uint64_t next_sign_in();
  bool is_current(std::uint64_t generation) const { return generation_.load() == generation; }
  std::uint64_t generation() const { return generation_.load(); }
  // Stores the progress and sends "xbox" only while the generation is current.
  bool store_progress(std::uint64_t generation, SignInProgress p);
  // The current generation's stop token for a sleep of its poll (already stopped when the generation moved on).
  std::stop_token sleep_token(std::uint64_t generation) const;
  // A refusal of a current sign-in: the progress goes and the text is shown. False when superseded.
  bool refuse(std::uint64_t generation, std::string text);
  // A granted sign-in, if still current: the handle installed, the progress cleared, the refresh token and gamertag
  // saved, the error cleared, "xbox" sent and the source told to restart. False when superseded.
  bool complete(std::uint64_t generation, std::shared_ptr<xbox::auth::XboxAuth> auth, std::string refresh,
                std::string gamertag);
  std::optional<SignInProgress> progress() const;

  xbox::transport::XboxLiveFlags& live() { return live_; }
  std::atomic<bool>& source_restart() { return source_restart_; }
  const XboxPorts& ports() const { return ports_; }
  const std::shared_ptr<const xbox::Context>& context() const { return ctx_; }
  const std::filesystem::path& settings_path() const { return path_; }

 private:
  // The settings changed by `f` under the settings lock, then the newest record saved.
  template <class F>
  void change(F f);
  void save();
  std::uint64_t bump_generation();
  // A handle whose listener keeps a rotated refresh token only while that handle is the installed one.
  template <class Make>
  std::shared_ptr<xbox::auth::XboxAuth> make_handle(Make make);
  void keep_rotated_token(const xbox::auth::XboxAuth* from, const std::string& token);

  std::once_flag once_;
  std::filesystem::path path_;
  std::optional<data_protect::Vault> vault_;
  XboxPorts ports_;
  std::shared_ptr<const xbox::Context> ctx_;
  xbox::transport::XboxLiveFlags live_;

  std::mutex save_lock_;  // serialises the writes of xbox.json
  mutable base::Mutex settings_lock_;
  XboxSettings settings_ QV_GUARDED_BY(settings_lock_);
  mutable base::Mutex api_lock_;
  std::shared_ptr<xbox::auth::XboxAuth> api_ QV_GUARDED_BY(api_lock_);
  std::mutex commit_lock_;  // a generation move against a sign-in's end: one of the two comes first
  mutable base::Mutex progress_lock_;
  std::optional<SignInProgress> progress_ QV_GUARDED_BY(progress_lock_);
  std::stop_source sleep_stop_ QV_GUARDED_BY(progress_lock_);  // cuts the current poll's sleep
  std::atomic<std::uint64_t> generation_{0};
  mutable base::Mutex error_lock_;
  std::string error_ QV_GUARDED_BY(error_lock_);
  std::atomic<bool> source_restart_{false};
};

// The one-line text of a stream's status for the capture status.
std::string status_text(const xbox::transport::XboxStreamStatus& status, std::string_view console_name,
                        std::uint64_t controllers);

}  // namespace xbox_native
