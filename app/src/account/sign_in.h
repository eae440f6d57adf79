// Signing in to the maker's site. An attempt opens the site's sign-in page (in the sign-in window or the user's
// browser) and waits up to ten minutes for the token on two routes at once: a loopback HTTP callback that the site
// sends the browser to, and a poll of the site's claim endpoint. The first route that brings a fit token stores the
// sign-in; a newer attempt or tesmir_login_cancel (the generation counter moves on) ends an attempt silently.
//
// The threads of the attempts and of the sign-outs belong to the AccountContext, which the application makes once;
// its end stops every wait and a claim in flight and joins them. Every wait is an option, so tests run in
// milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "account/site.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "capture/state.h"
#include "webview/shell.h"

namespace tesmir {

struct Waits {
  std::chrono::milliseconds attempt{600'000};      // the life of an attempt
  std::chrono::milliseconds claim_first{3'000};    // before the first claim
  std::chrono::milliseconds claim_pause{2'000};    // after a claim without a token
  std::chrono::milliseconds claim_timeout{15'000};
  std::chrono::milliseconds read_timeout{5'000};   // of one callback request
  std::chrono::milliseconds accept_pause{200};     // when no callback connection waits
  std::chrono::milliseconds window_close{300};     // between closing an old sign-in window and the new one
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds logout_timeout{10'000};
  std::chrono::milliseconds native_timeout{30'000};
  std::chrono::milliseconds psn_timeout{75'000};
  std::chrono::milliseconds min_timeout{15'000};
};

// This system's name and processor architecture, as the maker's service is told the device: "Linux x86_64".
std::string device_name();

struct AccountOptions {
  Site site = build_site();
  // The base of the maker's service at the time of a request (no trailing "/"), and extra trust anchors for it.
  std::function<std::string()> service_base;
  std::string service_ca;
  Waits waits;
  // The steady time an attempt's ten minutes are measured on (the waits are the context's own, cut short by its end).
  base::Clock clock;
  // The account check's device text: this system's name and processor architecture, spaces as "%20".
  std::string device = default_device_text();

  static std::string default_device_text();
};

// The program's options: the build's site, and the maker's service base as `service_base` gives it at each request
// with its trust anchors (test builds: QUORVEL_TEST_SERVICE_ORIGIN and QUORVEL_TEST_MAKER_CA when set).
AccountOptions program_options(std::function<std::string()> service_base, std::string service_ca,
                               const config::EnvReader& env = config::process_env);

class AccountContext {
 public:
  // `generation` is the process's sign-in counter (tesmir_login_cancel moves it on too).
  explicit AccountContext(std::shared_ptr<std::atomic<std::uint64_t>> generation, AccountOptions options = {});
  ~AccountContext();  // ends every wait and claim in flight, then joins the threads
  AccountContext(const AccountContext&) = delete;
  AccountContext& operator=(const AccountContext&) = delete;

  const AccountOptions& options() const noexcept { return options_; }
  std::atomic<std::uint64_t>& generation() noexcept { return *generation_; }
  // Raised at the end: a request given it as its cancel flag stops.
  const std::atomic<bool>* cancel_flag() const noexcept { return &stopping_; }
  std::chrono::steady_clock::time_point now() const { return options_.clock.now(); }

  // Runs the body on a thread of the context; fails with "failed to spawn thread".
  base::Status spawn(std::function<void()> body);
  // Waits `d`, or less when the context ends: false then.
  bool wait(std::chrono::nanoseconds d);
  bool stopping() const noexcept { return stopping_.load(); }
  // The number of threads still running (tests wait for 0).
  std::size_t running();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked() QV_REQUIRES(mu_);

  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  AccountOptions options_;
  std::atomic<bool> stopping_{false};
  base::Mutex mu_;
  base::CondVar cv_;
  std::list<Worker> workers_ QV_GUARDED_BY(mu_);
};

// What the sign-in reaches of the application: the shell (events and windows), the settings, the settings file and
// the data folder.
struct Home {
  std::shared_ptr<shell::Shell> shell;
  std::shared_ptr<capture::SharedSettings> settings;
  std::filesystem::path config_path;
  std::filesystem::path data_dir;
};

// Opens an address outside the program (the user's browser): success or the text to reply.
using Opener = std::function<base::Status(const std::string& address)>;

inline constexpr std::string_view kLoginWindow = "tesmir-login";
inline constexpr std::string_view kLoginWindowTitle = "ورود به تسمیر";
inline constexpr std::string_view kLoginFailed =
    "ورود در ۱۰ دقیقه کامل نشد. دوباره «ورود با حساب تسمیر» را بزنید و در سایت «ورود و بازگشت به برنامه» را بزنید.";

// The start script of the sign-in window: on a page whose query has "tsapp_login=1" it sends the sign-in form once
// the document is read.
std::string_view sign_in_start_script();

// Starts an attempt (see the top of this file). `site` true or absent: the page goes to the opener; false: to the
// sign-in window, or to the opener when the window cannot be made. Fails with the listener's error, the opener's
// text (the claim poll then runs on to its end), or "failed to spawn thread".
base::Status start_login(AccountContext& ctx, const Home& home, const Opener& opener, std::optional<bool> site);

// Stores a completed sign-in: the token into the settings (saved, "config" sent), the name into tesmir-account.json,
// "tesmir-login" with the name, the sign-in window closed and "main" brought forward. A failed save writes one line
// to the status log.
void finish_login(const Home& home, const std::string& token, const std::string& name);
// finish_login unless the attempt's done flag was already set (it is set now).
void finish_login_once(std::atomic<bool>& done, const Home& home, const std::string& token, const std::string& name);

// The values the two routes of one attempt share.
struct LoginAttempt {
  std::uint64_t generation = 0;
  std::string state;
  std::chrono::steady_clock::time_point deadline;
  std::shared_ptr<std::atomic<bool>> done;
  Home home;
};

// The bodies of the two threads of an attempt; `listener` is a non-blocking socket bound to 127.0.0.1, closed at
// the end.
void claim_poll(AccountContext& ctx, const LoginAttempt& attempt);
void callback_server(AccountContext& ctx, const LoginAttempt& attempt, int listener);

// A random version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_state();

}  // namespace tesmir
