// The main program's PS5: the account it links with, the one linked console and the stream's sound (ps5.json in the
// data folder, saved atomically with the console keys sealed), the status view the PS5 page shows (also sent as the
// event "ps5" to the main window on every change), the flags the PS5 source reads, and the receiver of a stream's
// pictures, events and log lines.
//
// One Ps5State per process, installed once in the application's Ps5Cell by the set-up hook. Its locks are each held
// only for a copy or a swap, never two at once, never over a file write, an event or network work. A
// read-modify-write of the settings is not atomic as a whole: when two run at once, the later store wins.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "console_stream/frame_sink.h"
#include "data_protect/protect.h"
#include "json/record.h"
#include "json/value.h"
#include "ps5/lib/lib.h"
#include "ps5/play/stream.h"
#include "ps5/ps5_native/psn.h"
#include "ps5/records/settings.h"

// In namespace ps5: the main program's PS5 side, named after the console.
namespace ps5 {

// The stream sound, shared with the stream's sound output; each value is written whole, without a lock.
using LiveSound = ps::play::LiveSound;

// The status view: the reply of ps5_status and the payload of the event "ps5".
struct Status {
  bool signed_in = false;
  std::string account;
  std::string account_id;
  bool sound = true;
  std::uint32_t volume = 100;  // the stored number, not clamped
  struct Console {
    std::string name;
    std::string host;
    friend bool operator==(const Console&, const Console&) = default;
  };
  std::optional<Console> console;
  std::optional<bool> pin_wanted;
  std::string error;
  friend bool operator==(const Status&, const Status&) = default;
};
const json::Record<Status::Console>& json_record(const Status::Console*);
const json::Record<Status>& json_record(const Status*);

// The waits of linking and the LAN search, and the clock they are measured on.
struct Timing {
  std::chrono::milliseconds link_wait{30000};     // for the registration's outcome
  std::chrono::milliseconds search_limit{6000};   // the search ends once this much has passed
  std::chrono::milliseconds search_settle{1500};  // ... or once a console answered and this much has passed
  std::chrono::milliseconds search_poll{100};     // between looks at the answers
  base::Clock clock;                              // the search's steady time and its sleeps between looks
};

// What the state reaches outside itself; tests put fakes in their place.
struct Ps5Ports {
  // The status view as the event "ps5" to the window "main" (failures ignored).
  std::function<void(const json::Value& status)> emit;
  // One line of the capture log ring (default: capture::push_log_line).
  std::function<void(std::string_view line)> log_line;
  // One line of standard error (default: stderr with a line break).
  std::function<void(std::string_view line)> error_line;
  // Whether QUORVEL_DEBUG is set (default: read at each call).
  std::function<bool()> debug;
  Timing timing;
  // The machine's interfaces, for the search's broadcasts.
  ps::lib::InterfaceSource interfaces = ps::lib::system_interfaces;
  // Starts a registration (default: ps::lib::start_regist).
  std::function<base::Result<ps::lib::Regist>(std::string_view host, const std::array<std::uint8_t, 8>& account_id,
                                              std::uint32_t pin, ps::lib::RegistHandler, ps::lib::LogHandler)>
      start_regist;
  // The PSN account service of the sign-in.
  PsnService psn = configured_psn_service();
};

class Ps5State {
 public:
  // Reads ps5.json of the data folder (missing, unreadable or refused: the empty record; nothing rewritten).
  Ps5State(const std::filesystem::path& data_folder, Ps5Ports ports);

  Ps5Settings settings() const;
  // Replaces the settings, writes ps5.json (a failure is one "[ps5]" line of the log ring) and sends "ps5".
  void save_settings(Ps5Settings s);
  Status status() const;
  json::Value status_value() const;
  // Replaces the error text (empty: none) and sends "ps5".
  void set_error(std::string text);
  // The stream sound: at once in the live cell, and in ps5.json; no event.
  void set_sound(bool on, std::uint32_t volume);
  // A typed account id: stored trimmed, the account name cleared. "bad account ID" unless it is Base64 of 8 bytes.
  base::Status set_account_id(std::string_view id);
  // An account found elsewhere: another id than the stored one drops the linked console (console_changed set).
  base::Status set_psn_account(std::string_view id, std::string_view online_id);
  // Clears the account; the linked console stays.
  void sign_out();
  // Removes the linked console and sets console_changed.
  void forget_console();
  // The login PIN for the running session, trimmed, replacing one not yet taken.
  void set_login_pin(std::string_view pin);
  // Takes (and clears) the pending login PIN.
  std::optional<std::string> take_login_pin();
  std::optional<bool> pin_wanted() const;
  void set_pin_wanted(std::optional<bool> v);

  LiveSound& live_sound() { return live_sound_; }
  std::atomic<bool>& console_changed() { return console_changed_; }
  std::atomic<bool>& wake_allowed() { return wake_allowed_; }
  const Ps5Ports& ports() const { return ports_; }
  const std::filesystem::path& settings_path() const { return path_; }

 private:
  void write_file(const Ps5Settings& s);
  void emit_status();

  std::filesystem::path path_;
  data_protect::Vault vault_;
  Ps5Ports ports_;
  LiveSound live_sound_;
  mutable base::Mutex settings_lock_;
  Ps5Settings settings_ QV_GUARDED_BY(settings_lock_);
  mutable base::Mutex pin_lock_;
  std::optional<std::string> pending_login_pin_ QV_GUARDED_BY(pin_lock_);
  mutable base::Mutex error_lock_;
  std::string error_ QV_GUARDED_BY(error_lock_);
  mutable base::Mutex pin_wanted_lock_;
  std::optional<bool> pin_wanted_ QV_GUARDED_BY(pin_wanted_lock_);
  std::atomic<bool> console_changed_{false};
  std::atomic<bool> wake_allowed_{true};
};

// The application's slot of the one state: installed once, kept for the whole run.
class Ps5Cell {
 public:
  // Installs the state unless one is there already (the new one is then dropped); gives the installed one.
  std::shared_ptr<Ps5State> init(std::shared_ptr<Ps5State> fresh);
  // The installed state, or null before init.
  std::shared_ptr<Ps5State> get() const;

 private:
  mutable base::Mutex lock_;
  std::shared_ptr<Ps5State> state_ QV_GUARDED_BY(lock_);
};

// The account id's 8 bytes as a number (little-endian) when the trimmed text is standard Base64 of exactly 8 bytes.
std::optional<std::uint64_t> decode_account_id(std::string_view text);

// The receiver of one stream: pictures to the frame sink, events into the state (Connected clears pin_wanted, a
// login PIN request sets it, each with a "ps5" event) and kept as the last event, log lines of errors and warnings
// (every level with QUORVEL_DEBUG) to standard error and the log ring as "[ps5] {text}".
class StreamSink final : public ps::play::StreamSink {
 public:
  StreamSink(std::shared_ptr<Ps5State> state, stream::FrameSink* frames);
  void on_picture(decode::DecodedPicture picture) override;
  void on_event(const ps::lib::Event& e) override;
  void on_log(std::uint32_t level, std::string_view text) override;
  std::optional<ps::lib::Event> last_event() const;

 private:
  std::shared_ptr<Ps5State> state_;
  stream::FrameSink* frames_;
  mutable base::Mutex lock_;
  std::optional<ps::lib::Event> last_event_ QV_GUARDED_BY(lock_);
};

}  // namespace ps5
