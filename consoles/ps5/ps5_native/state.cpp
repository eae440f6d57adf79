#include "ps5/ps5_native/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/base64.h"
#include "capture/log_ring.h"
#include "json/codec.h"
#include "text/text.h"

namespace ps5 {

const json::Record<Status::Console>& json_record(const Status::Console*) {
  static const json::Record<Status::Console> r =
      json::Record<Status::Console>("Ps5StatusConsole").field("name", &Status::Console::name).field("host", &Status::Console::host);
  return r;
}

const json::Record<Status>& json_record(const Status*) {
  static const json::Record<Status> r = json::Record<Status>("Ps5Status")
                                            .field("signed_in", &Status::signed_in)
                                            .field("account", &Status::account)
                                            .field("account_id", &Status::account_id)
                                            .field("sound", &Status::sound)
                                            .field("volume", &Status::volume)
                                            .field("console", &Status::console)
                                            .field("pin_wanted", &Status::pin_wanted)
                                            .field("error", &Status::error);
  return r;
}

namespace {

Ps5Ports with_defaults(Ps5Ports p) {
  if (!p.emit) p.emit = [](const json::Value&) {};
  if (!p.log_line) p.log_line = [](std::string_view line) { capture::push_log_line(line); };
  if (!p.error_line) {
    p.error_line = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  }
  if (!p.debug) p.debug = [] { return std::getenv("QUORVEL_DEBUG") != nullptr; };
  if (!p.interfaces) p.interfaces = ps::lib::system_interfaces;
  if (!p.start_regist) p.start_regist = ps::lib::start_regist;
  return p;
}

std::uint32_t clamp_volume(std::uint32_t v) { return std::min<std::uint32_t>(v, 100); }

}  // namespace

std::optional<std::uint64_t> decode_account_id(std::string_view text) {
  const auto bytes = base::base64_decode(text::trim(text));
  if (!bytes || bytes->size() != 8) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; i++) v |= static_cast<std::uint64_t>((*bytes)[i]) << (8 * i);
  return v;
}

Ps5State::Ps5State(const std::filesystem::path& data_folder, Ps5Ports ports)
    : path_(ps5::settings_path(data_folder)),
      vault_(data_folder / "user.key"),
      ports_(with_defaults(std::move(ports))) {
  config::FileEnv env = config::default_file_env();
  env.log = ports_.log_line;
  settings_ = load_settings_file(path_, vault_, env);
  live_sound_.volume = settings_.volume ? clamp_volume(*settings_.volume) : 100;
  live_sound_.on = !settings_.sound_off;
}

Ps5Settings Ps5State::settings() const {
  base::MutexLock g(settings_lock_);
  return settings_;
}

void Ps5State::write_file(const Ps5Settings& s) {
  if (auto st = save_settings_file(path_, s, vault_); !st) ports_.log_line("[ps5] " + st.error().text());
}

void Ps5State::emit_status() { ports_.emit(status_value()); }

void Ps5State::save_settings(Ps5Settings s) {
  {
    base::MutexLock g(settings_lock_);
    settings_ = s;
  }
  write_file(s);
  emit_status();
}

Status Ps5State::status() const {
  const Ps5Settings s = settings();
  Status v;
  v.signed_in = !s.account_id.empty();
  v.account = s.account_name;
  v.account_id = s.account_id;
  v.sound = !s.sound_off;
  v.volume = s.volume.value_or(100);
  if (s.console) v.console = Status::Console{s.console->nickname, s.console->host};
  v.pin_wanted = pin_wanted();
  {
    base::MutexLock g(error_lock_);
    v.error = error_;
  }
  return v;
}

json::Value Ps5State::status_value() const { return json::to_value(status()); }

void Ps5State::set_error(std::string text) {
  {
    base::MutexLock g(error_lock_);
    error_ = std::move(text);
  }
  emit_status();
}

void Ps5State::set_sound(bool on, std::uint32_t volume) {
  const std::uint32_t v = clamp_volume(volume);
  live_sound_.on = on;
  live_sound_.volume = v;
  Ps5Settings s = settings();
  s.sound_off = !on;
  s.volume = v;
  {
    base::MutexLock g(settings_lock_);
    settings_ = s;
  }
  write_file(s);
}

base::Status Ps5State::set_account_id(std::string_view id) {
  if (!decode_account_id(id)) return base::Error("bad account ID");
  Ps5Settings s = settings();
  s.account_id = std::string(text::trim(id));
  s.account_name.clear();
  save_settings(std::move(s));
  return {};
}

base::Status Ps5State::set_psn_account(std::string_view id, std::string_view online_id) {
  if (!decode_account_id(id)) return base::Error("bad account ID");
  const std::string trimmed(text::trim(id));
  Ps5Settings s = settings();
  if (trimmed != s.account_id && s.console) {
    s.console.reset();
    console_changed_ = true;
  }
  s.account_id = trimmed;
  s.account_name = std::string(online_id);
  set_error({});
  save_settings(std::move(s));
  return {};
}

void Ps5State::sign_out() {
  Ps5Settings s = settings();
  s.account_id.clear();
  s.account_name.clear();
  save_settings(std::move(s));
}

void Ps5State::forget_console() {
  Ps5Settings s = settings();
  s.console.reset();
  save_settings(std::move(s));
  console_changed_ = true;
}

void Ps5State::set_login_pin(std::string_view pin) {
  base::MutexLock g(pin_lock_);
  pending_login_pin_ = std::string(text::trim(pin));
}

std::optional<std::string> Ps5State::take_login_pin() {
  base::MutexLock g(pin_lock_);
  return std::exchange(pending_login_pin_, std::nullopt);
}

std::optional<bool> Ps5State::pin_wanted() const {
  base::MutexLock g(pin_wanted_lock_);
  return pin_wanted_;
}

void Ps5State::set_pin_wanted(std::optional<bool> v) {
  base::MutexLock g(pin_wanted_lock_);
  pin_wanted_ = v;
}

std::shared_ptr<Ps5State> Ps5Cell::init(std::shared_ptr<Ps5State> fresh) {
  base::MutexLock g(lock_);
  if (!state_) state_ = std::move(fresh);
  return state_;
}

std::shared_ptr<Ps5State> Ps5Cell::get() const {
  base::MutexLock g(lock_);
  return state_;
}

StreamSink::StreamSink(std::shared_ptr<Ps5State> state, stream::FrameSink* frames)
    : state_(std::move(state)), frames_(frames) {}

void StreamSink::on_picture(decode::DecodedPicture picture) {
  if (frames_) stream::push_frame(*frames_, std::move(picture));
}

void StreamSink::on_event(const ps::lib::Event& e) {
  if (std::holds_alternative<ps::lib::Connected>(e)) {
    state_->set_pin_wanted(std::nullopt);
    state_->ports().emit(state_->status_value());
  } else if (const auto* pin = std::get_if<ps::lib::LoginPinRequest>(&e)) {
    state_->set_pin_wanted(pin->incorrect);
    state_->ports().emit(state_->status_value());
  }
  base::MutexLock g(lock_);
  last_event_ = e;
}

void StreamSink::on_log(std::uint32_t level, std::string_view text) {
  if (level > 2 && !state_->ports().debug()) return;
  const std::string line = "[ps5] " + std::string(text);
  state_->ports().error_line(line);
  state_->ports().log_line(line);
}

std::optional<ps::lib::Event> StreamSink::last_event() const {
  base::MutexLock g(lock_);
  return last_event_;
}

}  // namespace ps5
