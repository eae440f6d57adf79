/*
 * Runs a browser sign-in from its start to the stored token, and holds the context that owns the
 * threads. start_login opens a loopback listener and starts two workers for one attempt:
 * claim_poll asks the site for the token, while callback_server waits for the browser to bring it.
 * The first to get a fit token stores it through finish_login_once, guarded by the attempt's
 * shared done flag. A newer attempt raises the generation counter, which ends the older workers.
 */
#include "account/sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "app_records/prefs.h"
#include "capture/log_ring.h"
#include "config/load.h"
#include "config/records.h"
#include "http/client.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"

extern "C" const char kQvSignInStartScript[];

namespace tesmir {

std::string device_name() {
  utsname u{};
  if (::uname(&u) != 0) return "Linux x86_64";
  return std::string(u.sysname) + " " + u.machine;
}

// Escapes spaces only: "Linux x86_64" becomes "Linux%20x86_64", for a query that takes the text
// without further encoding.
std::string AccountOptions::default_device_text() {
  std::string out;
  for (const char c : device_name()) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

AccountOptions program_options(std::function<std::string()> service_base, std::string service_ca,
                               const config::EnvReader& env) {
  AccountOptions o;
  o.site = build_site(env);
  o.service_base = std::move(service_base);
  o.service_ca = std::move(service_ca);
#if QV_ACCOUNT_TEST_OVERRIDE
  if (const char* v = env("QUORVEL_TEST_SERVICE_ORIGIN"); v && *v) o.service_base = [s = std::string(v)] { return s; };
  if (const char* v = env("QUORVEL_TEST_MAKER_CA"); v && *v) o.service_ca = v;
#endif
  return o;
}

AccountContext::AccountContext(std::shared_ptr<std::atomic<std::uint64_t>> generation, AccountOptions options)
    : generation_(std::move(generation)), options_(std::move(options)) {
  if (!generation_) generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
}

// stopping_ is set under mu_ so that a thread in wait cannot miss it between its test and its
// sleep. The joins run without the lock, because a worker needs mu_ to return from wait and would
// deadlock otherwise.
AccountContext::~AccountContext() {
  std::list<Worker> workers;
  {
    base::MutexLock lock(mu_);
    stopping_.store(true);
    workers.swap(workers_);
  }
  cv_.notify_all();
  for (Worker& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

void AccountContext::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Finished threads are joined on the next spawn, so they do not pile up. Once stopping_ is set a
// new one is refused, since a thread added after the destructor's swap would not be joined.
base::Status AccountContext::spawn(std::function<void()> body) {
  base::MutexLock lock(mu_);
  if (stopping_.load()) return base::Error("failed to spawn thread");
  reap_locked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    workers_.push_back(Worker{std::thread([body = std::move(body), done] {
                                body();
                                done->store(true);
                              }),
                              done});
  } catch (const std::system_error&) {
    return base::Error("failed to spawn thread");
  }
  return {};
}

// True when the whole time passed, false when the context is stopping; the workers return on
// false.
bool AccountContext::wait(std::chrono::nanoseconds d) {
  base::MutexLock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

std::size_t AccountContext::running() {
  base::MutexLock lock(mu_);
  std::size_t n = 0;
  for (const Worker& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

std::string_view sign_in_start_script() { return kQvSignInStartScript; }

std::string new_state() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("the system's random source failed");
  // The masks keep the random bits and fix the rest: 0xa7 becomes 0x47 here, and 0xff in b[8]
  // becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 9562 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Stores first and tells afterwards: when "tesmir-login" goes out, the settings already hold the
// token. A failed save is logged and the sign-in goes on in memory.
void finish_login(const Home& home, const std::string& token, const std::string& name) {
  home.settings->update([&](config::Config& c) {
    c.libre_key = token;
    if (auto st = config::save(c, home.config_path); !st)
      capture::push_log_line("[account] the sign-in was not saved: " + st.error().text());
    if (home.shell) (void)home.shell->emit_all("config", json::to_value(config::redacted_copy(c)));
  });
  if (auto st = write_account(home.data_dir, Account{name}); !st)
    capture::push_log_line("[account] the account name was not saved: " + st.error().text());
  if (!home.shell) return;
  (void)home.shell->emit_all("tesmir-login", json::Value(name));
  if (home.shell->exists(kLoginWindow)) (void)home.shell->destroy(kLoginWindow);
  if (home.shell->exists("main")) {
    (void)home.shell->unminimize("main");
    (void)home.shell->focus("main");
  }
}

void finish_login_once(std::atomic<bool>& done, const Home& home, const std::string& token, const std::string& name) {
  // exchange returns the old value, so the first caller sees false and goes on; the other sees
  // true and returns, perhaps while the first is still storing.
  if (done.exchange(true)) return;
  finish_login(home, token, name);
}

namespace {

// A stop, a newer attempt or the deadline ends the attempt. With the counter at 5, an attempt
// numbered 4 is over.
bool current(AccountContext& ctx, const LoginAttempt& a) {
  return !ctx.stopping() && ctx.generation().load() == a.generation && ctx.now() < a.deadline;
}

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};

// Binds to the loopback address, so only this machine can connect. Port 0 lets the kernel choose a
// free port, which getsockname reads back. The caller closes fd.
base::Result<Listener> open_listener() {
  const auto os_error = [](int e) { return base::Error(std::system_category().message(e)); };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Kept before close, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    return os_error(e);
  }
  // callback_server accepts until nothing waits; on a blocking socket that last accept would hang.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    return os_error(e);
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

}  // namespace

void claim_poll(AccountContext& ctx, const LoginAttempt& a) {
  const AccountOptions& o = ctx.options();
  http::Options options;
  options.ca_file = o.site.ca_file;
  options.cancel = ctx.cancel_flag();
  std::optional<http::Client> client;
  (void)ctx.wait(o.waits.claim_first);
  while (current(ctx, a) && !a.done->load()) {
    // The client is kept for later rounds; a failure to make it costs one pause and is tried
    // again.
    if (!client)
      if (auto made = http::Client::make(options)) client.emplace(std::move(*made));
    if (!client) {
      if (!ctx.wait(o.waits.claim_pause)) return;
      continue;
    }
    http::Request req;
    req.method = "POST";
    req.url = o.site.origin + "/wp-json/tsapp/v1/claim";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = json::to_string(json::Value(json::Object{{"state", json::Value(a.state)}}));
    req.timeout = o.waits.claim_timeout;
    if (auto r = client->send(req)) {
      // The status is not looked at: a token in the body is enough.
      if (auto body = json::parse(r->body); body && body->is_object()) {
        const json::Value* token = body->find("token");
        if (token && token->is_string() && site_token_ok(token->str(), o.site.token_prefix)) {
          const json::Value* name = body->find("name");
          const std::string n = name && name->is_string() ? first_chars(name->str(), 80) : std::string();
          finish_login_once(*a.done, a.home, token->str(), n);
          return;
        }
      }
    }
    if (!ctx.wait(o.waits.claim_pause)) return;
  }
  // Left for the deadline alone: a sign-in through the callback, a newer attempt and a stop stay
  // silent, so the user is not told of a failure that did not happen.
  if (!a.done->load() && !ctx.stopping() && ctx.generation().load() == a.generation && a.home.shell)
    (void)a.home.shell->emit_all("tesmir-login-failed", json::Value(kLoginFailed));
}

namespace {

// A callback connection being read: its bytes so far and the time its request must have come by.
struct CallbackConnection {
  int fd = -1;
  std::string bytes;
  // Set when the connection is accepted and not moved by later bytes, so a slow sender cannot
  // extend it.
  std::chrono::steady_clock::time_point deadline;
};

// At most this many are read side by side; a new one beyond them closes the one that has waited longest.
constexpr std::size_t kMaxCallbackConnections = 32;

enum class Reading { More, Done, Failed };

// Reads what has come; Done once the head is there (or 16 KiB of it, or the peer's end), as read_callback_request.
Reading read_more(CallbackConnection& c) {
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::More : Reading::Failed;
    if (n == 0) return Reading::Done;
    c.bytes.append(chunk, static_cast<std::size_t>(n));
    // Searches the whole buffer because the blank line may be split between two reads. At most
    // 16383 bytes are held before a read of up to 8192, so it ends at 24575 or less.
    if (c.bytes.find("\r\n\r\n") != std::string::npos || c.bytes.size() > 16383) return Reading::Done;
  }
}

}  // namespace

// Owns listener and closes it at the end. a.done is not part of the loop's condition, so a browser
// that arrives after claim_poll has won still gets its page.
void callback_server(AccountContext& ctx, const LoginAttempt& a, int listener) {
  const AccountOptions& o = ctx.options();
  using Clock = std::chrono::steady_clock;
  // Connections are read side by side, each under its own deadline: idle ones never hold up the browser's callback.
  std::vector<CallbackConnection> open;
  // Answers one request; true when it signed the user in.
  auto answer = [&](int conn, const CallbackRequest& req) {
    // The answer is written as before, on a blocking socket.
    ::fcntl(conn, F_SETFL, ::fcntl(conn, F_GETFL, 0) & ~O_NONBLOCK);
    if (req.path != "/tsapp-login") {
      send_page(conn, "404 Not Found", login_page(false, kPageWrongPath));
      return false;
    }
    const auto state = req.query.find("state");
    const auto token = req.query.find("token");
    // A callback with another state gets the 400 page and the loop goes on, so an old tab cannot
    // end this attempt.
    if (state != req.query.end() && state->second == a.state && token != req.query.end() &&
        site_token_ok(token->second, o.site.token_prefix)) {
      const auto name = req.query.find("name");
      const std::string n = name == req.query.end() ? std::string() : first_chars(name->second, 80);
      // The page is sent and the connection closed before finish_login_once, which may destroy the
      // window that shows it.
      send_page(conn, "200 OK", login_page(true, kPageSignedIn));
      ::close(conn);
      finish_login_once(*a.done, a.home, token->second, n);
      return true;
    }
    send_page(conn, "400 Bad Request", login_page(false, kPageForeignState));
    return false;
  };
  bool signed_in = false;
  while (!signed_in && current(ctx, a)) {
    for (;;) {
      const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) break;
      // New connections are appended, so the front is the oldest.
      if (open.size() >= kMaxCallbackConnections) {
        ::close(open.front().fd);
        open.erase(open.begin());
      }
      open.push_back({conn, {}, Clock::now() + o.waits.read_timeout});
    }
    // i moves on only for a connection that is kept; erase shifts the next one into its place.
    for (std::size_t i = 0; i < open.size() && !signed_in;) {
      CallbackConnection& c = open[i];
      Reading r = read_more(c);
      if (r == Reading::More && Clock::now() < c.deadline) {
        ++i;
        continue;
      }
      // Taken out before erase, which ends the reference c.
      const int fd = c.fd;
      std::string bytes = std::move(c.bytes);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      if (r == Reading::Done) {
        if (const auto req = parse_callback_request(bytes)) {
          signed_in = answer(fd, *req);
          // answer has already closed fd on success; a second close could hit a descriptor that
          // another thread has since been given.
          if (signed_in) break;
        }
      }
      ::close(fd);
    }
    if (signed_in) break;
    // Wait for a new connection or bytes on one of them, at most the accept pause (the attempt's end and the
    // program's are looked at after it).
    std::vector<pollfd> wait;
    wait.push_back({listener, POLLIN, 0});
    for (const CallbackConnection& c : open) wait.push_back({c.fd, POLLIN, 0});
    auto pause = o.waits.accept_pause;
    for (const CallbackConnection& c : open) {
      // Rounded up so that the last fraction of a millisecond does not become a busy loop: 0.4 ms
      // left waits 1 ms, not 0. A deadline already past gives 0.
      pause = std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(
                                  std::max(c.deadline - Clock::now(), Clock::duration::zero())));
    }
    // A stop does not wake poll, so one that comes during it is noticed only when poll returns.
    if (ctx.stopping()) break;
    ::poll(wait.data(), wait.size(), static_cast<int>(pause.count()));
  }
  for (const CallbackConnection& c : open) ::close(c.fd);
  ::close(listener);
}

base::Status start_login(AccountContext& ctx, const Home& home, const Opener& opener, std::optional<bool> site) {
  const AccountOptions& o = ctx.options();
  if (auto st = site_usable(o.site); !st) return st;
  LoginAttempt a;
  // Raised before the steps that can fail below, so the older attempt ends even if this one does
  // not start: the counter goes from 4 to 5, and workers holding 4 stop at current.
  a.generation = ctx.generation().fetch_add(1) + 1;
  auto listener = open_listener();
  if (!listener) return listener.error();
  a.state = new_state();
  a.done = std::make_shared<std::atomic<bool>>(false);
  a.deadline = ctx.now() + o.waits.attempt;
  a.home = home;
  if (auto st = ctx.spawn([&ctx, a] { claim_poll(ctx, a); }); !st) {
    ::close(listener->fd);
    return st;
  }
  const std::string address =
      o.site.origin + "/?tsapp_login=1&state=" + a.state + "&port=" + std::to_string(listener->port);

  bool opened = false;
  // True only for a given false; an empty optional goes to the opener, as true does.
  if (site == false && home.shell) {
    if (home.shell->exists(kLoginWindow)) {
      (void)home.shell->destroy(kLoginWindow);
      (void)ctx.wait(o.waits.window_close);
    }
    shell::WindowOptions w =
        shell::outside_page_window(std::string(kLoginWindow), address, std::string(kLoginWindowTitle), 480, 780);
    w.init_script = std::string(sign_in_start_script());
    w.allowed_hosts = {"127.0.0.1"};  // the callback on this attempt's port
    opened = home.shell->create_window(w).ok();
  }
  // Also the fallback when the window could not be created.
  if (!opened) {
    if (auto st = opener(address); !st) {
      ::close(listener->fd);
      return st;
    }
  }
  const int fd = listener->fd;
  // A browser quicker than this spawn is not lost: the socket is already listening and the kernel
  // queues its connection.
  if (auto st = ctx.spawn([&ctx, a, fd] { callback_server(ctx, a, fd); }); !st) {
    ::close(fd);
    return st;
  }
  return {};
}

}  // namespace tesmir
