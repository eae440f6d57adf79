/*
 * Decides which of two hosts serves the maker's requests and runs the threads that keep that
 * choice fresh. The watch thread, the one-off re-checks and direct calls of check_service all end
 * in probe_cycle, which probe_running_ admits one at a time. A cycle writes its outcome to
 * fallback_until_, and service_base compares that with the clock on each call, so readers take no
 * lock. threads_mu_ guards the thread handles only.
 */
#include "translate/context.h"

#include <iostream>
#include <system_error>

namespace translate {

namespace {

constexpr std::uint64_t kRecheckGap = 60;         // seconds between two probe cycles of re-checks
constexpr std::uint64_t kFallbackWindow = 3600;   // seconds the maker's own host serves after a probe chose it

std::uint64_t system_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

Origins default_origins() {
  Origins o;
  o.google = "https://translation.googleapis.com";
  o.deepl = "https://api.deepl.com";
  o.deepl_free = "https://api-free.deepl.com";
  o.azure = "https://api.cognitive.microsofttranslator.com";
  o.openai = "https://api.openai.com";
  o.anthropic = "https://api.anthropic.com";
  o.gemini = "https://generativelanguage.googleapis.com";
  o.model_hub = "https://huggingface.co";
  o.service = QV_SERVICE_ORIGIN;
  o.maker = QV_MAKER_ORIGIN;
  return o;
}

Context::Context(ContextOptions options) : options_(std::move(options)) {
  if (!options_.local_models) options_.local_models = default_local_model_source(options_.origins.model_hub);
}

Context::~Context() {
  {
    // The flag is set under the lock so that watch_loop cannot miss the wake-up between testing it
    // and starting to wait. recheck_service_soon and start_service_watch test it under the same
    // lock, so no thread is added afterwards.
    base::MutexLock lock(threads_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Joined without the lock, because watch_loop must take threads_mu_ to reach its exit.
  if (watch_.joinable()) watch_.join();
  wait_rechecks();
}

http::Options Context::client_options() const {
  http::Options o;
  o.user_agent = std::string(kUserAgent);
  o.timeout = options_.request_timeout;
  o.ca_file = options_.origins.ca_file;
  return o;
}

std::uint64_t Context::now() const { return options_.now ? options_.now() : system_now(); }

std::string_view Context::service_base() const noexcept {
  // With fallback_until_ at 0 the test is always false and the service host is used. An expired
  // window closes by itself, without a probe. The view points into options_ and lives as long as
  // the context.
  return now() < fallback_until_.load() ? std::string_view(options_.origins.maker)
                                        : std::string_view(options_.origins.service);
}

bool Context::service_answers(std::string_view origin) const {
  http::Options o;
  o.timeout = options_.probe_timeout;
  o.ca_file = options_.origins.ca_file;
  o.cancel = &stopping_;
  base::Result<http::Client> client = http::Client::make(std::move(o));
  if (!client) return false;
  http::Request req;
  req.url = std::string(origin) + "/dl/min.json";
  req.max_body = 1 << 20;  // the body is not looked at
  base::Result<http::Response> r = client->send(req);
  return r.ok() && r->status < 500;
}

void Context::check_service(bool force) {
  const std::uint64_t t = now();
  if (!force) {
    const std::uint64_t last = last_probe_.load();
    // A clock that was set back counts as no time elapsed, so the call returns instead of wrapping
    // to a huge gap.
    const std::uint64_t elapsed = t >= last ? t - last : 0;
    if (elapsed < kRecheckGap) return;
  }
  if (probe_running_.exchange(true, std::memory_order_acq_rel)) return;  // another cycle runs
  probe_cycle(t);
}

// Steps of one cycle once the probe-running flag is held; clears it at the end.
void Context::probe_cycle(std::uint64_t started) {
  last_probe_.store(started);
  if (service_answers(options_.origins.service)) {
    fallback_until_.store(0);
  } else if (service_answers(options_.origins.maker)) {
    // The clock is read again because the probes may have taken seconds. When neither host
    // answers, fallback_until_ stays as it was, so an open window runs on to its end.
    fallback_until_.store(now() + kFallbackWindow);
  }
  probe_running_.store(false, std::memory_order_release);
}

std::thread Context::spawn(std::function<void()> body) {
  if (options_.spawn) return options_.spawn(std::move(body));
  return std::thread(std::move(body));
}

void Context::recheck_service_soon() {
  base::MutexLock lock(threads_mu_);
  if (stopping_) return;
  // Threads that have ended are joined here, so the list stays short.
  std::erase_if(rechecks_, [](Recheck& r) {
    // A set flag means the body has finished its work, so the join under the lock is short.
    // Threads still probing are left in the list.
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t = spawn([this, done] {
      check_service(false);
      done->store(true);
    });
    rechecks_.push_back(Recheck{std::move(t), std::move(done)});
  } catch (const std::system_error& e) {
    std::cerr << "[service] re-check of the service hosts skipped: no thread (" << e.what() << ")\n";
  }
}

void Context::start_service_watch() {
  base::MutexLock lock(threads_mu_);
  if (stopping_ || watch_started_.exchange(true)) return;
  try {
    watch_ = spawn([this] { watch_loop(); });
  } catch (const std::system_error& e) {
    // Cleared so that a later call can try again.
    watch_started_ = false;
    std::cerr << "[service] watch of the service hosts not started: no thread (" << e.what() << ")\n";
  }
}

void Context::wait_rechecks() {
  std::vector<Recheck> running;
  {
    // The list is taken over under the lock and joined outside it, so other callers are not held
    // up by a running probe.
    base::MutexLock lock(threads_mu_);
    running.swap(rechecks_);
  }
  for (Recheck& r : running) {
    if (r.thread.joinable()) r.thread.join();
  }
}

void Context::watch_loop() {
  for (;;) {
    const std::uint64_t t = now();
    // The watch ignores the 60 s gap but skips its turn when another cycle is running. The first
    // probe comes before the first wait.
    if (!probe_running_.exchange(true, std::memory_order_acq_rel)) probe_cycle(t);
    base::MutexLock lock(threads_mu_);
    if (stop_cv_.wait_for(lock, options_.watch_period, [this] { return stopping_.load(); })) return;
  }
}

}  // namespace translate
