// The translation context: what every Translator of the program shares. The program makes one; tests make their own
// with loopback origins, a fake clock and short time limits.
//
// It holds the service origins and the choice between the maker's two hosts: a watch thread probes both origins at
// once and then every watch period, and callers that met a network failure ask for an early re-check. While the
// second service host is silent and the maker's own host answers, a fall-back window of 3600 s sends the maker's
// service to the maker's own host. The watch thread and the re-check threads belong to the context and end when it
// is destroyed.
//
// It also holds the program's phrasebook, which the content sync installs and the line translations ask first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "http/client.h"
#include "translate/local_source.h"
#include "translate/phrasebook.h"

namespace translate {

// The https origins of the services, without a trailing "/", and extra trust anchors for all of them.
struct Origins {
  std::string google;      // Cloud Translation
  std::string deepl;       // paid plan
  std::string deepl_free;  // free plan
  std::string azure;       // Translator, global endpoint
  std::string openai;
  std::string anthropic;
  std::string gemini;
  std::string model_hub;   // the local translation models' files
  std::string service;     // the maker's second service host: preferred
  std::string maker;       // the maker's own host: the fall-back
  std::string ca_file;     // extra trust anchors (PEM); empty: the system's only
};

// The public hosts, and the maker's two origins of this build.
Origins default_origins();

// The user agent of every translation request.
inline constexpr std::string_view kUserAgent = "tesmir-pc/0.1";

struct ContextOptions {
  Origins origins = default_origins();
  std::function<std::uint64_t()> now;              // Unix seconds (0 before 1970); empty: the system clock
  std::chrono::milliseconds request_timeout{20'000};  // of every Translator's client
  std::chrono::milliseconds probe_timeout{8'000};     // of one probe of an origin
  std::chrono::milliseconds watch_period{600'000};    // between two probes of the watch
  // Starts a thread running the function; throws std::system_error when none can be started. Empty: std::thread.
  std::function<std::thread(std::function<void()>)> spawn;
  // The local translation models' source; absent: the public models on the model hub of `origins`.
  std::optional<LocalModelSource> local_models;
  // Raised when the maker's translation service refuses the account key (403): the account check's request flag.
  // None: nothing is raised.
  std::shared_ptr<std::atomic<bool>> login_rejected;
};

class Context {
 public:
  explicit Context(ContextOptions options = {});
  ~Context();  // stops the watch and waits for every thread of the context (a running probe is cut short)
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Origins& origins() const noexcept { return options_.origins; }
  // The options of a Translator's HTTP client: the user agent, the request time limit, the trust anchors.
  http::Options client_options() const;
  // Now, in Unix seconds.
  std::uint64_t now() const;
  // Where the local translation models come from.
  const LocalModelSource& local_models() const noexcept { return *options_.local_models; }

  // The base of the maker's service: the maker's own host while the fall-back window is open, otherwise the second
  // service host. Lock-free; any thread.
  std::string_view service_base() const noexcept;
  // The end of the fall-back window in Unix seconds; 0 when there is none.
  std::uint64_t fallback_until() const noexcept { return fallback_until_.load(); }

  // One probe: GET {origin}/dl/min.json answered with a status below 500. Blocks up to the probe time limit.
  bool service_answers(std::string_view origin) const;
  // One probe cycle, at most one at a time; unless forced, none within 60 s of the last one. Blocks while probing.
  void check_service(bool force);
  // Starts a one-off thread that runs check_service(false), and returns at once. A thread that cannot be started is
  // skipped with one line on standard error.
  void recheck_service_soon();
  // Starts the watch thread once; later calls do nothing.
  void start_service_watch();
  // Waits for the re-check threads started so far.
  void wait_rechecks();
  // The maker's translation service answered 403 to the account key: raises the login-rejected flag, if any.
  void login_rejected() const noexcept {
    if (options_.login_rejected) options_.login_rejected->store(true);
  }

  // The phrasebook of the current game and target language (empty until the content sync installs one). Any thread.
  phrasebook::Phrasebook& phrasebook() noexcept { return phrasebook_; }
  const phrasebook::Phrasebook& phrasebook() const noexcept { return phrasebook_; }

 private:
  void probe_cycle(std::uint64_t started);
  void watch_loop();
  std::thread spawn(std::function<void()> body);

  ContextOptions options_;
  std::atomic<std::uint64_t> fallback_until_{0};
  std::atomic<std::uint64_t> last_probe_{0};
  std::atomic<bool> probe_running_{false};
  std::atomic<bool> watch_started_{false};
  std::atomic<bool> stopping_{false};

  base::Mutex threads_mu_;
  base::CondVar stop_cv_;
  std::thread watch_ QV_GUARDED_BY(threads_mu_);
  struct Recheck {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Recheck> rechecks_ QV_GUARDED_BY(threads_mu_);

  phrasebook::Phrasebook phrasebook_;
};

}  // namespace translate
