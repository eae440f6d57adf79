/*
 * Keeps the Xbox sign-in, the chosen console and the sound and controller switches, saves them on
 * change and sends the pages a fresh status. Changes to the filled record go through `change`,
 * while generation_ decides whether a sign-in's late result still counts. Locks nest in the order
 * commit, api, save, settings; the progress and error locks are taken innermost. emit_status is
 * called once these are released, because status() takes three of them itself. init must come
 * first: it sets the path, vault, ports and context the rest relies on.
 */
#include "xbox/xbox_native/state.h"

#include <algorithm>
#include <utility>

#include "capture/log_ring.h"
#include "config/load.h"

namespace xbox_native {

namespace {

std::uint32_t clamp_volume(std::uint32_t v) { return std::min<std::uint32_t>(v, 100); }

// Fills empty ports so the other methods can call them untested. The default `open` returns an
// error, so a missing opener isn't mistaken for a page that opened.
XboxPorts with_defaults(XboxPorts p) {
  if (!p.emit) p.emit = [](const json::Value&) {};
  if (!p.open) p.open = [](const std::string& a) -> base::Status { return base::Error("could not open " + a); };
  if (!p.log_line) p.log_line = [](std::string_view line) { capture::push_log_line(line); };
  if (!p.poll_ended) p.poll_ended = [](std::uint64_t) {};
  return p;
}

}  // namespace

// The first call fills the state and returns true; later ones ignore their arguments and return
// false. The vault and ports are set before the settings are loaded, because loading uses the
// vault and the log port.
bool XboxState::init(const std::filesystem::path& data_folder, XboxPorts ports,
                     std::shared_ptr<const xbox::Context> ctx) {
  bool filled = false;
  std::call_once(once_, [&] {
    filled = true;
    path_ = xbox_native::settings_path(data_folder);
    vault_.emplace(data_folder / "user.key");
    ports_ = with_defaults(std::move(ports));
    if (!ctx) {
      auto made = std::make_shared<xbox::Context>();
      made->services = xbox::build_services();
      ctx = std::move(made);
    }
    ctx_ = std::move(ctx);
    config::FileEnv env = config::default_file_env();
    env.log = ports_.log_line;
    XboxSettings s = load_settings_file(path_, *vault_, env);
    live_.volume_setting = clamp_volume(s.volume.value_or(100));
    live_.sound_on = !s.sound_off;
    live_.controllers_on = !s.controllers_off;
    base::MutexLock g(settings_lock_);
    settings_ = std::move(s);
  });
  return filled;
}

XboxSettings XboxState::settings() const {
  base::MutexLock g(settings_lock_);
  return settings_;
}

// `f` runs under settings_lock_, so it mustn't call settings(). The file is written after that
// lock is released, so readers don't wait for the disk. A failed save is logged and the change
// stays in memory.
template <class F>
void XboxState::change(F f) {
  std::lock_guard saving(save_lock_);
  XboxSettings newest;
  {
    base::MutexLock g(settings_lock_);
    f(settings_);
    newest = settings_;
  }
  // Every change saves under the save lock, after its own change: the last write holds every change made before it.
  if (auto st = save_settings_file(path_, newest, *vault_); !st) ports_.log_line("[xbox] " + st.error().text());
}

void XboxState::save() {
  change([](XboxSettings&) {});
}

json::Value XboxState::status() const {
  const XboxSettings s = settings();
  // A state not filled yet (a page asking before the set-up ran) has no sign-in under way and no clock to ask.
  const std::optional<SignInProgress> p = ctx_ ? progress() : std::nullopt;
  const xbox::Instant now = p ? ctx_->clock.now() : xbox::Instant{};
  json::Value v = json::Value::object();
  // A code past its deadline is sent as null even while progress_ still holds it. The test also
  // keeps the unsigned seconds from wrapping; 90.7 s left is sent as 90.
  if (p && now < p->expires) {
    json::Value code = json::Value::object();
    code.set("code", p->user_code);
    code.set("seconds", static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(p->expires - now).count()));
    code.set("uri", p->verification_uri);
    v.set("code", std::move(code));
  } else {
    v.set("code", json::Value());
  }
  v.set("console", s.console ? console_to_value(*s.console) : json::Value());
  v.set("controllers", !s.controllers_off);
  v.set("error", last_error());
  v.set("gamertag", s.gamertag);
  v.set("signed_in", !s.refresh.empty());
  v.set("sound", !s.sound_off);
  v.set("volume", static_cast<std::uint64_t>(s.volume.value_or(100)));
  return v;
}

void XboxState::emit_status() { ports_.emit(status()); }

void XboxState::set_error(std::string text) {
  {
    base::MutexLock g(error_lock_);
    error_ = std::move(text);
  }
  emit_status();
}

std::string XboxState::last_error() const {
  base::MutexLock g(error_lock_);
  return error_;
}

// Returns the cached handle, or makes one from the saved token; null without a token. api_lock_ is
// held throughout, so two callers can't make two handles. The listener takes the same lock, so a
// token mustn't be reported while the handle is being made.
std::shared_ptr<xbox::auth::XboxAuth> XboxState::api() {
  base::MutexLock g(api_lock_);
  if (api_) return api_;
  std::string refresh = settings().refresh;
  if (refresh.empty()) return nullptr;
  api_ = make_handle([&](xbox::auth::XboxAuth::Listener l) {
    return xbox::auth::XboxAuth::from_refresh_token(ctx_, std::move(refresh), std::move(l));
  });
  return api_;
}

std::shared_ptr<xbox::auth::XboxAuth> XboxState::handle_from_token(xbox::auth::Token token) {
  return make_handle([&](xbox::auth::XboxAuth::Listener l) {
    return xbox::auth::XboxAuth::from_token(ctx_, std::move(token), std::move(l));
  });
}

// The listener keeps the handle's bare address just for comparison, so the handle doesn't own
// itself. It also captures `this`, so the state must outlive the handle's refreshes.
template <class Make>
std::shared_ptr<xbox::auth::XboxAuth> XboxState::make_handle(Make make) {
  // The listener knows its handle only once the handle exists; a grant (the only caller) comes after that.
  auto self = std::make_shared<std::atomic<const xbox::auth::XboxAuth*>>(nullptr);
  auto handle = make([this, self](const std::string& t) { keep_rotated_token(self->load(), t); });
  self->store(handle.get());
  return handle;
}

void XboxState::keep_rotated_token(const xbox::auth::XboxAuth* from, const std::string& token) {
  // Under the handle lock from the check to the save: a sign-out or a new sign-in replaces the handle first and
  // clears or writes the token after, so a rotation that finishes on an older handle can't bring its token back.
  base::MutexLock g(api_lock_);
  // Without the null test, a listener whose handle isn't known yet would match an empty api_ and
  // save its token.
  if (from == nullptr || api_.get() != from) {
    ports_.log_line("[xbox] a refresh of an earlier sign-in ended after it was replaced; its token is not kept");
    return;
  }
  change([&](XboxSettings& s) { s.refresh = token; });
}

void XboxState::remember_refresh_token(const std::string& token) {
  change([&](XboxSettings& s) { s.refresh = token; });
}

void XboxState::drop_tokens() {
  {
    // The handle and the saved token go together: `api` can't make a new handle from the token in between.
    base::MutexLock g(api_lock_);
    api_.reset();
    change([](XboxSettings& s) { s.refresh.clear(); });
  }
  emit_status();
}

void XboxState::choose_console(Console c) {
  change([&](XboxSettings& s) { s.console = std::move(c); });
  {
    base::MutexLock g(error_lock_);
    error_.clear();
  }
  emit_status();
  // Raised after the record is changed, since the source clears the flag and then reads the
  // record; the other order could lose the change.
  source_restart_ = true;
}

void XboxState::forget_console() {
  change([](XboxSettings& s) { s.console.reset(); });
  emit_status();
  source_restart_ = true;
}

// The live switches change without a source restart, and the record keeps them for the next start.
// set_sound(false, 130) gives volume 100 in both and sound_off true.
void XboxState::set_sound(bool on, std::uint32_t volume) {
  const std::uint32_t v = clamp_volume(volume);
  live_.sound_on = on;
  live_.volume_setting = v;
  change([&](XboxSettings& s) {
    s.sound_off = !on;
    s.volume = v;
  });
}

void XboxState::set_controllers(bool on) {
  live_.controllers_on = on;
  change([&](XboxSettings& s) { s.controllers_off = !on; });
}

// Holding commit_lock_ makes this wait for a `complete` already under way. request_stop runs stop
// callbacks on this thread, so progress_lock_ is released before it.
std::uint64_t XboxState::bump_generation() {
  std::lock_guard c(commit_lock_);
  const std::uint64_t g = generation_.fetch_add(1) + 1;
  std::stop_source old;
  {
    base::MutexLock p(progress_lock_);
    old = std::exchange(sleep_stop_, std::stop_source());
  }
  old.request_stop();
  return g;
}

// The generation moves first: store_progress then refuses the old sign-in, so its code can't come
// back after the reset.
void XboxState::cancel_sign_in() {
  bump_generation();
  {
    base::MutexLock p(progress_lock_);
    progress_.reset();
  }
  emit_status();
}

// Cancelling first means an older sign-in can't complete after the wipe. The sound, volume and
// controller settings stay.
void XboxState::sign_out() {
  cancel_sign_in();
  {
    base::MutexLock g(api_lock_);
    api_.reset();
    change([](XboxSettings& s) {
      s.refresh.clear();
      s.gamertag.clear();
      s.console.reset();
    });
  }
  {
    base::MutexLock g(error_lock_);
    error_.clear();
  }
  emit_status();
  source_restart_ = true;
}

std::uint64_t XboxState::next_sign_in() {
  const std::uint64_t g = bump_generation();
  base::MutexLock e(error_lock_);
  error_.clear();
  return g;
}

bool XboxState::store_progress(std::uint64_t generation, SignInProgress p) {
  {
    base::MutexLock g(progress_lock_);
    if (!is_current(generation)) return false;
    progress_ = std::move(p);
  }
  emit_status();
  return true;
}

// A superseded sign-in gets a token that is already stopped, so its wait ends at once instead of
// following the newer sign-in's source.
std::stop_token XboxState::sleep_token(std::uint64_t generation) const {
  base::MutexLock g(progress_lock_);
  if (!is_current(generation)) {
    std::stop_source stopped;
    stopped.request_stop();
    return stopped.get_token();
  }
  return sleep_stop_.get_token();
}

// False means a newer generation is current; its progress and error are then left untouched.
bool XboxState::refuse(std::uint64_t generation, std::string text) {
  {
    std::lock_guard c(commit_lock_);
    if (!is_current(generation)) return false;
    base::MutexLock p(progress_lock_);
    progress_.reset();
  }
  set_error(std::move(text));
  return true;
}

bool XboxState::complete(std::uint64_t generation, std::shared_ptr<xbox::auth::XboxAuth> auth, std::string refresh,
                         std::string gamertag) {
  {
    // Held until the record is saved: a cancel or sign-out waits for it and then undoes it as a whole.
    std::lock_guard c(commit_lock_);
    if (!is_current(generation)) return false;
    {
      base::MutexLock p(progress_lock_);
      progress_.reset();
    }
    {
      // Handle and token change under one hold of api_lock_, so keep_rotated_token can't save an
      // older handle's token over the new one.
      base::MutexLock g(api_lock_);
      api_ = std::move(auth);
      change([&](XboxSettings& s) {
        s.refresh = std::move(refresh);
        s.gamertag = std::move(gamertag);
      });
    }
    base::MutexLock e(error_lock_);
    error_.clear();
  }
  emit_status();
  source_restart_ = true;
  return true;
}

std::optional<SignInProgress> XboxState::progress() const {
  base::MutexLock g(progress_lock_);
  return progress_;
}

std::string status_text(const xbox::transport::XboxStreamStatus& status, std::string_view console_name,
                        std::uint64_t controllers) {
  using K = xbox::transport::XboxStreamStatus::Kind;
  const std::string name(console_name);
  switch (status.kind) {
    case K::Starting: return "Starting the stream from " + name + " \u2026";
    case K::Waking: return "Waking " + name + " \u2026";
    case K::WaitingForConsole: return "Waiting for " + name + " to get ready \u2026";
    case K::Connecting: return "Connecting to " + name + " \u2026";
    case K::Playing: return "Playing on " + name + " (" + std::to_string(controllers) + " controller(s))";
    case K::Ended:
    case K::Failed: return status.text;
  }
  // Reached just for a value outside the enumerators; with no default case, a compiler can warn
  // when a new Kind isn't handled.
  return status.text;
}

}  // namespace xbox_native
