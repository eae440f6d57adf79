// What the account tests share: a shell that records events and window calls, a fake clock, and a home (settings,
// settings file and data folder) in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/sign_in.h"
#include "json/writer.h"
#include "shell/shell.h"
#include "support/files.h"

namespace account_test {

using namespace std::chrono_literals;

class RecordingShell : public shell::Shell {
 public:
  struct Event {
    std::string name;
    json::Value payload;
  };
  std::vector<Event> events() {
    std::lock_guard l(m);
    return events_;
  }
  std::vector<std::string> calls() {
    std::lock_guard l(m);
    return calls_;
  }
  std::vector<shell::WindowOptions> created() {
    std::lock_guard l(m);
    return created_;
  }
  std::size_t count(std::string_view name) {
    std::size_t n = 0;
    for (const Event& e : events()) n += e.name == name;
    return n;
  }
  std::atomic<bool> create_fails{false};

  bool emit_all(std::string_view name, const json::Value& payload) override {
    std::lock_guard l(m);
    events_.push_back({std::string(name), payload});
    return true;
  }
  bool emit_to(std::string_view, std::string_view, const json::Value&) override { return true; }
  capture::WindowView window(std::string_view) override { return {}; }
  void set_invoke_handler(shell::InvokeHandler) override {}
  void set_close_handler(std::function<void(const std::string&)>) override {}
  void register_scheme(std::string, shell::SchemeHandler) override {}
  base::Status create_window(const shell::WindowOptions& o) override {
    std::lock_guard l(m);
    calls_.push_back("create " + o.label);
    if (create_fails) return base::Error("window creation failed");
    created_.push_back(o);
    windows_.insert(o.label);
    return {};
  }
  bool exists(std::string_view label) override {
    std::lock_guard l(m);
    return windows_.count(std::string(label)) > 0;
  }
  std::vector<std::string> labels() override { return {}; }
  base::Status destroy(std::string_view label) override {
    std::lock_guard l(m);
    calls_.push_back("destroy " + std::string(label));
    windows_.erase(std::string(label));
    return {};
  }
  base::Status set_title(std::string_view, std::string_view) override { return {}; }
  base::Status show(std::string_view) override { return {}; }
  base::Status hide(std::string_view) override { return {}; }
  base::Status place(std::string_view, int, int, int, int) override { return {}; }
  base::Status focus(std::string_view label) override { return record("focus", label); }
  base::Status unminimize(std::string_view label) override { return record("unminimize", label); }
  base::Status set_fullscreen(std::string_view, bool) override { return {}; }
  base::Result<bool> is_fullscreen(std::string_view) override { return false; }
  base::Result<bool> is_focused(std::string_view) override { return false; }
  base::Status set_capture_excluded(std::string_view, bool) override { return {}; }
  base::Result<std::uint64_t> native_window(std::string_view) override { return std::uint64_t{0}; }
  void post(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  int run() override { return 0; }

  void add_window(std::string label) {
    std::lock_guard l(m);
    windows_.insert(std::move(label));
  }

 private:
  base::Status record(const char* what, std::string_view label) {
    std::lock_guard l(m);
    calls_.push_back(std::string(what) + " " + std::string(label));
    return {};
  }
  std::mutex m;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  std::vector<shell::WindowOptions> created_;
  std::set<std::string> windows_;
};

inline constexpr const char* kPrefix = "tsk_";
// A token of the in-app form and one of the site routes.
inline const std::string kAppToken = std::string(kPrefix) + std::string(48, 'a');
inline const std::string kSiteToken = "tsk_Site.Token-1";

// Waits until `pred` holds, up to `limit`.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A home in the test's own folder, a recording shell and a clock the test moves on.
struct Rig {
  std::filesystem::path dir = test_support::appdata_dir(
      std::string("account-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  tesmir::Home home{shell, std::make_shared<capture::SharedSettings>(config::Config{}), dir / "config.json", dir};
  std::atomic<std::int64_t> offset_ms{0};
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);

  // Short waits, the site and the service at loopback origins.
  tesmir::AccountOptions options(const std::string& site_origin, const std::string& service_origin = {}) {
    tesmir::AccountOptions o;
    o.site = {site_origin, kPrefix, {}};
    if (!service_origin.empty()) o.service_base = [service_origin] { return service_origin; };
    o.waits.claim_first = 5ms;
    o.waits.claim_pause = 5ms;
    o.waits.claim_timeout = 2s;
    o.waits.read_timeout = 300ms;
    o.waits.accept_pause = 5ms;
    o.waits.window_close = 5ms;
    o.waits.check_timeout = 2s;
    o.waits.logout_timeout = 2s;
    o.waits.native_timeout = 2s;
    o.waits.psn_timeout = 2s;
    o.waits.min_timeout = 2s;
    o.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(offset_ms.load())); };
    o.device = "Linux%20x86_64";
    return o;
  }
  std::string key() {
    return home.settings->with([](const config::Config& c) { return c.libre_key; });
  }
};

}  // namespace account_test
