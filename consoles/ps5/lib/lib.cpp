/*
 * Wraps the C calls of ps_shim in C++ types: waking a console, finding consoles, registering with
 * one and running a session. Each start goes through ensure_init first, then hands the shim static
 * callbacks together with a raw pointer to a handler on the heap. The callbacks turn the library's
 * C data into owned strings and typed values before calling that handler, except for video and
 * audio, which pass as views of the library's bytes. Discovery, Regist and Session each own their
 * handlers and one shim handle, and end the shim's work before they free the handlers.
 */
#include "ps5/lib/lib.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/thread_annotations.h"
#include "rovend/keys.h"
#include "text/text.h"

namespace ps::lib {

namespace {

base::Status default_start() {
  const RovendErrorCode code = ps_shim_lib_init();
  if (code != ROVEND_ERR_SUCCESS) return base::Error(error_text(code));
  const char* keys = std::getenv("ROVEND_KEYS_FILE");
  // An unset variable and an empty one are refused alike, before the loader sees a path.
  if (!keys || !*keys) return base::Error("no remote-play key material: ROVEND_KEYS_FILE names no file");
  const RovendErrorCode keys_code = rovend_keys_load_file(keys, nullptr);
  if (keys_code != ROVEND_ERR_SUCCESS) {
    return base::Error("the remote-play key material could not be loaded from ROVEND_KEYS_FILE", error_text(keys_code));
  }
  return {};
}

// The process-wide state of the library's start. Once ran is set, start is not called or replaced
// again, and error keeps the outcome: empty after a success, the failure's text otherwise.
struct Start {
  base::Mutex lock;
  bool ran QV_GUARDED_BY(lock) = false;
  std::function<base::Status()> start QV_GUARDED_BY(lock) = default_start;
  std::optional<std::string> error QV_GUARDED_BY(lock);
};

// A function-local static is built on first use and its construction is thread-safe, so callers do
// not depend on the order in which globals are initialised.
Start& start_state() {
  static Start s;
  return s;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

const base::Error kBadAddress("bad address");

}  // namespace

// Runs the start function at most once. The lock is held while it runs, so a second thread waits
// for the outcome instead of using a half-started library. A failure is final: later calls return
// the same text without trying again.
base::Status ensure_init() {
  Start& s = start_state();
  base::MutexLock g(s.lock);
  if (!s.ran) {
    s.ran = true;
    if (auto st = s.start(); !st) s.error = st.error().text();
  }
  if (s.error) return base::Error(*s.error);
  return {};
}

// Takes effect only before the first ensure_init; after that it returns false and changes nothing.
bool replace_start(std::function<base::Status()> start) {
  Start& s = start_state();
  base::MutexLock g(s.lock);
  if (s.ran) return false;
  s.start = std::move(start);
  return true;
}

std::string error_text(int code) { return std::string(ps_shim_error_string(static_cast<RovendErrorCode>(code))); }

// Null gives an empty string. The text is read and written again one character at a time, so the
// result holds only what append_utf8 produces; the input's size is just a first guess for the
// reserve.
std::string from_library(const char* text) {
  if (!text) return {};
  const std::string_view in(text);
  std::string out;
  out.reserve(in.size());
  std::size_t pos = 0;
  while (pos < in.size()) text::append_utf8(out, text::next_char(in, pos));
  return out;
}

base::Status wakeup(std::string_view host, std::uint64_t credential) {
  if (auto st = ensure_init(); !st) return st;
  if (has_nul(host)) return kBadAddress;
  const std::string h(host);
  const RovendErrorCode code = ps_shim_wakeup(h.c_str(), credential);
  if (code != ROVEND_ERR_SUCCESS) return base::Error(error_text(code));
  return {};
}

std::vector<Interface> system_interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  // A failed query looks the same to the caller as a machine without IPv4 interfaces: an empty
  // list.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    Interface itf;
    // Addresses are kept in host byte order, which lets local_broadcasts test the leading octets
    // with plain shifts.
    itf.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (i->ifa_netmask) itf.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    // The flag has to be tested first: on Linux the broadcast address shares its storage with the
    // peer address of a point-to-point link.
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET) {
      itf.broadcast = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    }
    out.push_back(itf);
  }
  freeifaddrs(list);
  return out;
}

std::vector<std::uint32_t> local_broadcasts(const InterfaceSource& interfaces) {
  std::vector<std::uint32_t> out;
  for (const Interface& i : interfaces()) {
    if ((i.address >> 24) == 127) continue;
    if ((i.address >> 16) == ((169u << 8) | 254u)) continue;
    const std::uint32_t b = i.broadcast ? *i.broadcast : (i.address | ~i.netmask);
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  return out;
}

std::vector<std::uint32_t> search_targets(std::span<const std::uint32_t> extra, const InterfaceSource& interfaces) {
  std::vector<std::uint32_t> out = local_broadcasts(interfaces);
  out.insert(out.end(), extra.begin(), extra.end());
  // std::unique drops only neighbouring equals, so the sort must come first; an extra address that
  // is also a local broadcast is then searched once. The extra addresses must be in host byte
  // order too, or they would not compare equal.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- callbacks ----

void log_cb(void* user, std::uint32_t level, const char* text) {
  // The user pointer is the LogHandler owned by a Discovery or Regist; an empty handler discards
  // the text.
  auto* h = static_cast<LogHandler*>(user);
  if (h && *h) (*h)(level, from_library(text));
}

// Copies the whole list before the handler sees it, so the handler may keep it after the library's
// array is gone. A count of zero still calls the handler, with an empty list.
void hosts_cb(void* user, const ps_shim_host* hosts, std::size_t count) {
  auto* h = static_cast<HostsHandler*>(user);
  if (!h || !*h) return;
  std::vector<Host> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; i++) {
    Host host;
    host.address = from_library(hosts[i].address);
    host.name = from_library(hosts[i].host_name);
    host.id = from_library(hosts[i].host_id);
    host.is_ps5 = hosts[i].is_ps5 != 0;
    // Any state other than 1 or 2 leaves both flags false, so a host can be neither ready nor in
    // standby.
    host.ready = hosts[i].state == 1;
    host.standby = hosts[i].state == 2;
    out.push_back(std::move(host));
  }
  (*h)(std::move(out));
}

void regist_cb(void* user, int kind, const ps_shim_regist_result* result) {
  auto* h = static_cast<RegistHandler*>(user);
  if (!h || !*h) return;
  // Cancellation is told apart before the general failure test, which would otherwise swallow it.
  // Kind 0 without a result counts as a failure, so the copies below have data to read.
  if (kind == 2) return (*h)(RegistCanceled{});
  if (kind != 0 || !result) return (*h)(RegistFailed{});
  RegistSuccess s;
  s.nickname = from_library(result->server_nickname);
  std::memcpy(s.mac.data(), result->server_mac, 6);
  std::memcpy(s.regist_key.data(), result->regist_key, 16);
  std::memcpy(s.rp_key.data(), result->rp_key, 16);
  (*h)(std::move(s));
}

namespace {

// Unlike the discovery and registration callbacks, the session's do not test the user pointer, so
// a session needs a non-null handler.
void session_log_cb(void* user, std::uint32_t level, const char* text) {
  static_cast<SessionHandler*>(user)->log(level, from_library(text));
}

// Translates the shim's numbered events into typed ones; unknown kinds are ignored. The meaning of
// value depends on the kind: a flag for 2 and 3, two packed bytes for 4.
void event_cb(void* user, std::uint32_t kind, std::uint32_t value, const char* text) {
  auto* h = static_cast<SessionHandler*>(user);
  switch (kind) {
    case 1:
      return h->event(Connected{});
    case 2:
      return h->event(LoginPinRequest{value != 0});
    case 3:
      return h->event(Quit{from_library(text), value != 0});
    case 4:
      // The first strength is in bits 8 to 15 and the second in bits 0 to 7: 0x80ff gives 128 and
      // 255.
      return h->event(Rumble{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xff)});
    case 5:
      return h->event(Nickname{from_library(text)});
    default:
      return;
  }
}

bool video_cb(void* user, const std::uint8_t* bytes, std::size_t size, std::int32_t frames_lost) {
  // An empty sample is answered with true without asking the handler, which also does not hear its
  // frames_lost.
  if (!bytes || size == 0) return true;
  return static_cast<SessionHandler*>(user)->video(std::span<const std::uint8_t>(bytes, size), frames_lost);
}

void audio_header_cb(void* user, std::uint32_t channels, std::uint32_t rate, std::uint32_t frame_size) {
  (void)frame_size;
  // A reported zero becomes 1, so a handler can divide by the channel count or the rate.
  static_cast<SessionHandler*>(user)->audio_format(std::max<std::uint32_t>(channels, 1),
                                                   std::max<std::uint32_t>(rate, 1));
}

void audio_frame_cb(void* user, const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size == 0) return;
  static_cast<SessionHandler*>(user)->audio_frame(std::span<const std::uint8_t>(bytes, size));
}

}  // namespace

// The initialiser is positional and must follow the field order of ps_shim_session_fns. The
// handler is only borrowed and must outlive the session that uses the table.
ps_shim_session_fns session_fns(SessionHandler* handler) {
  return ps_shim_session_fns{handler, session_log_cb, event_cb, video_cb, audio_header_cb, audio_frame_cb};
}

// ---- discovery ----

Discovery::Discovery(Discovery&& o) noexcept
    : hosts_(std::move(o.hosts_)), log_(std::move(o.log_)), shim_(std::exchange(o.shim_, nullptr)) {}

// The running discovery is ended before its handlers are replaced, since its thread still holds
// their addresses. Without the self-test, assigning an object to itself would end its own service.
Discovery& Discovery::operator=(Discovery&& o) noexcept {
  if (this != &o) {
    release();
    hosts_ = std::move(o.hosts_);
    log_ = std::move(o.log_);
    shim_ = std::exchange(o.shim_, nullptr);
  }
  return *this;
}

Discovery::~Discovery() { release(); }

void Discovery::release() {
  // The free comes before the resets because the thread may be inside hosts_cb or log_cb until it
  // is joined. The exchange leaves null behind, so a handle is freed once even when release runs
  // again.
  ps_shim_discovery_free(std::exchange(shim_, nullptr));  // the service thread is joined here
  hosts_.reset();
  log_.reset();
}

base::Result<Discovery> start_discovery(std::vector<std::uint32_t> extra, HostsHandler hosts, LogHandler log,
                                        const InterfaceSource& interfaces) {
  if (auto st = ensure_init(); !st) return st.error();
  const std::vector<std::uint32_t> targets = search_targets(extra, interfaces);
  Discovery d;
  // The handlers live on the heap so that their addresses stay the same when the Discovery is
  // moved out to the caller; the callbacks hold those addresses.
  d.hosts_ = std::make_unique<HostsHandler>(std::move(hosts));
  d.log_ = std::make_unique<LogHandler>(std::move(log));
  const RovendErrorCode code = ps_shim_discovery_start(&d.shim_, targets.data(), targets.size(), hosts_cb,
                                                       d.hosts_.get(), log_cb, d.log_.get());
  // On this return d's destructor releases whatever was set up, handlers included.
  if (code != ROVEND_ERR_SUCCESS) return base::Error(error_text(code));
  return d;
}

// ---- registration ----

Regist::Regist(Regist&& o) noexcept
    : result_(std::move(o.result_)), log_(std::move(o.log_)), shim_(std::exchange(o.shim_, nullptr)) {}

Regist& Regist::operator=(Regist&& o) noexcept {
  if (this != &o) {
    release();
    result_ = std::move(o.result_);
    log_ = std::move(o.log_);
    shim_ = std::exchange(o.shim_, nullptr);
  }
  return *this;
}

Regist::~Regist() { release(); }

void Regist::release() {
  // The same order as in Discovery: regist_cb and log_cb may use the handlers until this call
  // returns.
  ps_shim_regist_free(std::exchange(shim_, nullptr));  // stopped and joined here
  result_.reset();
  log_.reset();
}

base::Result<Regist> start_regist(std::string_view host, const std::array<std::uint8_t, 8>& account_id,
                                  std::uint32_t pin, RegistHandler result, LogHandler log) {
  if (auto st = ensure_init(); !st) return st.error();
  if (has_nul(host)) return kBadAddress;
  const std::string h(host);
  Regist r;
  r.result_ = std::make_unique<RegistHandler>(std::move(result));
  r.log_ = std::make_unique<LogHandler>(std::move(log));
  const RovendErrorCode code = ps_shim_regist_start(&r.shim_, h.c_str(), account_id.data(), pin, regist_cb,
                                                    r.result_.get(), log_cb, r.log_.get());
  if (code != ROVEND_ERR_SUCCESS) return base::Error(error_text(code));
  return r;
}

// ---- session ----

Session::Session(Session&& o) noexcept : handler_(std::move(o.handler_)), shim_(std::exchange(o.shim_, nullptr)) {}

Session& Session::operator=(Session&& o) noexcept {
  if (this != &o) {
    release();
    handler_ = std::move(o.handler_);
    shim_ = std::exchange(o.shim_, nullptr);
  }
  return *this;
}

Session::~Session() { release(); }

void Session::release() {
  // The handler goes last, since the session's callbacks reach it through a bare pointer.
  ps_shim_session_stop(std::exchange(shim_, nullptr));  // stopped, joined and released here
  handler_.reset();
}

void Session::set_controller(std::uint32_t buttons, std::uint8_t l2, std::uint8_t r2, std::int16_t left_x,
                             std::int16_t left_y, std::int16_t right_x, std::int16_t right_y) {
  ps_shim_set_controller(shim_, buttons, l2, r2, left_x, left_y, right_x, right_y);
}

void Session::set_login_pin(std::string_view pin) {
  // A PIN with a NUL inside is dropped rather than sent cut short.
  if (has_nul(pin)) return;
  const std::string p(pin);
  ps_shim_set_login_pin(shim_, p.c_str());
}

void Session::request_idr() { ps_shim_request_idr(shim_); }

base::Result<Session> start_session(std::string_view host, const std::array<std::uint8_t, 16>& regist_key,
                                    const std::array<std::uint8_t, 16>& morning, const VideoProfile& profile,
                                    std::unique_ptr<SessionHandler> handler) {
  if (auto st = ensure_init(); !st) return st.error();
  if (has_nul(host)) return kBadAddress;
  const std::string h(host);
  Session s;
  // The session takes ownership before the callback table is built, so the table points at the
  // object that Session::release will free. If the start fails, the handler is destroyed along
  // with s.
  s.handler_ = std::move(handler);
  const ps_shim_session_fns fns = session_fns(s.handler_.get());
  const ps_shim_video_profile p{profile.width, profile.height, profile.max_fps, profile.bitrate, profile.codec};
  const RovendErrorCode code =
      ps_shim_session_start(&s.shim_, h.c_str(), regist_key.data(), morning.data(), &p, &fns);
  if (code != ROVEND_ERR_SUCCESS) return base::Error(error_text(code));
  return s;
}

}  // namespace ps::lib
