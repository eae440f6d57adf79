// The update thread on an injected clock and sleep: when it asks the manifest, what the stamp then holds, what it
// announces, and what it leaves in the found update.
#include <gtest/gtest.h>

#include "app_records/prefs.h"
#include "support.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

namespace fs = std::filesystem;
using test_support::Reply;
using test_support::ScriptedServer;

// Runs the update loop on the test's own thread, with a fixed clock and a sleep that returns at
// once, and looks at what it leaves behind. run() builds an Updater, lets the replaced sleep end
// the loop after the wanted cycles, and gathers the results into an Outcome. The servers, sink and
// data folder belong to the fixture and carry over between runs in one test, so tests with several
// cases empty the folder and count from a baseline.
constexpr std::int64_t kNow = 1'800'000'000;

struct Outcome {
  std::size_t manifest_requests = 0;
  std::string stamp;  // the file's content, "-" when missing
  std::vector<std::string> events;
  std::optional<std::string> found;  // the found update's version
};

class Thread : public ::testing::Test {
 protected:
  // Runs the thread for `cycles` cycles after its first pause.
  Outcome run(int cycles = 1) {
    updater::Settings s;
    s.key = key.public_b64;
    s.manifest_origin = manifest.origin();
    s.service_base = [this] { return fallback.origin(); };
    // The sleep port must call stop() on an Updater that is itself built from the ports, so the
    // pointer is filled in after construction and before the loop starts.
    updater::Updater* self = nullptr;
    int sleeps = 0;
    updater::Ports p;
    p.now = [] { return kNow; };
    p.program_path = [this]() -> base::Result<fs::path> { return dir / "quorvel"; };
    p.sleep = [&](std::chrono::seconds d) {
      slept.push_back(d.count());
      // Sleep 1 is the pause before the first cycle and sleep n + 1 follows cycle n. With cycles =
      // 1 the second call stops the loop, so no further cycle begins.
      if (++sleeps > cycles) self->stop();
    };
    updater::Updater u(s, p);
    self = &u;
    u.run_startup_check(sink, settings, update, data);
    Outcome r;
    r.manifest_requests = manifest.request_count() + fallback.request_count();
    r.stamp = fs::exists(data / "update-checked") ? updater_test::read(data / "update-checked") : "-";
    r.events = sink.updates();
    if (auto f = update.get()) r.found = f->version;
    return r;
  }
  void stamp(const std::string& text) { updater_test::write(data / "update-checked", text); }
  void offer(const std::string& version) {
    manifest.reply({.body = R"({"version":")" + version + R"(","url":")" + files.origin() + R"(/f","sig":")" +
                            key.sign_update(version, file) + R"("})"});
  }
  void auto_update(bool on) {
    tesmir::Prefs prefs;
    prefs.auto_update = on;
    ASSERT_TRUE(tesmir::write_prefs(data, prefs));
  }

  fs::path dir = updater_test::test_dir("update_thread");
  fs::path data = dir / "data";
  updater_test::KeyPair key;
  updater_test::RecordingSink sink;
  capture::Guarded<config::Config> settings;
  updater::UpdateSlot update;
  ScriptedServer manifest, fallback, files;
  std::string file = "program";
  std::vector<std::int64_t> slept;
};

TEST_F(Thread, LeftoversGoAndAStoredInstallerIsAnnouncedEvenWithChecksOff) {
  updater_test::write(dir / "quorvel.old", "old");
  updater_test::write(dir / "quorvel.new", "new");
  updater_test::store(data, key, "0.2.20", "x");
  settings.update([](config::Config& c) { c.update_check = false; });
  // Two cycles yield a single event, so an installer already announced isn't announced again.
  const Outcome r = run(2);
  EXPECT_EQ(r.manifest_requests, 0u);
  EXPECT_EQ(r.events, std::vector<std::string>{"0.2.20/ready"});
  EXPECT_FALSE(fs::exists(dir / "quorvel.old"));
  EXPECT_FALSE(fs::exists(dir / "quorvel.new"));
  EXPECT_EQ(slept, (std::vector<std::int64_t>{10, 1800, 1800}));
}

TEST_F(Thread, WhenTheManifestIsAsked) {
  struct Case {
    std::string name, stamp;
    bool checks;
  };
  const std::string now = std::to_string(kNow);
  // A stamp is a time and, after a space, the version then offered. One younger than twelve hours
  // (43200 seconds) holds the check back, unless it offers a newer version that isn't stored; an
  // age of exactly 43200 already allows it. A time an hour ahead of the clock still holds it back,
  // but one 86401 seconds ahead is disregarded, so a clock once set far wrong can't block checks
  // for long.
  const Case cases[] = {
      {"no stamp", "", true},
      {"a recent stamp offering an unstored newer version", now + " 0.3.0", true},
      {"an hour old, nothing offered", std::to_string(kNow - 3600) + " ", false},
      {"an hour old, the running version offered", std::to_string(kNow - 3600) + " 0.2.16", false},
      {"exactly twelve hours old", std::to_string(kNow - 43200), true},
      {"not a number", "soon 0.2.16", true},
      {"with a plus", "+" + std::to_string(kNow - 60), false},
      {"an hour ahead of the clock", std::to_string(kNow + 3600), false},
      {"more than a day ahead of the clock", std::to_string(kNow + 86400 + 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directories(data);
    if (!c.stamp.empty()) stamp(c.stamp);
    manifest.reply({.status = 404});
    const std::size_t before = manifest.request_count();
    run(1);
    EXPECT_EQ(manifest.request_count() - before, c.checks ? 1u : 0u);
  }
}

TEST_F(Thread, AFailedCheckLeavesTheStampAndTheNextCycleTriesAgain) {
  // 5 seconds after the epoch, so a check is due in each cycle. As both hosts fail, the unchanged
  // stamp keeps it due at the next half-hourly cycle instead of twelve hours later.
  stamp("5 ");
  manifest.reply({.status = 503});
  fallback.reply({.no_answer = true});
  const Outcome r = run(2);
  EXPECT_EQ(r.stamp, "5 ");
  EXPECT_EQ(manifest.request_count(), 2u);
}

TEST_F(Thread, NoNewerVersionWritesAnEmptyOfferAndKeepsTheFoundUpdate) {
  updater::UpdateInfo earlier;
  earlier.version = "0.2.18";
  update.set(earlier);
  manifest.reply({.body = R"({"version":"0.2.16","url":"u","sig":"s"})"});
  const Outcome r = run();
  // The time is renewed with nothing after the space, which holds the next check back for twelve
  // hours.
  EXPECT_EQ(r.stamp, std::to_string(kNow) + " ");
  EXPECT_EQ(r.found, "0.2.18");
  EXPECT_TRUE(r.events.empty());
}

TEST_F(Thread, ANewerVersionIsKeptDownloadedWhenAutomaticAndAnnounced) {
  struct Case {
    std::string name;
    bool automatic, served;
    std::string event;
  };
  const Case cases[] = {
      {"automatic", true, true, "0.3.0/ready"},
      {"automatic, the download failing", true, false, "0.3.0/not"},
      {"by hand", false, true, "0.3.0/not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directories(data);
    auto_update(c.automatic);
    offer("0.3.0");
    files.reply(c.served ? Reply{.body = file} : Reply{.status = 500});
    const std::size_t earlier_events = sink.updates().size();
    const Outcome r = run();
    // The stamp and the found update are the same in all three rows: a failed download changes the
    // announcement, not the outcome of the check.
    EXPECT_EQ(r.stamp, std::to_string(kNow) + " 0.3.0");
    EXPECT_EQ(r.found, "0.3.0");
    EXPECT_EQ(std::vector<std::string>(r.events.begin() + static_cast<std::ptrdiff_t>(earlier_events), r.events.end()),
              std::vector<std::string>{c.event});
    EXPECT_EQ(fs::exists(updater::installer_path(data, "0.3.0")), c.automatic && c.served);
  }
}

}  // namespace
