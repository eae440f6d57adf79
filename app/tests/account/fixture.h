// What the account tests share: a shell that records events and window calls, the test clock, and a home (settings,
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
#include "webview/shell.h"
#include "shell_support/recording_shell.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/test_clock.h"

namespace account_test {

using namespace std::chrono_literals;

using test_support::RecordingShell;

inline constexpr const char* kPrefix = "tsk_";
// A token of the in-app form and one of the site routes.
inline const std::string kAppToken = std::string(kPrefix) + std::string(48, 'a');
inline const std::string kSiteToken = "tsk_Site.Token-1";

// Waits until `pred` holds, up to `limit` (a minute: a loaded machine with a sanitizer runs seconds late).
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
  return test_support::eventually(pred, limit);
}

// A home in the test's own folder, a recording shell and a clock the test moves on.
struct Rig {
  std::filesystem::path dir = test_support::appdata_dir(
      std::string("account-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  tesmir::Home home{shell, std::make_shared<capture::SharedSettings>(config::Config{}), dir / "config.json", dir};
  test_support::TestClock clock;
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
    o.clock = clock.clock();
    o.device = "Linux%20x86_64";
    return o;
  }
  std::string key() {
    return home.settings->with([](const config::Config& c) { return c.libre_key; });
  }
};

}  // namespace account_test
