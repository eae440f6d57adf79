// The main program's one way into the remote-play protocol library: the library started once with its key material,
// LAN discovery, wake-up, registration with the PIN a console shows, and a streaming session with its controller
// state, login PIN and key-frame requests. Texts are converted both ways (invalid UTF-8 from the library becomes
// U+FFFD), every library code becomes its text, and each handle owns the handlers its callbacks reach: releasing a
// handle finishes the library object (thread joined) before the handlers go, so no callback reaches a freed handler.
//
//   auto d = ps::lib::start_discovery({}, [&](std::vector<ps::lib::Host> hosts) { ... }, ignore_log);
//   if (!d) return d.error();   // the library's text, e.g. "Network error"
//   ...                          // the search runs until `d` goes
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "ps5/lib/shim.h"

namespace ps::lib {

// One console of the search's table.
struct Host {
  std::string address;
  std::string name;
  std::string id;
  bool is_ps5 = false;
  bool ready = false;
  bool standby = false;
  friend bool operator==(const Host&, const Host&) = default;
};

struct RegistSuccess {
  std::string nickname;
  std::array<std::uint8_t, 6> mac{};
  std::array<std::uint8_t, 16> regist_key{};
  std::array<std::uint8_t, 16> rp_key{};
  friend bool operator==(const RegistSuccess&, const RegistSuccess&) = default;
};
struct RegistFailed {
  friend bool operator==(const RegistFailed&, const RegistFailed&) = default;
};
struct RegistCanceled {
  friend bool operator==(const RegistCanceled&, const RegistCanceled&) = default;
};
using RegistResult = std::variant<RegistSuccess, RegistFailed, RegistCanceled>;

// A session event as the program sees it.
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct LoginPinRequest {
  bool incorrect = false;
  friend bool operator==(const LoginPinRequest&, const LoginPinRequest&) = default;
};
struct Quit {
  std::string reason;
  bool error = false;
  friend bool operator==(const Quit&, const Quit&) = default;
};
struct Rumble {
  std::uint8_t left = 0;
  std::uint8_t right = 0;
  friend bool operator==(const Rumble&, const Rumble&) = default;
};
struct Nickname {
  std::string text;
  friend bool operator==(const Nickname&, const Nickname&) = default;
};
using Event = std::variant<Connected, LoginPinRequest, Quit, Rumble, Nickname>;

struct VideoProfile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t max_fps = 0;
  std::uint32_t bitrate = 0;  // kbit/s
  std::uint8_t codec = 0;     // 1 H.265, anything else H.264
};

// What a session's callbacks reach, from the library's threads (several at once).
class SessionHandler {
 public:
  virtual ~SessionHandler() = default;
  virtual void event(const Event& e) = 0;
  // One sample and the frames lost since the previous one; false when it could not be used.
  virtual bool video(std::span<const std::uint8_t> sample, std::int32_t frames_lost) = 0;
  virtual void audio_format(std::uint32_t channels, std::uint32_t rate) = 0;
  virtual void audio_frame(std::span<const std::uint8_t> frame) = 0;
  virtual void log(std::uint32_t level, std::string_view text) = 0;
};

// Library log levels: 1 error, 2 warning, 4 info.
using LogHandler = std::function<void(std::uint32_t level, std::string_view text)>;
using HostsHandler = std::function<void(std::vector<Host> hosts)>;
using RegistHandler = std::function<void(RegistResult result)>;

// The library's start: the first call in the process runs it once (the library's own start, then the key material
// from the file named by ROVEND_KEYS_FILE); every call answers its error, if it had one. Safe from several threads.
base::Status ensure_init();
// Replaces the start before the first ensure_init of the process (false once it ran); for tests of a failed start.
bool replace_start(std::function<base::Status()> start);
// The library's text of a code.
std::string error_text(int code);

// One WAKEUP datagram with the credential to the host's PS5 port. A host with a NUL byte: "bad address".
base::Status wakeup(std::string_view host, std::uint64_t credential);

// An IPv4 interface of the machine, in host byte order.
struct Interface {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
  std::optional<std::uint32_t> broadcast;
};
using InterfaceSource = std::function<std::vector<Interface>()>;
// The machine's IPv4 interfaces (getifaddrs).
std::vector<Interface> system_interfaces();
// The broadcast address of each interface outside 127.0.0.0/8 and 169.254.0.0/16 (the reported one, else the address
// with the host bits set), each once.
std::vector<std::uint32_t> local_broadcasts(const InterfaceSource& interfaces = system_interfaces);
// What a search sends to besides 255.255.255.255: the local broadcasts and the extra addresses, sorted, each once.
std::vector<std::uint32_t> search_targets(std::span<const std::uint32_t> extra,
                                          const InterfaceSource& interfaces = system_interfaces);

// A running search; releasing it stops the service and joins its thread.
class Discovery {
 public:
  Discovery() = default;
  Discovery(Discovery&& o) noexcept;
  Discovery& operator=(Discovery&& o) noexcept;
  ~Discovery();
  void release();

 private:
  friend base::Result<Discovery> start_discovery(std::vector<std::uint32_t>, HostsHandler, LogHandler,
                                                 const InterfaceSource&);
  std::unique_ptr<HostsHandler> hosts_;
  std::unique_ptr<LogHandler> log_;
  ps_shim_discovery* shim_ = nullptr;
};
// extra: IPv4 addresses (host order) asked directly besides the broadcasts.
base::Result<Discovery> start_discovery(std::vector<std::uint32_t> extra, HostsHandler hosts, LogHandler log,
                                        const InterfaceSource& interfaces = system_interfaces);

// A running registration; releasing it stops one still running and joins its thread.
class Regist {
 public:
  Regist() = default;
  Regist(Regist&& o) noexcept;
  Regist& operator=(Regist&& o) noexcept;
  ~Regist();
  void release();

 private:
  friend base::Result<Regist> start_regist(std::string_view, const std::array<std::uint8_t, 8>&, std::uint32_t,
                                           RegistHandler, LogHandler);
  std::unique_ptr<RegistHandler> result_;
  std::unique_ptr<LogHandler> log_;
  ps_shim_regist* shim_ = nullptr;
};
// Registers with a PS5 at the host (as typed) with the account's 8 bytes and the PIN; the handler gets one result.
base::Result<Regist> start_regist(std::string_view host, const std::array<std::uint8_t, 8>& account_id,
                                  std::uint32_t pin, RegistHandler result, LogHandler log);

// A running session; releasing it stops the session, joins its thread and frees the handler.
class Session {
 public:
  Session() = default;
  Session(Session&& o) noexcept;
  Session& operator=(Session&& o) noexcept;
  ~Session();
  void release();
  // The controller's buttons, triggers and sticks (touches and motion stay idle). One caller at a time.
  void set_controller(std::uint32_t buttons, std::uint8_t l2, std::uint8_t r2, std::int16_t left_x,
                      std::int16_t left_y, std::int16_t right_x, std::int16_t right_y);
  void set_login_pin(std::string_view pin);
  void request_idr();

 private:
  friend base::Result<Session> start_session(std::string_view, const std::array<std::uint8_t, 16>&,
                                             const std::array<std::uint8_t, 16>&, const VideoProfile&,
                                             std::unique_ptr<SessionHandler>);
  std::unique_ptr<SessionHandler> handler_;
  ps_shim_session* shim_ = nullptr;
};
base::Result<Session> start_session(std::string_view host, const std::array<std::uint8_t, 16>& regist_key,
                                    const std::array<std::uint8_t, 16>& morning, const VideoProfile& profile,
                                    std::unique_ptr<SessionHandler> handler);

// The wrapper's side of the shim's callbacks (user: the handler), for driving a shim record filled by hand.
ps_shim_session_fns session_fns(SessionHandler* handler);
void hosts_cb(void* user, const ps_shim_host* hosts, std::size_t count);
void regist_cb(void* user, int kind, const ps_shim_regist_result* result);
void log_cb(void* user, std::uint32_t level, const char* text);

// A NUL-terminated text of the library as UTF-8 (invalid sequences as U+FFFD; null as empty).
std::string from_library(const char* text);

}  // namespace ps::lib
